#pragma once

#include <windows.h>

#include <string>

#include "session/scan_session.h"

namespace kestrum {

// What the result list offers beyond the design, only when asked for: a context menu and a
// double-click for the files of a row's key, the skipped items (also by a click on the status
// label when it counts them), a picture of the run (グラフ), and a tooltip with a row's shares. The
// main window hands it the messages; everything shown comes from the session.
class ResultExtras final {
 public:
  ResultExtras(HINSTANCE instance, HWND owner, HWND list, HWND label, const ScanSession& session);

  void ShowMenu(LPARAM screen_point);  // WM_CONTEXTMENU's point; -1, -1 from the keyboard
  void OpenChosenFileList() { OpenFileList(CurrentLine()); }
  void LabelClicked();
  // TTN_GETDISPINFO of the list's tooltip; false for any other notification.
  bool OnNotify(const NMHDR& header);
  void SetFonts(HFONT ui_font, HFONT list_font, UINT dpi);

  bool OpenFileList(int line);
  bool OpenSkipped();
  bool OpenChart();

 private:
  int CurrentLine() const;
  int LineAt(POINT screen_point) const;
  void Open(ListReport report);
  static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR id, DWORD_PTR self);

  HINSTANCE instance_;
  HWND owner_;
  HWND list_;
  HWND label_;
  HWND tooltip_ = nullptr;
  const ScanSession& session_;
  HFONT ui_font_ = nullptr;
  HFONT list_font_ = nullptr;
  UINT dpi_ = 96;
  int tip_line_ = -1;
  std::wstring tip_;
};

}  // namespace kestrum
