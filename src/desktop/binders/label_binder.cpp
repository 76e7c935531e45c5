// A label: a QLabel showing the caption. The view sizes it to its caption when it is not
// aligned, so a new caption places the label's siblings again.
#include <QLabel>

#include "desktop/binders/control_binder.hpp"
#include "desktop/qt_text.hpp"
#include "platform/form/controls.hpp"

namespace ci::desktop {

namespace {

class LabelBinder : public ControlBinder {
 public:
  LabelBinder(Label& label, BinderContext& context)
      : ControlBinder(label, context), label_(label) {}

  QWidget* create(QWidget* parent) override {
    widget_ = new QLabel(parent);
    return widget_;
  }

  void sync(Property property) override {
    if (property != Property::Caption) return;
    widget_->setText(qs(label_.caption()));
    context().relayout(*label_.parent());
  }

 private:
  Label& label_;
  QLabel* widget_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlBinder> makeLabelBinder(Control& control, BinderContext& context) {
  return std::make_unique<LabelBinder>(static_cast<Label&>(control), context);
}

}  // namespace ci::desktop
