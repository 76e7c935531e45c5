/*
 * Implements the state changes of the plain controls. A setter ignores an unchanged value, stores
 * a new one and announces it through changed(); edits and check controls then run their own
 * handler last, so it sees the finished state.
 */
#include "platform/form/controls.hpp"

#include <algorithm>

#include "platform/form/edit_mask.hpp"

namespace ci {

void Panel::setBevel(Bevel inner, Bevel outer) {
  if (inner == bevelInner_ && outer == bevelOuter_) return;
  bevelInner_ = inner;
  bevelOuter_ = outer;
  changed(Property::Bevel);
}

void Panel::setBorderWidth(int width) {
  if (width == borderWidth_) return;
  borderWidth_ = width;
  // Announced as Bevel, so listeners to that property must reread the border width too.
  changed(Property::Bevel);
}

void Edit::setText(std::string_view text) {
  if (text == text_) return;
  text_ = text;
  changed(Property::Text);
  if (OnChange) OnChange(this);
}

void Edit::setMaxLength(int length) {
  if (length == maxLength_) return;
  maxLength_ = length;
  changed(Property::MaxLength);
}

void MaskEdit::setEditMask(std::string_view mask) {
  if (mask == editMask_) return;
  editMask_ = mask;
  changed(Property::EditMask);
}

std::string MaskEdit::displayText() const { return applyEditMask(editMask_, text()); }

void RadioButton::setChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  // The others are cleared through the field rather than setChecked, so their listeners are told
  // but their OnClick does not run. Only direct children of the same parent form a group.
  if (checked && parent()) {
    for (Control* sibling : parent()->children()) {
      if (sibling == this || sibling->kind() != ControlKind::RadioButton) continue;
      auto* other = static_cast<RadioButton*>(sibling);
      if (other->checked_) {
        other->checked_ = false;
        other->changed(Property::Checked);
      }
    }
  }
  changed(Property::Checked);
  if (checked && OnClick) OnClick(this);
}

void CheckBox::setChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  changed(Property::Checked);
  // Unlike a radio button, unchecking runs the handler as well.
  if (OnClick) OnClick(this);
}

void Splitter::drag(int delta) {
  if (!resized_) return;
  const Bounds& b = resized_->bounds();
  const bool vertical = resized_->align() == Align::Top || resized_->align() == Align::Bottom;
  // With a height of 100 and the default minimum of 30, a delta of -90 gives 30, not 10.
  if (vertical)
    resized_->setHeight(std::max(minSize_, b.height + delta));
  else
    resized_->setWidth(std::max(minSize_, b.width + delta));
}

void ProgressBar::setRange(int min, int max) {
  // Reversed limits are swapped, which also keeps std::clamp in setPosition valid.
  if (max < min) std::swap(min, max);
  if (min == min_ && max == max_) return;
  min_ = min;
  max_ = max;
  changed(Property::Range);
  // Pulls the old position into the new limits: at position 80, setRange(0, 50) announces Range,
  // then moves to 50 and announces Position.
  setPosition(position_);
}

void ProgressBar::setPosition(int position) {
  // Clamping precedes the comparison, so pushing past a limit already reached announces nothing.
  position = std::clamp(position, min_, max_);
  if (position == position_) return;
  position_ = position;
  changed(Property::Position);
}

void Animation::setActive(bool running) {
  if (running == active_) return;
  active_ = running;
  changed(Property::Running);
}

}  // namespace ci
