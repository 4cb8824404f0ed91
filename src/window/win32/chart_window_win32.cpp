/*
 * Runs a Win32 window that draws the run's rows as a bar chart or a category map, switched between
 * file counts and bytes. Open creates the window, stores the ChartWindow object in GWLP_USERDATA
 * and swaps in WindowProc. A child canvas gets the same treatment with CanvasProc. The object
 * lives until WM_NCDESTROY deletes it. The toggle buttons change map_ or measure_ and drop the
 * cached DrawList. Layout rebuilds that list on demand at the canvas's size, and painting,
 * tooltips, saving and copying all use it.
 */
#include "window/win32/chart_window_win32.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <algorithm>

#include "session/window_texts.h"
#include "window/win32/chart_image_win32.h"
#include "window/win32/extra_window.h"
#include "window/win32/wide_text.h"

namespace kestrum {
namespace {

constexpr wchar_t kClassName[] = L"KestrumChartWindow";
constexpr wchar_t kCanvasClass[] = L"KestrumChartCanvas";
// The ids run on from 300 in this order; the handler's range test from kBars to kFiles relies on
// it.
enum ControlId : int { kBars = 300, kMap, kBytes, kFiles, kSave, kCopy, kCanvas };

LOGFONTW DescriptionOf(HFONT font) {
  LOGFONTW description{};
  GetObjectW(font, sizeof(description), &description);
  return description;
}

}  // namespace

HWND ChartWindow::Open(HINSTANCE instance, HWND owner, std::vector<TallyRow> rows, HFONT ui_font,
                       UINT dpi) {
  // The picture paints every pixel of its canvas.
  if (!RegisterWindowClass(instance, kCanvasClass, nullptr)) return nullptr;
  // After a successful creation the window owns this object; WindowProc deletes it on
  // WM_NCDESTROY.
  auto* window = new ChartWindow(std::move(rows), ui_font, dpi);
  const HWND hwnd = CreateExtraWindow(instance, owner, kClassName, Utf8ToWide(kChartCaption),
                                      {window->Scaled(860), window->Scaled(620)});
  if (!hwnd) {
    delete window;
    return nullptr;
  }
  window->hwnd_ = hwnd;
  // Until this pointer is set, WindowProc finds no object and passes messages to DefWindowProcW.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ChartWindow::WindowProc));
  // The controls are created after hwnd_ is set, because AddButton and the tooltip use it as their
  // parent.
  window->CreateControls(instance);
  window->PlaceControls();
  ShowWindow(hwnd, SW_SHOWNORMAL);
  return hwnd;
}

bool ChartWindow::HandleKeyboard(MSG& message) {
  return HandleExtraWindowKeyboard(message, kClassName);
}

ChartWindow::ChartWindow(std::vector<TallyRow> rows, HFONT ui_font, UINT dpi)
    : rows_(std::move(rows)), dpi_(dpi) {
  // The picture's texts take the face of the window's own font.
  const LOGFONTW description = DescriptionOf(ui_font);
  // A font of its own, made from the caller's description, so the buttons never depend on the
  // caller's font living on; the destructor deletes it.
  ui_font_ = CreateFontIndirectW(&description);
  face_ = description.lfFaceName;
}

ChartWindow::~ChartWindow() { DeleteObject(ui_font_); }

LRESULT CALLBACK ChartWindow::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<ChartWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    // WM_NCDESTROY is the last message; the pointer is cleared first so nothing can reach the
    // deleted object.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete self;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return self ? self->HandleMessage(message, wparam, lparam)
              : DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK ChartWindow::CanvasProc(HWND canvas, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<ChartWindow*>(GetWindowLongPtrW(canvas, GWLP_USERDATA));
  return self ? self->HandleCanvas(message, wparam, lparam)
              : DefWindowProcW(canvas, message, wparam, lparam);
}

LRESULT ChartWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      PlaceControls();
      return 0;
    case WM_GETMINMAXINFO: {
      auto& limits = *reinterpret_cast<MINMAXINFO*>(lparam);
      limits.ptMinTrackSize = {Scaled(420), Scaled(280)};
      return 0;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      if (HIWORD(wparam) == BN_CLICKED) {
        // The auto radio buttons check themselves; the handler only records which view and which
        // measure were chosen.
        if (id == kBars || id == kMap) map_ = id == kMap;
        if (id == kBytes || id == kFiles)
          measure_ = id == kFiles ? ChartMeasure::kFiles : ChartMeasure::kBytes;
        // Only the four toggles change the picture; Save and Copy leave the layout alone.
        if (id >= kBars && id <= kFiles) Relayout();
        if (id == kSave) SaveImage();
        if (id == kCopy) CopyImage();
      }
      // The dialog keys turn Esc into IDCANCEL, which closes the window.
      if (id == IDCANCEL) DestroyWindow(hwnd_);  // Esc
      return 0;
    }
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lparam);
      if (header.hwndFrom == tooltip_ && header.code == TTN_GETDISPINFOW) {
        POINT cursor{};
        GetCursorPos(&cursor);
        // The tooltip asks for text without a position, so the cursor is read now and converted to
        // canvas coordinates.
        ScreenToClient(canvas_, &cursor);
        const std::string* tip = Layout().TipAt(cursor.x, cursor.y);
        tip_ = tip ? Utf8ToWide(*tip) : std::wstring();
        // The text is kept in tip_, so the pointer handed to the tooltip stays valid after this
        // handler returns.
        reinterpret_cast<NMTTDISPINFOW*>(lparam)->lpszText = tip_.data();
      }
      return 0;
    }
    default:
      return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

