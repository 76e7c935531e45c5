#pragma once
// The item delegate of a grid view: paints the ellipsis button in the current row's cells of
// ellipsis columns and reports a press on it. Tab in a cell's editor ends the edit and is
// reported too: where it goes is the model's to decide (the grid's Tab option), not Qt's own
// move to the next item.
#include <QStyledItemDelegate>
#include <functional>

#include "desktop/grid_model.hpp"

namespace ci::desktop {

class EllipsisDelegate : public QStyledItemDelegate {
 public:
  // pressed gets the view's row of the pressed button; tabbed whether the Tab went backwards.
  EllipsisDelegate(GridModel& model, std::function<void(int row)> pressed,
                   std::function<void(bool backwards)> tabbed, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  bool isEllipsisColumn(int column) const;
  bool hasButton(const QModelIndex& index) const;
  GridModel& model_;
  std::function<void(int)> pressed_;
  std::function<void(bool)> tabbed_;
};

}  // namespace ci::desktop
