#pragma once
// What a person does to a window, as hosts and tests trigger it: each action takes the focus
// where a person's action would, then runs the control's handlers, all through the form's
// dispatcher (an abandon ends the action silently, a failure is reported by the host).
// Actions on a control that is disabled or hidden (itself or a container) are Ignored.
#include <string_view>

#include "platform/form/control.hpp"
#include "platform/form/form.hpp"

namespace ci {

class DataGrid;
class Edit;
class LookupButton;

class Person {
 public:
  explicit Person(Form& form) : form_(form) {}

  // Moves the focus to the control (click into it, or Tab to it).
  EventOutcome focus(Control& control);
  // Tab / Shift+Tab from the focused control: within it when it moves for Tab itself (a grid
  // with the Tab option, between its cells), otherwise to the next control in tab order.
  EventOutcome tab(bool backwards = false);
  // Focuses the edit, then replaces its text (cut to its maximum length), which runs OnChange.
  // A read-only edit is focused but keeps its text (Ignored).
  EventOutcome type(Edit& edit, std::string_view text);
  // Flat, speed and lookup buttons and menu items: clicked without moving the focus. Radio
  // buttons and check boxes: the focus moves there first; the click follows only if it did.
  EventOutcome click(Control& control);
  // Focuses a focusable control, runs its OnKeyDown, then the control's own action for a key
  // that the handler left alone (Tab as tab() does; a grid moves, inserts, deletes).
  EventOutcome pressKey(Control& control, int key, ShiftState shift = {});
  // The enabled menu item with that shortcut ("Ctrl+C"); Ignored when there is none.
  EventOutcome shortcut(std::string_view text);

  // Grids: focus the grid, then act on it.
  EventOutcome typeInCell(DataGrid& grid, std::string_view text);
  EventOutcome clickEllipsis(DataGrid& grid);
  EventOutcome selectRow(DataGrid& grid, int recNo);
  EventOutcome clickTitle(DataGrid& grid, int column);

  // The window: made active (OnActivate), closed (OnClose).
  EventOutcome activate();
  EventOutcome close();

 private:
  Form& form_;
};

}  // namespace ci
