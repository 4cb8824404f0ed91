#pragma once

#include <windows.h>

#include <string>

#include "session/run_record.h"

namespace kestrum {

// Puts `text` on the clipboard as Unicode text, replacing what is there; false when the
// clipboard could not be had.
bool PutTextOnClipboard(HWND owner, std::string_view text);

// Explorer's parameters that show `path` selected in its folder.
std::wstring ExplorerSelectParameters(const std::wstring& path);

// A second top-level window with one list of the last run: a line above it, notes, the list (in
// the result list's font), a copy button and a button that shows the chosen line's folder in
// Explorer. Owned by the main window, so it goes with it; it frees itself when closed.
class ListWindow final {
 public:
  static HWND Open(HINSTANCE instance, HWND owner, ListReport report, HFONT ui_font,
                   HFONT list_font, UINT dpi);

  // Tab and the arrow keys among a second window's controls; false for other windows' messages.
  static bool HandleKeyboard(MSG& message);

  ~ListWindow();
  ListWindow(const ListWindow&) = delete;
  ListWindow& operator=(const ListWindow&) = delete;

 private:
  ListWindow(ListReport report, HFONT ui_font, HFONT list_font, UINT dpi);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls(HINSTANCE instance);
  HWND AddControl(HINSTANCE instance, const wchar_t* kind, const wchar_t* text, DWORD style,
                  DWORD ex_style, int id);
  void FillList();
  void PlaceControls();
  void CopyList();
  void OpenChosenFolder();
  int Scaled(int pixels) const;

  ListReport report_;
  HFONT ui_font_;  // copies of the main window's, which may be made anew meanwhile
  HFONT list_font_;
  UINT dpi_;
  HWND hwnd_ = nullptr;
  HWND summary_ = nullptr;
  std::vector<HWND> notes_;
  HWND list_ = nullptr;
  HWND copy_ = nullptr;
  HWND open_ = nullptr;
};

}  // namespace kestrum
