#include "platform/form/data_grid.hpp"

#include <algorithm>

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

// The columns Tab visits: those a person can type into. Tab is a key for filling cells in, so a
// read-only column is stepped over, and a grid that takes no typing has no cell to stop at.
std::vector<int> DataGrid::tabStops() const {
  std::vector<int> stops;
  if (!options_.tabs || !canEdit() || data_->isEmpty()) return stops;
  const std::vector<GridColumn> cols = shownColumns();
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (!cols[i].readOnly) stops.push_back(static_cast<int>(i));
  return stops;
}

// The row move of a Tab that ran past the end (the start) of a row; false on the last (first)
// row, where the Tab leaves the grid instead.
bool DataGrid::tabToRow(bool backwards) {
  const int at = data_->recNo();
  // A row being inserted stands among the rows shown without being a record yet.
  const int shown = data_->recordCount() + (data_->state() == DatasetState::Insert ? 1 : 0);
  if (backwards ? at <= 1 : at >= shown) return false;
  if (untouchedNewRow_ && data_->state() == DatasetState::Insert) {
    // Dropping the row leaves the rows around it in their places: the one after it takes its
    // position, the one before it stays at the position before.
    data_->cancel();
    untouchedNewRow_ = false;
    data_->setRecNo(backwards ? at - 1 : at);
    return true;
  }
  postPending();
  if (backwards)
    data_->prior();
  else
    data_->next();
  return true;
}

bool DataGrid::tabWithin(bool backwards) {
  const std::vector<int> stops = tabStops();
  if (stops.empty()) return false;
  // The selected column need not be a stop itself (a read-only cell clicked into).
  if (backwards) {
    const auto before = std::lower_bound(stops.begin(), stops.end(), selected_);
    if (before != stops.begin()) {
      setSelectedIndex(*std::prev(before));
      return true;
    }
  } else {
    const auto after = std::upper_bound(stops.begin(), stops.end(), selected_);
    if (after != stops.end()) {
      setSelectedIndex(*after);
      return true;
    }
  }
  // The row moves first: when posting the edit fails, the cell stays where it was.
  if (!tabToRow(backwards)) return false;
  setSelectedIndex(backwards ? stops.back() : stops.front());
  return true;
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