LRESULT ChartWindow::HandleCanvas(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      PaintCanvas();
      return 0;
    case WM_ERASEBKGND:
      // Returning 1 reports the background as erased; the paint covers the whole canvas, so an
      // erase would only flicker.
      return 1;
    case WM_MOUSEMOVE: {
      // The tip belongs to the rectangle under the mouse: another one takes the old tip down,
      // so that the next asks for its own text.
      const std::string* tip = Layout().TipAt(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      // Tips are compared by address inside the current layout, so the same rectangle keeps its
      // tip open.
      if (tip != tip_shown_) {
        tip_shown_ = tip;
        SendMessageW(tooltip_, TTM_POP, 0, 0);
      }
      // The message also goes to DefWindowProcW.
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(canvas_, message, wparam, lparam);
}

HWND ChartWindow::AddButton(HINSTANCE instance, std::string_view caption, DWORD style, int id) {
  const HWND button = CreateWindowExW(
      0, WC_BUTTONW, Utf8ToWide(caption).c_str(), style | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0,
      0, 0, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  // FALSE: the button is not redrawn now; it is placed and shown by PlaceControls later.
  SetWindowFont(button, ui_font_, FALSE);
  buttons_.push_back(button);
  return button;
}

void ChartWindow::CreateControls(HINSTANCE instance) {
  // Push-like auto radio buttons: each WS_GROUP starts a group, so view and measure are two
  // separate choices.
  constexpr DWORD kToggle = BS_AUTORADIOBUTTON | BS_PUSHLIKE;
  Button_SetCheck(AddButton(instance, kBarsViewCaption, kToggle | WS_GROUP, kBars), BST_CHECKED);
  AddButton(instance, kMapViewCaption, kToggle, kMap);
  Button_SetCheck(AddButton(instance, kBytesMeasureCaption, kToggle | WS_GROUP, kBytes),
                  BST_CHECKED);
  AddButton(instance, kFilesMeasureCaption, kToggle, kFiles);
  // WS_GROUP ends the measure group, so Save and Copy are not part of it.
  AddButton(instance, kSaveImageCaption, BS_PUSHBUTTON | WS_GROUP, kSave);
  AddButton(instance, kCopyImageCaption, BS_PUSHBUTTON, kCopy);
  canvas_ =
      CreateWindowExW(0, kCanvasClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCanvas)), instance, nullptr);
  SetWindowLongPtrW(canvas_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(canvas_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ChartWindow::CanvasProc));

  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance, nullptr);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  // With TTF_IDISHWND, uId is the canvas window; TTF_SUBCLASS lets the tooltip see the canvas's
  // mouse messages by itself.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(canvas_);
  // The text is asked for each time through TTN_GETDISPINFOW, which arrives at hwnd_.
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // Several lines: a width makes the tooltip break at the line ends.
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, Scaled(600));
}

// MulDiv rounds: at 120 dpi, Scaled(8) is 10.
int ChartWindow::Scaled(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), 96); }

