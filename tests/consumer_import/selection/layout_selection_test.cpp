// Choosing the layout and the files: the code's check and normalisation, the branch's default,
// the lookup, leaving the filter panel, the file grid and the reactions to a changed file.
#include <gtest/gtest.h>

#include "../module/window_fixture.hpp"
#include "consumer_import/module/module_state.hpp"

namespace ci::import::test {
namespace {

using LayoutTest = WindowTest;

// The code is stripped of blanks and filled with zeros on the left to ten digits, so " 2" becomes
// 0000000002. chbAjuSaldConsNovo is outside the code field but still inside the filter panel, so
// the panel's exit check does not run.
TEST_F(LayoutTest, aShortCodeIsNormalisedAndShowsNameAndBranch) {
  open();
  Person p = person();
  p.type(w().edtCdLayout, " 2");
  ASSERT_EQ(p.focus(w().chbAjuSaldConsNovo), EventOutcome::Done);
  EXPECT_EQ(w().edtCdLayout.text(), "0000000002");
  EXPECT_EQ(w().edtNmLayout.text(), "Consumidores delimitado");
  EXPECT_EQ(w().dbeFilialLayout.text(), "0001");
  EXPECT_EQ(w().cdsLayout.recordCount(), 1);
  // Zero means that every busy animation begun for the check was also ended.
  EXPECT_EQ(host_.busyDepth(), 0);
}

// Layout 3 exists, but for branch 0002; the check answers as for a code that does not exist and
// leaves cdsLayout empty.
TEST_F(LayoutTest, aCodeNotOnFileIsRefusedAndKeepsTheFocus) {
  open();
  Person p = person();
  p.type(w().edtCdLayout, "3");  // a layout of another branch
  EXPECT_EQ(p.focus(w().chbAjuSaldConsNovo), EventOutcome::Abandoned);
  EXPECT_EQ(host_.dialogTexts(), (std::vector<std::string>{"Layout não cadastrado."}));
  EXPECT_EQ(w().focused(), &w().edtCdLayout);
  EXPECT_TRUE(w().cdsLayout.isEmpty());
  EXPECT_EQ(w().edtNmLayout.text(), "");
}

// The focus starts in the client group, so the first move leaves it with an empty code: the server
// is asked for the default, and the focus ends on the code although chbAjuSaldConsNovo was asked
// for. With a code present the same exit asks nothing, so the count stays at 1 and the focus goes
// where it was sent.
TEST_F(LayoutTest, leavingTheGroupProposesTheDefaultOnlyForAnEmptyCode) {
  open();
  Person p = person();
  ASSERT_EQ(p.focus(w().chbAjuSaldConsNovo), EventOutcome::Done);
  EXPECT_EQ(w().edtCdLayout.text(), "0000000001");
  EXPECT_EQ(w().focused(), &w().edtCdLayout) << "the default puts the focus on the code";
  EXPECT_EQ(callCount("getDefLayout"), 1);

  // A code the user typed stays when the group is left again.
  p.type(w().edtCdLayout, "2");
  p.focus(w().medCdCliente);
  ASSERT_EQ(p.focus(w().chbAjuSaldConsNovo), EventOutcome::Done);
  EXPECT_EQ(w().edtCdLayout.text(), "0000000002");
  EXPECT_EQ(w().edtNmLayout.text(), "Consumidores delimitado");
  EXPECT_EQ(w().focused(), &w().chbAjuSaldConsNovo);
  EXPECT_EQ(callCount("getDefLayout"), 1);
}

// Lookup buttons take no focus: a layout picked while the focus is in the client group is
// followed by the group's exit, which keeps the pick.
TEST_F(LayoutTest, aLayoutPickedFromTheClientGroupIsKeptWhenTheGroupIsLeft) {
  open();
  ASSERT_EQ(w().focused(), &w().medCdCliente);
  // Picks count from 0, so this is the branch's second layout, the one with a single file.
  host_.pick(1);
  Person p = person();
  ASSERT_EQ(p.click(w().btpLayout), EventOutcome::Done);
  ASSERT_EQ(p.focus(w().dbgTabela), EventOutcome::Done);
  EXPECT_EQ(callCount("getDefLayout"), 0);
  EXPECT_EQ(w().edtCdLayout.text(), "0000000002");
  EXPECT_EQ(w().edtNmLayout.text(), "Consumidores delimitado");
  ASSERT_EQ(w().cdsArquivo.recordCount(), 1);
  EXPECT_EQ(w().cdsArquivo.text("NMARQLAYIMP"), "delimitado.txt");
  EXPECT_TRUE(w().btfCarregar.enabled());
}

// Having no default is not an error: the server is asked once, the code stays empty, and the focus
// still goes to it so that the person can type one.
TEST_F(LayoutTest, aBranchWithoutDefaultLeavesTheCodeEmpty) {
  exec("UPDATE PARAFILIAL SET CDLAYOUTIMP = NULL WHERE CDFILIAL = '0001'");
  open();
  Person p = person();
  ASSERT_EQ(p.focus(w().chbAjuSaldConsNovo), EventOutcome::Done);
  EXPECT_EQ(callCount("getDefLayout"), 1);
  EXPECT_EQ(w().edtCdLayout.text(), "");
  EXPECT_EQ(w().focused(), &w().edtCdLayout);
}

TEST_F(LayoutTest, anEmptyCodeIsQuietInTheFieldButRequiredToLeaveThePanel) {
  exec("UPDATE PARAFILIAL SET CDLAYOUTIMP = NULL WHERE CDFILIAL = '0001'");
  open();
  Person p = person();
  ASSERT_EQ(p.focus(w().edtCdLayout), EventOutcome::Done);
  ASSERT_EQ(p.focus(w().chbAjuSaldConsNovo), EventOutcome::Done);
  EXPECT_TRUE(host_.dialogs().empty());

  // Going to the file grid leaves the whole panel, which is where the code becomes required. The
  // check comes before the fetch, so getTabLayoutImp is not called.
  EXPECT_EQ(p.focus(w().dbgTabela), EventOutcome::Abandoned);
  EXPECT_EQ(host_.dialogTexts(), (std::vector<std::string>{"Layout deve ser informado."}));
  EXPECT_EQ(w().focused(), &w().edtCdLayout);
  EXPECT_EQ(callCount("getTabLayoutImp"), 0);
}

TEST_F(LayoutTest, theFileListIsFetchedEvenWhenTheLoadStaysOff) {
  // Without the defaults the focus never went to the client field, so the group is never
  // left through its exit: the person goes straight to the layout code.
  script_.failAnswer["getDefCliente"] = "sem padrões";
  // IniProc throws, but the window is already there, so w() can still be used afterwards.
  EXPECT_THROW(open(), Error);
  script_.failAnswer.clear();
  Person p = person();
  ASSERT_EQ(p.type(w().edtCdLayout, "1"), EventOutcome::Done);
  ASSERT_EQ(p.focus(w().dbgTabela), EventOutcome::Done);
  EXPECT_EQ(w().medCdCliente.text(), "");
  // Without a client the load stays off on the button and the menu alike, yet the layout alone is
  // enough to fetch its two files.
  EXPECT_FALSE(w().btfCarregar.enabled());
  EXPECT_FALSE(w().mnuCarregar.enabled());
  ASSERT_TRUE(w().cdsArquivo.active());
  EXPECT_EQ(w().cdsArquivo.recordCount(), 2);
  EXPECT_EQ(w().cdsArquivo.text("NMARQLAYIMP"), "consumidores.txt");
}

TEST_F(LayoutTest, theLookupListsEveryLayoutOnOfferAndThePickFillsCodeAndName) {
  open();
  Person p = person();
  ASSERT_EQ(p.focus(w().chbAjuSaldConsNovo), EventOutcome::Done);  // the default, layout 1
  ASSERT_EQ(p.focus(w().chbAjuSaldConsNovo), EventOutcome::Done);  // checked on leaving it
  // Takes the second row, layout 2, while layout 1 is checked and on screen, so a pick that failed
  // to replace it would show.
  host_.pick(1);
  ASSERT_EQ(p.click(w().btpLayout), EventOutcome::Done);
  ASSERT_EQ(host_.lookups().size(), 1u);
  EXPECT_EQ(host_.lookups()[0].title, "Layout");
  EXPECT_EQ(host_.lookups()[0].data->recordCount(), 2) << "the branch's two layouts";
  std::vector<std::string> shown;
  for (int f : host_.lookups()[0].fields)
    shown.push_back(host_.lookups()[0].data->fieldDef(f).label());
  EXPECT_EQ(shown, (std::vector<std::string>{"Código", "Nome", "Filial"}));
  EXPECT_EQ(w().edtCdLayout.text(), "0000000002");
  EXPECT_EQ(w().edtNmLayout.text(), "Consumidores delimitado");
  // The pick is the layout on screen, with the focus never back in the code field.
  EXPECT_EQ(w().cdsLayout.recordCount(), 1);
  EXPECT_EQ(w().cdsLayout.text("CDLAYOUTIMP"), "0000000002");
  EXPECT_EQ(w().dbeFilialLayout.text(), "0001");
  // The files must follow the pick: layout 2 has delimitado.txt, while layout 1 would give
  // consumidores.txt.
  ASSERT_EQ(p.focus(w().dbgTabela), EventOutcome::Done);
  EXPECT_EQ(w().cdsArquivo.text("NMARQLAYIMP"), "delimitado.txt");
}

TEST_F(LayoutTest, aLookupClosedWithoutAPickKeepsTheLayoutOnScreen) {
  open();
  Person p = person();
  // Nothing checked yet: the lookup leaves no layout behind.
  host_.pick(std::nullopt);
  ASSERT_EQ(p.click(w().btpLayout), EventOutcome::Done);
  EXPECT_TRUE(w().cdsLayout.isEmpty());

  p.type(w().edtCdLayout, "2");
  ASSERT_EQ(p.focus(w().chbAjuSaldConsNovo), EventOutcome::Done);
  host_.pick(std::nullopt);
  ASSERT_EQ(p.click(w().btpLayout), EventOutcome::Done);
  // The branch has two layouts to list, but cdsLayout must still hold just the one checked before,
  // and the file list fetched below must still be layout 2's.
  EXPECT_EQ(w().cdsLayout.recordCount(), 1);
  EXPECT_EQ(w().cdsLayout.text("CDLAYOUTIMP"), "0000000002");
  EXPECT_EQ(w().edtCdLayout.text(), "0000000002");
  EXPECT_EQ(w().dbeFilialLayout.text(), "0001");

  ASSERT_EQ(p.focus(w().dbgTabela), EventOutcome::Done);
  ASSERT_EQ(w().cdsArquivo.recordCount(), 1);
  EXPECT_EQ(w().cdsArquivo.text("NMARQLAYIMP"), "delimitado.txt");
}

TEST_F(LayoutTest, aChangedCodeThrowsTheSelectionAway) {
  open();
  selectClientAndLayout();
  fakeLoadedRows(2);
  boCarregou = true;
  // Setting the text is enough; no field has to be left. What hung on the old code goes at once:
  // name and branch, file list, loaded rows and the load command.
  w().edtCdLayout.setText("0000000002");
  EXPECT_EQ(w().edtNmLayout.text(), "");
  EXPECT_EQ(w().dbeFilialLayout.text(), "");
  EXPECT_FALSE(w().cdsArquivo.active());
  EXPECT_FALSE(w().cdsConsumidor.active());
  EXPECT_FALSE(w().btfCarregar.enabled());
  EXPECT_FALSE(boCarregou);
  EXPECT_TRUE(w().cdsLayout.active()) << "the layout header stays";
}

// Client and layout still stand after a new file, so the load stays on. The loaded rows no longer
// match the file, so they are closed and the check and confirm commands go off.
TEST_F(LayoutTest, aNewFileAfterALoadWithdrawsCheckAndConfirmOnly) {
  open();
  selectClientAndLayout();
  fakeLoadedRows(2);
  boCarregou = true;
  w().btfGeraLog.setEnabled(true);
  w().sbtConfirma.setEnabled(true);
  w().mirrorCommandMenu();

  host_.chooseFile("/dados/novo.txt");
  ASSERT_EQ(person().clickEllipsis(w().dbgTabela), EventOutcome::Done);
  ASSERT_EQ(host_.fileDialogs().size(), 1u);
  EXPECT_EQ(host_.fileDialogs()[0].title, "Abrir Arquivo");
  EXPECT_EQ(w().cdsArquivo.text("NMARQLAYIMP"), "/dados/novo.txt");
  EXPECT_FALSE(w().cdsConsumidor.active());
  EXPECT_FALSE(w().btfGeraLog.enabled());
  EXPECT_FALSE(w().sbtConfirma.enabled());
  EXPECT_TRUE(w().btfCarregar.enabled());
  EXPECT_TRUE(w().mnuCarregar.enabled());
  EXPECT_FALSE(boCarregou);
}

TEST_F(LayoutTest, aCancelledFileDialogChangesNothing) {
  open();
  selectClientAndLayout();
  host_.chooseFile(std::nullopt);
  ASSERT_EQ(person().clickEllipsis(w().dbgTabela), EventOutcome::Done);
  EXPECT_EQ(w().cdsArquivo.text("NMARQLAYIMP"), "consumidores.txt");
  // Browse shows that the cancelled dialog did not leave the row in edit mode.
  EXPECT_EQ(w().cdsArquivo.state(), DatasetState::Browse);
}

TEST_F(LayoutTest, theFileGridAddsNoRowByArrowDownOrInsert) {
  open();
  selectClientAndLayout();
  Person p = person();
  // Row 2 is the last of layout 1's two files; Down on the last row is where a data grid would
  // otherwise append an empty one.
  p.selectRow(w().dbgTabela, 2);
  EXPECT_EQ(p.pressKey(w().dbgTabela, keys::Down), EventOutcome::Abandoned);
  EXPECT_EQ(p.pressKey(w().dbgTabela, keys::Insert), EventOutcome::Abandoned);
  EXPECT_EQ(w().cdsArquivo.recordCount(), 2);
  EXPECT_TRUE(host_.dialogs().empty());
  EXPECT_TRUE(host_.errors().empty());
}

TEST_F(LayoutTest, aServerFailureIsReportedRemovesTheAnimationAndKeepsTheFocus) {
  open();
  script_.failAnswer["getLayoutImp"] = "layout indisponível";
  Person p = person();
  p.type(w().edtCdLayout, "2");
  EXPECT_EQ(p.focus(w().chbAjuSaldConsNovo), EventOutcome::Failed);
  ASSERT_EQ(host_.errors().size(), 1u);
  EXPECT_NE(host_.errors()[0].find("layout indisponível"), std::string::npos);
  EXPECT_EQ(host_.busyDepth(), 0);
  EXPECT_EQ(w().focused(), &w().edtCdLayout);

  script_.failAnswer.clear();
  // The same exit is tried again without retyping: a failed check must not mark the code as
  // checked, or the name would stay empty.
  EXPECT_EQ(p.focus(w().chbAjuSaldConsNovo), EventOutcome::Done);
  EXPECT_EQ(w().edtNmLayout.text(), "Consumidores delimitado");
}

}  // namespace
}  // namespace ci::import::test
