#pragma once
// The plain controls of a window model: containers, labels, edits, check controls, buttons,
// splitter, progress bar and animation. Each is a Control with the few properties of its own.
#include <string>
#include <string_view>

#include "platform/form/control.hpp"

namespace ci {

// A container with a bevel (raised, lowered) inside and outside, and a border width.
class Panel : public Control {
 public:
  Panel(Control* parent, std::string name) : Control(parent, std::move(name), ControlKind::Panel) {}
  Bevel bevelInner() const { return bevelInner_; }
  Bevel bevelOuter() const { return bevelOuter_; }
  int borderWidth() const { return borderWidth_; }
  void setBevel(Bevel inner, Bevel outer);
  void setBorderWidth(int width);

 private:
  Bevel bevelInner_ = Bevel::None;
  Bevel bevelOuter_ = Bevel::Raised;
  int borderWidth_ = 0;
};

// A titled frame around other controls; its caption is the title.
class GroupBox : public Control {
 public:
  GroupBox(Control* parent, std::string name)
      : Control(parent, std::move(name), ControlKind::GroupBox) {}
};

class Label : public Control {
 public:
  Label(Control* parent, std::string name) : Control(parent, std::move(name), ControlKind::Label) {}
};

// A one-line text field. Assigning a different text runs OnChange, as typing would; assigning
// the same text runs nothing. maxLength limits what a person types (0: no limit), not what
// code assigns.
class Edit : public Control {
 public:
  Edit(Control* parent, std::string name) : Edit(parent, std::move(name), ControlKind::Edit) {}

  const std::string& text() const { return text_; }
  void setText(std::string_view text);
  void clear() { setText({}); }
  int maxLength() const { return maxLength_; }
  void setMaxLength(int length);

  NotifyEvent OnChange;

 protected:
  Edit(Control* parent, std::string name, ControlKind kind)
      : Control(parent, std::move(name), kind) {}

 private:
  std::string text_;
  int maxLength_ = 0;
};

// An edit with an edit mask (edit_mask.hpp). The text holds only what fills the mask's places,
// never its literals; displayText() shows the text laid into the mask. An empty mask is free.
class MaskEdit : public Edit {
 public:
  MaskEdit(Control* parent, std::string name)
      : Edit(parent, std::move(name), ControlKind::MaskEdit) {}
  const std::string& editMask() const { return editMask_; }
  void setEditMask(std::string_view mask);
  std::string displayText() const;

 private:
  std::string editMask_;
};

// A radio button: checking one unchecks the other radio buttons of the same parent. Becoming
// checked runs OnClick (also when code checks it); checking a checked one runs nothing.
class RadioButton : public Control {
 public:
  RadioButton(Control* parent, std::string name)
      : Control(parent, std::move(name), ControlKind::RadioButton) {}
  bool checked() const { return checked_; }
  void setChecked(bool checked);
  void click() override { setChecked(true); }

 private:
  bool checked_ = false;
};

// A check box: a change of its state runs OnClick (also when code changes it); a click toggles.
class CheckBox : public Control {
 public:
  CheckBox(Control* parent, std::string name)
      : Control(parent, std::move(name), ControlKind::CheckBox) {}
  bool checked() const { return checked_; }
  void setChecked(bool checked);
  void click() override { setChecked(!checked_); }

 private:
  bool checked_ = false;
};

// A button that never takes the focus: clicking it leaves the focus where it is and runs no
// exit handler. kind is FlatButton or SpeedButton (the base window's buttons).
class Button : public Control {
 public:
  Button(Control* parent, std::string name, ControlKind kind = ControlKind::FlatButton)
      : Control(parent, std::move(name), kind) {}
  // A glyph with two states (enabled and disabled images); the look is the host's.
  bool twoStateGlyph() const { return twoStateGlyph_; }
  void setTwoStateGlyph(bool v) { twoStateGlyph_ = v; }

 private:
  bool twoStateGlyph_ = false;
};

// A bar between two aligned controls that a person drags to resize the one before it.
class Splitter : public Control {
 public:
  Splitter(Control* parent, std::string name, Control* resized = nullptr)
      : Control(parent, std::move(name), ControlKind::Splitter), resized_(resized) {}
  Control* resized() const { return resized_; }
  void setResized(Control* control) { resized_ = control; }
  // Dragging: the resized control's height (top or bottom aligned) or width changes by delta,
  // never below minSize.
  void drag(int delta);
  int minSize() const { return minSize_; }
  void setMinSize(int size) { minSize_ = size; }

 private:
  Control* resized_;
  int minSize_ = 30;
};

// Position within [min, max]; a position outside is clamped.
class ProgressBar : public Control {
 public:
  ProgressBar(Control* parent, std::string name)
      : Control(parent, std::move(name), ControlKind::ProgressBar) {}
  int min() const { return min_; }
  int max() const { return max_; }
  int position() const { return position_; }
  void setRange(int min, int max);
  void setPosition(int position);

 private:
  int min_ = 0, max_ = 100, position_ = 0;
};

// An animation clip (named; the host picks the images) that runs or stands at its stop frame.
class Animation : public Control {
 public:
  Animation(Control* parent, std::string name)
      : Control(parent, std::move(name), ControlKind::Animation) {}
  const std::string& clip() const { return clip_; }
  void setClip(std::string_view clip) { clip_ = clip; }
  int stopFrame() const { return stopFrame_; }
  void setStopFrame(int frame) { stopFrame_ = frame; }
  bool active() const { return active_; }
  void setActive(bool running);

 private:
  std::string clip_;
  int stopFrame_ = 0;
  bool active_ = false;
};

}  // namespace ci
