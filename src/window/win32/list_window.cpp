/*
 * Builds the second windows that show one report of a run. Open allocates each ListWindow, ties it
 * to its window through GWLP_USERDATA, creates and fills the controls and lays them out. After
 * that, WM_SIZE lays them out again and WM_COMMAND routes the two buttons, list selection, double
 * clicks and Esc. The object is deleted when its window gets WM_NCDESTROY. It keeps its own report
 * and its own copies of the fonts, so nothing of the main window's is needed once it opens.
 */
#include "window/win32/list_window.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "session/window_texts.h"
#include "window/win32/extra_window.h"
#include "window/win32/wide_text.h"

namespace kestrum {
namespace {

constexpr wchar_t kClassName[] = L"KestrumListWindow";
enum ControlId : int { kSummary = 200, kNote, kList, kCopy, kOpen };

// Makes a new font from the given one's LOGFONT, so this window holds handles that its destructor
// deletes, whatever becomes of the originals.
HFONT CopyOf(HFONT font) {
  LOGFONTW description{};
  GetObjectW(font, sizeof(description), &description);
  return CreateFontIndirectW(&description);
}

}  // namespace

std::wstring ExplorerSelectParameters(const std::wstring& path) {
  // Explorer splits its command line into fields at commas and equals signs and trims white
  // space around them; double quotes keep such a path whole. Wine's Explorer does not read a
  // quoted path, so only a path that needs them gets them.
  const bool needs_quotes = path.find_first_of(L",=") != std::wstring::npos ||
                            path.starts_with(L' ') || path.ends_with(L' ');
  // For example C:\a,b becomes /select,"C:\a,b" while C:\ab stays /select,C:\ab.
  return L"/select," + (needs_quotes ? L'"' + path + L'"' : path);
}

bool PutTextOnClipboard(HWND owner, std::string_view text) {
  const std::wstring wide = Utf8ToWide(text);
  // The count includes the terminating null that CF_UNICODETEXT needs: two wide characters take (2
  // + 1) * 2 = 6 bytes.
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return false;
  std::memcpy(GlobalLock(memory), wide.c_str(), bytes);
  GlobalUnlock(memory);
  // Another program may hold the clipboard for a moment.
  bool opened = false;
  // Up to 20 tries 10 ms apart, so about 200 ms of waiting at most; opened turns true at the first
  // try that succeeds, which ends the loop.
  for (int attempt = 0; attempt < 20 && !(opened = OpenClipboard(owner)); ++attempt) Sleep(10);
  if (opened && EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory)) {
    memory = nullptr;  // the clipboard owns it now
  }
  if (opened) CloseClipboard();
  // memory is null only when SetClipboardData took it; otherwise, including when the clipboard
  // never opened, the block is still ours and is freed.
  if (!memory) return true;
  GlobalFree(memory);
  return false;
}

HWND ListWindow::Open(HINSTANCE instance, HWND owner, ListReport report, HFONT ui_font,
                      HFONT list_font, UINT dpi) {
  // From here the window owns the object: WindowProc deletes it at WM_NCDESTROY, and this function
  // deletes it only when no window was made.
  auto* window = new ListWindow(std::move(report), ui_font, list_font, dpi);
  // The size is 720 by 420 at 96 dpi, scaled by the given dpi, so 1080 by 630 at 144 dpi.
  const HWND hwnd =
      CreateExtraWindow(instance, owner, kClassName, Utf8ToWide(window->report_.title),
                        {window->Scaled(720), window->Scaled(420)});
  if (!hwnd) {
    delete window;
    return nullptr;
  }
  window->hwnd_ = hwnd;
  // The pointer is stored before the procedure is swapped in, so WindowProc finds its object from
  // its first call. hwnd_ is set before the controls because AddControl makes them children of it.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListWindow::WindowProc));
  window->CreateControls(instance);
  window->FillList();
  window->PlaceControls();
  ShowWindow(hwnd, SW_SHOWNORMAL);
  return hwnd;
}

bool ListWindow::HandleKeyboard(MSG& message) {
  return HandleExtraWindowKeyboard(message, kClassName);
}

ListWindow::ListWindow(ListReport report, HFONT ui_font, HFONT list_font, UINT dpi)
    : report_(std::move(report)),
      ui_font_(CopyOf(ui_font)),
      list_font_(CopyOf(list_font)),
      dpi_(dpi) {}

ListWindow::~ListWindow() {
  DeleteObject(ui_font_);
  DeleteObject(list_font_);
}

LRESULT CALLBACK ListWindow::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<ListWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // WM_NCDESTROY is a window's last message; the pointer is cleared before the delete, so a later
  // lookup gets null, not a freed object.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete self;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self ? self->HandleMessage(message, wparam, lparam)
              : DefWindowProcW(window, message, wparam, lparam);
}

LRESULT ListWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      PlaceControls();
      return 0;
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      const int code = HIWORD(wparam);
      if (id == kCopy && code == BN_CLICKED) CopyList();
      if (id == kOpen && code == BN_CLICKED) OpenChosenFolder();
      // Open is enabled only while a line is selected.
      if (id == kList && code == LBN_SELCHANGE) {
        EnableWindow(open_, ListBox_GetCurSel(list_) >= 0);
      }
      if (id == kList && code == LBN_DBLCLK) OpenChosenFolder();
      if (id == IDCANCEL) DestroyWindow(hwnd_);  // Esc
      return 0;
    }
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

