// The command "Gerar log" on the window: duplicate passes, branch badges, record checks, marks,
// the count, the client list, the progress panel and the report, and how a failure ends it.
#include <gtest/gtest.h>

#include <algorithm>

#include "consumer_import/module/module_state.hpp"
#include "loaded_window.hpp"

namespace ci::import::test {
namespace {

using ConsistencyRun = LoadedWindowTest;
using Log = std::vector<std::string>;
using Marks = std::vector<std::string>;

// Builds a row on the defaults of Row, which pass the record checks for client C001: the logs
// further down show name Ana, type 01 and centre ADM for rows built here. C002 needs a centre of
// its own, or each of its rows would add a cost centre note and break the tests that expect an
// empty log. A test changes one field afterwards to provoke one finding.
Row row(std::string client, std::string consumer, std::string badge = {}) {
  Row r;
  r.client = std::move(client);
  r.consumer = std::move(consumer);
  r.badge = std::move(badge);
  if (r.client == "C002") r.costCentre = "GERAL";  // ADM is C001's
  return r;
}

// The repeated key is not in neighbouring rows of the file (B, A, B, B), so finding all three
// depends on the pass walking the rows in key order. The first B is reported like the later ones,
// which gives three entries for three rows and not two.
TEST_F(ConsistencyRun, threeRowsWithOneKeyGiveThreeLogRowsAndThreeMarks) {
  load({row("C001", "B"), row("C001", "A"), row("C001", "B"), row("C001", "B")});
  EXPECT_EQ(runCheck(), EventOutcome::Done);
  EXPECT_EQ(logInWritingOrder(), (Log{entry("B", "Cod_Duplicado"), entry("B", "Cod_Duplicado"),
                                      entry("B", "Cod_Duplicado")}));
  // Marks are read in the order the rows were loaded, whatever order the passes walked them in, so
  // A stays in second place.
  EXPECT_EQ(marks(), (Marks{"B=N", "A=", "B=N", "B=N"}));
  EXPECT_TRUE(boInclui_Log);
  EXPECT_TRUE(boParaImp);
  // The count is the rows left without a mark: four loaded, three marked N, one remains.
  EXPECT_EQ(w().edtRegImp.text(), "1");
  // The passes need the rows sorted, and the selected order and suspended controls belong to the
  // run alone. Either one left behind would change what the grid shows the user afterwards.
  EXPECT_EQ(w().cdsConsumidor.indexName(), "") << "no order selected after the run";
  EXPECT_FALSE(w().cdsConsumidor.controlsDisabled());
}

// Nothing is loaded or run here, so the log table must have its structure as soon as the window is
// ready. Sizes matter as well as names, because they decide where a copied text is cut. Where the
// label equals the field name, as for CDCONSUMIDOR and DSLOGIMP, the expected text simply repeats
// it.
TEST_F(ConsistencyRun, theLogHasItsFieldsSizesAndLabels) {
  std::vector<std::string> got;
  for (const FieldDef& f : w().cdsLogImp.fields())
    got.push_back(f.name + " " + std::to_string(f.size) + " " + f.label());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "CDCLIENTE 21 Código do Cliente", "NMCONSUMIDOR 50 Nome do Consumidor",
                     "CDCONSUMIDOR 21 CDCONSUMIDOR", "DSLOGIMP 250 DSLOGIMP",
                     "CDIDCONSUMID 21 Código de Identificação", "CDEXCONSUMID 21 Código Externo",
                     "CDTIPOCONS 2 Tipo Cons.", "CDCCUSCLIE 10 Centro Custo",
                     "NRCPFRESPCON 11 Cpf Responsável"}));
}

TEST_F(ConsistencyRun, logRowsGoInBeforeTheRowWrittenLast) {
  load({row("C001", "A"), row("C001", "A")});
  EXPECT_EQ(runCheck(), EventOutcome::Done);
  Dataset& log = w().cdsLogImp;
  ASSERT_EQ(log.recordCount(), 2);
  log.first();
  EXPECT_EQ(log.text("CDCLIENTE"), "C001");
  EXPECT_EQ(log.text("NMCONSUMIDOR"), "Ana");
  EXPECT_EQ(log.text("CDCCUSCLIE"), "ADM");
}

