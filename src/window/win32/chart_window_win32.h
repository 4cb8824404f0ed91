#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "chart/chart_layout.h"
#include "scan/tally.h"

namespace kestrum {

// A top-level window with a picture of the last run: 棒グラフ or 分類マップ, by bytes or by
// files, saved as PNG or copied as an image; resizable, a tooltip on every rectangle. Owned by
// the main window, so it goes with it; it frees itself when closed.
class ChartWindow final {
 public:
  static HWND Open(HINSTANCE instance, HWND owner, std::vector<TallyRow> rows, HFONT ui_font,
                   UINT dpi);
  // Tab among the window's buttons; false for other windows' messages.
  static bool HandleKeyboard(MSG& message);

  ~ChartWindow();
  ChartWindow(const ChartWindow&) = delete;
  ChartWindow& operator=(const ChartWindow&) = delete;

 private:
  ChartWindow(std::vector<TallyRow> rows, HFONT ui_font, UINT dpi);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK CanvasProc(HWND canvas, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleCanvas(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls(HINSTANCE instance);
  HWND AddButton(HINSTANCE instance, std::string_view caption, DWORD style, int id);
  void PlaceControls();
  const DrawList& Layout();
  void Relayout();
  void PaintCanvas();
  void SaveImage();
  void CopyImage();
  int Scaled(int pixels) const;

  std::vector<TallyRow> rows_;
  HFONT ui_font_ = nullptr;  // a copy of the main window's
  std::wstring face_;
  UINT dpi_;
  HWND hwnd_ = nullptr;
  HWND canvas_ = nullptr;
  HWND tooltip_ = nullptr;
  std::vector<HWND> buttons_;
  bool map_ = false;
  ChartMeasure measure_ = ChartMeasure::kBytes;
  std::optional<DrawList> layout_;
  const std::string* tip_shown_ = nullptr;
  std::wstring tip_;
};

}  // namespace kestrum
