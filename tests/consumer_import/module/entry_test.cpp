// Opening the screen: one window at a time, its creation and first activation, the branch
// context, the defaults it fetches, and what happens when the server fails.
#include <gtest/gtest.h>

#include "consumer_import/module/entry.hpp"
#include "consumer_import/module/module_state.hpp"
#include "hostlib/host.hpp"
#include "window_fixture.hpp"

namespace ci::import::test {
namespace {

using EntryTest = WindowTest;

// Reopening must return the same window object, bring it back from minimised and make no new
// connection or defaults call. The counts of 1 after the second open are what show this.
TEST_F(EntryTest, secondIniProcShowsTheSameWindowWithoutRepeatingActivation) {
  TfrmImportConsu* first = open();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(callCount("getDefCliente"), 1);
  first->setWindowState(WindowState::Minimized);
  // Deactivated first, so that the second open finds a window that is no longer active and would
  // have reason to run its activation again.
  first->deactivate();

  EXPECT_EQ(open(), first);
  EXPECT_EQ(first->windowState(), WindowState::Normal);
  EXPECT_TRUE(first->visible());
  EXPECT_EQ(callCount("getDefCliente"), 1);
  EXPECT_EQ(callCount("getParaVend"), 1);
  EXPECT_EQ(script_.connects, 1);
  EXPECT_FALSE(host_.hourglass());
}

// Closing ends the connection and clears boIdCriado, and the next open builds everything anew. The
// layout code set before closing is there to show that no text is carried over from the old
// window.
TEST_F(EntryTest, iniProcAfterCloseCreatesAFreshWindowThatConnectsAndActivatesAgain) {
  open();
  w().edtCdLayout.setText("0000000002");
  EXPECT_EQ(person().close(), EventOutcome::Done);
  EXPECT_FALSE(boIdCriado);
  EXPECT_EQ(script_.disconnects, 1);
  // The closed window object can still be read here; the next open puts a fresh one in its place.
  EXPECT_FALSE(w().netImportConsu->connected());

  open();
  EXPECT_TRUE(boIdCriado);
  EXPECT_EQ(w().edtCdLayout.text(), "");
  EXPECT_EQ(script_.connects, 2);
  EXPECT_EQ(callCount("getDefCliente"), 2);
  EXPECT_EQ(callCount("getParaVend"), 2);
}

TEST_F(EntryTest, creationFixesTheBranchAndActivationFillsTheDefaults) {
  open();
  EXPECT_EQ(w().stFiliProc, "0001");
  EXPECT_EQ(w().stModuFili, "S");
  // The footer joins the code and the name of the host's branch with a hyphen: "0001" and "Matriz"
  // give "0001-Matriz".
  EXPECT_EQ(w().edtFiliProc.text(), "0001-Matriz");
  EXPECT_EQ(w().caption(), "Importação de Consumidor");
  EXPECT_EQ(w().lblCodTela.caption(), "Ptq36518");
  EXPECT_EQ(w().medCdCliente.text(), "12345678000190");
  EXPECT_EQ(w().edtNmCliente.text(), "") << "the default client is checked only when left";
  EXPECT_TRUE(w().chbAjuSaldConsNovo.checked());
  EXPECT_TRUE(w().chbAjuSaldConsNovo.enabled());
  EXPECT_EQ(w().focused(), &w().medCdCliente);
  EXPECT_TRUE(boActivate);
  // Busy animation: kind 0 while connecting, 6 for the defaults; all of it removed.
  EXPECT_EQ(host_.busyKinds(), (std::vector<int>{0, 6}));
  EXPECT_EQ(host_.busyDepth(), 0);
  // Entering the filter panel left every command off.
  EXPECT_FALSE(w().btfCarregar.enabled());
  EXPECT_FALSE(w().btfGeraLog.enabled());
  EXPECT_FALSE(w().sbtConfirma.enabled());
}

TEST_F(EntryTest, withoutBranchModeTheFilterIsAllBranchesButTheFooterNamesTheBranch) {
  // Has to be set before open(), because the branch filter is fixed when the window is created.
  // The footer is built from the host's branch and not from the filter, so it still shows 0001
  // while the filter is "T".
  host_.mutableSettings().perBranch = false;
  open();
  EXPECT_EQ(w().stFiliProc, "T");
  EXPECT_EQ(w().stModuFili, "N");
  EXPECT_EQ(w().edtFiliProc.text(), "0001-Matriz");
}

struct DefaultClientCase {
  const char* name;
  const char* stored;  // DSDEFACOLLAY; null: the branch has no defaults row
  const char* shown;
};

class DefaultClientTest : public WindowTest,
                          public ::testing::WithParamInterface<DefaultClientCase> {};

// A stored value longer than twenty characters loses its first one and is then cut to twenty.
// "J12345678901234567890" has 21 characters, so the J goes and the twenty digits stay; with thirty
// characters the nine letters at the end go too. Exactly twenty characters are shown unchanged,
// and a missing row leaves the field empty.
TEST_P(DefaultClientTest, longDefaultsDropTheirFirstCharacterAndKeepTwenty) {
  if (GetParam().stored)
    exec(std::string("UPDATE PARAFILIAL SET DSDEFACOLLAY = '") + GetParam().stored +
         "' WHERE CDFILIAL = '0001'");
  else
    exec("DELETE FROM PARAFILIAL WHERE CDFILIAL = '0001'");
  open();
  EXPECT_EQ(w().medCdCliente.text(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, DefaultClientTest,
    ::testing::Values(
        DefaultClientCase{"twentyCharacters", "12345678901234567890", "12345678901234567890"},
        DefaultClientCase{"twentyOne", "J12345678901234567890", "12345678901234567890"},
        DefaultClientCase{"thirty", "J12345678901234567890ABCDEFGHI", "12345678901234567890"},
        DefaultClientCase{"noDefaultsRow", nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct AdjustCase {
  const char* name;
  const char* stored;  // IDAJUSALDIMPCON; null: no selling parameters row
  bool on;
};

class AdjustBalanceTest : public WindowTest, public ::testing::WithParamInterface<AdjustCase> {};

// The stored flag is compared with regard to case, so "s" counts as off just like "N", an empty
// value or a missing row. Checked and enabled go together: when the flag is off, the user cannot
// tick the option either.
TEST_P(AdjustBalanceTest, onlyAnUpperCaseSEnablesAndChecksTheOption) {
  if (GetParam().stored)
    exec(std::string("UPDATE PARAVEND SET IDAJUSALDIMPCON = '") + GetParam().stored +
         "' WHERE CDFILIAL = '0001'");
  else
    exec("DELETE FROM PARAVEND WHERE CDFILIAL = '0001'");
  open();
  EXPECT_EQ(w().chbAjuSaldConsNovo.checked(), GetParam().on);
  EXPECT_EQ(w().chbAjuSaldConsNovo.enabled(), GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(Flags, AdjustBalanceTest,
                         ::testing::Values(AdjustCase{"upperCaseS", "S", true},
                                           AdjustCase{"lowerCaseS", "s", false},
                                           AdjustCase{"upperCaseN", "N", false},
                                           AdjustCase{"empty", "", false},
                                           AdjustCase{"noSellingParameters", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The connection fails while the window is being created, so the error reaches the caller and no
// half-built window stays behind. The busy animation and the hourglass must be taken back on this
// path as well.
TEST_F(EntryTest, aFailedConnectRemovesTheAnimationAndLeavesNoWindow) {
  script_.failConnect = true;
  EXPECT_THROW(open(), Error);
  EXPECT_EQ(frmImportConsu, nullptr);
  EXPECT_FALSE(boIdCriado);
  EXPECT_EQ(host_.busyDepth(), 0);
  EXPECT_FALSE(host_.hourglass());

  // No reset happens in between, so this open succeeds only if the failed one left no state that
  // blocks a new window.
  script_.failConnect = false;
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(w().stFiliProc, "0001");
}

// Here the window is already created when the call fails, so it stays, unlike after a failed
// connect. boActivate remains false, which makes the next activation fetch the defaults again.
TEST_F(EntryTest, aFailedDefaultsCallLeavesTheWindowUsableAndIsRetriedOnTheNextActivation) {
  script_.failAnswer["getParaVend"] = "parâmetros indisponíveis";
  EXPECT_THROW(open(), Error);
  ASSERT_NE(frmImportConsu, nullptr);
  EXPECT_TRUE(boIdCriado);
  EXPECT_FALSE(boActivate);
  EXPECT_EQ(host_.busyDepth(), 0);
  // getDefCliente was answered before getParaVend failed, yet the client field stays empty: the
  // defaults are not applied halfway.
  EXPECT_EQ(w().medCdCliente.text(), "");

  script_.failAnswer.clear();
  w().deactivate();
  EXPECT_EQ(person().activate(), EventOutcome::Done);
  EXPECT_TRUE(boActivate);
  // One call from the failed activation and one from the retry; the whole sequence is repeated,
  // not just the call that failed.
  EXPECT_EQ(callCount("getDefCliente"), 2);
  EXPECT_EQ(w().medCdCliente.text(), "12345678000190");
}

TEST_F(EntryTest, theBranchFilterKeepsWhatTheServerLeavesInIt) {
  open();
  // The fixture overwrites the by-reference values in the answer to getLayoutImp with this text,
  // which plays a server that changes the branch filter during the layout check.
  script_.byrefValue["getLayoutImp"] = "0002";
  Person p = person();
  p.type(w().edtCdLayout, "2");
  EXPECT_EQ(p.focus(w().dbgTabela), EventOutcome::Done);
  EXPECT_EQ(w().stFiliProc, "0002");
  // Every later query and call uses the new filter: the client of branch 0002 is now found.
  script_.byrefValue.clear();
  // The seed links this client to branch 0002 only, so its name can appear only if the query uses
  // the changed filter instead of the host's branch 0001.
  p.type(w().medCdCliente, "98765432000155");
  EXPECT_EQ(p.focus(w().rdbClienteTxt), EventOutcome::Done);
  EXPECT_EQ(w().edtNmCliente.text(), "Têxtil Boa Vista");
}

TEST_F(EntryTest, resettingTheModuleStateLeavesItAsJustLoaded) {
  ASSERT_NE(open(), nullptr);
  // These values are set by hand, so the checks below show that the reset clears them itself and
  // does not rely on a load or an import having run.
  boCarregou = boInclui_Log = boParaImp = true;
  stListaCliente = "C001_";
  stP_CDCLIENTE = "C001";
  itcont = 3;

  resetModuleState();
  EXPECT_EQ(frmImportConsu, nullptr);
  EXPECT_EQ(script_.disconnects, 1) << "the window released with its connection";
  EXPECT_FALSE(boIdCriado || boActivate || boCarregou || boInclui_Log || boParaImp);
  EXPECT_EQ(stListaCliente, "");
  EXPECT_EQ(stP_CDCLIENTE, "");
  EXPECT_EQ(itcont, 0);
}

}  // namespace
}  // namespace ci::import::test
