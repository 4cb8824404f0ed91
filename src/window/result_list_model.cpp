#include "window/result_list_model.h"

#include "text/display_width.h"

namespace kestrum {

void ResultListModel::SetLines(std::vector<std::string> lines) {
  beginResetModel();
  lines_ = std::move(lines);
  widest_row_ = -1;
  int widest = -1;
  for (std::size_t row = 0; row < lines_.size(); ++row) {
    const int width = DisplayWidth(lines_[row]);
    if (width > widest) {
      widest = width;
      widest_row_ = static_cast<int>(row);
    }
  }
  endResetModel();
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() ||
      static_cast<std::size_t>(index.row()) >= lines_.size()) {
    return {};
  }
  const std::string& line = lines_[static_cast<std::size_t>(index.row())];
  return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

QSize WidestLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
  const auto* model = qobject_cast<const ResultListModel*>(index.model());
  if (model == nullptr || model->WidestRow() < 0)
    return QStyledItemDelegate::sizeHint(option, index);
  return QStyledItemDelegate::sizeHint(option, index.siblingAtRow(model->WidestRow()));
}

}  // namespace kestrum
