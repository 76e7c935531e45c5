// The generic rendering on a small window of the tests' own: widgets mirror the model, and what
// a person does to the widgets reaches the model's handlers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "desktop/form_view.hpp"
#include "desktop/input_mask.hpp"
#include "dialog_answerer.hpp"
#include "platform/dataset.hpp"
#include "platform/error.hpp"
#include "platform/form/controls.hpp"
#include "platform/form/data_grid.hpp"
#include "platform/form/menu.hpp"

namespace ci::desktop {
namespace {

using test::settle;

// Answers at once without opening anything: message dialogs get Ok, while list and file requests
// get no value, as if the person had cancelled.
class RecordingHost : public FormHost {
 public:
  DialogAnswer messageDialog(DialogKind, const std::string& text, DialogButtons) override {
    messages.push_back(text);
    return DialogAnswer::Ok;
  }
  void reportError(const std::string& message) override { errors.push_back(message); }
  std::optional<int> pickFromList(const LookupRequest&) override { return std::nullopt; }
  std::optional<std::string> openFileDialog(const OpenFileRequest&) override {
    return std::nullopt;
  }
  std::vector<std::string> messages, errors;
};

// Only the name field has a title. Its grid column sets none and must show "Nome", while the
// password column brings its own.
std::vector<FieldDef> peopleFields() {
  return {FieldDef::text("NMPESSOA", 30).titled("Nome"), FieldDef::text("CDSENHA", 10)};
}

// A window with one of each kind that matters: an input edit whose exit can refuse, a second
// edit, a display-only field, two radio buttons, a check box, a flat button, a grid with a
// password column over a table that refuses new rows, and a menu command with a shortcut.
struct TestWindow : Form {
  Dataset people{"cdsPessoas", peopleFields()};
  // Each control is given its parent's address, so parents are declared before their children, and
  // mnuGo after mnuTop.
  MainMenu menu{this, "mnuMenu"};
  MenuItem mnuTop{&menu, "mnuTop"};
  MenuItem mnuGo{&mnuTop, "mnuGo"};
  Panel panTop{this, "panTop"};
  Label lblName{&panTop, "lblName"};
  Edit edtA{&panTop, "edtA"};
  Edit edtB{&panTop, "edtB"};
  Edit edtShow{&panTop, "edtShow"};
  RadioButton rdbOne{&panTop, "rdbOne"};
  RadioButton rdbTwo{&panTop, "rdbTwo"};
  CheckBox chbFlag{&panTop, "chbFlag"};
  Button btfGo{&panTop, "btfGo"};
  DataGrid dbgPeople{this, "dbgPeople"};

  // Switches edtA's exit handler between letting the focus go and refusing, so one test can try
  // both.
  bool refuseExit = false;
  int changes = 0, goes = 0, rdbTwoClicks = 0;