// One set of rows with the log and marks it must give. Log entries are written as consumer, colon,
// message key, and become full log entries in the test body through entry(). Marks follow the
// order of rows, while log follows the order of writing.
struct PassCase {
  const char* name;
  std::vector<Row> rows;
  Log log;  // consumer: key
  Marks marks;
};

// The same window fixture with GetParam() added, which TEST_P needs; the plain TEST_F tests keep
// using ConsistencyRun.
class ConsistencyRunCases : public ConsistencyRun, public testing::WithParamInterface<PassCase> {};

TEST_P(ConsistencyRunCases, logAndMarks) {
  load(GetParam().rows);
  EXPECT_EQ(runCheck(), EventOutcome::Done);
  Log expected;
  for (const std::string& e : GetParam().log) {
    // Splits at the first colon: "A:Cod_Duplicado" gives colon 1, consumer "A" and key
    // "Cod_Duplicado". A consumer code in these cases must not contain a colon. An entry without
    // one would be used whole as both parts, since npos + 1 wraps to 0.
    const auto colon = e.find(':');
    expected.push_back(entry(e.substr(0, colon), e.substr(colon + 1)));
  }
  EXPECT_EQ(logInWritingOrder(), expected);
  EXPECT_EQ(marks(), GetParam().marks);
}

