// A radio button or a check box: a QRadioButton or QCheckBox with the caption. A click goes to
// the model, which decides the checked state of the button and of its radio siblings; Qt's own
// toggling and grouping are undone by copying the model's states back.
#include <QCheckBox>
#include <QRadioButton>
#include <vector>

#include "desktop/binders/control_binder.hpp"
#include "desktop/qt_text.hpp"
#include "platform/form/controls.hpp"

namespace ci::desktop {

namespace {

class CheckBinder : public ControlBinder {
 public:
  CheckBinder(Control& control, BinderContext& context) : ControlBinder(control, context) {}

  QWidget* create(QWidget* parent) override {
    widget_ = control().kind() == ControlKind::RadioButton
                  ? static_cast<QAbstractButton*>(new QRadioButton(parent))
                  : new QCheckBox(parent);
    // The model keeps one radio button of a parent checked; Qt's own grouping would fight it.
    widget_->setAutoExclusive(false);
    connect(widget_, &QAbstractButton::clicked, this, [this] {
      if (context().syncing()) return;
      context().person().click(control());
      syncChecks();
    });
    return widget_;
  }

  void sync(Property property) override {
    switch (property) {
      case Property::Caption:
        widget_->setText(qs(control().caption()));
        break;
      case Property::Checked:
        syncChecks();
        break;
      default:
        break;
    }
  }

 private:
  // The checked state of every check control beside this one, as the model has them.
  void syncChecks() {
    BinderContext::Syncing s(context());
    const Control* parent = control().parent();
    for (Control* c : parent ? parent->children() : std::vector<Control*>{}) {
      auto* b = qobject_cast<QAbstractButton*>(context().widgetFor(*c));
      if (!b) continue;
      if (auto* r = dynamic_cast<RadioButton*>(c)) b->setChecked(r->checked());
      if (auto* k = dynamic_cast<CheckBox*>(c)) b->setChecked(k->checked());
    }
  }

  QAbstractButton* widget_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlBinder> makeCheckBinder(Control& control, BinderContext& context) {
  return std::make_unique<CheckBinder>(control, context);
}

}  // namespace ci::desktop
