/*
 * Adds extras to the main window's result list. There is a tooltip with each row's tip, a context
 * menu from the mouse or keyboard, and the list and chart windows that menu opens. The session,
 * held by reference, decides which items are enabled, what a row's tip says and what each report
 * holds. Each opened window is owned by the owner window and gets the fonts and dpi that SetFonts
 * last stored. The owner has to pass its WM_NOTIFY messages to OnNotify for the tips to get any
 * text.
 */
#include "window/win32/result_extras_win32.h"

#include <commctrl.h>
#include <windowsx.h>

#include "session/run_record.h"
#include "session/window_texts.h"
#include "window/win32/chart_window_win32.h"
#include "window/win32/list_window.h"
#include "window/win32/wide_text.h"

namespace kestrum {
namespace {

enum MenuId : UINT { kFileListItem = 1, kSkippedItem, kChartItem };

}  // namespace

ResultExtras::ResultExtras(HINSTANCE instance, HWND owner, HWND list, HWND label,
                           const ScanSession& session)
    : instance_(instance), owner_(owner), list_(list), label_(label), session_(session) {
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, owner_, nullptr, instance_, nullptr);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  // The tool is the list window itself, and the tooltip subclasses it to see its mouse moves. Its
  // text is asked for each time through TTN_GETDISPINFOW, which OnNotify answers.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = owner_;
  tool.uId = reinterpret_cast<UINT_PTR>(list_);
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // The list is also subclassed, with id 1 and this object as its data, so ListProc can take a
  // stale tip down. ListProc removes the subclass at WM_NCDESTROY.
  SetWindowSubclass(list_, &ResultExtras::ListProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void ResultExtras::SetFonts(HFONT ui_font, HFONT list_font, UINT dpi) {
  ui_font_ = ui_font;
  list_font_ = list_font;
  dpi_ = dpi;
}

int ResultExtras::CurrentLine() const { return ListBox_GetCurSel(list_); }

int ResultExtras::LineAt(POINT screen_point) const {
  POINT client = screen_point;
  ScreenToClient(list_, &client);
  RECT area{};
  GetClientRect(list_, &area);
  // A point outside the client area gives no line, even though LB_ITEMFROMPOINT would still name
  // the nearest item.
  if (!PtInRect(&area, client)) return -1;
  const auto found =
      static_cast<DWORD>(SendMessageW(list_, LB_ITEMFROMPOINT, 0, MAKELPARAM(client.x, client.y)));
  return HIWORD(found) ? -1 : static_cast<int>(LOWORD(found));  // high word: past the last
}

void ResultExtras::ShowMenu(LPARAM screen_point) {
  POINT at{GET_X_LPARAM(screen_point), GET_Y_LPARAM(screen_point)};
  int line = -1;
  if (at.x == -1 && at.y == -1) {  // from the keyboard: the chosen line
    line = CurrentLine();
    RECT item{};
    // With no selection, or when its rectangle can't be had, the menu opens at the bottom left of
    // the whole list instead.
    if (line < 0 || ListBox_GetItemRect(list_, line, &item) == LB_ERR) GetClientRect(list_, &item);
    at = {item.left, item.bottom};
    ClientToScreen(list_, &at);
  } else {
    line = LineAt(at);
    if (line >= 0) ListBox_SetCurSel(list_, line);  // the row the menu is for
  }
  const bool has_row = line >= 0 && session_.CanListFilesAt(static_cast<std::size_t>(line));
  const bool has_skipped = session_.CanListSkipped();
  const HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | (has_row ? MF_ENABLED : MF_GRAYED), kFileListItem,
              Utf8ToWide(kFileListCaption).c_str());
  AppendMenuW(menu, MF_STRING | (has_skipped ? MF_ENABLED : MF_GRAYED), kSkippedItem,
              Utf8ToWide(kSkippedListCaption).c_str());
  AppendMenuW(menu, MF_STRING | (session_.CanShowChart() ? MF_ENABLED : MF_GRAYED), kChartItem,
              Utf8ToWide(kChartCaption).c_str());
  // TPM_RETURNCMD makes the call return the chosen id rather than post WM_COMMAND. A dismissed
  // menu returns 0, which matches no item because the ids start at 1.
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(
      menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, owner_, nullptr));
  DestroyMenu(menu);
  if (chosen == kFileListItem) OpenFileList(line);
  if (chosen == kSkippedItem) OpenSkipped();
  if (chosen == kChartItem) OpenChart();
}

void ResultExtras::LabelClicked() {
  if (session_.LabelCountsSkipped()) OpenSkipped();
}

bool ResultExtras::OpenFileList(int line) {
  if (line < 0) return false;
  auto report = session_.FileListAt(static_cast<std::size_t>(line));
  if (!report) return false;
  Open(std::move(*report));
  return true;
}

bool ResultExtras::OpenSkipped() {
  auto report = session_.SkippedItems();
  if (!report) return false;
  Open(std::move(*report));
  return true;
}

bool ResultExtras::OpenChart() {
  if (!session_.CanShowChart()) return false;
  return ChartWindow::Open(instance_, owner_, session_.shown().rows, ui_font_, dpi_) != nullptr;
}

void ResultExtras::Open(ListReport report) {
  ListWindow::Open(instance_, owner_, std::move(report), ui_font_, list_font_, dpi_);
}

bool ResultExtras::OnNotify(const NMHDR& header) {
  if (header.hwndFrom != tooltip_ || header.code != TTN_GETDISPINFOW) return false;
  POINT cursor{};
  GetCursorPos(&cursor);
  const int line = LineAt(cursor);
  // The text is kept in tip_ because the tooltip reads lpszText after this returns; off any row
  // the tip is empty.
  tip_ = line < 0 ? std::wstring() : Utf8ToWide(session_.RowTipAt(static_cast<std::size_t>(line)));
  // NMHDR is the first member of NMTTDISPINFOW, so the header can be read as the whole
  // notification.
  auto& info = *reinterpret_cast<NMTTDISPINFOW*>(const_cast<NMHDR*>(&header));
  info.lpszText = tip_.data();
  return true;
}

// The tip belongs to the row under the mouse: moving to another row takes the old one down, so
// that the next one asks for its own text.
LRESULT CALLBACK ResultExtras::ListProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam,
                                        UINT_PTR, DWORD_PTR self) {
  auto& extras = *reinterpret_cast<ResultExtras*>(self);
  if (message == WM_MOUSEMOVE) {
    POINT cursor{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    ClientToScreen(list, &cursor);
    // tip_line_ is the row last under the mouse. -1 counts as a row of its own, so leaving the
    // rows also takes the tip down.
    if (const int line = extras.LineAt(cursor); line != extras.tip_line_) {
      extras.tip_line_ = line;
      SendMessageW(extras.tooltip_, TTM_POP, 0, 0);
    }
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(list, &ResultExtras::ListProc, 1);
  return DefSubclassProc(list, message, wparam, lparam);
}

}  // namespace kestrum
