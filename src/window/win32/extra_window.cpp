/*
 * Helpers for secondary top-level windows: registering a class whose procedure is DefWindowProcW,
 * creating a window centred over its owner and kept inside the nearest monitor's work area, and
 * passing keyboard messages for windows of one class to the dialog manager. CreateExtraWindow
 * registers the class first, then places the window with InsideWorkArea.
 */
#include "window/win32/extra_window.h"

#include <cwchar>

namespace kestrum {

RECT InsideWorkArea(const RECT& frame) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  // When the monitor cannot be queried, the frame stays where it is.
  if (!GetMonitorInfoW(MonitorFromRect(&frame, MONITOR_DEFAULTTONEAREST), &monitor)) return frame;
  const RECT& work = monitor.rcWork;
  LONG dx = 0, dy = 0;
  // The right and bottom edges are checked first, so the left and top edges win. With a work area
  // of 0..1000, a frame at 900..1200 moves by -200 to 700..1000. A frame at -100..1300 gets dx
  // -300 and then dx 100, giving 0..1400.
  if (frame.right > work.right) dx = work.right - frame.right;
  if (frame.left + dx < work.left) dx = work.left - frame.left;
  if (frame.bottom > work.bottom) dy = work.bottom - frame.bottom;
  if (frame.top + dy < work.top) dy = work.top - frame.top;
  RECT moved = frame;
  OffsetRect(&moved, dx, dy);
  return moved;
}

bool RegisterWindowClass(HINSTANCE instance, const wchar_t* class_name, HBRUSH background) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = background;
  window_class.lpszClassName = class_name;
  // A second registration fails with ERROR_CLASS_ALREADY_EXISTS, which counts as success, so every
  // window's creation can call this.
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CreateExtraWindow(HINSTANCE instance, HWND owner, const wchar_t* class_name,
                       const std::wstring& title, SIZE size) {
  if (!RegisterWindowClass(instance, class_name, GetSysColorBrush(COLOR_BTNFACE))) return nullptr;
  RECT over{};
  GetWindowRect(owner, &over);
  // An owner spanning 100..900 and a width of 400 give a left edge of 300.
  const LONG left = over.left + (over.right - over.left - size.cx) / 2;
  const LONG top = over.top + (over.bottom - over.top - size.cy) / 2;
  const RECT frame = InsideWorkArea({left, top, left + size.cx, top + size.cy});
  return CreateWindowExW(0, class_name, title.c_str(), WS_OVERLAPPEDWINDOW, frame.left, frame.top,
                         size.cx, size.cy, owner, nullptr, instance, nullptr);
}

bool HandleExtraWindowKeyboard(MSG& message, const wchar_t* class_name) {
  // Thread messages have no window. A key sent to a child control is matched through its top-level
  // ancestor.
  const HWND top = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  wchar_t name[64] = {};
  if (!top || !GetClassNameW(top, name, 64) || std::wcscmp(name, class_name) != 0) return false;
  return IsDialogMessageW(top, &message);
}

}  // namespace kestrum
