/*
 * A timer steps a frame counter and requests a repaint; painting turns the counter into a fraction
 * of the cycle and derives the moving shape's position from it. The widget's width decides which
 * of the two scenes is drawn.
 */
#include "desktop/animation_widget.hpp"

#include <QPainter>
#include <cmath>

namespace ci::desktop {

namespace {
constexpr int kFrames = 36;
}

AnimationWidget::AnimationWidget(QWidget* parent) : QWidget(parent) {
  // At 60 ms a frame, the 36 frames take about 2.2 seconds a cycle.
  timer_.setInterval(60);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    frame_ = (frame_ + 1) % kFrames;
    update();
  });
}

void AnimationWidget::setRunning(bool running) {
  if (running) {
    timer_.start();
  } else {
    timer_.stop();
    // A stop frame set while the timer runs takes effect here.
    frame_ = stopFrame_;
  }
  update();
}

void AnimationWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = rect();
  // The fraction stays below 1, frame 18 giving 0.5; the modulo also wraps a stop frame of 36 or
  // more.
  const double t = static_cast<double>(frame_ % kFrames) / kFrames;
  if (r.width() >= 48) {
    // Two folders, a page on its way from the left one to the right one.
    const double fw = std::min(48.0, r.width() / 5), fh = std::min(36.0, r.height() - 8);
    const double y = r.center().y() - fh / 2;
    const QColor folder(230, 190, 80);
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(folder);
    p.drawRect(QRectF(4, y, fw, fh));
    p.drawRect(QRectF(r.width() - fw - 4, y, fw, fh));
    // At width 200 each folder is 40 wide and the span is 104, so the page's centre moves from 48
    // towards 152, rising highest halfway.
    const double span = r.width() - 2 * fw - 16;
    const double x = 8 + fw + span * t;
    const double arc = std::sin(t * M_PI) * (fh / 2);
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(x - 6, y + fh / 4 - arc, 12, 16));
  } else {
    // A magnifier circling the centre.
    const double a = t * 2 * M_PI;
    const double cx = r.center().x() + std::cos(a) * r.width() / 6;
    const double cy = r.center().y() + std::sin(a) * r.height() / 6;
    const double rad = r.width() / 4;
    p.setPen(QPen(QColor(40, 40, 120), 1.5));
    p.setBrush(QColor(200, 220, 255));
    p.drawEllipse(QPointF(cx - 1, cy - 1), rad, rad);
    p.drawLine(QPointF(cx + rad * 0.7, cy + rad * 0.7), QPointF(cx + rad * 1.6, cy + rad * 1.6));
  }
}

}  // namespace ci::desktop
