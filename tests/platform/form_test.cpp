#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "platform/dataset.hpp"
#include "platform/error.hpp"
#include "platform/form/controls.hpp"
#include "platform/form/data_grid.hpp"
#include "platform/form/db_edit.hpp"
#include "platform/form/edit_mask.hpp"
#include "platform/form/form.hpp"
#include "platform/form/lookup_button.hpp"
#include "platform/form/menu.hpp"
#include "platform/form/person.hpp"

using namespace ci;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class RecordingHost : public FormHost {
 public:
  std::vector<std::string> errors, dialogs;
  // One answer for each list expected to open, in order. A number is the picked row counted from
  // 0; nullopt means the list was closed without a pick.
  std::deque<std::optional<int>> picks;
  DialogAnswer messageDialog(DialogKind, const std::string& text, DialogButtons) override {
    dialogs.push_back(text);
    return DialogAnswer::Yes;
  }
  void reportError(const std::string& message) override { errors.push_back(message); }
  std::optional<int> pickFromList(const LookupRequest&) override {
    // front() on an empty deque is undefined, so a test must queue an answer before a list opens.
    auto p = picks.front();
    picks.pop_front();
    return p;
  }
  std::optional<std::string> openFileDialog(const OpenFileRequest&) override { return {}; }
};

// form
//   outer: group: a, b ; inner: c
//   other: d, flat, r1, r2, chk
struct SmallForm : ::testing::Test {
  // Members are built from top to bottom and destroyed in reverse. A parent must therefore stand
  // above its children, and the host above the form that points to it.
  RecordingHost host;
  Form form{"frmTest"};
  Panel outer{&form, "outer"};
  GroupBox group{&outer, "group"};
  Edit a{&group, "a"};
  Edit b{&group, "b"};
  Panel inner{&outer, "inner"};
  Edit c{&inner, "c"};
  Panel other{&form, "other"};
  Edit d{&other, "d"};
  Button flat{&other, "flat"};
  RadioButton r1{&other, "r1"};
  RadioButton r2{&other, "r2"};
  CheckBox chk{&other, "chk"};
  Person user{form};
  std::vector<std::string> events;

  void SetUp() override {
    form.setHost(&host);
    // flat and r2 get no handlers here, so moves that involve them leave no trace of them in
    // events.
    for (Control* ctl : std::initializer_list<Control*>{&outer, &group, &a, &b, &inner, &c, &other,
                                                        &d, &r1, &chk}) {
      ctl->OnEnter = [this](Control* s) { events.push_back("enter:" + s->name()); };
      ctl->OnExit = [this](Control* s) { events.push_back("exit:" + s->name()); };
    }
    ASSERT_TRUE(form.setFocus(a));
    // The trail of this first move is dropped, so each test starts with the focus on a and no
    // events.
    events.clear();
  }
};

TEST_F(SmallForm, moveLeavesInnermostFirstAndEntersOutermostFirst) {
  EXPECT_EQ(user.focus(d), EventOutcome::Done);
  EXPECT_THAT(events, ElementsAre("exit:a", "exit:group", "exit:outer", "enter:other", "enter:d"));
  EXPECT_EQ(form.focused(), &d);

  events.clear();
  form.setFocus(c);
  EXPECT_THAT(events, ElementsAre("exit:d", "exit:other", "enter:outer", "enter:inner", "enter:c"));
}

// b and c share the panel outer, so the walk up from b stops below it and the walk down to c
// starts below it.
TEST_F(SmallForm, commonContainerIsNeitherLeftNorEntered) {
  form.setFocus(b);
  EXPECT_THAT(events, ElementsAre("exit:a", "enter:b"));
  events.clear();
  form.setFocus(c);
  EXPECT_THAT(events, ElementsAre("exit:b", "exit:group", "enter:inner", "enter:c"));
}

