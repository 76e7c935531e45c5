#pragma once
// A data grid bound to a table: one row per visible row of the table, in its current order,
// the current row selected; columns show fields. A password column shows a fixed mask in place
// of any value, so a password never reaches the screen. With editing allowed (and the grid not
// read-only) a person edits the cell of the selected column, goes past the last row to begin a
// new one (which the table may refuse), inserts and deletes rows. With the Tab option, Tab and
// Shift+Tab walk the cells a person can type into, row by row, and leave the grid after the last
// cell and before the first.
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset.hpp"
#include "platform/form/control.hpp"

namespace ci {

struct GridColumn {
  std::string fieldName;
  std::string title;          // empty: the field's label
  int width = 64;             // pixels
  bool ellipsis = false;      // an ellipsis button in the cell (OnEditButtonClick)
  bool passwordMask = false;  // shows DataGrid::kPasswordMask in place of a value
  bool readOnly = false;
};

struct GridOptions {
  bool editing = true;
  bool titles = true;
  bool columnResize = true;
  bool columnLines = true;
  bool rowLines = true;
  bool tabs = false;  // Tab moves between the editable cells (DataGrid::tabWithin)
  bool alwaysShowSelection = false;
  bool confirmDelete = true;  // deleting a row asks first
  bool cancelOnExit = true;   // a new row left untouched is cancelled when the grid is left
  bool rowIndicator = true;
};

class DataGrid : public Control {
 public:
  static constexpr std::string_view kPasswordMask = "******";
  // The question that deleting a row asks when confirmDelete is set.
  static constexpr std::string_view kConfirmDeleteText = "Excluir registro?";

  DataGrid(Control* parent, std::string name)
      : Control(parent, std::move(name), ControlKind::DataGrid) {}

  Dataset* dataSource() const { return data_; }
  void setDataSource(Dataset* table);
  // No columns: one per visible field of the table.
  const std::vector<GridColumn>& columns() const { return columns_; }
  void setColumns(std::vector<GridColumn> columns);
  void addColumn(GridColumn column);
  // The columns shown: the set ones, or one per visible field.
  std::vector<GridColumn> shownColumns() const;
  const GridOptions& options() const { return options_; }
  void setOptions(GridOptions options);
  int selectedIndex() const { return selected_; }
  void setSelectedIndex(int column);
  // A sortable grid orders the table by a column when its title is clicked.
  bool sortable() const { return sortable_; }
  void setSortable(bool v) { sortable_ = v; }

  // What the cell shows: the field's text, the password mask for a password column with a
  // value, empty for a field the table lacks.
  std::string cellText(RowId row, int column) const;
  // May a person change the table here: editing on, grid and column not read-only, table open.
  bool canEdit() const;

  NotifyEvent OnEditButtonClick;
  NotifyEvent OnDblClick;

  // The grid's own action for a key that OnKeyDown left alone: Up and Down move (Down past the
  // last row begins a new row when editing is allowed), Insert begins a row at the cursor,
  // Ctrl+Delete deletes the current row (asking first with confirmDelete), Escape cancels an
  // edit, Return posts it. Posts a pending edit before moving.
  void keyAction(int key, ShiftState shift) override;
  // Types a cell: the table goes into edit (a new row when it is empty) and the selected
  // column's field takes the text. False when the grid may not be edited.
  bool editCell(std::string_view text);
  // Tab with the Tab option: on to the next (previous) cell of the row that takes typing, past
  // the row's last (first) such cell to the first (last) one of the next (previous) row, posting
  // a pending edit as Down and Up do; a new row nobody typed into is dropped instead, as Up
  // drops it. False, with nothing moved, when the Tab leaves the grid: after the last cell,
  // before the first, without the option, or with no cell to type into (an empty table, a grid
  // or columns that are read-only).
  bool tabWithin(bool backwards) override;
  // Moves to the row at the 1-based position, posting a pending edit first.
  void selectRow(int recNo);
  // Title click: orders the table by that column's field when the grid is sortable.
  void titleClick(int column);
  // The grid loses the focus: a new row that the grid began and nobody typed into is
  // cancelled (cancelOnExit).
  void leaving() override;

 private:
  void postPending();
  void beginRow(bool append);
  std::vector<int> tabStops() const;
  bool tabToRow(bool backwards);
  Dataset* data_ = nullptr;
  bool untouchedNewRow_ = false;
  std::vector<GridColumn> columns_;
  GridOptions options_;
  int selected_ = 0;
  bool sortable_ = false;
};

}  // namespace ci
