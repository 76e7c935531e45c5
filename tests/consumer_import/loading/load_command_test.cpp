// "Carregar dados" in the window: the checks before reading, the server calls in their order,
// the progress panel, the file loop over every file of the layout, the counts, and the end of
// the run after success and after each kind of failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "consumer_import/loading/load_command_progress.hpp"
#include "load_command_fixture.hpp"

namespace ci::import::test {
namespace {

// Each sample line has 21 bytes: the code in bytes 1 to 5, the name in 6 to 15 and the limit in 16
// to 21. With two implied decimals, 015000 loads as 150,00 and 000050 as 0,50.
const std::string kLine1 = "A0001Ana       015000";
const std::string kLine2 = "A0002Bruno     000050";
const std::string kLine3 = "B0001Carla     100000";

// All six controls must be enabled, so a single one left off after a run fails the caller's check.
bool selectionEnabled(TfrmImportConsu& f) {
  return f.rdbClienteInf.enabled() && f.rdbClienteTxt.enabled() && f.medCdCliente.enabled() &&
         f.edtCdLayout.enabled() && f.btpCliente.enabled() && f.btpLayout.enabled();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(LoadCommandTest, loadReadsEveryFileInOrderAndShowsTheTotalCount) {
  const std::string first = writeFile("consumidores.txt", kLine1 + "\r\n" + kLine2 + "\r\n");
  // The last line has no line end and must still give a row.
  const std::string second = writeFile("complemento.txt", kLine3);
  selectFiles({first, second});
  clearCalls();
  host_.clearRecords();

  EXPECT_EQ(load(), EventOutcome::Done);
  // The order matters. A refused load stops after getValLayoutCli, so the other four calls belong
  // to a load that goes ahead.
  EXPECT_EQ(calls(), (std::vector<std::string>{"getValLayoutCli", "getColLayoutImp", "getValLayout",
                                               "getCodExternoImp", "getBuscaParamValorNeg"}));
  EXPECT_TRUE(host_.dialogs().empty());
  EXPECT_TRUE(host_.errors().empty());
  EXPECT_EQ(column("CDCONSUMIDOR"), (std::vector<std::string>{"A0001", "A0002", "B0001"}));
  EXPECT_EQ(column("NMCONSUMIDOR"), (std::vector<std::string>{"Ana", "Bruno", "Carla"}));
  EXPECT_EQ(column("VRLIMDEBCONS"), (std::vector<std::string>{"150,00", "0,50", "1000,00"}));
  // The rows carry the bare file name, although the file list was given full paths.
  EXPECT_EQ(column("NMARQLAYIMP"),
            (std::vector<std::string>{"consumidores.txt", "consumidores.txt", "complemento.txt"}));
  // The sample lines hold no client, so each row takes the one typed in.
  EXPECT_EQ(column("CDCLIENTE"), (std::vector<std::string>(3, "C001")));

  TfrmImportConsu& f = w();
  EXPECT_EQ(f.edtNrReg.text(), "3");
  EXPECT_EQ(f.edtRegImp.text(), "3");
  EXPECT_TRUE(boCarregou);
  EXPECT_TRUE(f.sbtConfirma.enabled() && f.mnuConfirmar.enabled());
  EXPECT_TRUE(f.btfGeraLog.enabled() && f.mnuGeraLog.enabled());
  EXPECT_FALSE(f.panAnimacao.visible());
  EXPECT_TRUE(selectionEnabled(f));
  EXPECT_EQ(f.focused(), &f.dbgDados);
  EXPECT_FALSE(f.cdsConsumidor.controlsDisabled());
  EXPECT_EQ(f.cdsConsumidor.indexFieldNames(), "CDCLIENTE");
  EXPECT_EQ(host_.busyDepth(), 0);
  // Five busy periods, as many as the server calls above, and none of them left open.
  EXPECT_EQ(host_.busyShown(), 5);
  // The file list ends on its last row.
  EXPECT_EQ(f.cdsArquivo.text("NMARQLAYIMP"), second);

  // A second load starts again from an empty table.
  EXPECT_EQ(load(), EventOutcome::Done);
  EXPECT_EQ(f.cdsConsumidor.recordCount(), 3);
  EXPECT_EQ(f.edtNrReg.text(), "3");
}

// The first file has 44 bytes, two lines of 21 plus a line feed each. Two rows counted as 21 + 2
// bytes come to 46, so the position has to be held at the maximum.
TEST_F(LoadCommandTest, progressShowsThePanelPerFileAndNeverPassesTheFileSize) {
  // Line feeds alone: the bar's two bytes per row would run past the file's size.
  const std::string first = writeFile("consumidores.txt", kLine1 + "\n" + kLine2 + "\n");
  const std::string second = writeFile("complemento.txt", kLine3 + "\r\n");
  selectFiles({first, second});
  // A foreign caption, so the text found in the repaints must have been set by the load itself.
  w().lblArquivo.setCaption("outro texto");

  ASSERT_EQ(load(), EventOutcome::Done);
  // One repaint for the panel, two for the file starts and one for the end step make four. It is a
  // lower bound because others may fall in between.
  ASSERT_GE(repaints_.size(), 4u);
  // Panel shown, then one repaint at the start of each file, then the end step.
  const Repaint& shown = repaints_.front();
  EXPECT_TRUE(shown.panel && shown.animation && shown.bar);
  // The repaint that first shows the panel may match this condition too, which is why the count is
  // also checked as a lower bound.
  const auto fileStarts = std::count_if(repaints_.begin(), repaints_.end(), [](const Repaint& r) {
    return r.panel && r.position == 0 &&
           r.caption == "Aguarde. Carregando arquivo de consumidores.";
  });
  EXPECT_GE(fileStarts, 2);
  // The end step hides the panel before it repaints, so the last thing drawn is the window without
  // it.
  EXPECT_FALSE(repaints_.back().panel);
  for (const Repaint& r : repaints_) EXPECT_LE(r.position, r.maximum);

  TfrmImportConsu& f = w();
  EXPECT_FALSE(f.anmVerifcDados.visible());
  EXPECT_FALSE(f.lblVerific.visible());
  // The bar is scaled anew for each file. It ends on the second file's 21 + 2 = 23 bytes, not on
  // the sum of both files.
  EXPECT_EQ(f.pgbImport.max(), static_cast<int>(kLine3.size() + 2));
  EXPECT_EQ(f.pgbImport.position(), f.pgbImport.max());
}

TEST_F(LoadCommandTest, aPressArrivingWhileTheLoadRepaintsStartsNoSecondLoad) {
  const std::string first = writeFile("consumidores.txt", kLine1 + "\n");
  const std::string second = writeFile("complemento.txt", kLine3 + "\n");
  selectFiles({first, second});
  clearCalls();
  // This replaces the fixture's hook, so no repaints are recorded here. Calling the handler
  // directly reaches it at every repaint, whatever state the button is in.
  host_.onProcessEvents = [this] { w().btfCarregarClick(&w().btfCarregar); };

  EXPECT_EQ(load(), EventOutcome::Done);
  // A nested load would begin with this same call, so a count of one shows that each press during
  // the run was turned away.
  EXPECT_EQ(callCount("getValLayoutCli"), 1);
  EXPECT_EQ(w().cdsConsumidor.recordCount(), 2);
}

// ---- Checks before reading: each reports, changes nothing, and gives the selection back ----

class LoadRefusedTest;

// One situation in which the checks refuse a load, with the exact message expected. arrange is a
// plain function pointer, so its lambdas capture nothing and reach the window only through the
// fixture they are given. That is why the fixture class is declared ahead of this struct.
struct RefusedLoad {
  // Becomes the end of the generated test's name, so it may hold only letters, digits and
  // underscores and must differ from case to case.
  const char* name;
  const char* message;
  // What the case changes in the ready selection before the press.
  void (*arrange)(LoadRefusedTest&);
  // The first file of the list is not there: the focus goes back to the file list, on its row.
  bool firstFileMissing = false;
};

class LoadRefusedTest : public LoadCommandTest,
                        public ::testing::WithParamInterface<RefusedLoad> {};

TEST_P(LoadRefusedTest, reportsAndKeepsTheLoadedRows) {
  const RefusedLoad& c = GetParam();
  const std::string first = writeFile("consumidores.txt", kLine1 + "\n");
  const std::string second = writeFile("complemento.txt", kLine3 + "\n");
  // The second file is present in every case, because the checks look for the first one only.
  selectFiles({c.firstFileMissing ? (dir_ / "nenhum.txt").string() : first, second});
  TfrmImportConsu& f = w();
  c.arrange(*this);
  // Rows, count and flag are planted after the case is arranged, so that anything the refused
  // press changes will show.
  fakeLoadedRows(2);
  f.edtNrReg.setText("2");
  // Enabled by hand so that the press reaches the checks whatever arrange did to the selection.
  f.btfCarregar.setEnabled(true);
  // A load that gets as far as reading sets this to true, so starting from false shows that a
  // refused one never got there.
  boCarregou = false;
  // Forgets the server calls made while selecting, leaving only those of the press to compare.
  clearCalls();

  EXPECT_EQ(load(), EventOutcome::Abandoned);
  EXPECT_EQ(host_.dialogTexts(), std::vector<std::string>{c.message});
  // This call comes before the refusal in every case, even when the first file is missing.
  EXPECT_EQ(calls(), std::vector<std::string>{"getValLayoutCli"});
  EXPECT_EQ(f.cdsConsumidor.recordCount(), 2);
  EXPECT_EQ(f.edtNrReg.text(), "2");
  EXPECT_FALSE(boCarregou);
  EXPECT_TRUE(repaints_.empty()) << "the progress panel is never shown";
  EXPECT_TRUE(selectionEnabled(f));
  if (c.firstFileMissing) {
    EXPECT_EQ(f.focused(), &f.dbgTabela);
    EXPECT_EQ(f.cdsArquivo.recNo(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Checks, LoadRefusedTest,
    ::testing::Values(
        RefusedLoad{
            "clientFromTheFileWithoutAClientColumn",
            "O layout selecionado não tem o campo \"Cliente\" cadastrado. Você deve utilizar a "
            "opção \"Cliente informado pelo usuário\".",
            [](LoadRefusedTest& t) { t.w().rdbClienteTxt.setChecked(true); }},
        RefusedLoad{
            "clientTypedInButTheLayoutHasAClientColumn",
            "O layout escolhido possui o campo \"Cliente\" cadastrado. Você deve escolher a "
            "opção \"Cliente importado via arquivo texto\".",
            [](LoadRefusedTest& t) {
              // The added column starts at byte 30, beyond the 21 bytes of the sample lines, so
              // its mere presence in the layout must cause the refusal. Its name is in mixed case
              // and must still be recognised as the client column.
              t.exec(
                  "INSERT INTO COLLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NRSEQCOLULAY, NRPOSICOLLAY,"
                  " NRTAMCOLLAY, NRCASASDECIM, IDTDADCOLLAY, NMCOLUNAIMP)"
                  " VALUES ('0000000001', 1, 9, 30, 4, 0, 'T', 'CdCliente')");
            }},
        RefusedLoad{
            "layoutWithoutABranch",
            "O layout deve estar associado à uma filial para ser utilizado para importação.",
            [](LoadRefusedTest& t) {
              // Blanks instead of an empty text: a branch made of spaces counts as no branch.
              Dataset& layout = t.w().cdsLayout;
              layout.edit();
              layout.setText(layout.fieldIndex("CDFILIAL"), "  ");
              layout.post();
            }},
        RefusedLoad{"missingFirstFile", "Arquivo não encontrado. ", [](LoadRefusedTest&) {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures once reading has begun: the end step runs, the counts stay ----

TEST_F(LoadCommandTest, aMissingSecondFileEndsTheRunWithTheFirstFilesRowsKept) {
  const std::string first = writeFile("consumidores.txt", kLine1 + "\n" + kLine2 + "\n");
  // A missing first file is refused up front. A missing second file is met only after the first
  // one's rows are in, so the outcome is Failed and not Abandoned.
  const std::string missing = (dir_ / "complemento.txt").string();
  selectFiles({first, missing});
  TfrmImportConsu& f = w();
  // A marker text that no count could produce, so finding it afterwards proves that the fields
  // were not written.
  f.edtNrReg.setText("antes");
  f.edtRegImp.setText("antes");

  EXPECT_EQ(load(), EventOutcome::Failed);
  ASSERT_EQ(host_.errors().size(), 1u);
  EXPECT_TRUE(contains(host_.errors()[0], missing)) << host_.errors()[0];
  EXPECT_EQ(column("CDCONSUMIDOR"), (std::vector<std::string>{"A0001", "A0002"}));
  // The flag turns true once reading has begun, even if the run then fails. It must not be taken
  // as a sign of a complete load.
  EXPECT_TRUE(boCarregou);
  // The rows kept still name their lines; the count is not shown for a load that failed.
  const std::vector<RowId> kept = f.cdsConsumidor.rowsInDefaultOrder();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(f.rowOrigins.of(kept[1]).line, 2u);
  // The summary of a finished load starts with this word, as in "lidas 3 = carregadas 2 +
  // filtradas 1".
  for (const std::string& status : host_.statuses())
    EXPECT_EQ(status.find("lidas "), std::string::npos) << status;
  EXPECT_EQ(f.edtNrReg.text(), "antes");
  EXPECT_EQ(f.edtRegImp.text(), "antes");
  // These depend on rows being present, not on success: two rows were kept, so checking and
  // confirming stay possible.
  EXPECT_TRUE(f.btfGeraLog.enabled() && f.mnuGeraLog.enabled());
  EXPECT_TRUE(f.sbtConfirma.enabled() && f.mnuConfirmar.enabled());
  EXPECT_FALSE(f.panAnimacao.visible());
  EXPECT_FALSE(f.cdsConsumidor.controlsDisabled());
  EXPECT_TRUE(selectionEnabled(f));
}

TEST_F(LoadCommandTest, aValueThatIsNoNumberNamesFileLineColumnAndValue) {
  const std::string first =
      writeFile("consumidores.txt", kLine1 + "\r\nA0002Bruno     12a456\r\n" + kLine2 + "\r\n");
  const std::string second = writeFile("complemento.txt", kLine3 + "\n");
  selectFiles({first, second});

  EXPECT_EQ(load(), EventOutcome::Failed);
  ASSERT_EQ(host_.errors().size(), 1u);
  const std::string& message = host_.errors()[0];
  // The message gives the full path, unlike the table's file column, so files of the same name in
  // different folders can be told apart.
  EXPECT_TRUE(contains(message, first)) << message;
  EXPECT_TRUE(contains(message, "linha 2")) << message;
  EXPECT_TRUE(contains(message, "VRLIMDEBCONS")) << message;
  EXPECT_TRUE(contains(message, "'12a456'")) << message;
  // The line before stays; the failing line and everything after it are not loaded.
  EXPECT_EQ(column("CDCONSUMIDOR"), std::vector<std::string>{"A0001"});
  // The row being filled when the value failed is neither kept nor left open for editing.
  EXPECT_EQ(w().cdsConsumidor.state(), DatasetState::Browse);
  EXPECT_TRUE(boCarregou);
  EXPECT_EQ(w().edtNrReg.text(), "");
  EXPECT_TRUE(selectionEnabled(w()));
}

TEST_F(LoadCommandTest, rowsOfALoadThatFailedAreNeverImportedUntilALoadFinishes) {
  const std::string file =
      writeFile("consumidores.txt", kLine1 + "\r\nA0002Bruno     12a456\r\n" + kLine2 + "\r\n");
  selectFiles({file, writeFile("complemento.txt", kLine3 + "\n")});
  ASSERT_EQ(load(), EventOutcome::Failed);
  ASSERT_EQ(column("CDCONSUMIDOR"), std::vector<std::string>{"A0001"});
  // The command stays on, as after any load that left rows, but refuses to import a part of the
  // file: a layout that inactivates absent consumers would inactivate all the others.
  ASSERT_TRUE(w().sbtConfirma.enabled());
  // Drops what the load reported, so the single dialog counted below is the confirmation's own.
  host_.clearRecords();
  EXPECT_EQ(person().click(w().sbtConfirma), EventOutcome::Abandoned);
  ASSERT_EQ(host_.dialogTexts().size(), 1u);
  EXPECT_TRUE(contains(host_.dialogTexts()[0], "A carga dos arquivos não terminou"))
      << host_.dialogTexts()[0];
  EXPECT_EQ(callCount("setConsumidor"), 0);

  // Once the file is mended and loaded whole, the confirmation goes on to its questions (the
  // first one answered No here).
  writeFile("consumidores.txt", kLine1 + "\r\n" + kLine2 + "\r\n");
  // The file was rewritten under its old path, so the selection still names it and need not be
  // made again.
  ASSERT_EQ(load(), EventOutcome::Done);
  host_.clearRecords();
  host_.answerNo();
  person().click(w().sbtConfirma);
  ASSERT_FALSE(host_.dialogTexts().empty());
  EXPECT_FALSE(contains(host_.dialogTexts()[0], "A carga dos arquivos não terminou"));
  // Still zero, this time because the question was answered No and not because the rows were
  // refused.
  EXPECT_EQ(callCount("setConsumidor"), 0);
}

TEST_F(LoadCommandTest, aServerFailureAfterReadingBeganRunsTheEndStepWithNoRows) {
  const std::string first = writeFile("consumidores.txt", kLine1 + "\n");
  const std::string second = writeFile("complemento.txt", kLine3 + "\n");
  selectFiles({first, second});
  // Rows planted before the press, so an empty table afterwards proves that the run cleared it.
  fakeLoadedRows(2);
  // This is the fourth of the five calls, so the failure falls after the table is emptied and
  // before the first row is read. The fifth call must then not be made.
  script_.failAnswer["getCodExternoImp"] = "falha ao ler os códigos externos";

  EXPECT_EQ(load(), EventOutcome::Failed);
  EXPECT_EQ(host_.errors(), std::vector<std::string>{"falha ao ler os códigos externos"});
  EXPECT_EQ(callCount("getBuscaParamValorNeg"), 0);
  TfrmImportConsu& f = w();
  EXPECT_TRUE(f.cdsConsumidor.active());
  EXPECT_TRUE(f.cdsConsumidor.isEmpty()) << "the table is emptied as reading begins";
  EXPECT_TRUE(boCarregou);
  // With no rows left there is nothing to check or confirm, although boCarregou is true.
  EXPECT_FALSE(f.btfGeraLog.enabled());
  EXPECT_FALSE(f.sbtConfirma.enabled());
  EXPECT_FALSE(f.panAnimacao.visible());
  EXPECT_EQ(host_.busyDepth(), 0);
  EXPECT_TRUE(selectionEnabled(f));
}

TEST_F(LoadCommandTest, aServerFailureBeforeReadingLeavesEverythingAsItWas) {
  const std::string first = writeFile("consumidores.txt", kLine1 + "\n");
  const std::string second = writeFile("complemento.txt", kLine3 + "\n");
  selectFiles({first, second});
  fakeLoadedRows(2);
  // The first call of the run fails, ahead of the emptying of the table and the showing of the
  // panel. The planted rows must therefore survive.
  script_.failAnswer["getValLayoutCli"] = "servidor fora do ar";

  EXPECT_EQ(load(), EventOutcome::Failed);
  EXPECT_EQ(host_.errors(), std::vector<std::string>{"servidor fora do ar"});
  EXPECT_EQ(w().cdsConsumidor.recordCount(), 2);
  EXPECT_FALSE(boCarregou);
  EXPECT_TRUE(repaints_.empty());
  EXPECT_EQ(host_.busyDepth(), 0);
  EXPECT_TRUE(selectionEnabled(w()));
}

TEST_F(LoadCommandTest, theBranchsNegativeLimitParameterTurnsPositiveDebitLimitsNegative) {
  // Set before the window opens; the selected layout has to belong to this branch for the
  // parameter to apply.
  exec("UPDATE PARAVEND SET IDIMPBLOLANCNEG = 'S' WHERE CDFILIAL = '0001'");
  const std::string first = writeFile("consumidores.txt", kLine1 + "\nA0002Bruno     000000\n");
  const std::string second = writeFile("complemento.txt", "B0001Carla     -15050\n");
  selectFiles({first, second});

  EXPECT_EQ(load(), EventOutcome::Done);
  // 015000 is positive, so it is turned negative and comes out as -150, without decimals. 000000
  // is not positive and stays 0,00, and -15050 is negative already and stays -150,50.
  EXPECT_EQ(column("VRLIMDEBCONS"), (std::vector<std::string>{"-150", "0,00", "-150,50"}));
}

TEST_F(LoadCommandTest, emptyFilesAndEndOfFileMarksYieldNoRows) {
  const std::string first = writeFile("consumidores.txt", "");
  // The end-of-file mark stands alone after the last line end. Were it taken for a line, the table
  // would have a second row.
  const std::string second = writeFile("complemento.txt", kLine3 + "\r\n\x1a");
  selectFiles({first, second});

  EXPECT_EQ(load(), EventOutcome::Done);
  EXPECT_EQ(column("CDCONSUMIDOR"), std::vector<std::string>{"B0001"});
  EXPECT_EQ(w().edtNrReg.text(), "1");
}

TEST_F(LoadCommandTest, aLoadWithoutRowsLeavesCheckAndConfirmOff) {
  const std::string first = writeFile("consumidores.txt", "");
  const std::string second = writeFile("complemento.txt", "");
  selectFiles({first, second});

  EXPECT_EQ(load(), EventOutcome::Done);
  // A finished load without rows writes 0, whereas a failed one leaves the count fields as they
  // were.
  EXPECT_EQ(w().edtNrReg.text(), "0");
  EXPECT_EQ(w().edtRegImp.text(), "0");
  EXPECT_FALSE(w().btfGeraLog.enabled());
  EXPECT_FALSE(w().sbtConfirma.enabled());
  EXPECT_TRUE(boCarregou);
}

TEST_F(LoadCommandTest, lineConditionsFilterLinesAndRejectedLinesAreNotCounted) {
  // Only lines whose first byte is A are accepted, so kLine1 and kLine2 pass and kLine3 is
  // filtered out.
  exec("INSERT INTO VALLAYOUTIMP VALUES ('0000000001', 1, 1, 1, 1, 'A;')");
  const std::string first = writeFile("consumidores.txt", kLine1 + "\n" + kLine2 + "\n");
  const std::string second = writeFile("complemento.txt", kLine3 + "\n");
  selectFiles({first, second});

  EXPECT_EQ(load(), EventOutcome::Done);
  EXPECT_EQ(column("CDCONSUMIDOR"), (std::vector<std::string>{"A0001", "A0002"}));
  EXPECT_EQ(w().edtNrReg.text(), "2");
  // The summary must add up: three lines read are two loaded plus one filtered, while the count
  // field shows only the two loaded.
  EXPECT_EQ(host_.statuses().back(), "lidas 3 = carregadas 2 + filtradas 1");
  // Each row names its file and line, beside the table.
  const loading::RowOrigins& o = w().rowOrigins;
  // The second file is listed although none of its lines became a row.
  EXPECT_EQ(o.files, (std::vector<std::string>{first, second}));
  std::vector<std::pair<std::uint32_t, std::uint64_t>> origins;
  for (RowId r : w().cdsConsumidor.rowsInDefaultOrder())
    origins.emplace_back(o.of(r).file, o.of(r).line);
  // The file number is an index into files and starts at 0, while line numbers start at 1.
  EXPECT_EQ(origins, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0, 1}, {0, 2}}));
  // The conditions stay in the window after the load and can be tried on any text.
  EXPECT_TRUE(w().ValidaLayout("A123"));
  EXPECT_FALSE(w().ValidaLayout("B123"));
}

// ---- The file's encoding, and what a file can do to the load ----

struct EncodingCase {
  const char* name;
  const char* layout;    // IDCODIFARQ of the layout
  const char* host;      // the host's choice over it ("" leaves the layout's)
  bool warned;           // the UTF-8 file gets the warning before its rows
  const char* consumer;  // the name as loaded
};

// GoogleTest finds this function by argument lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class LoadEncodingTest : public LoadCommandTest,
                         public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(LoadEncodingTest, aUtf8FileIsReadAsTheLayoutOrTheHostSays) {
  const EncodingCase& c = GetParam();
  // The layout row is changed before selectFiles opens the window and chooses the layout, so the
  // window reads the new value.
  exec(std::string("UPDATE LAYOUTIMP SET IDCODIFARQ = '") + c.layout +
       "' WHERE CDLAYOUTIMP = '0000000001'");
  host_.mutableSettings().fileEncoding = c.host;
  // Fixed positions count bytes: "José" takes five of the name's ten.
  const std::string first = writeFile("consumidores.txt", kLine1 + "\nA0002José     000050\n");
  const std::string second = writeFile("complemento.txt", kLine3 + "\n");
  selectFiles({first, second});

  EXPECT_EQ(load(), EventOutcome::Done) << ::testing::PrintToString(host_.errors());
  EXPECT_EQ(column("NMCONSUMIDOR"), (std::vector<std::string>{"Ana", c.consumer, "Carla"}));
  std::vector<ci::test::ShownDialog> warnings;
  for (const ci::test::ShownDialog& d : host_.dialogs())
    if (d.kind == DialogKind::Warning) warnings.push_back(d);
  if (!c.warned) {
    // The text after << is evaluated only when the check fails, which is when there is a first
    // warning to read.
    EXPECT_TRUE(warnings.empty()) << warnings.front().text;
    return;
  }
  ASSERT_EQ(warnings.size(), 1u) << "the ASCII file gets none";
  EXPECT_EQ(warnings[0].buttons, DialogButtons::Ok);
  EXPECT_EQ(warnings[0].text.rfind("Arquivo '" + first +
                                       "', linha 2: o arquivo parece estar em UTF-8, mas o layout "
                                       "o lê em Windows-1252 (1252)",
                                   0),
            0u)
      << warnings[0].text;
  EXPECT_EQ(w().edtNrReg.text(), "3") << "a warning does not stop the load";
}

// In UTF-8 the letter é is the bytes C3 A9, which Windows-1252 reads as Ã and ©. The last two
// cases show that the host's choice wins over the layout's in both directions.
INSTANTIATE_TEST_SUITE_P(
    Encodings, LoadEncodingTest,
    ::testing::Values(EncodingCase{"layout1252", "1252", "", true, "JosÃ©"},
                      EncodingCase{"layoutUtf8", "UTF-8", "", false, "José"},
                      EncodingCase{"layoutAuto", "AUTO", "", false, "José"},
                      EncodingCase{"hostUtf8OverLayout1252", "1252", "UTF-8", false, "José"},
                      EncodingCase{"host1252OverLayoutUtf8", "UTF-8", "1252", true, "JosÃ©"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadCommandTest, aFileOfCarriageReturnsAloneIsWarnedOfAndReadAsOneLine) {
  const std::string first = writeFile("consumidores.txt", kLine1 + "\r" + kLine2 + "\r");
  const std::string second = writeFile("complemento.txt", kLine3 + "\n");
  selectFiles({first, second});

  EXPECT_EQ(load(), EventOutcome::Done);
  // Just one warning: the second file has a line feed and gets none.
  ASSERT_EQ(host_.dialogs().size(), 1u);
  EXPECT_EQ(host_.dialogs()[0].kind, DialogKind::Warning);
  EXPECT_EQ(host_.dialogs()[0].text,
            "Arquivo '" + first +
                "': o arquivo não tem quebras de linha LF: 2 CR encontrados. Ele é lido como "
                "uma única linha; converta as quebras de linha para LF ou CR+LF.");
  // The whole first file is one line, but the descriptors end at byte 21. The text of kLine2 lies
  // beyond that and is never read, so A0002 gives no row.
  EXPECT_EQ(column("CDCONSUMIDOR"), (std::vector<std::string>{"A0001", "B0001"}));
}

TEST_F(LoadCommandTest, aLineBeyondTheHostsLimitEndsTheRunAsAFailureNamingFileAndLine) {
  // The limit lies between the 21 bytes of a sample line and the 41 of the padded one below. The
  // excess is nothing but blanks and still counts.
  host_.mutableSettings().maxLineBytes = 30;
  const std::string first =
      writeFile("consumidores.txt", kLine1 + "\n" + kLine2 + std::string(20, ' ') + "\n");
  const std::string second = writeFile("complemento.txt", kLine3 + "\n");
  selectFiles({first, second});
  w().edtNrReg.setText("antes");

  EXPECT_EQ(load(), EventOutcome::Failed);
  EXPECT_EQ(host_.errors(),
            std::vector<std::string>{"Arquivo '" + first +
                                     "', linha 2: a linha tem mais de 30 bytes, o limite de uma "
                                     "linha; a carga foi interrompida."});
  // As after any failure of the reading: the rows before it stay, the counts do not change.
  EXPECT_EQ(column("CDCONSUMIDOR"), std::vector<std::string>{"A0001"});
  EXPECT_EQ(w().edtNrReg.text(), "antes");
  EXPECT_TRUE(boCarregou);
  EXPECT_FALSE(w().panAnimacao.visible());
  EXPECT_TRUE(selectionEnabled(w()));
}

TEST_F(LoadCommandTest, aLayoutEncodingThatDoesNotExistFailsTheRunBeforeAnyRow) {
  // One hyphen short of a known name. An unknown encoding has to stop the run instead of falling
  // back to a default.
  exec("UPDATE LAYOUTIMP SET IDCODIFARQ = 'UTF8' WHERE CDLAYOUTIMP = '0000000001'");
  const std::string first = writeFile("consumidores.txt", kLine1 + "\n");
  const std::string second = writeFile("complemento.txt", kLine3 + "\n");
  selectFiles({first, second});

  EXPECT_EQ(load(), EventOutcome::Failed);
  EXPECT_EQ(host_.errors(), std::vector<std::string>{
                                "O layout 0000000001 lê os arquivos na codificação 'UTF8', que "
                                "não existe; use 1252, UTF-8 ou AUTO."});
  EXPECT_TRUE(w().cdsConsumidor.isEmpty());
}

// ---- The window's text routines and line filter ----

TEST_F(LoadCommandTest, textRoutinesOfTheWindow) {
  ASSERT_NE(open(), nullptr);
  TfrmImportConsu& f = w();
  // Points, slashes and hyphens are removed wherever they stand, while the blank in "a b" is kept.
  EXPECT_EQ(f.RemoveCaracteres("1.2/3-4"), "1234");
  EXPECT_EQ(f.RemoveCaracteres("1..2"), "12");
  EXPECT_EQ(f.RemoveCaracteres("a b"), "a b");
  EXPECT_EQ(f.RemoveZeroEsq("000123"), "123");
  // Text made only of zeros becomes empty, not a single 0, so callers must expect an empty result.
  EXPECT_EQ(f.RemoveZeroEsq("0000"), "");
  EXPECT_EQ(f.RemoveZeroEsq(""), "");
  // Stripping stops at the first character that is not a zero. A leading blank therefore protects
  // the zeros behind it, and "00 12" keeps its blank.
  EXPECT_EQ(f.RemoveZeroEsq(" 0012"), " 0012");
  EXPECT_EQ(f.RemoveZeroEsq("00 12"), " 12");

  Dataset& v = f.cdsValLayout;
  // Recreating the table leaves it open without rows, so the conditions below are the only ones
  // and no server call is needed.
  v.close();
  v.createDataset();
  EXPECT_TRUE(f.ValidaLayout("03 qualquer")) << "no conditions: every line";
  v.append();
  // Positions count from 1, so this condition compares the first two bytes of a line with the list
  // 01 and 02. The bar that ends the list is not part of its second value, since 02 is accepted.
  v.setText(v.fieldIndex("NRPOSINIVALLAY"), "1");
  v.setText(v.fieldIndex("NRTAMVALLAY"), "2");
  v.setText(v.fieldIndex("DSVALVALLAY"), "01;02|");
  v.post();
  EXPECT_TRUE(f.ValidaLayout("02 Ana"));
  EXPECT_FALSE(f.ValidaLayout("03 Ana"));
  v.edit();
  v.setText(v.fieldIndex("DSVALVALLAY"), "");
  v.post();
  EXPECT_FALSE(f.ValidaLayout("01 Ana")) << "an empty list accepts nothing";
  v.edit();
  // The bad length is stored without complaint and fails only when the condition is applied to a
  // line.
  v.setText(v.fieldIndex("NRTAMVALLAY"), "x");
  v.post();
  EXPECT_THAT([&] { f.ValidaLayout("01 Ana"); },
              ::testing::ThrowsMessage<ConversionError>(
                  ::testing::HasSubstr("'x' não é um número inteiro válido")));
}

// ---- Progress helpers ----

TEST(RepaintPacerTest, readsTheClockEveryStrideAndRepaintsOncePerInterval) {
  using namespace std::chrono;
  // A clock the test moves by hand, so the result does not depend on how fast the machine runs.
  steady_clock::time_point now{};
  int reads = 0;
  loading::RepaintPacer pacer(milliseconds(30), 4, [&] {
    ++reads;
    return now;
  });
  // Starts the count after construction, so a reading taken by the constructor does not matter.
  reads = 0;
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(pacer.due());
  // Eight calls with a stride of four read the clock twice, at the fourth and the eighth call.
  EXPECT_EQ(reads, 2);
  // 31 ms is past the 30 ms interval, yet the next three calls answer false because they do not
  // look at the clock. The fourth reads it and reports the repaint as due.
  now += milliseconds(31);
  EXPECT_FALSE(pacer.due());
  EXPECT_FALSE(pacer.due());
  EXPECT_FALSE(pacer.due());
  EXPECT_TRUE(pacer.due());
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(pacer.due()) << "the interval starts again";
}

TEST(ProgressScaleTest, sizesBeyondTheBarsRangeAreDividedDown) {
  const loading::ProgressScale small(1000);
  EXPECT_EQ(small.maximum(), 1000);
  EXPECT_EQ(small.position(400), 400);
  // A position beyond the size is held at the maximum.
  EXPECT_EQ(small.position(5000), 1000);
  // An empty file gives a range of 0, and each position in it is 0 with no division by the size.
  const loading::ProgressScale none(0);
  EXPECT_EQ(none.maximum(), 0);
  EXPECT_EQ(none.position(46), 0);
  // More than a 32-bit int can hold (2,147,483,647), so sizes and positions must be scaled down by
  // the same amount.
  const std::uint64_t big = 5'000'000'000ULL;
  const loading::ProgressScale large(big);
  // A plain conversion to int could overflow into a negative maximum.
  EXPECT_GT(large.maximum(), 0);
  // Rounding in the division must not keep the bar short of its end when the whole file has been
  // read.
  EXPECT_EQ(large.position(big), large.maximum());
  EXPECT_EQ(large.position(big * 2), large.maximum());
  const auto half = large.maximum() / 2;  // rounded down: within one step
  EXPECT_NEAR(large.position(big / 2), half, 1);
}

}  // namespace
}  // namespace ci::import::test