TEST_F(SmallForm, abandonedExitKeepsTheFocus) {
  // The exit of a has already run when the group refuses. The focus still goes back to a, without
  // a second enter event, and outer is never asked.
  group.OnExit = [this](Control*) {
    events.push_back("exit:group");
    throw Abort();
  };
  EXPECT_EQ(user.focus(d), EventOutcome::Abandoned);
  EXPECT_EQ(form.focused(), &a);
  EXPECT_THAT(events, ElementsAre("exit:a", "exit:group"));
  EXPECT_THAT(host.errors, IsEmpty());
}

TEST_F(SmallForm, failingExitCancelsTheMoveAndIsReported) {
  // This replaces the recording handler, so an empty trail proves that neither the group nor the
  // panel was left after the failure.
  a.OnExit = [](Control*) { throw DatabaseError("connection lost"); };
  EXPECT_EQ(user.focus(d), EventOutcome::Failed);
  EXPECT_EQ(form.focused(), &a);
  EXPECT_THAT(host.errors, ElementsAre("connection lost"));
  EXPECT_THAT(events, IsEmpty());
}

TEST_F(SmallForm, abandonedExitLeavesTheFocusWhereTheHandlerPutIt) {
  // A field's own check puts the focus back on the field: nothing is re-entered.
  a.OnExit = [this](Control*) {
    events.push_back("exit:a");
    a.setFocus();
    throw Abort();
  };
  EXPECT_EQ(user.focus(d), EventOutcome::Abandoned);
  EXPECT_EQ(form.focused(), &a);
  EXPECT_THAT(events, ElementsAre("exit:a"));

  // A container's check puts it on another field of the container: only that one is entered,
  // and the container being left is not left a second time.
  events.clear();
  a.OnExit = [this](Control*) { events.push_back("exit:a"); };
  outer.OnExit = [this](Control*) {
    events.push_back("exit:outer");
    c.setFocus();
    throw Abort();
  };
  // The outcome speaks of the move that was asked for, the one to d. It is Abandoned even though
  // the handler moved the focus to c.
  EXPECT_EQ(user.focus(d), EventOutcome::Abandoned);
  EXPECT_EQ(form.focused(), &c);
  EXPECT_THAT(events, ElementsAre("exit:a", "exit:group", "exit:outer", "enter:inner", "enter:c"));
}

TEST_F(SmallForm, aMoveAbandonedHalfWayNeverLeavesTheFocusOnAContainer) {
  // The group's exit sends the focus out of the panel, whose own exit refuses.
  group.OnExit = [this](Control*) { d.setFocus(); };
  outer.OnExit = [](Control*) { throw Abort(); };
  // Going from a to c does not leave outer by itself; its exit runs because of the inner move to
  // d. By then a and the group have been left, so the focus has to be put back on a, not on the
  // panel in between.
  EXPECT_EQ(user.focus(c), EventOutcome::Abandoned);
  EXPECT_EQ(form.focused(), &a);
}

// Here the handler moves the focus without throwing. Its move wins and the rest of the one to d is
// dropped, so outer is not left and the group is not left twice, yet the outcome is Done.
TEST_F(SmallForm, exitHandlerThatMovesTheFocusDecidesWhereItEnds) {
  group.OnExit = [this](Control*) {
    events.push_back("exit:group");
    c.setFocus();
  };
  EXPECT_EQ(user.focus(d), EventOutcome::Done);
  EXPECT_EQ(form.focused(), &c);
  EXPECT_THAT(events, ElementsAre("exit:a", "exit:group", "enter:inner", "enter:c"));
}

