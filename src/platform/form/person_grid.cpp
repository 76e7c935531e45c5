// The grid actions of a person, apart from person.cpp so that a window without grids does not
// need the table library.
#include "platform/error.hpp"
#include "platform/form/data_grid.hpp"
#include "platform/form/person.hpp"

namespace ci {

namespace {

// Runs inside a dispatched action, where the exception abandons whatever was to follow. A true
// result from setFocus is not enough: the control must also still be the focused one afterwards.
void arrive(Form& form, Control& c) {
  if (!form.setFocus(c) || form.focused() != &c) throw Abort();
}

}  // namespace

EventOutcome Person::typeInCell(DataGrid& grid, std::string_view text) {
  if (!grid.canFocus()) return EventOutcome::Ignored;
  // Stays false when editCell reports that it took nothing. A Done outcome is then turned into
  // Ignored below, while other outcomes pass through unchanged.
  bool typed = false;
  const EventOutcome out = form_.dispatch([&] {
    arrive(form_, grid);
    typed = grid.editCell(text);
  });
  return out == EventOutcome::Done && !typed ? EventOutcome::Ignored : out;
}

EventOutcome Person::clickEllipsis(DataGrid& grid) {
  if (!grid.canFocus()) return EventOutcome::Ignored;
  bool clicked = false;
  const EventOutcome out = form_.dispatch([&] {
    arrive(form_, grid);
    const auto cols = grid.shownColumns();
    const int sel = grid.selectedIndex();
    // The range is tested before the cast, because a selected index of -1 would become a huge
    // unsigned subscript.
    if (!grid.canEdit() || sel < 0 || sel >= static_cast<int>(cols.size()) ||
        !cols[static_cast<std::size_t>(sel)].ellipsis)
      return;
    // Set before the handler test, so a click on an ellipsis column counts even when no handler is
    // assigned.
    clicked = true;
    if (grid.OnEditButtonClick) grid.OnEditButtonClick(&grid);
  });
  return out == EventOutcome::Done && !clicked ? EventOutcome::Ignored : out;
}

EventOutcome Person::selectRow(DataGrid& grid, int recNo) {
  if (!grid.canFocus()) return EventOutcome::Ignored;
  return form_.dispatch([&] {
    arrive(form_, grid);
    grid.selectRow(recNo);
  });
}

EventOutcome Person::clickTitle(DataGrid& grid, int column) {
  // Tests visibility and enablement instead of canFocus, and skips arrive: a title click leaves
  // the focus where it is.
  if (!grid.visibleInContext() || !grid.enabledInContext()) return EventOutcome::Ignored;
  return form_.dispatch([&] { grid.titleClick(column); });
}

}  // namespace ci
