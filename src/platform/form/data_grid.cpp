#include "platform/form/data_grid.hpp"

#include "platform/form/form.hpp"

namespace ci {

void DataGrid::setDataSource(Dataset* table) {
  if (table == data_) return;
  data_ = table;
  untouchedNewRow_ = false;
  changed(Property::DataSource);
}

void DataGrid::setColumns(std::vector<GridColumn> columns) {
  columns_ = std::move(columns);
  changed(Property::Columns);
}

void DataGrid::addColumn(GridColumn column) {
  columns_.push_back(std::move(column));
  changed(Property::Columns);
}

std::vector<GridColumn> DataGrid::shownColumns() const {
  if (!columns_.empty() || !data_) return columns_;
  std::vector<GridColumn> out;
  for (const FieldDef& f : data_->fields()) {
    if (!f.visible) continue;
    const int chars = f.displayWidth > 0 ? f.displayWidth : std::min(f.size, 40);
    out.push_back({f.name, f.label(), chars * 7 + 4});
  }
  return out;
}

void DataGrid::setOptions(GridOptions options) {
  options_ = options;
  changed(Property::Columns);
}

void DataGrid::setSelectedIndex(int column) {
  if (column == selected_) return;
  selected_ = column;
  changed(Property::Selection);
}

std::string DataGrid::cellText(RowId row, int column) const {
  const std::vector<GridColumn> cols = shownColumns();
  if (!data_ || column < 0 || column >= static_cast<int>(cols.size())) return {};
  const GridColumn& col = cols[static_cast<std::size_t>(column)];
  const int f = data_->findField(col.fieldName);
  if (f < 0) return {};
  const Value v = data_->valueAt(row, f);
  if (col.passwordMask) {
    // The same mask whatever the value, so that not even a password's length shows.
    return v.isEmpty() || v.asText().empty() ? std::string() : std::string(kPasswordMask);
  }
  return v.asText();
}

bool DataGrid::canEdit() const {
  return options_.editing && !readOnly() && data_ && data_->active();
}

void DataGrid::postPending() {
  if (!data_) return;
  const DatasetState s = data_->state();
  if (s == DatasetState::Edit || s == DatasetState::Insert) data_->post();
  untouchedNewRow_ = false;
}

void DataGrid::beginRow(bool append) {
  // The table may refuse (beforeInsert raises Abort): then nothing was begun.
  if (append)
    data_->append();
  else
    data_->insert();
  untouchedNewRow_ = true;
}

void DataGrid::keyAction(int key, ShiftState shift) {
  if (!data_ || !data_->active()) return;
  switch (key) {
    case keys::Down:
      if (untouchedNewRow_) return;  // already on the new row
      postPending();
      if (data_->recNo() < data_->recordCount())
        data_->next();
      else if (canEdit())
        beginRow(true);
      break;
    case keys::Up:
      if (untouchedNewRow_) {
        data_->cancel();
        untouchedNewRow_ = false;
        return;
      }
      postPending();
      data_->prior();
      break;
    case keys::Insert:
      if (!shift.ctrl && !shift.shift && canEdit()) {
        postPending();
        beginRow(false);
      }
      break;
    case keys::Delete:
      if (shift.ctrl && canEdit() && !data_->isEmpty()) {
        if (options_.confirmDelete) {
          FormHost* host = form() ? form()->host() : nullptr;
          if (!host ||
              host->messageDialog(DialogKind::Confirmation, std::string(kConfirmDeleteText),
                                  DialogButtons::YesNo) != DialogAnswer::Yes)
            return;
        }
        if (data_->state() != DatasetState::Browse) data_->cancel();
        untouchedNewRow_ = false;
        data_->remove();
      }
      break;
    case keys::Escape:
      if (data_->state() != DatasetState::Browse) data_->cancel();
      untouchedNewRow_ = false;
      break;
    case keys::Return:
      postPending();
      break;
    default:
      break;
  }
}

bool DataGrid::editCell(std::string_view text) {
  if (!canEdit()) return false;
  const std::vector<GridColumn> cols = shownColumns();
  if (selected_ < 0 || selected_ >= static_cast<int>(cols.size())) return false;
  const GridColumn& col = cols[static_cast<std::size_t>(selected_)];
  if (col.readOnly) return false;
  const int f = data_->fieldIndex(col.fieldName);
  if (data_->isEmpty() && data_->state() == DatasetState::Browse)
    beginRow(true);
  else if (data_->state() == DatasetState::Browse)
    data_->edit();
  if (data_->fieldDef(f).type == FieldType::Text)
    data_->setText(f, text);
  else
    data_->setValue(f, Value(std::string(text)));
  untouchedNewRow_ = false;
  return true;
}

void DataGrid::selectRow(int recNo) {
  if (!data_ || !data_->active()) return;
  postPending();
  data_->setRecNo(recNo);
}

void DataGrid::titleClick(int column) {
  if (!sortable_ || !data_ || !data_->active()) return;
  const std::vector<GridColumn> cols = shownColumns();
  if (column < 0 || column >= static_cast<int>(cols.size())) return;
  postPending();
  data_->setIndexFieldNames(cols[static_cast<std::size_t>(column)].fieldName);
}

void DataGrid::leaving() {
  if (options_.cancelOnExit && untouchedNewRow_ && data_ && data_->state() == DatasetState::Insert)
    data_->cancel();
  untouchedNewRow_ = false;
}

}  // namespace ci
