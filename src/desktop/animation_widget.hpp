#pragma once
// An animation clip drawn by the host: the copying-files clip (a page travelling between two
// folders) and the find-file clip (a turning magnifier). Standing, it shows its stop frame.
#include <QTimer>
#include <QWidget>
#include <string>

namespace ci::desktop {

class AnimationWidget : public QWidget {
 public:
  explicit AnimationWidget(QWidget* parent);
  void setClip(std::string clip) {
    clip_ = std::move(clip);
    update();
  }
  void setStopFrame(int frame) {
    stopFrame_ = frame;
    if (!timer_.isActive()) {
      frame_ = frame;
      update();
    }
  }
  void setRunning(bool running);
  bool running() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  std::string clip_;
  int frame_ = 0;
  int stopFrame_ = 0;
};

}  // namespace ci::desktop
