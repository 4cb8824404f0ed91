#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <string>
#include <vector>

namespace kestrum {

// The lines of the result list, in the order they were added.
class ResultListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  void SetLines(std::vector<std::string> lines);
  // The line with the most display columns; -1 when there is none.
  int WidestRow() const { return widest_row_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  // Kept as UTF-8: the view asks only for the lines it shows, so only those are converted.
  std::vector<std::string> lines_;
  int widest_row_ = -1;
};

// A list view with uniform item sizes measures one line for all of them; this makes it the
// widest, so that no line of the table is cut. It also draws every character in exactly the
// columns that its display width gives, even one that the font lacks (U+FFFD and the like), whose
// stand-in glyph from another font would otherwise push the rest of the line out of its columns.
class WidestLineDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

// Draws `text` from `origin` (left end of its baseline), each character in the columns of its
// display width, `column` pixels each.
void DrawInColumns(QPainter& painter, QPointF origin, const QString& text, int column);

}  // namespace kestrum
