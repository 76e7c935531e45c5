// A group box: a QGroupBox titled with the caption.
#include <QGroupBox>

#include "desktop/binders/control_binder.hpp"
#include "desktop/qt_text.hpp"
#include "platform/form/controls.hpp"

namespace ci::desktop {

namespace {

class GroupBoxBinder : public ControlBinder {
 public:
  GroupBoxBinder(GroupBox& box, BinderContext& context) : ControlBinder(box, context), box_(box) {}

  QWidget* create(QWidget* parent) override {
    widget_ = new QGroupBox(parent);
    return widget_;
  }

  void sync(Property property) override {
    // The widget exists only once create has run, so create must come before the first sync.
    // Properties other than the caption are ignored here.
    if (property == Property::Caption) widget_->setTitle(qs(box_.caption()));
  }

 private:
  GroupBox& box_;
  QGroupBox* widget_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlBinder> makeGroupBoxBinder(Control& control, BinderContext& context) {
  // The cast is unchecked: the caller must pass a control that really is a GroupBox, or the binder
  // works on the wrong type.
  return std::make_unique<GroupBoxBinder>(static_cast<GroupBox&>(control), context);
}

}  // namespace ci::desktop
