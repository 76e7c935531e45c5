// A data grid: a QTableView over a GridModel of the grid's table. The model's table owns the
// current row and the grid its selected column; the view follows both and sends a person's
// moves, typing, ellipsis presses, title clicks and keys to the model. With the Tab option, Tab
// and Shift+Tab are the grid's own keys, on the view and in a cell's editor alike. A column the
// model gives no width (0) is as wide as its title and its texts, measured again whenever the
// rows change.
#include <QHeaderView>
#include <QTableView>

#include "desktop/binders/control_binder.hpp"
#include "desktop/ellipsis_delegate.hpp"
#include "desktop/grid_model.hpp"
#include "platform/form/data_grid.hpp"

namespace ci::desktop {

namespace {

class GridBinder : public ControlBinder {
 public:
  GridBinder(DataGrid& grid, BinderContext& context) : ControlBinder(grid, context), grid_(grid) {}

  QWidget* create(QWidget* parent) override {
    view_ = new QTableView(parent);
    // The model is the binder's: it stops listening to the table when the binder goes, before
    // the view does.
    model_ = new GridModel(grid_, this);
    view_->setModel(model_);
    view_->setItemDelegate(new EllipsisDelegate(
        *model_,
        [this](int row) {
          context().person().selectRow(grid_, row + 1);
          context().person().clickEllipsis(grid_);
        },
        [this](bool backwards) { context().pressTab(grid_, backwards); }, view_));
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->verticalHeader()->setDefaultSectionSize(18);
    model_->onEdit = [this](int row, int column, const std::string& text) {
      if (context().syncing()) return;
      // Editing the table resets the view's model, which drops the cell's editor; Qt then
      // makes the view's first cell current. That is no person's move: taken for one, it
      // moved the table to the first row before the text was written, into that row.
      BinderContext::Syncing s(context());
      if (row + 1 != (grid_.dataSource() ? grid_.dataSource()->recNo() : 0))
        context().person().selectRow(grid_, row + 1);
      grid_.setSelectedIndex(column);
      context().person().typeInCell(grid_, text);
    };
    model_->onScrolled = [this] {
      BinderContext::Syncing s(context());
      showCurrentCell();
      view_->viewport()->update();
    };
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now, const QModelIndex&) {
              if (context().syncing() || !now.isValid()) return;
              Dataset* t = grid_.dataSource();
              if (t && now.row() + 1 != t->recNo())
                context().person().selectRow(grid_, now.row() + 1);
              if (now.column() != grid_.selectedIndex()) grid_.setSelectedIndex(now.column());
            });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { fitColumns(); });
    connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { titleClicked(column); });
    context().watch(*view_->viewport(), grid_);
    return view_;
  }

  void sync(Property property) override {
    switch (property) {
      case Property::Text:
      case Property::DataSource:
        model_->rebind();
        break;
      case Property::Columns:
        model_->rebind();
        applyOptions();
        break;
      case Property::ReadOnly:
        applyOptions();
        break;
      case Property::Selection:
        showCurrentCell();
        break;
      default:
        break;
    }
  }

  // The arrows across the columns are the view's own; every other key is the grid's.
  bool keyPressed(int key, ShiftState shift) override {
    if (key == keys::Left || key == keys::Right) return false;
    context().person().pressKey(grid_, key, shift);
    return true;
  }

  // With the Tab option the grid takes Tab as a key (its handlers see it, and it moves between
  // the grid's cells until it leaves the grid); without, Tab moves the focus.
  void tabPressed(bool backwards) override {
    if (grid_.options().tabs)
      context().person().pressKey(grid_, keys::Tab, {backwards, false, false});
    else
      ControlBinder::tabPressed(backwards);
  }

  void doubleClicked() override {
    if (grid_.OnDblClick) context().form().dispatch([this] { grid_.OnDblClick(&grid_); });
  }

 private:
  // The table's current row and the grid's selected column as the view's current cell.
  void showCurrentCell() {
    const int row = model_->currentPosition();
    if (row >= 0) view_->setCurrentIndex(model_->index(row, grid_.selectedIndex()));
  }

  // The grid's options, and whether a person may edit, as the view's look and edit triggers.
  void applyOptions() {
    const auto& opt = grid_.options();
    view_->verticalHeader()->setVisible(opt.rowIndicator);
    view_->horizontalHeader()->setVisible(opt.titles);
    view_->setShowGrid(opt.columnLines || opt.rowLines);
    view_->horizontalHeader()->setSectionResizeMode(opt.columnResize ? QHeaderView::Interactive
                                                                     : QHeaderView::Fixed);
    view_->setEditTriggers(grid_.canEdit() ? QAbstractItemView::DoubleClicked |
                                                 QAbstractItemView::EditKeyPressed |
                                                 QAbstractItemView::AnyKeyPressed
                                           : QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(grid_.canEdit() ? QAbstractItemView::SelectItems
                                                : QAbstractItemView::SelectRows);
    const auto& cols = model_->columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
      if (cols[i].width > 0) view_->setColumnWidth(static_cast<int>(i), cols[i].width);
    fitColumns();
  }

  // The columns without a width of their own, to their titles and texts (the rows Qt samples:
  // those in view and a thousand more).
  void fitColumns() {
    const auto& cols = model_->columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
      if (cols[i].width <= 0) view_->resizeColumnToContents(static_cast<int>(i));
  }

  // A sortable grid orders its table by the clicked column; the title shows the order while the
  // table is ordered by that column's field.
  void titleClicked(int column) {
    if (!grid_.sortable()) return;
    context().person().clickTitle(grid_, column);
    Dataset* t = grid_.dataSource();
    const auto cols = grid_.shownColumns();
    const bool sorted = t && static_cast<std::size_t>(column) < cols.size() &&
                        t->indexFieldNames() == cols[static_cast<std::size_t>(column)].fieldName;
    view_->horizontalHeader()->setSortIndicatorShown(sorted);
    if (sorted) view_->horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
  }

  DataGrid& grid_;
  QTableView* view_ = nullptr;
  GridModel* model_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlBinder> makeGridBinder(Control& control, BinderContext& context) {
  return std::make_unique<GridBinder>(static_cast<DataGrid&>(control), context);
}

}  // namespace ci::desktop
