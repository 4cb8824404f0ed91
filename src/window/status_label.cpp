#include "window/status_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>

namespace kestrum {
namespace {

// `line` broken into rows of `width` pixels, anywhere between two characters.
QStringList Wrapped(const QString& line, const QFont& font, int width) {
  QTextLayout layout(line, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAnywhere);
  layout.setTextOption(option);
  QStringList rows;
  layout.beginLayout();
  for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
    row.setLineWidth(width);
    rows << line.mid(row.textStart(), row.textLength());
  }
  layout.endLayout();
  if (rows.isEmpty()) rows << QString();
  return rows;
}

// `line` in at most `rows` rows: whole when it fits, else with its middle left out.
QStringList KeepingTheEnd(const QString& line, const QFont& font, int width, int rows) {
  QStringList wrapped = Wrapped(line, font, width);
  const QFontMetrics metrics(font);
  // Rows broken between characters waste a little at their ends: ask for less until it fits.
  for (int room = rows * width; wrapped.size() > rows && room > 0; room -= width / 8 + 1) {
    wrapped = Wrapped(metrics.elidedText(line, Qt::ElideMiddle, room), font, width);
  }
  return wrapped.mid(0, rows);
}

}  // namespace

QStringList StatusRows(const QString& text, const QFont& font, int width, int rows) {
  const QStringList lines = text.split(QRegularExpression("\r\n|\n"));
  const int first_rows = std::max(1, rows - static_cast<int>(lines.size()) + 1);
  QStringList shown = KeepingTheEnd(lines.front(), font, width, first_rows);
  const QFontMetrics metrics(font);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    shown << metrics.elidedText(lines[i], Qt::ElideRight, width);
  }
  return shown;
}

void StatusLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect();
  const QFontMetrics metrics(font());
  const int rows = std::max(1, area.height() / metrics.lineSpacing());
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  int baseline = area.top() + metrics.ascent();
  for (const QString& row : StatusRows(text(), font(), area.width(), rows)) {
    painter.drawText(QPoint(area.left(), baseline), row);
    baseline += metrics.lineSpacing();
  }
}

}  // namespace kestrum
