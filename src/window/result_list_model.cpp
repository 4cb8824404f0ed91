/*
 * Holds the result lines and draws them so that every character takes exactly the columns its
 * display width gives. SetLines stores the lines as UTF-8 and remembers which line has the most
 * display columns. WidestLineDelegate sizes every item by that line. It paints the text itself
 * through DrawInColumns, using the width of '0' as one column. Characters whose glyph advance
 * already matches their columns are drawn together. Others are drawn one by one, squeezed or
 * centred into their columns.
 */
#include "window/result_list_model.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "text/display_width.h"

namespace kestrum {

void ResultListModel::SetLines(std::vector<std::string> lines) {
  // The reset brackets tell attached views to drop every old row and measurement.
  beginResetModel();
  lines_ = std::move(lines);
  widest_row_ = -1;
  int widest = -1;
  for (std::size_t row = 0; row < lines_.size(); ++row) {
    const int width = DisplayWidth(lines_[row]);
    // A strict comparison keeps the first of equal widths: widths 3, 7, 7 give row 1. An empty
    // vector leaves -1.
    if (width > widest) {
      widest = width;
      widest_row_ = static_cast<int>(row);
    }
  }
  endResetModel();
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  // Only DisplayRole is answered; every other role, and a row out of range, gets an empty
  // QVariant.
  if (role != Qt::DisplayRole || !index.isValid() ||
      static_cast<std::size_t>(index.row()) >= lines_.size()) {
    return {};
  }
  const std::string& line = lines_[static_cast<std::size_t>(index.row())];
  return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

QSize WidestLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  // On a model of another type, or one with no lines, the normal size hint is used.
  const auto* model = qobject_cast<const ResultListModel*>(index.model());
  if (model == nullptr || model->WidestRow() < 0)
    return QStyledItemDelegate::sizeHint(option, index);
  // Every row reports the widest row's size; with uniform item sizes the view uses it for all of
  // them.
  return QStyledItemDelegate::sizeHint(option, index.siblingAtRow(model->WidestRow()));
}

void WidestLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  // initStyleOption fills in the row's text, font, palette and state from the index.
  initStyleOption(&item, index);
  const QWidget* widget = item.widget;
  const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
  // The text area is narrowed on each side by the focus frame margin plus one pixel.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  text_rect.adjust(margin, 0, -margin, 0);
  const QString text = item.text;
  item.text.clear();  // the style draws background, selection and focus; the text comes here
  style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

  const QFontMetrics metrics(item.font);
  // A disabled view takes disabled colours, a view in the active window normal ones, and any other
  // the inactive ones.
  const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (item.state & QStyle::State_Active) ? QPalette::Normal
                                                                           : QPalette::Inactive;
  painter->save();
  painter->setFont(item.font);
  painter->setPen(item.palette.color(
      group, (item.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
  // The font's height is centred vertically in the text area: top 10, height 20, font height 14,
  // ascent 11 gives a baseline of 10 + 3 + 11 = 24.
  const qreal baseline =
      text_rect.top() + (text_rect.height() - metrics.height()) / 2.0 + metrics.ascent();
  DrawInColumns(*painter, QPointF(text_rect.left(), baseline), text,
                metrics.horizontalAdvance(u'0'));
  painter->restore();
}

void DrawInColumns(QPainter& painter, QPointF origin, const QString& text, int column) {
  const QFontMetricsF metrics(painter.font());
  // Characters whose glyphs take their columns exactly are drawn together, in one call.
  QString run;
  int run_start = 0;
  int columns = 0;
  const auto flush = [&] {
    if (!run.isEmpty()) painter.drawText(origin + QPointF(run_start * column, 0), run);
    run.clear();
  };
  for (qsizetype at = 0; at < text.size();) {
    // A surrogate pair is taken as one code point; a high surrogate at the very end is taken
    // alone.
    const qsizetype length = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
    const QString glyph = text.mid(at, length);
    at += length;
    const int width = CodePointWidth(glyph.toUcs4().value(0));
    const qreal wanted = width * column;
    // ASCII is assumed to fill its columns exactly and is never measured, so it always joins the
    // current run.
    const qreal advance = glyph.at(0).unicode() < 0x80 ? wanted : metrics.horizontalAdvance(glyph);
    if (std::abs(advance - wanted) < 0.01) {
      // A run remembers the column of its first character and is drawn from there.
      if (run.isEmpty()) run_start = columns;
      run += glyph;
    } else {
      flush();
      // A stand-in glyph is fitted into its columns: squeezed when wider, centred when narrower.
      painter.save();
      painter.translate(origin + QPointF(columns * column, 0));
      if (advance > wanted) {
        // A glyph that is too wide is scaled horizontally: 20 px into 16 px gives a scale of 0.8.
        painter.scale(wanted / advance, 1.0);
      } else {
        // A glyph that is too narrow is shifted by half the gap: 12 px in 16 px moves 2 px right.
        painter.translate((wanted - advance) / 2, 0);
      }
      painter.drawText(QPointF(0, 0), glyph);
      painter.restore();
    }
    columns += width;
  }
  // The last run is drawn here, since only a mismatched glyph flushes one inside the loop.
  flush();
}

}  // namespace kestrum
