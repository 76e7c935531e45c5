// The confirm command on the window: its checks and questions, the consistency run again, the
// log offer, the layout's blocking rule, the import call with its nineteen arguments, and every
// way it ends.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "../checking/loaded_window.hpp"
#include "appserver/in_process_connection.hpp"
#include "consumer_import/module/module_state.hpp"

namespace ci::import::test {
namespace {

using Texts = std::vector<std::string>;

// Keeps the arguments of every setConsumidor call, as texts, before passing it on.
class ArgumentCapture : public RemoteConnection {
 public:
  // The two lists belong to the caller and are held by reference, so a test can still read what
  // was captured after the window has dropped its connection. The inner connection is owned here.
  ArgumentCapture(std::unique_ptr<RemoteConnection> inner, std::vector<Texts>& calls,
                  std::vector<std::vector<int>>& byref)
      : inner_(std::move(inner)), calls_(calls), byref_(byref) {}
  void connect() override { inner_->connect(); }
  void disconnect() override { inner_->disconnect(); }
  bool connected() const override { return inner_->connected(); }
  RemoteAnswer call(std::string_view method, const std::vector<RemoteArg>& args,
                    const std::vector<int>& byrefPositions) override {
    // The arguments are kept before the call is passed on, so an import that is refused or whose
    // answer is lost still counts as sent.
    if (method == "setConsumidor") {
      Texts t;
      // A table has no single text, so it is kept as its row count at the time of the call: two
      // loaded rows become "rows 2". The other arguments keep their value as text.
      for (const RemoteArg& a : args)
        t.push_back(a.table ? "rows " + std::to_string(a.table->recordCount()) : a.value.asText());
      calls_.push_back(t);
      byref_.push_back(byrefPositions);
    }
    return inner_->call(method, args, byrefPositions);
  }

 private:
  std::unique_ptr<RemoteConnection> inner_;
  std::vector<Texts>& calls_;
  std::vector<std::vector<int>>& byref_;
};

// Where the import call's answer gets lost, as a cut connection or a timeout loses it.
enum class Loss {
  None,
  AfterTheServer,   // the call reached the server, which ran it; its answer never came back
  BeforeTheServer,  // the call never reached the server
  Everything,       // nor does any later question reach it
};

// Passes calls on to the inner connection and throws in place of the answers that the chosen Loss
// takes away. Both kinds of lost import throw the same text, so the command cannot tell from the
// error whether the server ran the import; it has to ask.
class LossyConnection : public RemoteConnection {
 public:
  // The loss is held by reference and read at each call, so a test may choose it after the
  // connection has been made.
  LossyConnection(std::unique_ptr<RemoteConnection> inner, const Loss& loss)
      : inner_(std::move(inner)), loss_(loss) {}
  void connect() override { inner_->connect(); }
  void disconnect() override { inner_->disconnect(); }
  bool connected() const override { return inner_->connected(); }
  RemoteAnswer call(std::string_view method, const std::vector<RemoteArg>& args,
                    const std::vector<int>& byrefPositions) override {
    const bool import = method == "setConsumidor";
    // Set even when the call is about to be lost. A status question asked before the import is
    // therefore still answered under Loss::Everything, and the ones after it fail.
    if (import) importSent_ = true;
    // Covers the calls that must not reach the server: the import for BeforeTheServer and
    // Everything, and, for Everything alone, the status questions that follow the import.
    if ((import && loss_ != Loss::None && loss_ != Loss::AfterTheServer) ||
        (method == "getSituacaoImportacao" && loss_ == Loss::Everything && importSent_))
      throw Error("conexão perdida");
    RemoteAnswer a = inner_->call(method, args, byrefPositions);
    // Thrown after the inner call has returned, so whatever the server committed stays in the
    // database while the caller sees a lost connection. If the inner call itself throws, that
    // error goes out instead.
    if (import && loss_ == Loss::AfterTheServer) throw Error("conexão perdida");
    return a;
  }

 private:
  std::unique_ptr<RemoteConnection> inner_;
  const Loss& loss_;
  bool importSent_ = false;
};

// Runs the confirm command against an in-process server on the test's own database, with consumers
// A and B loaded and ready to import. Tests queue the answers to the questions, call confirm() and
// then compare the dialogs, the captured import arguments, the registry and the state of the
// window.
class ImportConfirmation : public LoadedWindowTest {
 public:
  // For the arrangements of the table-driven cases.
  void sql(const std::string& statement) { exec(statement); }
  // This and its neighbours are public because the case tables reach the fixture from plain
  // functions outside the class.
  const std::string& file() const { return consumerFile_; }
  void reload() { load({good("A"), good("B")}); }

