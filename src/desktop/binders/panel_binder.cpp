// A panel: a QFrame whose frame draws the panel's bevels. The bevels take room from the client
// area, so a change of them places the panel's children again.
#include <QFrame>

#include "desktop/binders/control_binder.hpp"
#include "platform/form/controls.hpp"

namespace ci::desktop {

namespace {

class PanelBinder : public ControlBinder {
 public:
  PanelBinder(Panel& panel, BinderContext& context)
      : ControlBinder(panel, context), panel_(panel) {}

  QWidget* create(QWidget* parent) override {
    widget_ = new QFrame(parent);
    widget_->setAutoFillBackground(true);
    return widget_;
  }

  void sync(Property property) override {
    if (property != Property::Bevel) return;
    // A frame has one shape and shadow: the outer bevel decides them (the inner one when there
    // is no outer), and both bevels together draw the double frame.
    const Bevel outer =
        panel_.bevelOuter() != Bevel::None ? panel_.bevelOuter() : panel_.bevelInner();
    const bool both = panel_.bevelOuter() != Bevel::None && panel_.bevelInner() != Bevel::None;
    widget_->setFrameShape(outer == Bevel::None ? QFrame::NoFrame
                           : both               ? QFrame::WinPanel
                                                : QFrame::Panel);
    widget_->setFrameShadow(outer == Bevel::Lowered ? QFrame::Sunken : QFrame::Raised);
    context().relayout(panel_);
  }

 private:
  Panel& panel_;
  QFrame* widget_ = nullptr;
};

}  // namespace

std::unique_ptr<ControlBinder> makePanelBinder(Control& control, BinderContext& context) {
  return std::make_unique<PanelBinder>(static_cast<Panel&>(control), context);
}

}  // namespace ci::desktop
