// The grid view's item delegate: the ellipsis button and Tab from a cell's editor.
#include "desktop/ellipsis_delegate.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace ci::desktop {

namespace {

constexpr int kEllipsisWidth = 18;

// QRect::right() is the last pixel inside the cell, hence the + 1. A cell at left 100 and 80 wide
// has right 179, so the button covers 162 to 179. Painting and hit testing both use this rectangle
// and so agree.
QRect buttonRect(const QRect& cell) {
  return {cell.right() - kEllipsisWidth + 1, cell.top(), kEllipsisWidth, cell.height()};
}

}  // namespace

// The model is kept by reference and must outlive the delegate. Both callbacks are called without
// a check, so neither may be empty.
EllipsisDelegate::EllipsisDelegate(GridModel& model, std::function<void(int row)> pressed,
                                   std::function<void(bool backwards)> tabbed, QObject* parent)
    : QStyledItemDelegate(parent),
      model_(model),
      pressed_(std::move(pressed)),
      tabbed_(std::move(tabbed)) {}

void EllipsisDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  // The cell is drawn first so that the button lies over its right end.
  QStyledItemDelegate::paint(painter, option, index);
  if (!hasButton(index)) return;
  QStyleOptionButton button;
  button.rect = buttonRect(option.rect);
  button.text = QStringLiteral("...");
  button.state = QStyle::State_Enabled | QStyle::State_Raised;
  QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
}

bool EllipsisDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
  // Only the column is tested, not the current row, so a press on this strip in another row is
  // reported too, with that row's number.
  if (event->type() == QEvent::MouseButtonPress && isEllipsisColumn(index.column())) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (buttonRect(option.rect).contains(me->position().toPoint())) {
      pressed_(index.row());
      // Returning true consumes the press, so the base class does not handle it.
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool EllipsisDelegate::eventFilter(QObject* object, QEvent* event) {
  auto* editor = qobject_cast<QWidget*>(object);
  if (editor && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      // The typed text reaches the model before the Tab moves on from its cell.
      emit commitData(editor);
      // NoHint keeps the view from opening the next cell's editor itself; the move is left to the
      // callback, which runs after the commit and the close.
      emit closeEditor(editor, QAbstractItemDelegate::NoHint);
      // Shift+Tab may arrive as Backtab or as Tab with Shift held; both count as backwards.
      tabbed_(key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier));
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

bool EllipsisDelegate::isEllipsisColumn(int column) const {
  const auto& cols = model_.columns();
  // An invalid index has column -1, which must be ruled out before the cast to an unsigned type.
  return column >= 0 && static_cast<std::size_t>(column) < cols.size() &&
         cols[static_cast<std::size_t>(column)].ellipsis;
}

bool EllipsisDelegate::hasButton(const QModelIndex& index) const {
  return isEllipsisColumn(index.column()) && index.row() == model_.currentPosition();
}

}  // namespace ci::desktop