 protected:
  void SetUp() override {
    // The questions as a server without the simulation has them; the notice that the
    // simulation puts before the import question is tested on its own.
    script_.unknownMethods.insert("simulaConsumidor");
    // The order of the wrappers matters. ArgumentCapture is outermost and sees an import even when
    // it gets lost; LossyConnection comes next, so a call lost before the server does not reach
    // the RecordingConnection or the server behind it.
    host_.setConnectionFactory([this](std::string_view) -> std::unique_ptr<RemoteConnection> {
      server::ImportSettings cheap;
      // Small hashing costs, since many of these tests run a real import on the server.
      cheap.passwordOpsLimit = 1;
      cheap.passwordMemLimit = 8192;
      cheap.hashThreads = 1;
      return std::make_unique<ArgumentCapture>(
          std::make_unique<LossyConnection>(
              std::make_unique<RecordingConnection>(
                  std::make_unique<server::InProcessConnection>(*db_, cheap), script_),
              loss_),
          imports_, byref_);
    });
    // Gives the layout a CDCONSUMIDOR column, without which the command stops with
    // NAO_CDCONSUMIDOR; the case layoutWithoutConsumerCode deletes this row to get there.
    exec(
        "INSERT INTO COLLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NRSEQCOLULAY, NRPOSICOLLAY,"
        " NRTAMCOLLAY, NRCASASDECIM, IDTDADCOLLAY, NMCOLUNAIMP)"
        " VALUES ('0000000001', 1, 1, 1, 10, 0, 'A', 'CDCONSUMIDOR')");
    LoadedWindowTest::SetUp();
    load({good("A"), good("B")});
    // Forgets what opening the window and loading the rows left in the host's records, so that the
    // tests compare only what the command itself shows.
    host_.clearRecords();
  }

  // A row that passes the record checks: only the code is set, the rest comes from the defaults of
  // Row, such as client C001 and type 01.
  static Row good(std::string consumer) {
    Row r;
    r.consumer = std::move(consumer);
    return r;
  }

  EventOutcome confirm() { return person().click(w().sbtConfirma); }
  // Looks the texts up in the window's own message catalogue, so the expectations name keys and do
  // not depend on the wording.
  Texts texts(std::initializer_list<const char*> keys) {
    Texts out;
    for (const char* k : keys) out.push_back(w().msgPadrao.Msg(k));
    return out;
  }
  // Counts in the database, not in the window's table: 2 when both A and B are registered and
  // active for client C001, 0 when neither is. Consumers seeded under other codes do not change
  // the result.
  int consumersInRegistry() {
    int n = 0;
    Query q("count", db_.get());
    q.SQL =
        "SELECT COUNT(*) AS N FROM CONSUMIDOR WHERE CDCLIENTE = 'C001' AND IDATIVOCONS = 'S'"
        " AND CDCONSUMIDOR IN ('A', 'B')";
    q.Open();
    n = static_cast<int>(q.FieldByName("N").AsInteger());
    return n;
  }
  // Every ending: the selection controls enabled again, the busy animation gone.
  void expectCommandEnded() {
    // Checked after failures and cancelled questions as well as after success: an ending that
    // skipped this restoring would leave the user with a locked window.
    EXPECT_TRUE(w().rdbClienteInf.enabled());
    EXPECT_TRUE(w().edtCdLayout.enabled());
    EXPECT_TRUE(w().btpLayout.enabled());
    EXPECT_EQ(host_.busyDepth(), 0);
    EXPECT_FALSE(w().panAnimacao.visible());
  }