// A control counts as disabled or hidden when a container around it is: d is blocked through
// other, c through inner. No exit handler may run for a move that cannot succeed.
TEST_F(SmallForm, disabledOrHiddenControlsCannotTakeTheFocus) {
  d.setEnabled(false);
  EXPECT_EQ(user.focus(d), EventOutcome::Ignored);
  EXPECT_FALSE(form.setFocus(d));
  d.setEnabled(true);
  other.setVisible(false);
  EXPECT_FALSE(form.setFocus(d));
  inner.setEnabled(false);
  EXPECT_FALSE(form.setFocus(c));
  EXPECT_EQ(user.type(c, "x"), EventOutcome::Ignored);
  EXPECT_EQ(c.text(), "");
  EXPECT_EQ(form.focused(), &a);
  EXPECT_THAT(events, IsEmpty());

  // An exit handler that disables the target: the focus stays.
  other.setVisible(true);
  a.OnExit = [this](Control*) { d.setEnabled(false); };
  // d was still enabled when the move began, so it has to be checked again after the exit handlers
  // have run.
  EXPECT_FALSE(form.setFocus(d));
  EXPECT_EQ(form.focused(), &a);
}

TEST_F(SmallForm, flatButtonClickRunsNoExitButRadioClickMovesTheFocusFirst) {
  int clicks = 0;
  // The button sits in another panel than the focused a, so a move of the focus would show up as
  // exit events.
  flat.OnClick = [&](Control*) { ++clicks; };
  EXPECT_EQ(user.click(flat), EventOutcome::Done);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(form.focused(), &a);
  EXPECT_THAT(events, IsEmpty());
  flat.setEnabled(false);
  EXPECT_EQ(user.click(flat), EventOutcome::Ignored);
  EXPECT_EQ(clicks, 1);

  r1.OnClick = [this](Control*) { events.push_back("click:r1"); };
  // The focus arrives before OnClick runs, so the click handler can rely on the exit checks of the
  // field that was left.
  EXPECT_EQ(user.click(r1), EventOutcome::Done);
  EXPECT_THAT(events, ElementsAre("exit:a", "exit:group", "exit:outer", "enter:other", "enter:r1",
                                  "click:r1"));
  EXPECT_TRUE(r1.checked());
  // Radio buttons with the same parent exclude each other, so checking r2 clears r1.
  user.click(r2);
  EXPECT_TRUE(r2.checked());
  EXPECT_FALSE(r1.checked());

  // The click does not happen when the focus cannot get there.
  form.setFocus(a);
  a.OnExit = [](Control*) { throw Abort(); };
  events.clear();
  // A check box takes the focus on a click, so the refused exit of a also keeps it unchecked.
  EXPECT_EQ(user.click(chk), EventOutcome::Abandoned);
  EXPECT_FALSE(chk.checked());
}

TEST_F(SmallForm, dispatchIsSilentOnAbortAndReportsOtherErrorsWithTheirMessage) {
  EXPECT_EQ(form.dispatch([] { throw Abort(); }), EventOutcome::Abandoned);
  EXPECT_THAT(host.errors, IsEmpty());
  EXPECT_EQ(form.dispatch([] { throw ConversionError("'abc' não é um número válido"); }),
            EventOutcome::Failed);
  // An exception from the standard library is reported with its what() text, just like the
  // program's own.
  EXPECT_EQ(form.dispatch([] { throw std::out_of_range("index 7"); }), EventOutcome::Failed);
  // Something that is no exception class still gets a report a person can read.
  EXPECT_EQ(form.dispatch([] { throw 7; }), EventOutcome::Failed);
  EXPECT_THAT(host.errors,
              ElementsAre("'abc' não é um número válido", "index 7",
                          "falha desconhecida: o evento terminou com uma exceção sem mensagem"));

  Form hostless("frmNoHost");
  // With no host there is nobody to tell, so the exception goes on to the caller instead of being
  // lost.
  EXPECT_THROW(hostless.dispatch([] { throw Error("boom"); }), Error);
}