  TestWindow() : Form("frmTest") {
    setCaption("Janela de Teste");
    setBounds(10, 10, 400, 300);
    mnuTop.setCaption("&Operação");
    mnuGo.setCaption("&Ir");
    mnuGo.setShortcut("Ctrl+G");
    mnuGo.OnClick = [this](Control*) { ++goes; };
    panTop.setAlign(Align::Top);
    panTop.setBounds(0, 0, 400, 120);
    lblName.setCaption("Nome");
    lblName.setBounds(6, 8, 40, 13);
    lblName.setBold(true);
    edtA.setBounds(60, 4, 100, 21);
    edtA.setColor(ColorRole::Input);
    edtA.setTabOrder(0);
    edtA.OnChange = [this](Control*) { ++changes; };
    // A refusal takes the focus back to the field and then throws Abort, which abandons the move
    // that was under way.
    edtA.OnExit = [this](Control*) {
      if (refuseExit) {
        edtA.setFocus();
        throw Abort();
      }
    };
    edtB.setBounds(170, 4, 100, 21);
    edtB.setTabOrder(1);
    edtShow.setBounds(280, 4, 100, 21);
    edtShow.setColor(ColorRole::DisplayOnly);
    edtShow.setEnabled(false);
    rdbOne.setBounds(6, 40, 100, 17);
    rdbOne.setCaption("Um");
    rdbOne.setChecked(true);
    rdbOne.setTabOrder(2);
    rdbTwo.setBounds(6, 60, 100, 17);
    rdbTwo.setCaption("Dois");
    rdbTwo.setTabOrder(3);
    rdbTwo.OnClick = [this](Control*) { ++rdbTwoClicks; };
    chbFlag.setBounds(120, 40, 100, 17);
    chbFlag.setCaption("Marcar");
    chbFlag.setTabOrder(4);
    btfGo.setBounds(300, 40, 40, 21);
    btfGo.setHint("Ir");
    btfGo.OnClick = [this](Control*) { ++goes; };

    people.createDataset();
    // Deliberately not in alphabetical order, so that sorting shows: Carla, Ana, Bruno become Ana,
    // Bruno, Carla. Bruno's empty password covers the mask of an empty value.
    for (auto [n, p] : {std::pair{"Carla", "s3cr3t"}, {"Ana", "hunter2"}, {"Bruno", ""}}) {
      people.append();
      people.setText(0, n);
      people.setText(1, p);
      people.post();
    }
    people.first();
    // Set once the three rows are in, because from here on it refuses a new row; set earlier, it
    // would stand in the way of the appends above.
    people.beforeInsert = [](Dataset&) { throw Abort(); };
    dbgPeople.setAlign(Align::Client);
    dbgPeople.setDataSource(&people);
    dbgPeople.setSortable(true);
    dbgPeople.setTabOrder(5);
    GridColumn name;
    name.fieldName = "NMPESSOA";
    name.width = 150;
    GridColumn pass;
    pass.fieldName = "CDSENHA";
    pass.title = "Senha";
    pass.passwordMask = true;
    dbgPeople.setColumns({name, pass});
  }
  // A destructor's body runs before the members are destroyed, so the grid lets go of the table
  // while both are still whole.
  ~TestWindow() override { dbgPeople.setDataSource(nullptr); }
};

class FormRendering : public testing::Test {
 protected:
  FormRendering() {
    // The host is in place before the view is built and the window shown, so whatever either step
    // asks of a host has someone to answer it.
    window.setHost(&host);
    view = std::make_unique<FormView>(window, nullptr);
    window.show();
    view->content()->activateWindow();
    // Qt gives keyboard focus only within the active window, so the focus checks mean nothing
    // until this has succeeded.
    EXPECT_TRUE(QTest::qWaitForWindowActive(view->content()));
    // Every test of the fixture starts with the focus in edtA; settle lets the queued focus change
    // arrive first.
    window.setFocus(window.edtA);
    settle();
  }
  template <typename W>
  W* w(std::string_view name) {
    // An unknown name and a widget of another class both end as null. That records a failure but
    // does not stop the test, so the caller still receives the null.
    auto* found = qobject_cast<W*>(view->widget(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Members are destroyed in reverse order: the view goes first, then the window it shows, and
  // last the host the window points to.
  RecordingHost host;
  TestWindow window;
  std::unique_ptr<FormView> view;
};

TEST_F(FormRendering, widgetsStandWhereTheModelPlacesThemWithItsLook) {
  EXPECT_EQ(view->content()->size(), QSize(400, 300));
  EXPECT_EQ(view->content()->windowTitle(), QString("Janela de Teste"));
  EXPECT_EQ(w<QLineEdit>("edtA")->geometry(), QRect(60, 4, 100, 21));
  EXPECT_EQ(w<QLabel>("lblName")->text(), QString("Nome"));
  EXPECT_TRUE(w<QLabel>("lblName")->font().bold());
  EXPECT_EQ(w<QLabel>("lblName")->font().pointSize(), 8);
  EXPECT_EQ(w<QLineEdit>("edtA")->palette().color(QPalette::Base), QColor(255, 255, 225));
  // The field is disabled, so its colour is read from the palette's Disabled group, not from the
  // current one.
  EXPECT_EQ(w<QLineEdit>("edtShow")->palette().color(QPalette::Disabled, QPalette::Base),
            QColor(212, 208, 200));
  EXPECT_FALSE(w<QLineEdit>("edtShow")->isEnabled());
  EXPECT_EQ(w<QToolButton>("btfGo")->toolTip(), QString("Ir"));
  EXPECT_EQ(w<QToolButton>("btfGo")->focusPolicy(), Qt::NoFocus);
  // Aligned: the panel takes the top, the grid the rest.
  EXPECT_EQ(w<QWidget>("panTop")->geometry(), QRect(0, 0, 400, 120));
  // The grid gets what the panel leaves: it starts at 120 and is 300 - 120 = 180 high.
  EXPECT_EQ(w<QTableView>("dbgPeople")->geometry(), QRect(0, 120, 400, 180));
}

TEST_F(FormRendering, modelChangesReachTheWidgets) {
  window.edtB.setText("novo");
  window.edtShow.setEnabled(true);
  window.btfGo.setVisible(false);
  window.rdbTwo.setChecked(true);
  window.lblName.setCaption("Outro");
  window.panTop.setHeight(80);
  EXPECT_EQ(w<QLineEdit>("edtB")->text(), QString("novo"));
  EXPECT_TRUE(w<QLineEdit>("edtShow")->isEnabled());
  EXPECT_TRUE(w<QToolButton>("btfGo")->isHidden());
  EXPECT_TRUE(w<QRadioButton>("rdbTwo")->isChecked());
  // rdbOne was checked when the window was built; checking its sibling in the model has to clear
  // it in the widgets too.
  EXPECT_FALSE(w<QRadioButton>("rdbOne")->isChecked());
  EXPECT_EQ(w<QLabel>("lblName")->text(), QString("Outro"));
  // A new panel height lays out the window again: the grid moves up to 80 and grows to 300 - 80 =
  // 220.
  EXPECT_EQ(w<QTableView>("dbgPeople")->geometry(), QRect(0, 80, 400, 220));
}

TEST_F(FormRendering, focusMovesThroughTheModelAndAnAbandonedExitKeepsIt) {
  EXPECT_EQ(QApplication::focusWidget(), w<QLineEdit>("edtA"));
  QTest::keyClick(w<QLineEdit>("edtA"), Qt::Key_Tab);
  settle();
  EXPECT_EQ(window.focused(), &window.edtB);
  EXPECT_EQ(QApplication::focusWidget(), w<QLineEdit>("edtB"));
  QTest::keyClick(w<QLineEdit>("edtB"), Qt::Key_Tab, Qt::ShiftModifier);
  settle();
  EXPECT_EQ(window.focused(), &window.edtA);

  window.refuseExit = true;
  // The click aims the focus at edtB while edtA's exit refuses. Model and Qt are checked
  // separately, since the view has to bring Qt's focus back to where the model kept it.
  QTest::mouseClick(w<QLineEdit>("edtB"), Qt::LeftButton);
  settle();
  EXPECT_EQ(window.focused(), &window.edtA);
  EXPECT_EQ(QApplication::focusWidget(), w<QLineEdit>("edtA"));
  QTest::keyClick(w<QLineEdit>("edtA"), Qt::Key_Tab);
  settle();
  EXPECT_EQ(QApplication::focusWidget(), w<QLineEdit>("edtA"));

  // After two refused moves, one by mouse and one by Tab, an allowed one must work: a refusal may
  // leave nothing behind that blocks the next exit.
  window.refuseExit = false;
  QTest::mouseClick(w<QLineEdit>("edtB"), Qt::LeftButton);
  settle();
  EXPECT_EQ(window.focused(), &window.edtB);
  EXPECT_EQ(QApplication::focusWidget(), w<QLineEdit>("edtB"));
}

TEST_F(FormRendering, typingRunsTheChangeEventsAndClicksRunTheHandlers) {
  QTest::keyClicks(w<QLineEdit>("edtA"), "abc");
  EXPECT_EQ(window.edtA.text(), "abc");
  // One change event for each letter typed, so three for "abc".
  EXPECT_EQ(window.changes, 3);

  // On the button itself: a radio button takes clicks on its circle and caption only.
  QTest::mouseClick(w<QRadioButton>("rdbTwo"), Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_TRUE(window.rdbTwo.checked());
  EXPECT_FALSE(window.rdbOne.checked());
  EXPECT_FALSE(w<QRadioButton>("rdbOne")->isChecked());
  // Exactly one: the model's new state is shown in the widget again, and that echo must not count
  // as another click.
  EXPECT_EQ(window.rdbTwoClicks, 1);
  EXPECT_EQ(window.focused(), &window.rdbTwo);

  QTest::mouseClick(w<QCheckBox>("chbFlag"), Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_TRUE(window.chbFlag.checked());
  EXPECT_TRUE(w<QCheckBox>("chbFlag")->isChecked());

  const Control* before = window.focused();
  QTest::mouseClick(w<QToolButton>("btfGo"), Qt::LeftButton);
  EXPECT_EQ(window.goes, 1);
  EXPECT_EQ(window.focused(), before);  // a flat button never takes the focus

  // A disabled button's click never reaches the model.
  window.btfGo.setEnabled(false);
  QTest::mouseClick(w<QToolButton>("btfGo"), Qt::LeftButton);
  EXPECT_EQ(window.goes, 1);
}

TEST_F(FormRendering, menuShortcutRunsItsCommandWhileItIsEnabled) {
  // Sent to the edit that has the focus, so the shortcut has to work from anywhere in the window,
  // not just from the menu.
  QTest::keyClick(w<QLineEdit>("edtA"), Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(window.goes, 1);
  ASSERT_NE(view->action("mnuGo"), nullptr);
  // Qt shows what follows the tab character as the shortcut at the right of a menu item, so the
  // action's text is more than the model's caption.
  EXPECT_EQ(view->action("mnuGo")->text(), QString("&Ir\tCtrl+G"));
  window.mnuGo.setEnabled(false);
  EXPECT_FALSE(view->action("mnuGo")->isEnabled());
  QTest::keyClick(w<QLineEdit>("edtA"), Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(window.goes, 1);
  // The main Enter key and the one on the number pad give the same text, so a single shortcut
  // answers both. A plain letter gives an empty text and so matches no shortcut.
  EXPECT_EQ(shortcutText(Qt::Key_Return, Qt::ControlModifier), "Ctrl+Enter");
  EXPECT_EQ(shortcutText(Qt::Key_Enter, Qt::ControlModifier), "Ctrl+Enter");
  EXPECT_EQ(shortcutText(Qt::Key_C, Qt::NoModifier), "");
}

TEST_F(FormRendering, gridMasksPasswordsSortsByTitleAndAddsNoRowPastTheEnd) {
  auto* grid = w<QTableView>("dbgPeople");
  auto* model = grid->model();
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QString("Nome"));
  EXPECT_EQ(model->data(model->index(0, 1)).toString(), QString("******"));
  // Row 2 is Bruno, whose password is empty: the cell stays blank, so a missing password can be
  // told from a masked one.
  EXPECT_EQ(model->data(model->index(2, 1)).toString(), QString(""));
  for (int r = 0; r < 3; ++r)
    EXPECT_FALSE(model->data(model->index(r, 1)).toString().contains("s3cr3t"));

  // A header receives its mouse events on its viewport. Half the column's width keeps the click
  // away from the edge, where it would start a resize.
  QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(grid->columnWidth(0) / 2, 5));
  EXPECT_EQ(model->data(model->index(0, 0)).toString(), QString("Ana"));
  EXPECT_EQ(model->data(model->index(2, 0)).toString(), QString("Carla"));

  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(model->index(2, 0)).center());
  settle();
  EXPECT_EQ(window.focused(), &window.dbgPeople);
  // Records count from 1 and view rows from 0, so clicking view row 2 makes record 3 current.
  EXPECT_EQ(window.people.recNo(), 3);
  // Down on the last row is where a grid may start a new one. The table's beforeInsert refuses,
  // and neither the table nor the view may be left with an extra row.
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(window.people.recordCount(), 3);
  EXPECT_EQ(model->rowCount(), 3);
  QTest::keyClick(grid, Qt::Key_Up);
  EXPECT_EQ(window.people.recNo(), 2);
  EXPECT_EQ(grid->currentIndex().row(), 1);
}

TEST_F(FormRendering, gridCellEditorWritesTheRowItWasOpenedOn) {
  auto* grid = w<QTableView>("dbgPeople");
  auto* model = grid->model();
  // The rows are unsorted here, so view row 1 is Ana, record 2.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(model->index(1, 0)).center());
  settle();
  grid->edit(grid->currentIndex());
  // The view creates the cell's editor itself and gives it the focus, which is how the test gets
  // hold of it.
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Zoe");
  QTest::keyClick(editor, Qt::Key_Return);
  settle();
  // Return writes the text but must not move on: the current row is still record 2, and the row
  // above still reads Carla.
  EXPECT_EQ(window.people.recNo(), 2);
  EXPECT_EQ(grid->currentIndex().row(), 1);
  EXPECT_EQ(model->data(model->index(1, 0)).toString(), QString("Zoe"));
  EXPECT_EQ(model->data(model->index(0, 0)).toString(), QString("Carla"));
}

TEST_F(FormRendering, gridTabOptionMovesCellToCellAndLeavesOnceAfterTheLastCell) {
  GridOptions options;
  options.tabs = true;
  window.dbgPeople.setOptions(options);
  int gridExits = 0, gridEnters = 0, edtAEnters = 0;
  window.dbgPeople.OnExit = [&](Control*) { ++gridExits; };
  window.dbgPeople.OnEnter = [&](Control*) { ++gridEnters; };
  window.edtA.OnEnter = [&](Control*) { ++edtAEnters; };
  auto* grid = w<QTableView>("dbgPeople");
  auto* model = grid->model();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(model->index(0, 0)).center());
  settle();
  ASSERT_EQ(window.focused(), &window.dbgPeople);
  // The click that entered the grid counts as one; the count must stay at 1 through all the moves
  // between cells.
  ASSERT_EQ(gridEnters, 1);

  // The model owns the current cell; the view follows it, keys pressed on the view or in the
  // cell's editor alike.
  const auto at = [&] {
    return std::pair{window.people.recNo(), window.dbgPeople.selectedIndex()};
  };
  // The added 1 turns a view row into a record number, so the pair can be compared with at(): view
  // cell (1, 0) becomes (2, 0).
  const auto shown = [&] {
    return std::pair{grid->currentIndex().row() + 1, grid->currentIndex().column()};
  };
  // With two columns, Tab goes from (1, 0) to (1, 1) and then on to the next row at (2, 0);
  // Shift+Tab takes the same way back.
  QTest::keyClick(grid, Qt::Key_Tab);
  EXPECT_EQ(at(), std::pair(1, 1));
  EXPECT_EQ(shown(), at());
  QTest::keyClick(grid, Qt::Key_Tab);
  EXPECT_EQ(at(), std::pair(2, 0));
  EXPECT_EQ(shown(), at());
  QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(at(), std::pair(1, 1));
  EXPECT_EQ(shown(), at());
  QTest::keyClick(grid, Qt::Key_Tab);
  EXPECT_EQ(at(), std::pair(2, 0));
  EXPECT_EQ(shown(), at());

  grid->edit(grid->currentIndex());
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Zoe");
  // Pressed inside the editor, Tab has to do two things: write the text into row 2 and move a
  // single cell, from (2, 0) to (2, 1). The focus returns to the grid, with no editor opened on
  // the new cell.
  QTest::keyClick(editor, Qt::Key_Tab);
  settle();
  EXPECT_EQ(window.people.text("NMPESSOA"), "Zoe");  // typed into row 2, still being edited
  EXPECT_EQ(at(), std::pair(2, 1));
  EXPECT_EQ(shown(), at());
  EXPECT_EQ(QApplication::focusWidget(), grid);
  QTest::keyClick(grid, Qt::Key_Tab);
  EXPECT_EQ(window.people.state(), DatasetState::Browse);  // on to row 3: posted
  EXPECT_EQ(model->data(model->index(1, 0)).toString(), QString("Zoe"));
  EXPECT_EQ(at(), std::pair(3, 0));
  EXPECT_EQ(gridExits, 0);

  // Past the last cell the focus goes on, through the model's own move, once.
  QTest::keyClick(grid, Qt::Key_Tab);
  // The Tab before went from (3, 0) to (3, 1), the last cell, so this one leaves the grid.
  QTest::keyClick(grid, Qt::Key_Tab);
  settle();
  // The grid has the last tab order, 5, so the next control is found by starting over at edtA,
  // which has 0.
  EXPECT_EQ(window.focused(), &window.edtA);
  EXPECT_EQ(QApplication::focusWidget(), w<QLineEdit>("edtA"));
  // Qt and the model each have a notion of moving the focus; counts of exactly 1 show that the
  // handlers did not run for both.
  EXPECT_EQ(gridExits, 1);
  EXPECT_EQ(edtAEnters, 1);
  EXPECT_EQ(gridEnters, 1);

  // Back into the grid on its current cell, and out again before the first cell.
  QTest::keyClick(w<QLineEdit>("edtA"), Qt::Key_Backtab, Qt::ShiftModifier);
  settle();
  EXPECT_EQ(window.focused(), &window.dbgPeople);
  // The grid kept its current cell while the focus was away; coming in backwards does not choose
  // another.
  EXPECT_EQ(at(), std::pair(3, 1));
  // Puts the grid on cell (1, 0), where Shift+Tab has no earlier cell and goes to chbFlag, the
  // control with tab order 4.
  window.people.first();
  window.dbgPeople.setSelectedIndex(0);
  QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
  settle();
  EXPECT_EQ(window.focused(), &window.chbFlag);
  EXPECT_EQ(QApplication::focusWidget(), w<QCheckBox>("chbFlag"));
  EXPECT_EQ(gridExits, 2);
  EXPECT_EQ(gridEnters, 2);
}

TEST(InputMask, placesAndLiteralsTranslate) {
  // Each 9 becomes Qt's 0, a digit that may be left out; the literals are escaped with a
  // backslash, and ";_" makes the underscore the sign for an empty place.
  EXPECT_EQ(qtInputMask("999.999.999-99"), QString("000\\.000\\.000\\-00;_"));
  EXPECT_EQ(qtInputMask(""), QString());
  // Literals and empty places are dropped, which leaves the seven digits typed. Without a mask the
  // text comes back unchanged.
  EXPECT_EQ(maskPlaces("999.999.999-99", "123.456.7__-__"), "1234567");
  EXPECT_EQ(maskPlaces("", "livre"), "livre");
}

}  // namespace
}  // namespace ci::desktop
