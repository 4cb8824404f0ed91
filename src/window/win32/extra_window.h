#pragma once

#include <windows.h>

#include <string>

namespace kestrum {

// `frame`, a window's outer rectangle, moved inside the work area of the monitor nearest to it,
// so that its caption and close box can be reached at any dpi; one larger than the work area
// keeps its top-left corner there.
RECT InsideWorkArea(const RECT& frame);

// Registers a window class whose procedure each window replaces once created; true also when it
// was registered before.
bool RegisterWindowClass(HINSTANCE instance, const wchar_t* class_name, HBRUSH background);

// A resizable top-level window of `size` pixels, of a class with the button face behind it,
// centred over `owner` and inside the work area. Owned by `owner`, so that it goes with it.
HWND CreateExtraWindow(HINSTANCE instance, HWND owner, const wchar_t* class_name,
                       const std::wstring& title, SIZE size);

// For a message to a window of the class `class_name`: the dialog manager's keyboard (Tab, the
// arrow keys, Esc as IDCANCEL), and true; false for other windows' messages.
bool HandleExtraWindowKeyboard(MSG& message, const wchar_t* class_name);

}  // namespace kestrum
