#pragma once
// Which binder shows which kind of control: the one place that knows every kind's binder.
#include <memory>

#include "desktop/binders/control_binder.hpp"

namespace ci::desktop {

// The binder of the control's kind; nullptr for a kind without a widget of its own (the form,
// its menu and menu items, the open dialog, which runs through the host).
std::unique_ptr<ControlBinder> makeBinder(Control& control, BinderContext& context);

}  // namespace ci::desktop