TEST_F(SmallForm, typingRunsOnChangeLikeAssigning) {
  std::vector<std::string> seen;
  b.OnChange = [&](Control*) { seen.push_back(b.text()); };
  b.setMaxLength(3);
  // Typing replaces the whole text and is cut to three characters first, so OnChange runs once,
  // with "abc".
  EXPECT_EQ(user.type(b, "abcdef"), EventOutcome::Done);
  EXPECT_EQ(form.focused(), &b);
  user.type(b, "abc");  // the same text: no change
  b.setText("");        // code assigning runs it too, and is not cut
  b.setText("123456");
  EXPECT_THAT(seen, ElementsAre("abc", "", "123456"));

  b.setReadOnly(true);
  EXPECT_EQ(user.type(b, "x"), EventOutcome::Ignored);
  EXPECT_EQ(b.text(), "123456");
}

TEST_F(SmallForm, tabFollowsTabOrderAndSkipsWhatCannotTakeIt) {
  b.setTabOrder(0);
  a.setTabOrder(1);
  c.setTabStop(false);
  d.setEnabled(false);
  std::vector<std::string> order;
  for (Control* ctl : form.tabSequence()) order.push_back(ctl->name());
  // c is no tab stop, d is disabled and the flat button takes no focus. b comes before a because
  // the order numbers outrank the order of creation.
  EXPECT_THAT(order, ElementsAre("b", "a", "r1", "r2", "chk"));
  // The focus is still on a, the last stop in its panel, so Tab passes over c, flat and d to r1.
  user.tab();
  EXPECT_EQ(form.focused(), &r1);
  user.tab(true);
  EXPECT_EQ(form.focused(), &a);
}

TEST_F(SmallForm, propertyChangesAreAnnounced) {
  std::vector<std::pair<std::string, Property>> seen;
  const int token =
      form.subscribe([&](Control& ctl, Property p) { seen.emplace_back(ctl.name(), p); });
  d.setEnabled(false);
  d.setEnabled(false);  // no change, no notice
  // r1 was not checked before, so nothing changes there and a single notice follows.
  r2.setChecked(true);
  form.unsubscribe(token);
  d.setEnabled(true);
  EXPECT_THAT(seen, ElementsAre(std::pair{std::string("d"), Property::Enabled},
                                std::pair{std::string("r2"), Property::Checked}));
}

// A 9 is a place for a digit, and other signs such as points and dashes are copied. Places left
// over show as underscores: 1234 gives 12.34_ and so on.
TEST(EditMask, laysTheTextIntoThePlacesAndChecksIt) {
  EXPECT_EQ(applyEditMask("999.999.999-99", "12345678909"), "123.456.789-09");
  EXPECT_EQ(applyEditMask("99.999.999/9999-99", "1234"), "12.34_.___/____-__");
  EXPECT_EQ(applyEditMask("", "12.345"), "12.345");
  // The backslash makes the first 9 a plain character, so two places remain and "12" becomes 912.
  EXPECT_EQ(applyEditMask("\\999", "12"), "912");
  EXPECT_TRUE(fitsEditMask("999.999.999-99", "12345678909"));
  EXPECT_FALSE(fitsEditMask("999.999.999-99", "1234567890a"));
  EXPECT_FALSE(fitsEditMask("999.999.999-99", "123456789012"));
  // A 0 is a place that must be filled, and two digits leave the third one empty.
  EXPECT_FALSE(fitsEditMask("00-0", "12"));
  // Counts the places and not the characters: 2 + 3 + 3 + 4 + 2 = 14, without the four separators.
  EXPECT_EQ(editMaskPlaces("99.999.999/9999-99"), 14);
}

TEST(MenuItemCaption, acceleratorAndPlainCaption) {
  Form form("f");
  MainMenu menu(&form, "mnu");
  MenuItem item(&menu, "mnuConfirmar");
  item.setCaption("Co&nfirmar");
  EXPECT_EQ(item.plainCaption(), "Confirmar");
  EXPECT_EQ(item.accelerator(), 'N');
  item.setCaption("A && B");
  // A doubled ampersand stands for the sign itself and marks no accelerator, hence the 0.
  EXPECT_EQ(item.plainCaption(), "A & B");
  EXPECT_EQ(item.accelerator(), 0);
}

