// An animation: the host's drawing of the model's clip (animation_widget.hpp), running while the
// model's animation is active and standing at its stop frame otherwise.
#include "desktop/animation_widget.hpp"
#include "desktop/binders/control_binder.hpp"
#include "platform/form/controls.hpp"

namespace ci::desktop {

namespace {

class AnimationBinder : public ControlBinder {
 public:
  AnimationBinder(Animation& animation, BinderContext& context)
      : ControlBinder(animation, context), animation_(animation) {}

  QWidget* create(QWidget* parent) override {
    widget_ = new AnimationWidget(parent);
    return widget_;
  }

  void sync(Property property) override {
    if (property != Property::Running) return;
    widget_->setClip(animation_.clip());
    widget_->setStopFrame(animation_.stopFrame());
    widget_->setRunning(animation_.active());
  }

 private:
  Animation& animation_;
  AnimationWidget* widget_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlBinder> makeAnimationBinder(Control& control, BinderContext& context) {
  return std::make_unique<AnimationBinder>(static_cast<Animation&>(control), context);
}

}  // namespace ci::desktop
