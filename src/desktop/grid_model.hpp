#pragma once
// The table model of a data grid: the grid's table in its current order, the grid's columns
// under their titles, the cells as the grid shows them (so a password column shows its mask).
// It follows the table's changes; what a person types goes back through onEdit to the grid.
#include <QAbstractTableModel>
#include <functional>
#include <string>
#include <vector>

#include "platform/form/data_grid.hpp"

namespace ci::desktop {

class GridModel : public QAbstractTableModel {
 public:
  explicit GridModel(DataGrid& grid, QObject* parent = nullptr);
  ~GridModel() override;

  // Rebinds to the grid's table and columns (after a change of either).
  void rebind();
  // Re-reads the rows (the table's rows, order or state changed).
  void refresh();
  // The visible position (0-based) of the table's current row; -1 when none.
  int currentPosition() const;
  const std::vector<GridColumn>& columns() const { return columns_; }

  // A person typed a cell: row and column of the view, the text.
  std::function<void(int row, int column, const std::string& text)> onEdit;
  // The table's cursor moved (the view follows it).
  std::function<void()> onScrolled;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  void unsubscribe();
  DataGrid& grid_;
  Dataset* table_ = nullptr;
  int token_ = 0;
  std::vector<RowId> rows_;
  std::vector<GridColumn> columns_;
};

}  // namespace ci::desktop