// ---- Data-bound controls ----

struct DataForm : ::testing::Test {
  RecordingHost host;
  Dataset files{"cdsArquivo",
                {FieldDef::text("NMARQLAYIMP", 250), FieldDef::text("CDSENHA", 20),
                 FieldDef::text("CDLAYOUTIMP", 10)}};
  Form form{"frmData"};
  Edit edit{&form, "edit"};
  DataGrid grid{&form, "grid"};
  DBEdit shown{&form, "shown"};
  LookupButton lookup{&form, "lookup"};
  Person user{form};

  void SetUp() override {
    form.setHost(&host);
    files.createDataset();
    for (const char* name : {"a.txt", "b.txt"}) {
      files.append();
      files.setText(0, name);
      files.setText(1, "segredo");
      files.post();
    }
    // Appending left the second row current; the tests count on starting from a.txt.
    files.first();
    grid.setDataSource(&files);
    // The first flag gives a column its ellipsis button, the second makes it a password column.
    grid.setColumns({{"NMARQLAYIMP", "Arquivo", 562, true}, {"CDSENHA", "Senha", 60, false, true}});
  }
};

TEST_F(DataForm, passwordColumnNeverShowsThePassword) {
  const RowId row = files.visibleRows().front();
  EXPECT_EQ(grid.cellText(row, 0), "a.txt");
  // Six asterisks stand for the seven letters of "segredo", so the length is not given away
  // either.
  EXPECT_EQ(grid.cellText(row, 1), "******");
  files.edit();
  files.setText(1, "");
  files.post();
  EXPECT_EQ(grid.cellText(row, 1), "");
}

TEST_F(DataForm, gridKeysBeginRowsThatTheTableMayRefuse) {
  files.beforeInsert = [](Dataset&) { throw Abort(); };
  // Down begins a new row only from the last one, so the test has to stand on row 2 first.
  EXPECT_EQ(user.selectRow(grid, 2), EventOutcome::Done);
  EXPECT_EQ(user.pressKey(grid, keys::Down), EventOutcome::Abandoned);
  EXPECT_EQ(user.pressKey(grid, keys::Insert), EventOutcome::Abandoned);
  EXPECT_EQ(files.recordCount(), 2);
  EXPECT_EQ(files.state(), DatasetState::Browse);

  // A handler that consumes the key stops the grid's own action.
  files.beforeInsert = nullptr;
  grid.OnKeyDown = [](Control*, int& key, ShiftState) {
    if (key == keys::Down) key = 0;
  };
  user.pressKey(grid, keys::Down);
  EXPECT_EQ(files.recordCount(), 2);

  // A new row nobody typed into goes away when the grid is left.
  grid.OnKeyDown = nullptr;
  user.pressKey(grid, keys::Down);
  EXPECT_EQ(files.state(), DatasetState::Insert);
  user.focus(edit);
  EXPECT_EQ(files.state(), DatasetState::Browse);
  EXPECT_EQ(files.recordCount(), 2);
}

// Typing puts the table into Edit state by itself and leaves the row unposted. The count of edits
// shows that this happens once.
TEST_F(DataForm, typingACellEditsTheRowAndEllipsisRunsOnlyOnItsColumn) {
  int edits = 0, buttons = 0;
  files.afterEdit = [&](Dataset&) { ++edits; };
  grid.OnEditButtonClick = [&](Control*) { ++buttons; };
  EXPECT_EQ(user.typeInCell(grid, "c:/dados/novo.txt"), EventOutcome::Done);
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(files.state(), DatasetState::Edit);
  EXPECT_EQ(files.text("NMARQLAYIMP"), "c:/dados/novo.txt");
  EXPECT_EQ(user.clickEllipsis(grid), EventOutcome::Done);
  grid.setSelectedIndex(1);
  EXPECT_EQ(user.clickEllipsis(grid), EventOutcome::Ignored);
  EXPECT_EQ(buttons, 1);

  grid.setReadOnly(true);
  EXPECT_EQ(user.typeInCell(grid, "x"), EventOutcome::Ignored);
}