// The cases fix what counts as a duplicate. A code repeats only within one client and with the
// same letter case. A badge is compared with its neighbour in client and badge order, whatever the
// client: C001/7 beside C002/7 is reported, but in C001/5, C001/7, C002/5 the two fives are apart
// and pass. An empty or blank badge is never a duplicate.
INSTANTIATE_TEST_SUITE_P(
    Passes, ConsistencyRunCases,
    testing::Values(
        PassCase{"twoRunsOfRepeatedKeys",
                 {row("C001", "A"), row("C001", "A"), row("C001", "B"), row("C001", "B")},
                 {"A:Cod_Duplicado", "A:Cod_Duplicado", "B:Cod_Duplicado", "B:Cod_Duplicado"},
                 {"A=N", "A=N", "B=N", "B=N"}},
        PassCase{"sameCodeUnderTwoClients", {row("C001", "A"), row("C002", "A")}, {}, {"A=", "A="}},
        PassCase{
            "codesDifferingOnlyInCase", {row("C001", "a"), row("C001", "A")}, {}, {"a=", "A="}},
        PassCase{"emptyBadgesAreNotDuplicates",
                 {row("C001", "A", ""), row("C001", "B", ""), row("C001", "C", " ")},
                 {},
                 {"A=", "B=", "C="}},
        PassCase{"repeatedBadge",
                 {row("C001", "A", "7"), row("C001", "B", "7")},
                 {"A:Cracha_Duplicado", "B:Cracha_Duplicado"},
                 {"A=N", "B=N"}},
        PassCase{"badgeAcrossClientsAsNeighbours",
                 {row("C001", "A", "7"), row("C002", "B", "7")},
                 {"A:Cracha_Duplicado", "B:Cracha_Duplicado"},
                 {"A=N", "B=N"}},
        PassCase{"badgeAcrossClientsNotNeighbours",
                 {row("C001", "A", "5"), row("C001", "B", "7"), row("C002", "C", "5")},
                 {},
                 {"A=", "B=", "C="}},
        PassCase{"checksOfEachRowBeforeItsDuplicatesThenBadges",
                 [] {
                   // Both rows share code and badge, and the second also lacks a name, so three
                   // kinds of finding compete for their place in the log. The missing name comes
                   // before both code entries, and the badge entries come last because badges have
                   // a pass of their own.
                   Row a = row("C001", "A", "7");
                   Row b = row("C001", "A", "7");
                   b.name = "";
                   return std::vector<Row>{a, b};
                 }(),
                 {"A:NmConsNull", "A:Cod_Duplicado", "A:Cod_Duplicado", "A:Cracha_Duplicado",
                  "A:Cracha_Duplicado"},
                 {"A=N", "A=N"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the same rows twice and changes just the first layout flag. With S neither the registry
// count nor the branch badge says anything about X, although it carries a badge held by C002/R2;
// with N both do.
TEST_F(ConsistencyRun, branchBadgeIsReportedOnlyWhenTheLayoutKeepsAbsentConsumers) {
  // Badge 900 is held by C001/R1, 901 by C002/R2.
  const std::vector<Row> rows{row("C001", "R1", "900"), row("C001", "X", "901")};
  setLayoutFlags("S", "S");
  load(rows);
  EXPECT_EQ(runCheck(), EventOutcome::Done);
  EXPECT_EQ(logInWritingOrder(), Log{});
  EXPECT_FALSE(boParaImp);

  setLayoutFlags("N", "S");
  // Loading again gives the second run fresh rows, so the mark on X can come from that run alone.
  load(rows);
  EXPECT_EQ(runCheck(), EventOutcome::Done);
  // X: first the registry count of its row's checks, then the branch badge of the badge pass.
  EXPECT_EQ(logInWritingOrder(), (Log{entry("X", "CdIdJaCad_log"), entry("X", "CrachaFilial")}));
  EXPECT_EQ(marks(), (Marks{"R1=", "X=N"})) << "R1 holds its own badge";
  EXPECT_TRUE(boParaImp);
}

// Ten rows: five unique ones, three sharing the key C001/D, and two that arrive already marked N.
// The run marks the three duplicates, and 10 - 3 - 2 leaves 5.
TEST_F(ConsistencyRun, countLeavesOutTheRowsTheLoaderMarked) {
  std::vector<Row> rows;
  for (int i = 0; i < 5; ++i) rows.push_back(row("C001", "U" + std::to_string(i)));
  for (int i = 0; i < 3; ++i) rows.push_back(row("C001", "D"));
  for (int i = 0; i < 2; ++i) {
    Row r = row("C009", "L" + std::to_string(i));
    // Sets by hand what a loader leaves on a row whose client was not found: the mark N and the
    // reason, both present before the check starts.
    r.valid = "N";
    r.reason = "NAO_ENC";
    r.costCentre = "";
    rows.push_back(r);
  }
  load(rows);
  EXPECT_EQ(runCheck(), EventOutcome::Done);
  EXPECT_EQ(w().edtRegImp.text(), "5");

  // A second run finds the same marks in place and adds none.
  EXPECT_EQ(runCheck(), EventOutcome::Done);
  EXPECT_EQ(w().edtRegImp.text(), "5");
}

// Each row fails a different lookup. The expected log follows client and then consumer, not the
// file: A and D of C001, B of C002, then C of VAZIO.
TEST_F(ConsistencyRun, recordChecksAskTheDatabaseForTypesAndCostCentresOfTheRowsClient) {
  Row unknownType = row("C001", "A");
  unknownType.type = "09";
  Row otherClientsCentre = row("C002", "B");
  otherClientsCentre.costCentre = "ADM";  // C001's only
  // VAZIO is the value that stands for an empty client, so this row is reported with CdCliNull.
  // Its empty cost centre is a second finding, written after the one on the client.
  Row loaderMarker = row("VAZIO", "C");
  loaderMarker.costCentre = "";
  loaderMarker.valid = "N";
  Row badCpf = row("C001", "D");
  // The first nine digits, 123456789, require the check digits 09. Ending in 00, this number has
  // the right length but fails on its last digit.
  badCpf.cpf = "12345678900";
  load({unknownType, otherClientsCentre, loaderMarker, badCpf});
  EXPECT_EQ(runCheck(), EventOutcome::Done);
  EXPECT_EQ(logInWritingOrder(),
            (Log{entry("A", "CdTipoCons1"), entry("D", "CpfInvalido"), entry("B", "CdCCusClie1"),
                 entry("C", "CdCliNull"), entry("C", "CdCCusClie")}));
  EXPECT_TRUE(boInclui_Log);
  EXPECT_TRUE(boParaImp) << "from the empty client";
}

// The two flags are separate: boInclui_Log says that something was logged, boParaImp that the
// import must stop. An unknown type sets the first and leaves the second alone, as the type is
// going to be added by the import.
TEST_F(ConsistencyRun, notesAloneLeaveTheImportAllowed) {
  Row r = row("C001", "A");
  r.type = "09";
  load({r});
  EXPECT_EQ(runCheck(), EventOutcome::Done);
  EXPECT_TRUE(boInclui_Log);
  EXPECT_FALSE(boParaImp);
}

// With the client chosen on the window, the file's own clients do not matter: the C002 row adds
// nothing to the list. The list keeps an underscore after each client, while the parameter for a
// single chosen client has none.
TEST_F(ConsistencyRun, clientInformedByTheUserIsTheClientParameter) {
  load({row("C002", "B"), row("C001", "A")});
  EXPECT_EQ(runCheck(), EventOutcome::Done);
  EXPECT_EQ(stListaCliente, "C001_");
  EXPECT_EQ(stP_CDCLIENTE, "C001");
}

TEST_F(ConsistencyRun, clientsFromTheFileAreListedInOrder) {
  // The steps go through the controls as a user would, because leaving the client group and then
  // the layout field triggers work that later steps need. ASSERT stops the test if one fails,
  // since editing cdsArquivo while it is inactive would only hide the real cause.
  ASSERT_EQ(person().click(w().rdbClienteTxt), EventOutcome::Done);
  // Leaving the client group proposes the default layout and puts the focus on it.
  ASSERT_EQ(person().focus(w().edtCdLayout), EventOutcome::Done);
  ASSERT_EQ(person().focus(w().dbgTabela), EventOutcome::Done);
  ASSERT_TRUE(w().cdsArquivo.active());
  Dataset& files = w().cdsArquivo;
  files.last();
  files.edit();
  files.setText(files.fieldIndex("NMARQLAYIMP"), consumerFile_);
  files.post();
  load({row("2", "A"), row("12", "A"), row("12", "B"), row("2", "B")});
  EXPECT_EQ(runCheck(), EventOutcome::Done);
  // Each client appears once although it has two rows, and the order is that of text, not of
  // numbers: "12" comes before "2" because '1' sorts before '2'.
  EXPECT_EQ(stListaCliente, "12_2_");
  EXPECT_EQ(stP_CDCLIENTE, "12_2_");
}

TEST_F(ConsistencyRun, commandRefreshesTheBranchCacheAndOpensTheReportWhilePanelIsShown) {
  load({row("C001", "A")});
  bool panelShown = false, lblShown = false, suspended = false;
  Form* handed = nullptr;
  // The panel is hidden again by the time runCheck() returns, so its state has to be captured
  // inside the call that opens the report. The values are checked after the run.
  host_.onLoadModule = [&](const ci::test::ModuleCall& call) {
    panelShown = w().panAnimacao.visible();
    lblShown = w().lblGeraLog.visible();
    suspended = w().cdsConsumidor.controlsDisabled();
    // ASSERT inside a lambda leaves the lambda and not the test. It still protects the access to
    // args[0], and a wrong call leaves handed null, which fails the comparison with the window
    // below.
    ASSERT_EQ(call.code, "Ptq36716");
    ASSERT_EQ(call.args.size(), 1u);
    handed = std::get<Form*>(call.args[0]);
  };
  std::vector<std::string> panelAtFirstRepaint;
  host_.onProcessEvents = [&] {
    // Keeps the first repaint alone: once the list is filled, later calls return at once. Without
    // this, repaints made while the panel is being closed would be added to the list.
    if (!panelAtFirstRepaint.empty()) return;
    for (Control* c : std::initializer_list<Control*>{
             &w().panAnimacao, &w().lblGeraLog, &w().anmVerifcDados, &w().anmImport,
             &w().lblArquivo, &w().pgbImport, &w().lblVerific})
      panelAtFirstRepaint.push_back(c->name() + (c->visible() ? "+" : "-"));
    panelAtFirstRepaint.push_back(w().anmVerifcDados.active() ? "running" : "stopped");
  };
  // Drops whatever loading the rows recorded, so the exact comparisons of cache refreshes and
  // dialogs see this run only.
  host_.clearRecords();
  EXPECT_EQ(runCheck(), EventOutcome::Done);
  EXPECT_EQ(host_.cacheRefreshes(), std::vector<std::string>{"CLIENFILIAL"});
  EXPECT_EQ(host_.dialogTexts(), std::vector<std::string>{w().msgPadrao.Msg("Conf_Log")});
  EXPECT_TRUE(panelShown && lblShown && suspended);
  EXPECT_EQ(handed, &w());
  EXPECT_EQ(panelAtFirstRepaint, (std::vector<std::string>{
                                     "panAnimacao+", "lblGeraLog+", "anmVerifcDados+", "anmImport-",
                                     "lblArquivo-", "pgbImport-", "lblVerific-", "running"}));
  EXPECT_FALSE(w().panAnimacao.visible());
  EXPECT_FALSE(w().lblGeraLog.visible());
  EXPECT_TRUE(w().edtCdLayout.enabled()) << "selection enabled again";
}

TEST_F(ConsistencyRun, menuItemRunsTheSameCommand) {
  load({row("C001", "A"), row("C001", "A")});
  // The answer has to be set beforehand, because the command asks its question while shortcut() is
  // still running.
  host_.answerYes();
  EXPECT_EQ(person().shortcut("Ctrl+G"), EventOutcome::Done);
  EXPECT_EQ(w().cdsLogImp.recordCount(), 2);
}

TEST_F(ConsistencyRun, answeringNoChangesNothing) {
  load({row("C001", "A"), row("C001", "A")});
  // A value the run would never write, so finding it afterwards proves the field was not touched;
  // an empty field could not show that.
  w().edtRegImp.setText("earlier");
  host_.clearRecords();
  host_.answerNo();
  EXPECT_EQ(person().click(w().btfGeraLog), EventOutcome::Done);
  EXPECT_TRUE(host_.cacheRefreshes().empty());
  EXPECT_TRUE(host_.moduleCalls().empty());
  EXPECT_EQ(marks(), (Marks{"A=", "A="}));
  EXPECT_EQ(w().edtRegImp.text(), "earlier");
  EXPECT_FALSE(boInclui_Log);
}

// The layout is checked before the confirmation is asked, so the one dialog is the message about
// the missing layout. The outcome is Abandoned and not Failed, and the selection controls must
// stay usable so the user can choose another layout.
TEST_F(ConsistencyRun, aFailingLayoutCheckAsksNothing) {
  load({row("C001", "A")});
  // The rows that refer to the layout are removed or cleared first, so nothing points to it when
  // it is deleted itself.
  exec("DELETE FROM TABLAYOUTIMP WHERE CDLAYOUTIMP = '0000000001'");
  exec("UPDATE PARAFILIAL SET CDLAYOUTIMP = NULL");
  exec("DELETE FROM LAYOUTIMP WHERE CDLAYOUTIMP = '0000000001'");
  host_.clearRecords();
  EXPECT_EQ(person().click(w().btfGeraLog), EventOutcome::Abandoned);
  EXPECT_EQ(host_.dialogTexts(), std::vector<std::string>{w().msgPadrao.Msg("LayoutNCad")});
  EXPECT_TRUE(host_.cacheRefreshes().empty());
  EXPECT_TRUE(w().edtCdLayout.enabled());
}

// A failing getCrachaFilial ends the run before the count and the client parameter are written, so
// both keep the values set here. The panel, the dataset controls and the selection are restored
// all the same, and the server's text reaches the user unchanged.
TEST_F(ConsistencyRun, aServerFailureEndsTheRunAndLeavesTheEarlierResults) {
  load({row("C001", "A")});
  w().edtRegImp.setText("earlier");
  stP_CDCLIENTE = "earlier";
  script_.failAnswer["getCrachaFilial"] = "sem crachás";
  host_.clearRecords();
  EXPECT_EQ(runCheck(), EventOutcome::Failed);
  EXPECT_EQ(host_.errors(), std::vector<std::string>{"sem crachás"});
  EXPECT_TRUE(host_.moduleCalls().empty()) << "no report";
  EXPECT_FALSE(w().panAnimacao.visible());
  EXPECT_FALSE(w().cdsConsumidor.controlsDisabled());
  EXPECT_EQ(w().edtRegImp.text(), "earlier");
  EXPECT_EQ(stP_CDCLIENTE, "earlier");
  EXPECT_TRUE(w().edtCdLayout.enabled());
}

// Log rows are not rolled back when a later call fails. The missing name of A is logged before
// that row's badge count is requested, so the entry and boParaImp are both there even though the
// run never got to B.
TEST_F(ConsistencyRun, aFailureInsideThePassKeepsTheRowsWrittenBeforeIt) {
  setLayoutFlags("N", "S");
  Row a = row("C001", "A");
  a.name = "";
  load({a, row("C001", "B")});
  // A server without the batched count, failing the per-row calls.
  script_.unknownMethods.insert("getVrIdentificadorLote");
  script_.failAnswer["getVrIdentificador"] = "servidor caiu";
  EXPECT_EQ(runCheck(), EventOutcome::Failed);
  EXPECT_EQ(host_.errors(), std::vector<std::string>{"servidor caiu"});
  EXPECT_EQ(logInWritingOrder(), Log{entry("A", "NmConsNull")});
  EXPECT_TRUE(boParaImp);
  EXPECT_FALSE(w().cdsConsumidor.controlsDisabled());
}

// The batched count is a server call like the others: under the busy animation, and a failure,
// or an answer that does not count every row, stops the run with its message and without
// per-row calls behind it.
TEST_F(ConsistencyRun, theBatchedBadgeCountRunsUnderTheBusyAnimationAndItsFailureIsShown) {
  setLayoutFlags("N", "N");
  const std::vector<Row> rows{row("C001", "A", "900"), row("C001", "B")};
  int busyAtCall = -1;
  // Captured by reference, so the loop below can switch the shortened answer on and off without
  // installing the hook again.
  bool dropARow = false;
  script_.alterAnswer = [&](std::string_view method, RemoteAnswer& answer) {
    if (method != "getVrIdentificadorLote") return;
    busyAtCall = host_.busyDepth();
    if (dropARow && answer.ok) {
      answer.table.last();
      answer.table.remove();
    }
  };
  load(rows);
  ASSERT_EQ(runCheck(), EventOutcome::Done);
  EXPECT_EQ(busyAtCall, 1);
  EXPECT_EQ(host_.busyDepth(), 0);

  // One way for the batched count to go wrong, with the message the user must see. In the second
  // case two rows are sent, B without a badge among them, and one count is removed from the
  // answer, hence 1 for 2.
  struct Failing {
    const char* serverFailure;  // null: the server answers, one count short
    std::string reported;
  };
  for (const Failing& c :
       {Failing{"contagem indisponível", "contagem indisponível"},
        Failing{nullptr,
                "O servidor de aplicação respondeu a getVrIdentificadorLote com 1 "
                "contagens para 2 consumidores."}}) {
    SCOPED_TRACE(c.reported);
    // Removes the failure set by the previous case; otherwise the second case would fail with the
    // first message and never reach the check on the number of counts.
    script_.failAnswer.clear();
    if (c.serverFailure) script_.failAnswer["getVrIdentificadorLote"] = c.serverFailure;
    dropARow = c.serverFailure == nullptr;
    load(rows);
    host_.clearRecords();
    script_.calls.clear();
    EXPECT_EQ(runCheck(), EventOutcome::Failed);
    EXPECT_EQ(host_.errors(), std::vector<std::string>{c.reported});
    // Falling back to per-row calls is meant for a server that does not know the batched method,
    // not for one that failed. The empty log shows that the run stopped before checking a row, as
    // A carries a badge held by R1 and would have been logged.
    EXPECT_EQ(callCount("getVrIdentificador"), 0);
    EXPECT_TRUE(w().cdsLogImp.isEmpty());
    EXPECT_EQ(host_.busyDepth(), 0);
    EXPECT_FALSE(w().panAnimacao.visible());
    EXPECT_TRUE(host_.moduleCalls().empty()) << "no report";
  }
}

// The badge counts asked once for the whole run give what the per-row calls give: the same log
// rows in the same order, the same marks, flags and count. A server without the batched method
// leaves the run on per-row calls without a word to the user.
TEST_F(ConsistencyRun, badgeCountsAskedOnceGiveThePerRowResults) {
  setLayoutFlags("N", "N");
  // Badge 900 is held by C001/R1, 901 by C002/R2.
  Row noName = row("C001", "D", "901");
  noName.name = "";
  const std::vector<Row> rows{row("C001", "R1", "900"),
                              row("C001", "X", "901"),
                              row("C002", "R2", "901"),
                              row("C001", "X", "900"),
                              noName,
                              row("C001", "E", ""),
                              row("C002", "F", " "),
                              row("C001", "G", "902"),
                              row("C001", "H", "902"),
                              row("C002", "R1", "900")};
  // What a run leaves behind, copied out so that the next run can overwrite the window and the
  // flags before the two are compared.
  struct Outcome {
    Log log;
    Marks marks;
    bool inclui, para;
    std::string count;
  };
  const auto run = [&] {
    script_.calls.clear();
    // The flags outlive a run. Without this reset the second run could show a true left by the
    // first and the comparison would prove nothing.
    boInclui_Log = false;
    boParaImp = false;
    load(rows);
    EXPECT_EQ(runCheck(), EventOutcome::Done);
    return Outcome{logInWritingOrder(), marks(), boInclui_Log, boParaImp, w().edtRegImp.text()};
  };

  const Outcome batched = run();
  EXPECT_EQ(callCount("getVrIdentificadorLote"), 1);
  EXPECT_EQ(callCount("getVrIdentificador"), 0);

  // Added between the two runs, so the same rows go through the batched call first and the per-row
  // calls second. The per-row way asks once for each of the ten rows, even those with an empty or
  // blank badge.
  script_.unknownMethods.insert("getVrIdentificadorLote");
  const Outcome perRow = run();
  EXPECT_EQ(callCount("getVrIdentificador"), static_cast<int>(rows.size()));
  EXPECT_TRUE(host_.errors().empty());

  EXPECT_EQ(batched.log, perRow.log);
  EXPECT_EQ(batched.marks, perRow.marks);
  EXPECT_EQ(batched.inclui, perRow.inclui);
  EXPECT_EQ(batched.para, perRow.para);
  EXPECT_EQ(batched.count, perRow.count);
  // Not an agreement on nothing: the registry findings are there.
  EXPECT_EQ(std::count(batched.log.begin(), batched.log.end(), entry("X", "CdIdJaCad_log")), 2);
  EXPECT_EQ(std::count(batched.log.begin(), batched.log.end(), entry("R1", "CdIdJaCad_log")), 1);
}

// Every kind of finding in one run, and the whole log compared cell by cell in the table's
// order (the last written first): the texts, the eight copied fields, the sizes they are cut
// to, and the order of the findings within a row and between the passes.
TEST_F(ConsistencyRun, theLogOfEveryKindOfFindingIsExactlyAsWritten) {
  setLayoutFlags("N", "S");
  // Gives each row a distinct external code and a valid CPF, so a cell copied from the wrong row
  // shows up. The change is applied last and can therefore override any default, as P1 does with
  // its CPF.
  const auto make = [](std::string client, std::string consumer, auto&& change) {
    Row r = row(std::move(client), std::move(consumer));
    r.external = "EX-" + r.consumer;
    r.cpf = "52998224725";  // a valid CPF
    change(r);
    return r;
  };
  const std::vector<Row> rows{
      make("VAZIO", "E1",
           [](Row& r) {
             r.costCentre = "";
             r.valid = "N";
           }),
      make("C009", "N1",
           [](Row& r) {
             // The reason decides which message about the client is logged: NAO_ENC gives client
             // not found, CLI_FIL gives client not associated with the branch. N1 keeps the centre
             // ADM, which C009 does not have, and so gets a cost centre note as well.
             r.reason = "NAO_ENC";
             r.valid = "N";
           }),
      make("C003", "F1",
           [](Row& r) {
             r.reason = "CLI_FIL";
             r.valid = "N";
             r.costCentre = "";
           }),
      make("C001", "", [](Row& r) { r.name = "Sem Código"; }),
      make("C001", "M1", [](Row& r) { r.name = ""; }),
      make("C001", "T1", [](Row& r) { r.type = ""; }),
      make("C001", "T2", [](Row& r) { r.type = "99"; }),
      make("C001", "P1", [](Row& r) { r.cpf = "123"; }),
      make("C001", "X", [](Row& r) { r.badge = "901"; }),  // C002/R2's badge
      make("C001", "D", [](Row& r) { r.badge = "777"; }),
      make("C001", "D",
           [](Row& r) {
             r.badge = "778";
             r.name = "Dora Segunda de Tal com um nome longo demais para o campo do log";
           }),
      make("C001", "B1", [](Row& r) { r.badge = "555"; }),
      make("C001", "B2", [](Row& r) { r.badge = "555"; }),
  };
  load(rows);
  EXPECT_EQ(runCheck(), EventOutcome::Done);

  std::vector<std::string> got;
  Dataset& log = w().cdsLogImp;
  for (RowId r : log.rowsInDefaultOrder()) {
    std::string line;
    // Ends every cell with a bar, the last one included, so an empty cell stays visible and a
    // value that moved to the next field changes the line.
    for (int f = 0; f < log.fieldCount(); ++f) line += std::string(log.textViewAt(r, f)) + "|";
    got.push_back(line);
  }
  // The first 50 characters of the name, the size of NMCONSUMIDOR in the log. The cut falls just
  // after a space, and that space is part of the expected value.
  const std::string nameCut = "Dora Segunda de Tal com um nome longo demais para ";
  // CDCLIENTE|NMCONSUMIDOR|CDCONSUMIDOR|DSLOGIMP|CDIDCONSUMID|CDEXCONSUMID|CDTIPOCONS|CDCCUSCLIE|
  // NRCPFRESPCON. The badge pass wrote last; the consumer-code pass went C001, C003, C009, VAZIO.
  const std::vector<std::string> expected{
      "C001|Ana|X|Número do crachá já está sendo utilizado para um consumidor associado a esta "
      "filial.|901|EX-X|01|ADM|52998224725|",
      "C001|Ana|B2|Código de Identificação em duplicidade no arquivo.|555|EX-B2|01|ADM|"
      "52998224725|",
      "C001|Ana|B1|Código de Identificação em duplicidade no arquivo.|555|EX-B1|01|ADM|"
      "52998224725|",
      "VAZIO|Ana|E1|O Centro de Custo não pode ser vazio.||EX-E1|01||52998224725|",
      "VAZIO|Ana|E1|O Código do Cliente não pode ser vazio.||EX-E1|01||52998224725|",
      "C009|Ana|N1|Centro de Custo não existente. Será incluído automaticamente.||EX-N1|01|ADM|"
      "52998224725|",
      "C009|Ana|N1|Código de cliente não encontrado.||EX-N1|01|ADM|52998224725|",
      "C003|Ana|F1|O Centro de Custo não pode ser vazio.||EX-F1|01||52998224725|",
      "C003|Ana|F1|Cliente não está associado à filial de importação.||EX-F1|01||52998224725|",
      "C001|Ana|X|Identificador do consumidor já existe no cadastro / troca de crachá.|901|EX-X|01|"
      "ADM|52998224725|",
      "C001|Ana|T2|Tipo de Consumidor não existente. Será incluído automaticamente.||EX-T2|99|ADM|"
      "52998224725|",
      "C001|Ana|T1|O Tipo de Consumidor não pode ser vazio.||EX-T1||ADM|52998224725|",
      "C001|Ana|P1|CPF inválido. Será incluído automaticamente como vazio.||EX-P1|01|ADM|123|",
      "C001||M1|O Nome do Consumidor não pode ser vazio.||EX-M1|01|ADM|52998224725|",
      "C001|" + nameCut + "|D|Código do Consumidor em duplicidade no arquivo.|778|EX-D|01|ADM|" +
          "52998224725|",
      "C001|Ana|D|Código do Consumidor em duplicidade no arquivo.|777|EX-D|01|ADM|52998224725|",
      "C001|Sem Código||O Código do Consumidor não pode ser vazio.||EX-|01|ADM|52998224725|",
  };
  EXPECT_EQ(got, expected);
  // A mark and a finding are different things. Missing code, name or type, an unknown type and a
  // bad CPF are logged but leave the row unmarked; duplicates, the branch badge and the client
  // problems that came with N are marked.
  EXPECT_EQ(marks(), (Marks{"E1=N", "N1=N", "F1=N", "=", "M1=", "T1=", "T2=", "P1=", "X=N", "D=N",
                            "D=N", "B1=N", "B2=N"}));
  // Thirteen rows less the eight marked ones: E1, N1, F1, X, both D, B1 and B2. The rows without a
  // code or a name are still counted, although the import is stopped.
  EXPECT_EQ(w().edtRegImp.text(), "5");
  EXPECT_TRUE(boInclui_Log);
  EXPECT_TRUE(boParaImp);
}

}  // namespace
}  // namespace ci::import::test
