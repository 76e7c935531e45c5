// The splitter's bar: a drag becomes the model's resize.
#include "desktop/splitter_bar.hpp"

#include <QMouseEvent>

namespace ci::desktop {

SplitterBar::SplitterBar(Splitter& splitter, Form& form, QWidget* parent)
    : QFrame(parent), splitter_(splitter), form_(form) {
  setCursor(Qt::SizeVerCursor);
}

void SplitterBar::mousePressEvent(QMouseEvent* e) { last_ = e->globalPosition().toPoint().y(); }

void SplitterBar::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return;
  const int y = e->globalPosition().toPoint().y();
  const int delta = y - last_;
  if (delta == 0) return;
  Control* resized = splitter_.resized();
  const int before = resized ? resized->bounds().height : 0;
  form_.dispatch([&] { splitter_.drag(delta); });
  // The model may resize by less than the drag (its minimum size): the bar keeps the pointer's
  // offset from where the control's edge actually went.
  last_ += resized ? resized->bounds().height - before : 0;
}

}  // namespace ci::desktop