// The cell a Tab left the grid's current cell on: 1-based row, column.
struct Cell {
  int row, column;
  friend bool operator==(const Cell&, const Cell&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Cell& c) {
    return os << "(" << c.row << ", " << c.column << ")";
  }
};

// Three rows under the columns file (typed), layout (read-only) and password (typed); the grid
// between `edit` and `shown` in tab order, with the Tab option, its exits and its neighbours'
// enters counted.
struct TabGrid : DataForm {
  int gridEnters = 0, gridExits = 0, editEnters = 0, shownEnters = 0;

  void SetUp() override {
    // This override hides the base version, so it has to call it to get the table, the host and
    // the first two rows.
    DataForm::SetUp();
    files.last();
    files.append();
    files.setText(0, "c.txt");
    files.post();
    files.first();
    GridColumn layout{"CDLAYOUTIMP", "Layout", 80};
    layout.readOnly = true;
    grid.setColumns({{"NMARQLAYIMP", "Arquivo", 562, true}, layout, {"CDSENHA", "Senha", 60}});
    GridOptions options;
    options.tabs = true;
    grid.setOptions(options);
    grid.OnEnter = [this](Control*) { ++gridEnters; };
    grid.OnExit = [this](Control*) { ++gridExits; };
    edit.OnEnter = [this](Control*) { ++editEnters; };
    shown.OnEnter = [this](Control*) { ++shownEnters; };
    ASSERT_EQ(user.focus(grid), EventOutcome::Done);
    // Focusing the grid has just counted one enter; it is cleared so that later counts belong to
    // the test.
    gridEnters = 0;
  }
  Cell cell() const { return {files.recNo(), grid.selectedIndex()}; }
  EventOutcome tab(bool backwards = false) {
    return user.pressKey(grid, keys::Tab, {backwards, false, false});
  }
};

TEST_F(TabGrid, tabWalksTheTypedCellsRowByRowThenLeavesTheGridOnce) {
  struct Step {
    bool backwards;
    Cell after;
  };
  // Forward from the first cell to the last, skipping the read-only column, then back.
  const std::vector<Step> steps = {{false, {1, 2}}, {false, {2, 0}}, {false, {2, 2}},
                                   {false, {3, 0}}, {false, {3, 2}}, {true, {3, 0}},
                                   {true, {2, 2}},  {true, {2, 0}},  {true, {1, 2}}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ASSERT_EQ(tab(steps[i].backwards), EventOutcome::Done) << "step " << i;
    EXPECT_EQ(cell(), steps[i].after) << "step " << i;
    EXPECT_EQ(form.focused(), &grid) << "step " << i;
  }
  EXPECT_EQ(gridExits, 0);

  // Before the first cell, Shift+Tab leaves for the previous control.
  ASSERT_EQ(tab(true), EventOutcome::Done);
  // The last step ended on {1, 2}, so one more Shift+Tab is needed to reach the first cell before
  // the next can leave.
  EXPECT_EQ(cell(), (Cell{1, 0}));
  ASSERT_EQ(tab(true), EventOutcome::Done);
  EXPECT_EQ(form.focused(), &edit);
  EXPECT_EQ(gridExits, 1);
  EXPECT_EQ(editEnters, 1);
  EXPECT_EQ(cell(), (Cell{1, 0}));  // the current cell stays for when the grid is entered again

  // After the last cell, Tab leaves for the next one; Person::tab walks the cells too.
  ASSERT_EQ(user.focus(grid), EventOutcome::Done);
  files.last();
  grid.setSelectedIndex(1);  // a read-only cell clicked into: Tab goes on to the next stop
  ASSERT_EQ(user.tab(), EventOutcome::Done);
  EXPECT_EQ(cell(), (Cell{3, 2}));
  ASSERT_EQ(user.tab(), EventOutcome::Done);
  EXPECT_EQ(form.focused(), &shown);
  EXPECT_EQ(gridExits, 2);
  EXPECT_EQ(shownEnters, 1);
  // The one enter is the return to the grid above. Moves between cells must not count as entering
  // it.
  EXPECT_EQ(gridEnters, 1);
}

