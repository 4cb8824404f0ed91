#include "window/win32/form1_win32.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "session/start_directory.h"
#include "session/window_texts.h"
#include "text/display_width.h"
#include "window/win32/chart_window_win32.h"
#include "window/win32/directory_tree.h"
#include "window/win32/drive_list_win32.h"
#include "window/win32/extra_window.h"
#include "window/win32/list_window.h"
#include "window/win32/result_extras_win32.h"
#include "window/win32/wide_text.h"

namespace kestrum {
namespace {

enum ControlId : int {
  kDir1 = 100,
  kDrive1,
  kList1,
  kCheck1,
  kCommand1,
  kCommand2,
  kLabel2,
  kCombo1,
  kCommand3First,  // Command3(0); Command3(1) follows
  kCommand3Last = kCommand3First + 1,
  kLabel1,
};

constexpr int kTwipsPerInch = 1440;
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // fixed, no maximise
constexpr DWORD kWindowExStyle = WS_EX_APPWINDOW;

// Where the design puts the client area and each control, in twips.
struct TwipsRect {
  int left, top, width, height;
};
constexpr POINT kClientOrigin = {2550, 2520};
constexpr SIZE kClientSize = {8490, 5325};

// A dialog template with no items: the controls are made in code, at the designed places.
std::vector<WORD> EmptyDialogTemplate() {
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3, 0);
  auto* header = reinterpret_cast<DLGTEMPLATE*>(words.data());
  header->style = kWindowStyle;
  header->dwExtendedStyle = kWindowExStyle;
  // Menu, class and title stay 0: none, the dialog class, empty (set once created).
  return words;
}

HFONT FontOf(UINT dpi, const wchar_t* face, int points, BYTE pitch_and_family) {
  LOGFONTW font{};
  font.lfHeight = -MulDiv(points, static_cast<int>(dpi), 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = SHIFTJIS_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = pitch_and_family;
  wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectW(&font);
}

// The desktop's message font: on a Japanese Windows its Japanese UI font.
HFONT SystemUiFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) {
    return FontOf(dpi, L"ＭＳ Ｐゴシック", 9, VARIABLE_PITCH | FF_SWISS);
  }
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

int TextWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// `line` itself when it fits in `width` pixels; else its start and its end, as much of both as
// fits, joined by "…".
std::wstring WithoutMiddle(HDC dc, const std::wstring& line, int width) {
  if (TextWidth(dc, line) <= width) return line;
  const auto shortened = [&line](std::size_t kept) {
    std::size_t head = kept / 2;
    std::size_t tail = line.size() - (kept - head);
    if (head > 0 && IS_HIGH_SURROGATE(line[head - 1])) --head;  // never half a pair
    if (tail < line.size() && IS_LOW_SURROGATE(line[tail])) ++tail;
    return line.substr(0, head) + L'…' + line.substr(tail);
  };
  std::size_t fits = 0;  // the most characters kept that fit, found by halving
  for (std::size_t low = 1, high = line.size(); low <= high;) {
    const std::size_t kept = (low + high) / 2;
    if (TextWidth(dc, shortened(kept)) <= width) {
      fits = kept;
      low = kept + 1;
    } else {
      high = kept - 1;
    }
  }
  return shortened(fits);
}

// The dialog manager would scale the controls by itself when the dpi changes; the window
// places them from twips instead. Missing before Windows 10 1703, where nothing needs turning off.
void KeepDialogFromScaling(HWND dialog) {
  using Function = BOOL(WINAPI*)(HWND, int, int);
  const auto set_behavior = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetDialogDpiChangeBehavior")));
  constexpr int kDisableAll = 0x0001;  // DDC_DISABLE_ALL
  if (set_behavior) set_behavior(dialog, kDisableAll, kDisableAll);
}

}  // namespace

Form1::Form1(HINSTANCE instance)
    : instance_(instance),
      file_system_(MakePlatformFileSystem()),
      source_chooser_(*file_system_, true),
      session_(std::make_unique<ScanSession>(*this, source_chooser_)) {
  const std::vector<WORD> dialog = EmptyDialogTemplate();
  CreateDialogIndirectParamW(instance_, reinterpret_cast<const DLGTEMPLATE*>(dialog.data()),
                             nullptr, &Form1::DialogProc, reinterpret_cast<LPARAM>(this));
}

