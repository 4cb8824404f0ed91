// The tool starts with its window and ends when the window is closed.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "window/win32/form1_win32.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  // A drive without a medium answers with an error, not with a system dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                      ICC_STANDARD_CLASSES | ICC_TREEVIEW_CLASSES};
  InitCommonControlsEx(&controls);

  kestrum::Form1 form(instance);
  form.Show(show_command);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) form.Dispatch(message);
  return static_cast<int>(message.wParam);
}
