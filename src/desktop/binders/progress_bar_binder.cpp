// A progress bar: a QProgressBar without its percentage text, at the model's range and position.
#include <QProgressBar>

#include "desktop/binders/control_binder.hpp"
#include "platform/form/controls.hpp"

namespace ci::desktop {

namespace {

class ProgressBarBinder : public ControlBinder {
 public:
  ProgressBarBinder(ProgressBar& bar, BinderContext& context)
      : ControlBinder(bar, context), bar_(bar) {}

  QWidget* create(QWidget* parent) override {
    widget_ = new QProgressBar(parent);
    widget_->setTextVisible(false);
    return widget_;
  }

  void sync(Property property) override {
    // Either change sends range and position together, so the bar cannot keep a position that
    // belonged to an earlier range.
    if (property != Property::Range && property != Property::Position) return;
    // The range goes first because QProgressBar ignores a value outside its current range: going
    // from 0..100 to 0..500 at position 300, setting the value first would lose the 300.
    widget_->setRange(bar_.min(), bar_.max());
    widget_->setValue(bar_.position());
  }

 private:
  ProgressBar& bar_;
  QProgressBar* widget_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlBinder> makeProgressBarBinder(Control& control, BinderContext& context) {
  return std::make_unique<ProgressBarBinder>(static_cast<ProgressBar&>(control), context);
}

}  // namespace ci::desktop