Form1::~Form1() {
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

void Form1::Show(int show_command) {
  ShowWindow(hwnd_, show_command);
  SetFocus(List1);  // the first of the tab order
}

INT_PTR CALLBACK Form1::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* form = reinterpret_cast<Form1*>(lparam);
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    form->hwnd_ = dialog;
  }
  auto* form = reinterpret_cast<Form1*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return form ? form->HandleMessage(message, wparam, lparam) : FALSE;
}

INT_PTR Form1::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      KeepDialogFromScaling(hwnd_);
      SetWindowTextW(hwnd_, L"Kestrum");
      dpi_ = GetDpiForSystem();
      CreateFonts();
      CreateControls();
      extras_ = std::make_unique<ResultExtras>(instance_, hwnd_, List1, Label1, *session_);
      ApplyFonts();
      PlaceWindow({Pixels(kClientOrigin.x), Pixels(kClientOrigin.y)});
      FillDriveList();
      Form_Load();
      return FALSE;  // the focus is set when the window is shown
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->hwndFrom == Dir1) dir_tree_->OnNotify(*header);
      if (extras_) extras_->OnNotify(*header);
      return FALSE;  // 0 lets a folder open
    }
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wparam) != List1) return FALSE;
      extras_->ShowMenu(lparam);
      return TRUE;
    case WM_DRAWITEM:
      if (wparam == kLabel1) DrawStatusLabel(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return TRUE;
    case WM_CLOSE:
      // During a run the session stops the walk and closes the window once it has unwound.
      if (session_->CloseRequested()) DestroyWindow(hwnd_);
      return TRUE;
    case WM_DESTROY:
      PostQuitMessage(0);
      return TRUE;
    default:
      return FALSE;
  }
}

void Form1::OnCommand(int id, int code) {
  switch (id) {
    case kCommand1:
      if (code == BN_CLICKED) Command1_Click();
      break;
    case kCommand2:
      if (code == BN_CLICKED) Command2_Click();
      break;
    case kCommand3First:
    case kCommand3Last:
      if (code == BN_CLICKED) Command3_Click(id - kCommand3First);
      break;
    case kList1:
      if (code == LBN_DBLCLK) extras_->OpenChosenFileList();
      break;
    case kLabel1:
      if (code == STN_CLICKED) extras_->LabelClicked();
      break;
    case kDrive1:
      if (code == CBN_DROPDOWN) RefreshDriveList();
      if (code == CBN_SELCHANGE || code == CBN_CLOSEUP) Drive1_Change();
      break;
    default:
      break;  // IDCANCEL from Esc among them: Esc does nothing
  }
}

