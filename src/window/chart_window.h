#pragma once

#include <QDialog>
#include <QWidget>
#include <optional>
#include <vector>

#include "chart/chart_layout.h"
#include "scan/tally.h"

class QAbstractButton;

namespace kestrum {

enum class ChartView { kBars, kMap };

// The picture itself: laid out for its size, view and measure whenever one of them changes, and
// painted from that layout; a tooltip names the rectangle under the pointer.
class ChartCanvas final : public QWidget {
  Q_OBJECT

 public:
  ChartCanvas(std::vector<TallyRow> rows, QWidget* parent);

  void SetView(ChartView view);
  void SetMeasure(ChartMeasure measure);
  ChartView view() const { return view_; }
  ChartMeasure measure() const { return measure_; }
  // The layout for the canvas's present size, made on first use after a change.
  const DrawList& Layout();
  QSize sizeHint() const override { return {820, 560}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  std::vector<TallyRow> rows_;
  ChartView view_ = ChartView::kBars;
  ChartMeasure measure_ = ChartMeasure::kBytes;
  std::optional<DrawList> layout_;
};

// A window with a picture of the last run: 棒グラフ or 分類マップ, by bytes or by files, saved as
// PNG or copied as an image. It opens from the result list's context menu only.
class ChartWindow final : public QDialog {
  Q_OBJECT

 public:
  ChartWindow(std::vector<TallyRow> rows, QWidget* owner);

  ChartCanvas* canvas() const { return canvas_; }
  QImage Image();
  bool SaveImage(const QString& path);
  void CopyImage();

 private:
  void AskAndSave();

  ChartCanvas* canvas_ = nullptr;
};

}  // namespace kestrum
