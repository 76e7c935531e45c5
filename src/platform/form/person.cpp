#include "platform/form/person.hpp"

#include "platform/error.hpp"
#include "platform/form/controls.hpp"
#include "platform/form/menu.hpp"
#include "platform/text.hpp"

namespace ci {

namespace {

bool reachable(const Control& c) { return c.enabledInContext() && c.visibleInContext(); }

// Within an event: move the focus to the control, or end the event when the move was refused
// or ended elsewhere (an exit handler kept the focus).
void arrive(Form& form, Control& c) {
  if (!form.setFocus(c) || form.focused() != &c) throw Abort();
}

// Tab from a control: its own move when it has one (a grid's cells), else on to the next control,
// whose move runs the exit and enter handlers as any focus move does.
void tabFrom(Form& form, Control* from, bool backwards) {
  if (from && from->canFocus() && from->tabWithin(backwards)) return;
  form.focusNext(backwards);
}

}  // namespace

EventOutcome Person::focus(Control& control) {
  if (!control.canFocus()) return EventOutcome::Ignored;
  return form_.dispatch([&] { form_.setFocus(control); });
}

EventOutcome Person::tab(bool backwards) {
  return form_.dispatch([&] { tabFrom(form_, form_.focused(), backwards); });
}

EventOutcome Person::type(Edit& edit, std::string_view text) {
  if (!edit.canFocus()) return EventOutcome::Ignored;
  bool typed = false;
  const EventOutcome out = form_.dispatch([&] {
    arrive(form_, edit);
    if (edit.readOnly()) return;
    typed = true;
    // A typed text stops at the edit's limit (none when it is 0), counted in characters.
    const int max = edit.maxLength();
    edit.setText(max <= 0 ? std::string(text)
                          : std::string(utf8Prefix(text, static_cast<std::size_t>(max))));
  });
  return out == EventOutcome::Done && !typed ? EventOutcome::Ignored : out;
}

EventOutcome Person::click(Control& control) {
  const bool usable =
      control.kind() == ControlKind::MenuItem ? control.enabledInContext() : reachable(control);
  if (!usable) return EventOutcome::Ignored;
  if (control.takesFocus()) {
    return form_.dispatch([&] {
      arrive(form_, control);
      control.click();
    });
  }
  return form_.dispatch([&] { control.click(); });
}

EventOutcome Person::pressKey(Control& control, int key, ShiftState shift) {
  if (!control.canFocus()) return EventOutcome::Ignored;
  return form_.dispatch([&] {
    arrive(form_, control);
    int k = key;
    if (control.OnKeyDown) control.OnKeyDown(&control, k, shift);
    if (k == 0) return;
    if (k == keys::Tab)
      tabFrom(form_, &control, shift.shift);
    else
      control.keyAction(k, shift);
  });
}

EventOutcome Person::shortcut(std::string_view text) {
  MenuItem* item = form_.findShortcut(text);
  if (!item) return EventOutcome::Ignored;
  return form_.dispatch([&] { item->click(); });
}

EventOutcome Person::activate() {
  return form_.dispatch([&] { form_.activate(); });
}

EventOutcome Person::close() {
  return form_.dispatch([&] { form_.close(); });
}

}  // namespace ci