void Form1::Dispatch(MSG& message) {
  if (ClickFocusedButton(message)) return;
  if (IsDialogMessageW(hwnd_, &message)) return;
  if (ListWindow::HandleKeyboard(message)) return;
  if (ChartWindow::HandleKeyboard(message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

// Enter on a focused command button clicks that button, whichever way it got the focus.
bool Form1::ClickFocusedButton(const MSG& message) {
  if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) return false;
  const HWND focus = GetFocus();
  for (const HWND button : {Command1, Command2, Command3[0], Command3[1]}) {
    if (focus == button) {
      SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
      return true;
    }
  }
  return false;
}

void Form1::CreateControls() {
  // Creation order is the tab order; the two labels hold its places 4 and 6.
  List1 = AddControl(WC_LISTBOXW, L"",
                     LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
                     WS_EX_CLIENTEDGE, kList1);
  Drive1 = AddControl(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, kDrive1);
  Dir1 = AddControl(WC_TREEVIEWW, L"",
                    TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS |
                        TVS_DISABLEDRAGDROP | WS_TABSTOP,
                    WS_EX_CLIENTEDGE, kDir1);
  Command1 = AddControl(WC_BUTTONW, Utf8ToWide(kRunCaption).c_str(), BS_DEFPUSHBUTTON | WS_TABSTOP,
                        0, kCommand1);
  // SS_NOTIFY: a click on the label opens the skipped items when it counts them.
  Label1 = AddControl(WC_STATICW, L"", SS_OWNERDRAW | SS_NOTIFY, 0, kLabel1);
  Combo1 = AddControl(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, kCombo1);
  Label2 = AddControl(WC_STATICW, L"表示順ソート方法", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, kLabel2);
  Check1 =
      AddControl(WC_BUTTONW, L"サブディレクトリも調べる", BS_AUTOCHECKBOX | WS_TABSTOP, 0, kCheck1);
  Command2 = AddControl(WC_BUTTONW, L"ソート", BS_PUSHBUTTON | WS_TABSTOP, 0, kCommand2);
  Command3[0] = AddControl(WC_BUTTONW, L"コピー", BS_PUSHBUTTON | WS_TABSTOP, 0, kCommand3First);
  Command3[1] =
      AddControl(WC_BUTTONW, L"CSV形式コピー", BS_PUSHBUTTON | WS_TABSTOP, 0, kCommand3Last);

  SendMessageW(hwnd_, DM_SETDEFID, kCommand1, 0);
  Button_SetCheck(Check1, BST_CHECKED);
  for (const SortModeName& names : kSortModes) {
    ComboBox_AddString(Combo1, Utf8ToWide(names.caption).c_str());
  }
  dir_tree_ = std::make_unique<DirectoryTree>(Dir1);
  CreateStatusTip();
}

void Form1::CreateStatusTip() {
  status_tip_ =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                      WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance_, nullptr);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(Label1);
  tool.lpszText = status_tip_text_.data();
  SendMessageW(status_tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // A long reason wraps rather than running off the screen.
  SendMessageW(status_tip_, TTM_SETMAXTIPWIDTH, 0, Pixels(8295));
  SendMessageW(status_tip_, TTM_ACTIVATE, FALSE, 0);
}

HWND Form1::AddControl(const wchar_t* kind, const wchar_t* text, DWORD style, DWORD ex_style,
                       int id) {
  return CreateWindowExW(ex_style, kind, text, style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd_,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
}

void Form1::CreateFonts() {
  ui_font_.reset(SystemUiFont(dpi_));
  list_font_.reset(FontOf(dpi_, L"ＭＳ ゴシック", 9, FIXED_PITCH | FF_MODERN));
  sort_label_font_.reset(FontOf(dpi_, L"ＭＳ Ｐゴシック", 12, VARIABLE_PITCH | FF_SWISS));
}

void Form1::ApplyFonts() {
  for (const HWND control :
       {Dir1, Drive1, Check1, Command1, Command2, Combo1, Command3[0], Command3[1], Label1}) {
    SetWindowFont(control, ui_font_.get(), TRUE);
  }
  SetWindowFont(List1, list_font_.get(), TRUE);
  SetWindowFont(Label2, sort_label_font_.get(), TRUE);
  extras_->SetFonts(ui_font_.get(), list_font_.get(), dpi_);
}

int Form1::Pixels(int twips) const { return MulDiv(twips, static_cast<int>(dpi_), kTwipsPerInch); }

void Form1::PlaceControls() {
  const struct {
    HWND control;
    TwipsRect place;
  } places[] = {
      {Dir1, {120, 120, 3615, 3030}},         {List1, {3840, 120, 4575, 3480}},
      {Check1, {120, 3720, 2415, 255}},       {Command1, {5160, 3720, 1455, 375}},
      {Command2, {6840, 3720, 1455, 375}},    {Label2, {120, 4200, 1935, 255}},
      {Command3[0], {5160, 4200, 1455, 375}}, {Command3[1], {6840, 4200, 1455, 375}},
      {Label1, {120, 4680, 8295, 615}},
  };
  for (const auto& [control, place] : places) {
    MoveWindow(control, Pixels(place.left), Pixels(place.top), Pixels(place.width),
               Pixels(place.height), TRUE);
  }
  // A combo box's own height is its closed field; the height given to it includes the list.
  MoveWindow(Drive1, Pixels(120), Pixels(3240), Pixels(3615), Pixels(300), TRUE);
  FitComboHeight(Drive1, Pixels(300), 10);
  MoveWindow(Combo1, Pixels(2280), Pixels(4200), Pixels(2775), Pixels(300), TRUE);
  FitComboHeight(Combo1, Pixels(300), kSortModeCount);
}

// Sets the closed field's height so that the whole closed box is `height` pixels high, or as
// near as the box allows: it keeps room for its font.
void Form1::FitComboHeight(HWND combo, int height, int dropped_items) {
  const auto closed_height = [combo] {
    RECT box{};
    GetWindowRect(combo, &box);
    return static_cast<int>(box.bottom - box.top);
  };
  int field = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, -1, 0));
  int best_field = field;
  int best_miss = std::abs(height - closed_height());
  for (int attempt = 0; attempt < 3 && best_miss > 0; ++attempt) {
    field = std::max(1, field + height - closed_height());
    SendMessageW(combo, CB_SETITEMHEIGHT, -1, field);
    if (std::abs(height - closed_height()) < best_miss) {
      best_miss = std::abs(height - closed_height());
      best_field = field;
    }
  }
  SendMessageW(combo, CB_SETITEMHEIGHT, -1, best_field);
  const int item = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  RECT box{};
  GetWindowRect(combo, &box);
  POINT origin{box.left, box.top};
  ScreenToClient(hwnd_, &origin);
  MoveWindow(combo, origin.x, origin.y, box.right - box.left,
             height + item * dropped_items + Pixels(60), TRUE);
}

// The client area's top-left corner stands at `client_origin` on the screen, or nearer the
// screen's middle where the frame would leave the monitor's work area.
void Form1::PlaceWindow(POINT client_origin) {
  RECT frame{client_origin.x, client_origin.y, client_origin.x + Pixels(kClientSize.cx),
             client_origin.y + Pixels(kClientSize.cy)};
  AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, dpi_);
  frame = InsideWorkArea(frame);
  SetWindowPos(hwnd_, nullptr, frame.left, frame.top, frame.right - frame.left,
               frame.bottom - frame.top, SWP_NOZORDER | SWP_NOACTIVATE);
  PlaceControls();
}

