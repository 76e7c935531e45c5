/*
 * Caches a grid's row ids and columns and answers Qt's view from that cache, while cell text is
 * read from the grid or its table at the moment Qt asks. Table changes arrive through one
 * subscription, taken in rebind and dropped in unsubscribe, and lead to a repaint of one row, a
 * full refresh or just a scroll notice. Edits travel the other way: setData hands the text to
 * onEdit and stores nothing itself.
 */
#include "desktop/grid_model.hpp"

#include <algorithm>

#include "desktop/qt_text.hpp"

namespace ci::desktop {

GridModel::GridModel(DataGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
  rebind();
}

GridModel::~GridModel() { unsubscribe(); }

void GridModel::unsubscribe() {
  // The token belongs to the table that issued it, so it is handed back before the pointer is
  // cleared. The subscribed callback captures this, which is why the destructor also comes through
  // here.
  if (table_ && token_) table_->unsubscribe(token_);
  table_ = nullptr;
  token_ = 0;
}

void GridModel::rebind() {
  unsubscribe();
  table_ = grid_.dataSource();
  if (table_) {
    token_ = table_->subscribe([this](DatasetChange change) {
      if (change == DatasetChange::Scrolled) {
        if (onScrolled) onScrolled();
        return;
      }
      // A changed record keeps its place, so repainting its row is enough and the view is not
      // reset. If the current row has no position within rows_, control falls through to the full
      // refresh.
      if (change == DatasetChange::RecordChanged) {
        const int at = currentPosition();
        if (at >= 0 && static_cast<std::size_t>(at) < rows_.size()) {
          emit dataChanged(index(at, 0), index(at, columnCount() - 1));
          return;
        }
      }
      refresh();
      if (onScrolled) onScrolled();
    });
  }
  refresh();
}

void GridModel::refresh() {
  beginResetModel();
  rows_.clear();
  if (table_ && table_->active()) rows_ = table_->visibleRows();
  // A row being inserted is not among the posted rows yet, but the person sees it.
  if (table_ && table_->state() == DatasetState::Insert) {
    const RowId cur = table_->currentRow();
    // The new row goes in at its record number made 0-based and clamped: with five rows, recNo 3
    // gives offset 2, and recNo 0 gives offset 0 instead of -1. The search keeps a row that is
    // already listed from appearing twice.
    if (cur != kNoRow && std::find(rows_.begin(), rows_.end(), cur) == rows_.end())
      rows_.insert(
          rows_.begin() + std::clamp(table_->recNo() - 1, 0, static_cast<int>(rows_.size())), cur);
  }
  columns_ = table_ ? grid_.shownColumns() : grid_.columns();
  endResetModel();
}

int GridModel::currentPosition() const {
  if (!table_ || !table_->active() || table_->isEmpty()) return -1;
  const RowId cur = table_->currentRow();
  const auto it = std::find(rows_.begin(), rows_.end(), cur);
  if (it != rows_.end()) return static_cast<int>(it - rows_.begin());
  // The current row is not in the cached list, so its record number stands in for the position.
  return table_->recNo() - 1;
}

int GridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !table_ || static_cast<std::size_t>(index.row()) >= rows_.size())
    return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const RowId row = rows_[static_cast<std::size_t>(index.row())];
  const GridColumn& col = columns_[static_cast<std::size_t>(index.column())];
  // The row being edited shows what was typed; a password column never shows its value.
  if (!col.passwordMask && row == table_->currentRow() && table_->state() != DatasetState::Browse) {
    const int f = table_->findField(col.fieldName);
    return f < 0 ? QString() : qs(table_->value(f).asText());
  }
  return qs(grid_.cellText(row, index.column()));
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || static_cast<std::size_t>(section) >= columns_.size()) return {};
  const GridColumn& col = columns_[static_cast<std::size_t>(section)];
  // The heading falls back from the column's title to the field's label, then to the bare field
  // name when the table lacks that field.
  if (!col.title.empty() || !table_) return qs(col.title);
  const int f = table_->findField(col.fieldName);
  return qs(f < 0 ? col.fieldName : table_->fieldDef(f).label());
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && grid_.canEdit() &&
      !columns_[static_cast<std::size_t>(index.column())].readOnly &&
      !columns_[static_cast<std::size_t>(index.column())].passwordMask)
    f |= Qt::ItemIsEditable;
  return f;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || !onEdit) return false;
  onEdit(index.row(), index.column(), us(value.toString()));
  return true;
}

}  // namespace ci::desktop
