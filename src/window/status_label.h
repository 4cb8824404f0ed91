#pragma once

#include <QFont>
#include <QLabel>
#include <QStringList>

namespace kestrum {

// The status label. Its text stays the designed one; only the drawing differs from a plain
// label's: the first line (the path of the directory being read) may take every row that the
// other lines leave free, and when it still does not fit, its middle gives way, so that the
// folder being read, at the path's end, is always in view.
class StatusLabel final : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The rows that the label draws for `text` (lines joined by CR LF) in `rows` rows of `width`
// pixels.
QStringList StatusRows(const QString& text, const QFont& font, int width, int rows);

}  // namespace kestrum