void Form1::OnDpiChanged(UINT dpi, const RECT& suggested) {
  dpi_ = dpi;
  CreateFonts();
  ApplyFonts();
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, dpi_);
  PlaceWindow({suggested.left - frame.left, suggested.top - frame.top});
  FitListScrollWidth();
}

void Form1::FillDriveList() {
  const std::wstring start = CurrentDirectory();
  const std::wstring drive = DriveOf(start);
  const std::wstring directory = Utf8ToWide(ShownStartDirectory(
      WideToUtf8(drive), WideToUtf8(start), [](const std::string& folder, std::string_view name) {
        return DirectoryTree::ShowsFolder(Utf8ToWide(folder), Utf8ToWide(name));
      }));
  drives_ = LogicalDrives();
  const auto same_drive = [&](const std::wstring& root) {
    return CompareStringOrdinal(root.c_str(), -1, drive.c_str(), -1, TRUE) == CSTR_EQUAL;
  };
  auto found = std::find_if(drives_.begin(), drives_.end(), same_drive);
  if (found == drives_.end()) found = drives_.insert(drives_.end(), drive);  // a network path
  drive_index_ = static_cast<int>(found - drives_.begin());
  for (const std::wstring& root : drives_) ComboBox_AddString(Drive1, root.c_str());
  ComboBox_SetCurSel(Drive1, drive_index_);
  dir_tree_->ShowDirectory(directory);
}

// Drives come and go (a memory stick, a network drive): the list is read again when opened.
void Form1::RefreshDriveList() {
  const std::wstring chosen = drives_[static_cast<std::size_t>(drive_index_)];
  std::vector<std::wstring> drives = LogicalDrives();
  auto found = std::find(drives.begin(), drives.end(), chosen);
  if (found == drives.end()) found = drives.insert(drives.end(), chosen);
  drive_index_ = static_cast<int>(found - drives.begin());
  if (drives == drives_) return;
  drives_ = std::move(drives);
  ComboBox_ResetContent(Drive1);
  for (const std::wstring& root : drives_) ComboBox_AddString(Drive1, root.c_str());
  ComboBox_SetCurSel(Drive1, drive_index_);
}

void Form1::Form_Load() { ComboBox_SetCurSel(Combo1, 0); }

void Form1::Drive1_Change() {
  if (ComboBox_GetDroppedState(Drive1)) return;  // the user is still choosing
  const int index = ComboBox_GetCurSel(Drive1);
  if (index < 0 || index == drive_index_) return;
  const std::wstring& drive = drives_[static_cast<std::size_t>(index)];
  if (!DriveIsReadable(drive)) {
    ComboBox_SetCurSel(Drive1, drive_index_);
    const std::wstring message = Utf8ToWide(kUnreadableDriveMessage) + L"\r\n\r\n" + drive;
    MessageBoxW(hwnd_, message.c_str(), L"Kestrum", MB_OK | MB_ICONWARNING);
    return;
  }
  drive_index_ = index;
  dir_tree_->ShowDirectory(drive);
}

void Form1::Command1_Click() { session_->RunOrStop(); }
void Form1::Command2_Click() { session_->SortAndShow(); }
void Form1::Command3_Click(int Index) { session_->Copy(Index); }

