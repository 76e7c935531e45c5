/*
 * Keeps each control's place in the parent and child tree, holds the state common to all kinds,
 * and reports changes to the form. The setters share one pattern: an equal value returns at once,
 * otherwise the new value is stored before changed() passes it to Form::notify, so repeated
 * assignments stay silent and listeners read the new state. Context queries climb the parent
 * links, while the focus itself is held by the form.
 */
#include "platform/form/control.hpp"

#include <algorithm>

#include "platform/form/form.hpp"

namespace ci {

// The form is copied from the parent once, here, so the parent must already know its form. Without
// a parent the pointer starts null.
Control::Control(Control* parent, std::string name, ControlKind kind)
    : name_(std::move(name)),
      kind_(kind),
      parent_(parent),
      form_(parent ? parent->form_ : nullptr) {
  if (parent_) {
    // Creation order is the default tab order, as in a designed window.
    tabOrder_ = static_cast<int>(parent_->children_.size());
    // The count was read before this push, so the first child gets tab order 0 and the third gets
    // 2. The parent does not own the pointer.
    parent_->children_.push_back(this);
  }
}

Control::~Control() {
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  // A form must not call itself here: when this base destructor runs, its derived part is already
  // gone.
  if (form_ && form_ != this) form_->forget(this);
}

bool Control::isContainer() const {
  return kind_ == ControlKind::Form || kind_ == ControlKind::Panel ||
         kind_ == ControlKind::GroupBox;
}

bool Control::takesFocus() const {
  switch (kind_) {
    case ControlKind::Edit:
    case ControlKind::MaskEdit:
    case ControlKind::DBEdit:
    case ControlKind::RadioButton:
    case ControlKind::CheckBox:
    case ControlKind::DataGrid:
      return true;
    default:
      return false;
  }
}

// The form itself does not count: whether the window is shown is the host's business.
bool Control::enabledInContext() const {
  // An enabled edit inside a disabled panel gives false. The walk also ends at a null parent, so a
  // tree without a form works.
  for (const Control* c = this; c && c->kind_ != ControlKind::Form; c = c->parent_)
    if (!c->enabled_) return false;
  return true;
}

bool Control::visibleInContext() const {
  for (const Control* c = this; c && c->kind_ != ControlKind::Form; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

bool Control::canFocus() const { return takesFocus() && enabledInContext() && visibleInContext(); }

bool Control::focused() const { return form_ && form_->focused() == this; }

bool Control::isInside(const Control& container) const {
  // Starting at the parent means a control is never inside itself.
  for (const Control* c = parent_; c; c = c->parent_)
    if (c == &container) return true;
  return false;
}

void Control::setBounds(int left, int top, int width, int height) {
  Bounds b{left, top, width, height};
  // setLeft, setTop, setWidth and setHeight all come through here, so moving and resizing in one
  // call announces once, but two separate setters announce twice.
  if (b == bounds_) return;
  bounds_ = b;
  changed(Property::Bounds);
}

void Control::setAlign(Align a) {
  if (a == align_) return;
  align_ = a;
  changed(Property::Align);
}

void Control::setCaption(std::string_view caption) {
  if (caption == caption_) return;
  caption_ = caption;
  changed(Property::Caption);
}

void Control::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  changed(Property::Enabled);
}

void Control::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  changed(Property::Visible);
}

void Control::setColor(ColorRole role) {
  if (role == color_) return;
  color_ = role;
  changed(Property::Color);
}

void Control::setFont(Font font) {
  if (font == font_) return;
  font_ = font;
  changed(Property::Font);
}

void Control::setTabOrder(int order) {
  if (order == tabOrder_) return;
  // Siblings are not renumbered, so two controls may end up with the same order.
  tabOrder_ = order;
  changed(Property::TabOrder);
}

void Control::setTabStop(bool stop) {
  if (stop == tabStop_) return;
  tabStop_ = stop;
  changed(Property::TabStop);
}

void Control::setHint(std::string_view hint) {
  if (hint == hint_) return;
  hint_ = hint;
  changed(Property::Hint);
}

void Control::setShowHint(bool show) {
  if (show == showHint_) return;
  showHint_ = show;
  // Shares Property::Hint with setHint, so a listener has to read both hint() and showHint().
  changed(Property::Hint);
}

void Control::setReadOnly(bool readOnly) {
  if (readOnly == readOnly_) return;
  readOnly_ = readOnly;
  changed(Property::ReadOnly);
}

bool Control::setFocus() { return form_ && form_->setFocus(*this); }

void Control::click() {
  if (OnClick) OnClick(this);
}

void Control::keyAction(int, ShiftState) {}

bool Control::tabWithin(bool) { return false; }

void Control::changed(Property property) {
  // Without a form the change is stored but announced to nobody.
  if (form_) form_->notify(*this, property);
}

}  // namespace ci