// A grid that takes no typing has no cell for Tab to stop at.
struct NoCellToTypeInto {
  const char* name;
  // Runs on the fixture after SetUp and changes one thing. A plain function pointer is enough,
  // since the lambdas capture nothing.
  void (*arrange)(TabGrid&);
};

struct TabGridWithoutCells : TabGrid, ::testing::WithParamInterface<NoCellToTypeInto> {};

TEST_P(TabGridWithoutCells, tabLeavesAtOnce) {
  GetParam().arrange(*this);
  EXPECT_EQ(tab(), EventOutcome::Done);
  EXPECT_EQ(form.focused(), &shown);
  EXPECT_EQ(gridExits, 1);
  EXPECT_EQ(shownEnters, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabGridWithoutCells,
    ::testing::Values(
        NoCellToTypeInto{"withoutTheOption", [](TabGrid& t) { t.grid.setOptions({}); }},
        NoCellToTypeInto{"readOnlyGrid", [](TabGrid& t) { t.grid.setReadOnly(true); }},
        NoCellToTypeInto{"editingOff",
                         [](TabGrid& t) {
                           GridOptions o;
                           // The Tab option stays on, so the case shows that switching editing off
                           // is enough.
                           o.tabs = true;
                           o.editing = false;
                           t.grid.setOptions(o);
                         }},
        NoCellToTypeInto{"readOnlyColumns",
                         [](TabGrid& t) {
                           GridColumn c{"NMARQLAYIMP", "Arquivo", 562};
                           c.readOnly = true;
                           t.grid.setColumns({c});
                         }},
        NoCellToTypeInto{"emptyTable", [](TabGrid& t) { t.files.emptyDataset(); }},
        NoCellToTypeInto{"closedTable", [](TabGrid& t) { t.files.close(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TabGrid, tabToAnotherRowPostsTheEditAndDropsAnUntouchedNewRow) {
  int posts = 0;
  bool failAfterPost = false;
  files.afterPost = [&](Dataset&) {
    ++posts;
    // The row counts as posted before this is thrown, so the failing post is included in posts.
    if (failAfterPost) throw Error("Arquivo inválido");
  };
  ASSERT_EQ(user.typeInCell(grid, "novo.txt"), EventOutcome::Done);
  ASSERT_EQ(tab(), EventOutcome::Done);  // along the row: the edit stays open
  EXPECT_EQ(files.state(), DatasetState::Edit);
  // Column 2 is the last typed cell of row 1, so this Tab changes rows, which an open edit may not
  // survive.
  ASSERT_EQ(tab(), EventOutcome::Done);  // to the next row: posted first
  EXPECT_EQ(files.state(), DatasetState::Browse);
  EXPECT_EQ(posts, 1);
  files.first();
  EXPECT_EQ(files.text("NMARQLAYIMP"), "novo.txt");

  // A failure while posting keeps the cell where it was, with the failure reported.
  failAfterPost = true;
  grid.setSelectedIndex(2);
  ASSERT_EQ(user.typeInCell(grid, "segredo2"), EventOutcome::Done);
  EXPECT_EQ(tab(), EventOutcome::Failed);
  // Without the failure Tab would have gone on to {2, 0}.
  EXPECT_EQ(cell(), (Cell{1, 2}));
  EXPECT_EQ(form.focused(), &grid);
  EXPECT_THAT(host.errors, ElementsAre("Arquivo inválido"));
  failAfterPost = false;

  // A row begun with Insert and left untouched goes when Tab leaves it, either way; the rows
  // around it keep their places and nothing is posted.
  for (const bool backwards : {false, true}) {
    files.setRecNo(2);
    grid.setSelectedIndex(backwards ? 0 : 2);
    // Insert puts the new row at place 2 and moves b.txt to 3. When the row is dropped, b.txt is
    // row 2 again, so Tab ends on {2, 0}, and Shift+Tab on the last cell of row 1.
    ASSERT_EQ(user.pressKey(grid, keys::Insert), EventOutcome::Done);
    ASSERT_EQ(files.state(), DatasetState::Insert);
    ASSERT_EQ(tab(backwards), EventOutcome::Done);
    EXPECT_EQ(files.state(), DatasetState::Browse);
    EXPECT_EQ(files.recordCount(), 3);
    EXPECT_EQ(cell(), (Cell{backwards ? 1 : 2, backwards ? 2 : 0}));
    EXPECT_EQ(files.text("NMARQLAYIMP"), backwards ? "novo.txt" : "b.txt");
  }
  // One post is the renamed file, the other the failed one; the dropped rows add none.
  EXPECT_EQ(posts, 2);

  // The new row past the last one is the end of the grid: Tab leaves, and the row goes with it.
  files.last();
  grid.setSelectedIndex(0);
  ASSERT_EQ(user.pressKey(grid, keys::Down), EventOutcome::Done);
  ASSERT_EQ(files.state(), DatasetState::Insert);
  ASSERT_EQ(tab(), EventOutcome::Done);
  // Moving inside the new row keeps it, untouched or not; it goes when Tab leaves the row.
  EXPECT_EQ(cell(), (Cell{4, 2}));
  ASSERT_EQ(tab(), EventOutcome::Done);
  EXPECT_EQ(form.focused(), &shown);
  EXPECT_EQ(files.recordCount(), 3);
  EXPECT_EQ(files.state(), DatasetState::Browse);
}

TEST_F(DataForm, boundEditShowsTheCurrentRowAndClearsUntilTheTableChanges) {
  shown.setDataSource(&files);
  shown.setDataField("NMARQLAYIMP");
  EXPECT_EQ(shown.text(), "a.txt");
  // clear() empties what the control shows until the table moves, when it reads the current row
  // again.
  shown.clear();
  EXPECT_EQ(shown.text(), "");
  files.next();
  EXPECT_EQ(shown.text(), "b.txt");
  files.close();
  EXPECT_EQ(shown.text(), "");
}

TEST_F(DataForm, lookupMakesThePickedRowCurrentBeforeAfterPesq) {
  lookup.setDataSource(&files);
  lookup.setEmptyError("Nada cadastrado.");
  std::string picked;
  lookup.OnAfterPesq = [&](Control*) { picked = files.text("NMARQLAYIMP"); };
  // Two answers for two openings. The third click finds an empty table and must not open the list,
  // as no answer is left.
  host.picks = {1, std::nullopt};
  user.focus(edit);
  EXPECT_EQ(user.click(lookup), EventOutcome::Done);
  EXPECT_EQ(picked, "b.txt");
  EXPECT_EQ(form.focused(), &edit);  // the button does not take the focus

  picked.clear();
  user.click(lookup);  // closed without a pick
  // Had OnAfterPesq run, picked would hold the text of the current row again.
  EXPECT_EQ(picked, "");

  // The before-event refreshes the table; an empty list shows its text and picks nothing.
  lookup.OnBeforePesq = [&](Control*, bool&) { files.emptyDataset(); };
  user.click(lookup);
  EXPECT_THAT(host.dialogs, ElementsAre("Nada cadastrado."));
  EXPECT_EQ(picked, "");
}

}  // namespace