void Form1::SetRunCaption(std::string_view caption) {
  SetWindowTextW(Command1, Utf8ToWide(caption).c_str());
  UpdateWindow(Command1);  // the walk holds the thread: show it now
}

void Form1::SetStatusText(std::string_view text) {
  SetWindowTextW(Label1, Utf8ToWide(text).c_str());
  InvalidateRect(Label1, nullptr, TRUE);
}

void Form1::SetStatusTip(std::string_view tip) {
  status_tip_text_ = Utf8ToWide(tip);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(Label1);
  tool.lpszText = status_tip_text_.data();
  SendMessageW(status_tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(status_tip_, TTM_ACTIVATE, status_tip_text_.empty() ? FALSE : TRUE, 0);
}

// The status label's lines, one row each. A path too long for its row loses its middle, not its
// end, so that the folder being read stays in view.
void Form1::DrawStatusLabel(const DRAWITEMSTRUCT& item) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(Label1)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(Label1, text.data(), text.size())));
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
  const HGDIOBJ old_font = SelectObject(item.hDC, ui_font_.get());
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, GetSysColor(COLOR_BTNTEXT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(item.hDC, &metrics);
  RECT row = item.rcItem;
  row.bottom = row.top + metrics.tmHeight + metrics.tmExternalLeading;
  for (std::size_t start = 0; start <= text.size() && row.top < item.rcItem.bottom;) {
    std::size_t end = text.find(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (start == 0) line = WithoutMiddle(item.hDC, line, row.right - row.left);
    DrawTextW(item.hDC, line.data(), static_cast<int>(line.size()), &row,
              DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_TOP | DT_END_ELLIPSIS);
    OffsetRect(&row, 0, row.bottom - row.top);
    start = end + 2;
  }
  SelectObject(item.hDC, old_font);
}

void Form1::ShowTableLines(std::vector<std::string> lines) {
  // Drawing waits until the list is full, as if it were hidden meanwhile.
  SetWindowRedraw(List1, FALSE);
  ListBox_ResetContent(List1);
  SendMessageW(List1, LB_INITSTORAGE, lines.size(), 64 * lines.size());
  int widest_columns = -1;
  widest_line_.clear();
  for (const std::string& line : lines) {
    const std::wstring wide = Utf8ToWide(line);
    ListBox_AddString(List1, wide.c_str());
    // The list's font gives every column the same width: the most columns make the widest line.
    if (const int columns = DisplayWidth(line); columns > widest_columns) {
      widest_columns = columns;
      widest_line_ = wide;
    }
  }
  FitListScrollWidth();
  SetWindowRedraw(List1, TRUE);
  InvalidateRect(List1, nullptr, TRUE);
}

// The horizontal scroll bar reaches the end of the widest line.
void Form1::FitListScrollWidth() {
  const HDC dc = GetDC(List1);
  const HGDIOBJ old_font = SelectObject(dc, list_font_.get());
  const int widest = TextWidth(dc, widest_line_);
  SelectObject(dc, old_font);
  ReleaseDC(List1, dc);
  ListBox_SetHorizontalExtent(List1, widest + Pixels(60));
}

void Form1::PutOnClipboard(std::string_view text) {
  if (!PutTextOnClipboard(hwnd_, text)) {
    MessageBoxW(hwnd_, Utf8ToWide(kClipboardRefusedMessage).c_str(), L"Kestrum",
                MB_OK | MB_ICONWARNING);
  }
}

int Form1::SubdirsWanted() {
  switch (Button_GetCheck(Check1)) {
    case BST_CHECKED:
      return 1;
    case BST_INDETERMINATE:
      return 2;
    default:
      return 0;
  }
}

SortMode Form1::ChosenSortMode() {
  return kSortModes[static_cast<std::size_t>(std::max(0, ComboBox_GetCurSel(Combo1)))].mode;
}

std::string Form1::ChosenDirectory() { return WideToUtf8(dir_tree_->path()); }

void Form1::HandlePendingInput() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the outer loop
      return;
    }
    Dispatch(message);
  }
}

void Form1::CloseWindow() { DestroyWindow(hwnd_); }

void Form1::ShowMessage(std::string_view text) {
  MessageBoxW(hwnd_, Utf8ToWide(text).c_str(), L"Kestrum", MB_OK | MB_ICONWARNING);
}

}  // namespace kestrum
