// The registry of binders by control kind. A new kind of control is a binder file beside this
// one, which defines its make function, and its line here.
#include "desktop/binders/binder_registry.hpp"

#include <unordered_map>

namespace ci::desktop {

// Defined by the binder files, one each.
std::unique_ptr<ControlBinder> makePanelBinder(Control& control, BinderContext& context);
std::unique_ptr<ControlBinder> makeGroupBoxBinder(Control& control, BinderContext& context);
std::unique_ptr<ControlBinder> makeLabelBinder(Control& control, BinderContext& context);
std::unique_ptr<ControlBinder> makeEditBinder(Control& control, BinderContext& context);
std::unique_ptr<ControlBinder> makeDBEditBinder(Control& control, BinderContext& context);
std::unique_ptr<ControlBinder> makeCheckBinder(Control& control, BinderContext& context);
std::unique_ptr<ControlBinder> makeButtonBinder(Control& control, BinderContext& context);
std::unique_ptr<ControlBinder> makeSplitterBinder(Control& control, BinderContext& context);
std::unique_ptr<ControlBinder> makeProgressBarBinder(Control& control, BinderContext& context);
std::unique_ptr<ControlBinder> makeAnimationBinder(Control& control, BinderContext& context);
std::unique_ptr<ControlBinder> makeGridBinder(Control& control, BinderContext& context);

namespace {

using MakeBinder = std::unique_ptr<ControlBinder> (*)(Control&, BinderContext&);

const std::unordered_map<ControlKind, MakeBinder>& binders() {
  static const std::unordered_map<ControlKind, MakeBinder> byKind = {
      {ControlKind::Panel, makePanelBinder},              // panel_binder.cpp
      {ControlKind::GroupBox, makeGroupBoxBinder},        // group_box_binder.cpp
      {ControlKind::Label, makeLabelBinder},              // label_binder.cpp
      {ControlKind::Edit, makeEditBinder},                // edit_binder.cpp
      {ControlKind::MaskEdit, makeEditBinder},            // edit_binder.cpp
      {ControlKind::DBEdit, makeDBEditBinder},            // db_edit_binder.cpp
      {ControlKind::RadioButton, makeCheckBinder},        // check_binder.cpp
      {ControlKind::CheckBox, makeCheckBinder},           // check_binder.cpp
      {ControlKind::FlatButton, makeButtonBinder},        // button_binder.cpp
      {ControlKind::SpeedButton, makeButtonBinder},       // button_binder.cpp
      {ControlKind::LookupButton, makeButtonBinder},      // button_binder.cpp
      {ControlKind::Splitter, makeSplitterBinder},        // splitter_binder.cpp
      {ControlKind::ProgressBar, makeProgressBarBinder},  // progress_bar_binder.cpp
      {ControlKind::Animation, makeAnimationBinder},      // animation_binder.cpp
      {ControlKind::DataGrid, makeGridBinder},            // grid_binder.cpp
  };
  return byKind;
}

}  // namespace

std::unique_ptr<ControlBinder> makeBinder(Control& control, BinderContext& context) {
  const auto it = binders().find(control.kind());
  return it == binders().end() ? nullptr : it->second(control, context);
}

}  // namespace ci::desktop
