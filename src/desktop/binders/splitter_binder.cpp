// A splitter: the bar a person drags (splitter_bar.hpp). The drag goes to the model, which
// resizes the control before the bar, and the view lays that out; the bar itself has nothing
// of the model's to show.
#include "desktop/binders/control_binder.hpp"
#include "desktop/splitter_bar.hpp"
#include "platform/form/controls.hpp"

namespace ci::desktop {

namespace {

class SplitterBinder : public ControlBinder {
 public:
  SplitterBinder(Splitter& splitter, BinderContext& context)
      : ControlBinder(splitter, context), splitter_(splitter) {}

  QWidget* create(QWidget* parent) override {
    return new SplitterBar(splitter_, context().form(), parent);
  }

  void sync(Property) override {}

 private:
  Splitter& splitter_;
};

}  // namespace

std::unique_ptr<ControlBinder> makeSplitterBinder(Control& control, BinderContext& context) {
  return std::make_unique<SplitterBinder>(static_cast<Splitter&>(control), context);
}

}  // namespace ci::desktop