// The buttons in a row on top, the picture takes the rest.
void ChartWindow::PlaceControls() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int margin = Scaled(8);
  const int height = Scaled(25);
  const int widths[] = {Scaled(90), Scaled(90), Scaled(100), Scaled(90), Scaled(110), Scaled(80)};
  int x = margin;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    // The measure buttons start after a wider gap than the one between buttons of a group.
    if (i == 2) x += margin * 2;
    // Save and Copy are pinned to the right edge but never overlap the toggles: at 96 dpi and 860
    // px the right-edge position is 860 − 8 − 110 − 80 − 8 = 654.
    if (i == 4)
      x = std::max(x + margin * 2,
                   static_cast<int>(client.right) - margin - widths[4] - widths[5] - margin);
    MoveWindow(buttons_[i], x, margin, widths[i], height, TRUE);
    x += widths[i] + margin / 2;
  }
  const int top = margin + height + margin;
  // The canvas size is clamped at zero when the window is smaller than the margins and the button
  // row.
  MoveWindow(canvas_, margin, top, std::max(0, static_cast<int>(client.right) - 2 * margin),
             std::max(0, static_cast<int>(client.bottom) - top - margin), TRUE);
  // A new size needs a new layout.
  Relayout();
}

const DrawList& ChartWindow::Layout() {
  RECT area{};
  GetClientRect(canvas_, &area);
  const int width = area.right, height = area.bottom;
  // The layout is rebuilt when there is none or when the canvas size changed. tip_shown_ is
  // cleared because it points into the layout that was replaced.
  if (!layout_ || layout_->width != width || layout_->height != height) {
    layout_ = map_ ? CategoryMap(rows_, measure_, width, height).draw
                   : BarChart(rows_, {measure_, false}, width, height).draw;
    tip_shown_ = nullptr;
  }
  return *layout_;
}

void ChartWindow::Relayout() {
  // Dropping the cache makes the next Layout call build anew with the current view and measure.
  layout_.reset();
  tip_shown_ = nullptr;
  InvalidateRect(canvas_, nullptr, FALSE);
}

// Drawn in memory first, so that a resize does not flicker.
void ChartWindow::PaintCanvas() {
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(canvas_, &paint);
  const DrawList& draw = Layout();
  const HDC memory = CreateCompatibleDC(dc);
  const HBITMAP bitmap =
      CreateCompatibleBitmap(dc, std::max(1, draw.width), std::max(1, draw.height));
  const HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
  {
    // The target is ended inside the braces, restoring the font, before the bitmap is taken out of
    // the memory context.
    DcTarget target(memory, face_);
    PaintWithGdi(draw, target);
  }
  BitBlt(dc, 0, 0, draw.width, draw.height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EndPaint(canvas_, &paint);
}

void ChartWindow::SaveImage() {
  // The buffer is larger than MAX_PATH so a long path fits, and it starts with the default file
  // name.
  wchar_t path[MAX_PATH * 4] = L"kestrum.png";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = hwnd_;
  // A filter is a list of pairs ending in a double nul.
  dialog.lpstrFilter = L"PNG (*.png)\0*.png\0";
  dialog.lpstrFile = path;
  dialog.nMaxFile = static_cast<DWORD>(std::size(path));
  dialog.lpstrDefExt = L"png";
  // OFN_NOCHANGEDIR keeps the dialog from changing the process's current directory.
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  if (!GetSaveFileNameW(&dialog)) return;
  // The picture is rendered again at the canvas's current size.
  const std::string png = PngBytes(RenderWithGdi(Layout(), face_));
  const HANDLE file =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  // An empty PNG, a file that could not be opened, or a short write all count as failure.
  const bool saved =
      file != INVALID_HANDLE_VALUE && !png.empty() &&
      WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) &&
      written == png.size();
  // The handle is closed whether or not the write worked.
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!saved) {
    MessageBoxW(hwnd_, (Utf8ToWide(kImageNotSavedMessage) + path).c_str(), L"Kestrum",
                MB_OK | MB_ICONWARNING);
  }
}

void ChartWindow::CopyImage() {
  // The image is rendered at canvas size; the message shows when no image could be put on the
  // clipboard.
  if (!PutImageOnClipboard(hwnd_, RenderWithGdi(Layout(), face_))) {
    MessageBoxW(hwnd_, Utf8ToWide(kClipboardRefusedMessage).c_str(), L"Kestrum",
                MB_OK | MB_ICONWARNING);
  }
}

}  // namespace kestrum