HWND ListWindow::AddControl(HINSTANCE instance, const wchar_t* kind, const wchar_t* text,
                            DWORD style, DWORD ex_style, int id) {
  const HWND control =
      CreateWindowExW(ex_style, kind, text, style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  // FALSE skips the redraw because the controls are still zero-sized and nothing is laid out yet.
  SetWindowFont(control, ui_font_, FALSE);
  return control;
}

void ListWindow::CreateControls(HINSTANCE instance) {
  constexpr DWORD kLine = SS_LEFTNOWORDWRAP | SS_NOPREFIX;
  summary_ =
      AddControl(instance, WC_STATICW, Utf8ToWide(report_.summary).c_str(), kLine, 0, kSummary);
  for (const std::string& note : report_.notes) {
    notes_.push_back(AddControl(instance, WC_STATICW, Utf8ToWide(note).c_str(), kLine, 0, kNote));
  }
  list_ = AddControl(instance, WC_LISTBOXW, L"",
                     LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
                     WS_EX_CLIENTEDGE, kList);
  SetWindowFont(list_, list_font_, FALSE);
  copy_ = AddControl(instance, WC_BUTTONW, Utf8ToWide(kListCopyCaption).c_str(),
                     BS_PUSHBUTTON | WS_TABSTOP, 0, kCopy);
  open_ = AddControl(instance, WC_BUTTONW, Utf8ToWide(kOpenFolderCaption).c_str(),
                     BS_PUSHBUTTON | WS_TABSTOP, 0, kOpen);
  EnableWindow(open_, FALSE);  // until a line is chosen
}

void ListWindow::FillList() {
  // Reserves room for every line, at 64 bytes of text each, before they are added one at a time.
  SendMessageW(list_, LB_INITSTORAGE, report_.lines.size(), 64 * report_.lines.size());
  const HDC dc = GetDC(list_);
  const HGDIOBJ old_font = SelectObject(dc, list_font_);
  int widest = 0;
  for (const std::string& line : report_.lines) {
    const std::wstring wide = Utf8ToWide(line);
    ListBox_AddString(list_, wide.c_str());
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.data(), static_cast<int>(wide.size()), &size);
    widest = std::max(widest, static_cast<int>(size.cx));
  }
  SelectObject(dc, old_font);
  ReleaseDC(list_, dc);
  // The extent is the widest line, measured in the list's own font, plus 4 pixels at 96 dpi. The
  // horizontal scroll bar scrolls only as far as this extent.
  ListBox_SetHorizontalExtent(list_, widest + Scaled(4));
}

// MulDiv rounds: at 144 dpi, Scaled(8) is 12 and Scaled(25) is 37.5, which becomes 38.
int ListWindow::Scaled(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), 96); }

// Lines on top, the buttons at the bottom, the list takes the rest.
void ListWindow::PlaceControls() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int margin = Scaled(8);
  const int line = Scaled(20);
  const int width = std::max(0, static_cast<int>(client.right) - 2 * margin);
  int top = margin;
  for (const HWND label : {summary_}) MoveWindow(label, margin, top, width, line, TRUE);
  top += line;
  for (const HWND note : notes_) {
    MoveWindow(note, margin, top, width, line, TRUE);
    top += line;
  }
  const int button_height = Scaled(25);
  const int button_top = static_cast<int>(client.bottom) - margin - button_height;
  // At 96 dpi with one note and a client 400 high, the note sits at 28 and the list starts at 48.
  // The buttons go at 400 - 8 - 25 = 367, so the list's height is 367 - 8 - 48 = 311.
  MoveWindow(list_, margin, top, width, std::max(0, button_top - margin - top), TRUE);
  MoveWindow(copy_, margin, button_top, Scaled(97), button_height, TRUE);
  MoveWindow(open_, margin + Scaled(105), button_top, Scaled(120), button_height, TRUE);
}

void ListWindow::CopyList() {
  // The clipboard gets report_.tsv rather than the lines the list shows.
  if (!PutTextOnClipboard(hwnd_, report_.tsv)) {
    MessageBoxW(hwnd_, Utf8ToWide(kClipboardRefusedMessage).c_str(), L"Kestrum",
                MB_OK | MB_ICONWARNING);
  }
}

// Explorer shows the line's folder with its file or folder selected; nothing waits for it.
void ListWindow::OpenChosenFolder() {
  // Without a selection this is negative. That is tested before the cast value is used, and a line
  // past the end of paths opens nothing.
  const int line = ListBox_GetCurSel(list_);
  const std::size_t chosen = static_cast<std::size_t>(line);
  if (line < 0 || chosen >= report_.paths.size()) return;
  const std::wstring select = ExplorerSelectParameters(Utf8ToWide(report_.paths[chosen]));
  // A result of 32 or less is an error: no Explorer to show it.
  const HINSTANCE started =
      ShellExecuteW(hwnd_, L"open", L"explorer.exe", select.c_str(), nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(started) <= 32) {
    // folders may be shorter than paths; then the message names no folder.
    const std::string folder = chosen < report_.folders.size() ? report_.folders[chosen] : "";
    MessageBoxW(hwnd_, Utf8ToWide(std::string(kNoFolderOpenerMessage) + folder).c_str(), L"Kestrum",
                MB_OK | MB_ICONWARNING);
  }
}

}  // namespace kestrum
