#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "scan/file_system.h"
#include "session/scan_session.h"

namespace kestrum {

class DirectoryTree;
class ResultExtras;

// The tool's only window, as native controls. A modeless dialog, because only the dialog manager
// gives Enter to the default button and Tab to the tab order. The session owns the runs; the
// handlers are one-line calls into it.
class Form1 final : public ScanView {
 public:
  explicit Form1(HINSTANCE instance);
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;
  ~Form1() override;

  void Show(int show_command);
  // Hands a message of the thread's queue to the window's keyboard handling or its target.
  void Dispatch(MSG& message);

  // ScanView.
  void SetRunCaption(std::string_view caption) override;
  void SetStatusText(std::string_view text) override;
  void SetStatusTip(std::string_view tip) override;
  void ShowTableLines(std::vector<std::string> lines) override;
  void PutOnClipboard(std::string_view text) override;
  int SubdirsWanted() override;
  SortMode ChosenSortMode() override;
  std::string ChosenDirectory() override;
  void HandlePendingInput() override;
  void CloseWindow() override;
  void ShowMessage(std::string_view text) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void OnCommand(int id, int code);
  void OnDpiChanged(UINT dpi, const RECT& suggested);

  void CreateControls();
  HWND AddControl(const wchar_t* kind, const wchar_t* text, DWORD style, DWORD ex_style, int id);
  void CreateFonts();
  void ApplyFonts();
  void PlaceControls();
  void PlaceWindow(POINT client_origin);
  void FitComboHeight(HWND combo, int height, int dropped_items);
  void FitListScrollWidth();
  void DrawStatusLabel(const DRAWITEMSTRUCT& item);
  void CreateStatusTip();
  void FillDriveList();
  void RefreshDriveList();
  bool ClickFocusedButton(const MSG& message);

  // Event handlers.
  void Form_Load();
  void Drive1_Change();
  void Command1_Click();
  void Command2_Click();
  void Command3_Click(int Index);

  int Pixels(int twips) const;

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  UINT dpi_ = 96;

  HWND Dir1 = nullptr;
  HWND Drive1 = nullptr;
  HWND List1 = nullptr;
  HWND Check1 = nullptr;
  HWND Command1 = nullptr;
  HWND Command2 = nullptr;
  HWND Label2 = nullptr;
  HWND Combo1 = nullptr;
  std::array<HWND, 2> Command3{};
  HWND Label1 = nullptr;
  HWND status_tip_ = nullptr;     // the label's tooltip
  std::wstring status_tip_text_;  // what it shows; empty for nothing

  struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
  };
  using Font = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;
  Font ui_font_;
  Font list_font_;
  Font sort_label_font_;

  std::wstring widest_line_;  // of the result list, for its scroll width

  std::unique_ptr<DirectoryTree> dir_tree_;
  std::vector<std::wstring> drives_;
  int drive_index_ = -1;

  std::unique_ptr<FileSystem> file_system_;
  VolumeTableChooser source_chooser_;
  std::unique_ptr<ScanSession> session_;
  std::unique_ptr<ResultExtras> extras_;  // made with the controls
};

}  // namespace kestrum