  // One entry for each setConsumidor call that was tried, in order; byref_ holds the by-reference
  // positions of the same call at the same index.
  std::vector<Texts> imports_;
  std::vector<std::vector<int>> byref_;
  // Read by the LossyConnection at the moment of each call, so it has to be set before confirm().
  Loss loss_ = Loss::None;
};

TEST_F(ImportConfirmation, importsWithItsArgumentsAndRefreshesTheCachesInOrder) {
  // Answers are queued before the click and used up in the order of the questions, so a question
  // added to or removed from the command shifts the ones after it.
  host_.answerYes();  // Conf_Aju_Novos (the branch adjusts balances, box checked)
  host_.answerYes();  // Conf_Imp
  w().edtNrReg.setText("2");
  std::vector<std::string> repaints;
  // Notes, each time the window processes events, how many dialogs have been shown so far and
  // whether the animation panel is visible. "2 shown" thus means that both questions were answered
  // and the panel is up.
  host_.onProcessEvents = [&] {
    repaints.push_back(std::to_string(host_.dialogs().size()) +
                       (w().panAnimacao.visible() ? " shown" : " hidden"));
  };
  EXPECT_EQ(confirm(), EventOutcome::Done);

  EXPECT_EQ(host_.dialogTexts(), texts({"Conf_Aju_Novos", "Conf_Imp", "ImpSuces"}));
  EXPECT_EQ(host_.dialogs().back().kind, DialogKind::Information);
  // Panel shown and hidden for the run, shown for the import, "ImpSuces" before it is hidden.
  EXPECT_EQ(repaints, (std::vector<std::string>{"2 shown", "2 hidden", "2 shown", "3 hidden"}));
  // The order is part of the contract: a refresh that fails keeps the later tables from being
  // refreshed, as the last test of the file shows.
  EXPECT_EQ(host_.cacheRefreshes(), (Texts{"CONSUMIDOR", "CCUSCLIE", "TIPOCONS"}));
  EXPECT_TRUE(w().cdsConsumidor.active());
  // The imported rows are cleared but the table stays open, and the two counters on the window
  // keep their values.
  EXPECT_TRUE(w().cdsConsumidor.isEmpty());
  EXPECT_EQ(w().edtNrReg.text(), "2");
  EXPECT_EQ(w().edtRegImp.text(), "2");
  EXPECT_EQ(consumersInRegistry(), 2);
  EXPECT_TRUE(host_.errors().empty());
  expectCommandEnded();

  ASSERT_EQ(imports_.size(), 1u);
  const Texts& a = imports_[0];
  // The nineteen arguments plus the import key, which goes last at index 19.
  ASSERT_EQ(a.size(), 20u);
  EXPECT_EQ(a[0], "rows 2");
  EXPECT_EQ(a[1], "0000000001");
  EXPECT_EQ(a[2], consumerFile_);
  EXPECT_EQ(a[3], "C001");
  // Nine catalogue texts at indexes 4 to 12, sent so that the server can word its findings.
  // CdIdCad is the seventh of them and so lands at index 10, which the next check reads.
  EXPECT_EQ(Texts(a.begin() + 4, a.begin() + 13),
            texts({"CdCliNull", "CdConNull", "NmConNull", "CdTpConNull", "CdCCusClieNull",
                   "IdVerSaldCon", "CdIdCad", "IDCONS_CAD", "IDTRABCONS_CAD"}));
  EXPECT_NE(a[10].find("(%s)"), std::string::npos) << "placeholders travel unfilled";
  EXPECT_EQ(a[13], "0001");
  EXPECT_EQ(a[14], "S");
  EXPECT_EQ(a[15], "2") << "the table sequence of the current file row";
  EXPECT_EQ(a[16], "S");
  EXPECT_EQ(a[17], "True") << "new consumers only";
  EXPECT_EQ(a[18], "ana");
  EXPECT_EQ(a[19], w().importKey);
  EXPECT_EQ(a[19].size(), 32u) << "a 128-bit key in hex";
  // Positions 3 (the client) and 14 are passed by reference: the server may change them, and the
  // window keeps what comes back.
  EXPECT_EQ(byref_[0], (std::vector<int>{3, 14}));

  // What the import did, kept for the hosts and shown as a line that stays.
  ASSERT_TRUE(w().lastImport.has_value());
  EXPECT_EQ(w().lastImport->key, w().importKey);
  EXPECT_EQ(w().lastImport->inserted, 2);
  EXPECT_EQ(w().lastImport->adjustments, 2);
  EXPECT_GT(w().lastImport->number, 0);
  // The counts must add up to the rows loaded: 2 = 2 included + 0 changed + 0 unchanged + 0
  // ignored. Inactivated consumers stay outside that sum, as they are not rows of the file; their
  // number is read from lastImport because it depends on the seed.
  EXPECT_EQ(host_.statuses(),
            Texts{fmt::format("Importação {}: 2 incluídos, 0 alterados, {} "
                              "inativados, 0 ignorados, 2 ajustes de saldo "
                              "pendentes.\ncarregadas 2 = incluídas 2 + alteradas 0 + "
                              "inalteradas 0 + ignoradas 0",
                              w().lastImport->number, w().lastImport->inactivated)});
}

// The import's answer lost on its way: the command asks the server what became of the import
// (by the call's key) and tells what the server says, never a guess.
struct LostAnswer {
  const char* name;
  Loss loss;
  bool refusedFile;                     // the server refuses the file (an unregistered client)
  std::vector<const char*> lastNotice;  // after the questions; empty: none
  int imported;                         // consumers A and B in the registry afterwards
  const char* reported;                 // in the host's error report; empty: none
};

class ImportConfirmationLostAnswer : public ImportConfirmation,
                                     public testing::WithParamInterface<LostAnswer> {};

// One body for the four outcomes of a lost answer. What differs is whether the import reached the
// server, whether the server accepted it and whether the server can still be asked afterwards.
TEST_P(ImportConfirmationLostAnswer, tellsWhatTheServerSaysBecameOfTheImport) {
  const LostAnswer& c = GetParam();
  if (c.refusedFile) {
    Row r = good("B");
    r.client = "C777";
    load({good("A"), r});
    // The rows from lines 3 and 7 of a file: the refusal names the file's line.
    w().rowOrigins.files = {"c.txt"};
    w().rowOrigins.lineByRow = {3, 7};
    w().rowOrigins.fileEnds = {2};
  }
  // The waits between status questions are cut to a millisecond, otherwise the cases where the
  // server does not know the import or cannot be reached would hold up the test.
  w().statusPolling.unansweredWaits = {std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
  w().statusPolling.unknownRecheck = std::chrono::milliseconds(1);
  loss_ = c.loss;
  host_.answerYes();
  host_.answerYes();
  if (c.refusedFile) host_.answerNo();  // the log offer
  confirm();
  Texts dialogs = host_.dialogTexts();
  // Drops the questions that come before the import, two of them or three when the refused row
  // also brings the log offer, so that only the closing notice is left to compare.
  dialogs.erase(dialogs.begin(), dialogs.begin() + (c.refusedFile ? 3 : 2));
  Texts notices;
  for (const char* key : c.lastNotice) notices.push_back(w().msgPadrao.Msg(key));
  EXPECT_EQ(dialogs, notices);
  EXPECT_EQ(consumersInRegistry(), c.imported);
  // Only a confirmed import leaves lastImport and the status line; a refused or unresolved one
  // must not show counts.
  EXPECT_EQ(w().lastImport.has_value(), c.imported > 0);
  EXPECT_EQ(host_.statuses().size(), c.imported > 0 ? 1u : 0u);
  if (*c.reported == '\0') {
    EXPECT_TRUE(host_.errors().empty()) << host_.errors()[0];
  } else {
    ASSERT_EQ(host_.errors().size(), 1u);
    EXPECT_NE(host_.errors()[0].find(c.reported), std::string::npos) << host_.errors()[0];
    // When the outcome is no import and the file was not refused, the error has to give the import
    // key, the one thing by which the import can be asked about later.
    if (c.imported == 0 && !c.refusedFile) {
      EXPECT_NE(host_.errors()[0].find(w().importKey), std::string::npos) << host_.errors()[0];
    }
  }
  // The rows are cleared whatever became of the import, even when its outcome is unknown, so a
  // second click cannot send the same rows again.
  EXPECT_TRUE(w().cdsConsumidor.isEmpty());
  // The refusal's finding kept for the reject file, by the row it names, past the rows.
  ASSERT_EQ(w().serverFindings.size(), c.refusedFile ? 1u : 0u);
  if (c.refusedFile) {
    EXPECT_EQ(w().serverFindings[0].row, 1u);
    EXPECT_NE(w().serverFindings[0].text.find("C777"), std::string::npos);
    EXPECT_NE(host_.errors()[0].find("\nLinha 7, consumidor"), std::string::npos)
        << host_.errors()[0];
  }
  expectCommandEnded();
}

// The first two cases lose the answer at the same point and differ only in what the server did. In
// the last two the import never arrived: a server that answers can say that it does not know the
// key, so nothing was imported, while one that cannot be reached allows neither notice.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportConfirmationLostAnswer,
    testing::Values(
        LostAnswer{
            "committedIsTheSuccessWithItsCounts", Loss::AfterTheServer, false, {"ImpSuces"}, 2, ""},
        LostAnswer{"rolledBackIsTheFailureWithTheServersError",
                   Loss::AfterTheServer,
                   true,
                   {"ImpFalhou"},
                   0,
                   "C777"},
        LostAnswer{"unknownToAServerThatAnswersIsNothingImported",
                   Loss::BeforeTheServer,
                   false,
                   {"ImpFalhou"},
                   0,
                   "nada foi importado"},
        LostAnswer{"unreachableIsNeitherNoticeButTheKeyToAskLater",
                   Loss::Everything,
                   false,
                   {},
                   0,
                   "Não se sabe se a importação foi realizada"}),
    [](const testing::TestParamInfo<LostAnswer>& i) { return std::string(i.param.name); });

// A server that does not know getSituacaoImportacao could not be asked about a key, so the key is
// left out and the call has 19 arguments instead of 20. The import itself goes on as usual.
TEST_F(ImportConfirmation, aServerOfAnEarlierVersionGetsTheNineteenArgumentsItKnows) {
  script_.unknownMethods.insert("getSituacaoImportacao");
  host_.answerYes();
  host_.answerYes();
  EXPECT_EQ(confirm(), EventOutcome::Done);
  ASSERT_EQ(imports_.size(), 1u);
  EXPECT_EQ(imports_[0].size(), 19u);
  EXPECT_EQ(consumersInRegistry(), 2);
  EXPECT_EQ(host_.dialogTexts().back(), w().msgPadrao.Msg("ImpSuces"));
}

// Answering No to the first question is enough to show that the shortcut reaches the same command,
// without running an import.
TEST_F(ImportConfirmation, ctrlEnterRunsTheSameCommand) {
  host_.answerNo();
  EXPECT_EQ(person().shortcut("Ctrl+Enter"), EventOutcome::Done);
  EXPECT_EQ(host_.dialogTexts(), texts({"Conf_Aju_Novos"}));
}

// Endings before the consistency run: a check fails or a question is not answered Yes. The
// table, the log and the flags stay as they were and the server is not asked to import.
struct EarlyEnd {
  const char* name;
  // A plain function pointer, so the lambdas in the table capture nothing and reach the fixture
  // and the window through the two parameters.
  void (*arrange)(ImportConfirmation&, TfrmImportConsu&);
  std::vector<DialogAnswer> answers;
  std::vector<const char*> dialogs;
};

class ImportConfirmationEarlyEnd : public ImportConfirmation,
                                   public testing::WithParamInterface<EarlyEnd> {};

TEST_P(ImportConfirmationEarlyEnd, endsWithNothingImported) {
  const EarlyEnd& c = GetParam();
  boInclui_Log = true;  // as an earlier check left it
  c.arrange(*this, w());
  // Cleared after the arrangement, because loading again or changing the selection may leave
  // records that are not the command's.
  host_.clearRecords();
  for (DialogAnswer a : c.answers) host_.answer(a);
  // Any ending but a failure is accepted, since a check that stops the command and a question
  // answered No need not report the same outcome.
  EXPECT_NE(confirm(), EventOutcome::Failed);
  Texts expected;
  for (const char* k : c.dialogs) expected.push_back(w().msgPadrao.Msg(k));
  EXPECT_EQ(host_.dialogTexts(), expected);
  EXPECT_EQ(w().cdsConsumidor.recordCount(), 2);
  EXPECT_TRUE(boInclui_Log) << "flags untouched before the run";
  // The consistency run calls getCrachaFilial, so no such call, together with the untouched flag,
  // shows that the run never began.
  EXPECT_EQ(callCount("getCrachaFilial"), 0);
  EXPECT_EQ(callCount("setConsumidor"), 0);
  expectCommandEnded();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ImportConfirmationEarlyEnd,
    testing::Values(
        EarlyEnd{"clientEmpty",
                 [](ImportConfirmation&, TfrmImportConsu& w) { w.medCdCliente.setText(""); },
                 {},
                 {"Clie_Inf"}},
        EarlyEnd{"layoutNotRegistered",
                 [](ImportConfirmation& t, TfrmImportConsu& w) {
                   // The rows are loaded again after the change because the shared body expects
                   // two of them to remain and the load flag to be set.
                   w.edtCdLayout.setText("0000000077");  // a selection change: load again
                   t.reload();
                 },
                 {},
                 {"LayoutNCad"}},
        EarlyEnd{"fileGone",
                 [](ImportConfirmation& t, TfrmImportConsu&) { std::filesystem::remove(t.file()); },
                 {},
                 {"LayoutInvalido"}},
        EarlyEnd{"notLoaded",
                 [](ImportConfirmation&, TfrmImportConsu&) { boCarregou = false; },
                 {},
                 {"NAO_CARREGOU"}},
        EarlyEnd{"layoutWithoutConsumerCode",
                 [](ImportConfirmation& t, TfrmImportConsu&) { t.sql("DELETE FROM COLLAYOUTIMP"); },
                 {},
                 {"NAO_CDCONSUMIDOR"}},
        EarlyEnd{"balanceForNewConsumersAnsweredNo",
                 [](ImportConfirmation&, TfrmImportConsu&) {},
                 {DialogAnswer::No},
                 {"Conf_Aju_Novos"}},
        EarlyEnd{
            "balanceForAllAnsweredNo",
            [](ImportConfirmation&, TfrmImportConsu& w) { w.chbAjuSaldConsNovo.setChecked(false); },
            {DialogAnswer::No},
            {"Conf_Aju_Todos"}},
        EarlyEnd{"importAnsweredNo",
                 [](ImportConfirmation&, TfrmImportConsu&) {},
                 {DialogAnswer::Yes, DialogAnswer::No},
                 {"Conf_Aju_Novos", "Conf_Imp"}},
        EarlyEnd{"inactivationQuestionAnsweredNo",
                 [](ImportConfirmation& t, TfrmImportConsu&) {
                   // With 'N' the command asks Conf_Inativa in place of Conf_Imp; the balance
                   // question before it stays the same.
                   t.sql("UPDATE LAYOUTIMP SET IDINACONSARQIMP = 'N'");
                 },
                 {DialogAnswer::Yes, DialogAnswer::No},
                 {"Conf_Aju_Novos", "Conf_Inativa"}},
        EarlyEnd{"lowerCaseNIsNotN",
                 [](ImportConfirmation& t, TfrmImportConsu&) {
                   // The flag is compared exactly: a lower-case 'n' counts as any value other than
                   // 'N' and leads to Conf_Imp.
                   t.sql("UPDATE LAYOUTIMP SET IDINACONSARQIMP = 'n'");
                 },
                 {DialogAnswer::Yes, DialogAnswer::No},
                 {"Conf_Aju_Novos", "Conf_Imp"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Besides telling that the file is gone, the command takes the user to the place where it can be
// corrected: the file grid, at its first column.
TEST_F(ImportConfirmation, fileGoneMovesTheFocusToTheFileColumn) {
  std::filesystem::remove(consumerFile_);
  confirm();
  EXPECT_EQ(w().focused(), &w().dbgTabela);
  EXPECT_EQ(w().dbgTabela.selectedIndex(), 0);
}

TEST_F(ImportConfirmation, noBalanceQuestionWithoutTheBranchAdjustment) {
  w().cdsParaVend.first();
  w().cdsParaVend.edit();
  // A lower-case "s" is not the "S" that switches the balance question on, so no question comes
  // although the box is unchecked. The value still travels to the server as it stands, at index
  // 16, and the unchecked box travels as "False" at index 17.
  w().cdsParaVend.setText(w().cdsParaVend.fieldIndex("IDAJUSALDIMPCON"), "s");
  w().cdsParaVend.post();
  w().chbAjuSaldConsNovo.setChecked(false);
  host_.answerYes();
  confirm();
  EXPECT_EQ(host_.dialogTexts(), texts({"Conf_Imp", "ImpSuces"}));
  ASSERT_EQ(imports_.size(), 1u);
  EXPECT_EQ(imports_[0][16], "s");
  EXPECT_EQ(imports_[0][17], "False");
}

// Two rows with the same code give the run something to log. Choosing to see the log opens the
// report and ends the command there: nothing is sent and both rows stay loaded, so the user can
// correct the file and confirm again.
TEST_F(ImportConfirmation, logOfferTakenOpensTheReportAndEndsSilently) {
  load({good("A"), good("A")});
  host_.answerYes();  // balance
  host_.answerYes();  // import
  host_.answerYes();  // see the log
  EXPECT_EQ(confirm(), EventOutcome::Abandoned);
  EXPECT_EQ(host_.dialogTexts(), texts({"Conf_Aju_Novos", "Conf_Imp", "Conf_Imp_Log"}));
  ASSERT_EQ(host_.moduleCalls().size(), 1u);
  EXPECT_EQ(host_.moduleCalls()[0].code, "Ptq36716");
  // The report receives the window itself as its first argument, not a copy of the log.
  EXPECT_EQ(std::get<Form*>(host_.moduleCalls()[0].args.at(0)), &w());
  EXPECT_TRUE(host_.errors().empty());
  EXPECT_EQ(callCount("setConsumidor"), 0);
  EXPECT_EQ(w().cdsConsumidor.recordCount(), 2);
  EXPECT_TRUE(host_.cacheRefreshes().empty()) << "the run of the confirmation refreshes nothing";
  expectCommandEnded();
}

struct Blocking {
  const char* name;
  const char* flag;
  bool imports;
};

class ImportConfirmationBlocking : public ImportConfirmation,
                                   public testing::WithParamInterface<Blocking> {};

// The same file with a repeated code is confirmed under different values of the layout's flag. The
// log is offered in each case and answered No; after that the flag alone decides between the
// import and ImpCanc.
TEST_P(ImportConfirmationBlocking, blockingFindingsStopTheImportUnlessTheLayoutSaysN) {
  exec(std::string("UPDATE LAYOUTIMP SET IDPARALISAIMPARQ = '") + GetParam().flag + "'");
  load({good("A"), good("A"), good("B")});
  host_.answerYes();
  host_.answerYes();
  host_.answerNo();  // not now
  EXPECT_EQ(confirm(), EventOutcome::Done);
  if (GetParam().imports) {
    EXPECT_EQ(host_.dialogTexts(),
              texts({"Conf_Aju_Novos", "Conf_Imp", "Conf_Imp_Log", "ImpSuces"}));
    ASSERT_EQ(imports_.size(), 1u);
    // With "N" the rows marked by the run are not filtered out: A, A and B go to the server as
    // "rows 3".
    EXPECT_EQ(imports_[0][0], "rows 3") << "marked rows travel with the others";
  } else {
    EXPECT_EQ(host_.dialogTexts(),
              texts({"Conf_Aju_Novos", "Conf_Imp", "Conf_Imp_Log", "ImpCanc"}));
    EXPECT_EQ(host_.dialogs().back().kind, DialogKind::Information);
    EXPECT_EQ(callCount("setConsumidor"), 0);
    EXPECT_EQ(w().cdsConsumidor.recordCount(), 3);
    // One log row for each of the two rows with code A; B adds none.
    EXPECT_EQ(w().cdsLogImp.recordCount(), 2) << "log kept for the user";
    EXPECT_TRUE(host_.errors().empty());
  }
  expectCommandEnded();
}

// Only an exact "N" lets the import through; an empty flag and a lower-case "n" block just as "S"
// does.
INSTANTIATE_TEST_SUITE_P(Flags, ImportConfirmationBlocking,
                         testing::Values(Blocking{"flagS", "S", false},
                                         Blocking{"flagEmpty", "", false},
                                         Blocking{"flagLowerCaseN", "n", false},
                                         Blocking{"flagN", "N", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An entry in the log is not by itself a reason to stop: type 09 brings the log offer, and after a
// No the import goes on to its success notice.
TEST_F(ImportConfirmation, notesOnlyOfferTheLogButDoNotBlock) {
  Row r = good("A");
  r.type = "09";
  load({r});
  host_.answerYes();
  host_.answerYes();
  host_.answerNo();
  confirm();
  EXPECT_EQ(host_.dialogTexts(), texts({"Conf_Aju_Novos", "Conf_Imp", "Conf_Imp_Log", "ImpSuces"}));
}

// The run's findings do not stop this import; the server refuses it. Consumer A would be
// acceptable alone, yet it is not registered either, because one refused row rejects the whole
// file. With nothing changed on the server, the caches are not refreshed.
TEST_F(ImportConfirmation, aRejectedImportEmptiesTheTableAndReportsTheFailure) {
  load({good("A"), [] {
          Row r = good("B");
          r.client = "C777";  // not registered: the server refuses the whole file
          return r;
        }()});
  host_.answerYes();
  host_.answerYes();
  host_.answerNo();
  EXPECT_EQ(confirm(), EventOutcome::Failed);
  EXPECT_EQ(host_.dialogTexts(),
            texts({"Conf_Aju_Novos", "Conf_Imp", "Conf_Imp_Log", "ImpFalhou"}));
  ASSERT_EQ(host_.errors().size(), 1u);
  EXPECT_NE(host_.errors()[0].find("C777"), std::string::npos);
  EXPECT_TRUE(w().cdsConsumidor.active());
  EXPECT_TRUE(w().cdsConsumidor.isEmpty());
  EXPECT_TRUE(host_.cacheRefreshes().empty());
  EXPECT_EQ(consumersInRegistry(), 0) << "all or nothing";
  expectCommandEnded();
}

// The run breaks at its first failing server call. The server's text reaches the host's report
// unchanged, the import is not tried and the rows stay loaded. Unlike the early endings, the log
// flag is false here.
TEST_F(ImportConfirmation, aFailingRunEndsTheCommandWithoutImport) {
  script_.failAnswer["getCrachaFilial"] = "sem conexão";
  host_.answerYes();
  host_.answerYes();
  EXPECT_EQ(confirm(), EventOutcome::Failed);
  EXPECT_EQ(host_.errors(), Texts{"sem conexão"});
  EXPECT_EQ(callCount("setConsumidor"), 0);
  EXPECT_EQ(w().cdsConsumidor.recordCount(), 2);
  EXPECT_FALSE(boInclui_Log);
  expectCommandEnded();
}

TEST_F(ImportConfirmation, byReferenceArgumentsKeepWhatTheServerLeft) {
  // Makes the server leave "X9" in the by-reference arguments of setConsumidor, so both the client
  // at position 3 and the branch mode at position 14 come back changed.
  script_.byrefValue["setConsumidor"] = "X9";
  host_.answerYes();
  host_.answerYes();
  confirm();
  EXPECT_EQ(stP_CDCLIENTE, "X9");
  EXPECT_EQ(w().stModuFili, "X9");

  // The next run sets the client parameter again; the branch mode keeps the server's value.
  load({good("A")});
  host_.answerYes();
  host_.answerYes();
  confirm();
  ASSERT_EQ(imports_.size(), 2u);
  EXPECT_EQ(imports_[1][3], "C001");
  EXPECT_EQ(imports_[1][14], "X9");
}

// A host whose cache refresh of the cost centres fails.
class FailingCacheHost : public ci::test::ScriptedHost {
 public:
  // Takes over the settings of the fixture's host and the same database, so that it differs only
  // in the failing refresh.
  FailingCacheHost(ci::test::ScriptedHost& base, Database* db) {
    mutableSettings() = base.settings();
    setDatabase(db);
  }
  void refreshCache(std::string_view table) override {
    // The refresh is recorded before the error is thrown, so the failing table still appears in
    // cacheRefreshes().
    ci::test::ScriptedHost::refreshCache(table);
    if (table == "CCUSCLIE") throw Error("cache CCUSCLIE indisponível");
  }
};

// The import is already committed when the refresh fails. The command ends as Failed because of
// the cache error, but ImpSuces has been shown, ImpFalhou must not follow, and the registry holds
// both consumers.
TEST_F(ImportConfirmation, aCacheRefreshFailingAfterTheImportIsNotReportedAsNoImport) {
  // Questions and notices go to this new host, while the window keeps reporting errors through
  // host_; that is why the answers are queued here and the errors are read there.
  FailingCacheHost failing(host_, db_.get());
  failing.answerYes();
  failing.answerYes();
  EXPECT_EQ(confirm(), EventOutcome::Failed);
  EXPECT_EQ(failing.dialogTexts(), texts({"Conf_Aju_Novos", "Conf_Imp", "ImpSuces"}));
  // The window reports through the host it was opened on.
  EXPECT_EQ(host_.errors(), Texts{"cache CCUSCLIE indisponível"});
  // CCUSCLIE fails as the second of three tables, so TIPOCONS is never reached.
  EXPECT_EQ(failing.cacheRefreshes(), (Texts{"CONSUMIDOR", "CCUSCLIE"}))
      << "the refreshes stop at the first failure";
  EXPECT_TRUE(w().cdsConsumidor.isEmpty());
  EXPECT_EQ(consumersInRegistry(), 2);
  EXPECT_EQ(failing.statuses().size(), 1u) << "what the import did is still told";
  // The window is given back to the user even though the error came after the import, during the
  // refreshes.
  EXPECT_TRUE(w().edtCdLayout.enabled());
  EXPECT_FALSE(w().panAnimacao.visible());
}

}  // namespace
}  // namespace ci::import::test
