#include "window/result_list_model.h"

#include "text/display_width.h"

namespace kestrum {

void ResultListModel::SetLines(const std::vector<std::string>& lines) {
  beginResetModel();
  lines_.clear();
  lines_.reserve(static_cast<qsizetype>(lines.size()));
  widest_row_ = -1;
  int widest = -1;
  for (const std::string& line : lines) {
    const int width = DisplayWidth(line);
    if (width > widest) {
      widest = width;
      widest_row_ = static_cast<int>(lines_.size());
    }
    lines_.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
  }
  endResetModel();
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= lines_.size()) return {};
  return lines_[index.row()];
}

QSize WidestLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const auto* model = qobject_cast<const ResultListModel*>(index.model());
  if (model == nullptr || model->WidestRow() < 0)
    return QStyledItemDelegate::sizeHint(option, index);
  return QStyledItemDelegate::sizeHint(option, index.siblingAtRow(model->WidestRow()));
}

}  // namespace kestrum
