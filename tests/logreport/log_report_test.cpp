// The log report's content and window without a desktop: the copy of the log, the summary per
// finding, the CSV export, and the export commands on a host that cannot save.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "logreport/entry.hpp"
#include "logreport/log_report.hpp"
#include "logreport/log_report_window.hpp"
#include "platform/error.hpp"
#include "platform/form/person.hpp"
#include "support/scripted_host.hpp"

namespace ci::logreport {
namespace {

// Builds a log with one row per pair of consumer and finding, all under client C001. DSLOGIMP is
// left without a title, so the tests can see what the headings and the CSV labels fall back to.
Dataset makeLog(const std::vector<std::pair<std::string, std::string>>& rows) {
  Dataset log("cdsLogImp", {FieldDef::text("CDCLIENTE", 21).titled("Código do Cliente"),
                            FieldDef::text("NMCONSUMIDOR", 50).titled("Nome do Consumidor"),
                            FieldDef::text("DSLOGIMP", 250)});
  log.createDataset();
  for (const auto& [consumer, text] : rows) {
    log.append();
    // Cells are set by position: 0 is the client, 1 the consumer and 2 the finding.
    log.setText(0, "C001");
    log.setText(1, consumer);
    log.setText(2, text);
    log.post();
  }
  return log;
}

TEST(LogReport, summaryCountsRowsPerFindingInOrderOfFirstAppearance) {
  LogReport report;
  report.load(
      makeLog(
          {{"Ana", "Crachá repetido"}, {"Bia", "Centro inexistente"}, {"Caio", "Crachá repetido"}}),
      "C001");
  EXPECT_EQ(report.rows().recordCount(), 3);
  // Rows are grouped by the finding's text. "Crachá repetido" leads because row 1 has it, although
  // alphabetical order would put "Centro inexistente" first.
  EXPECT_EQ(report.summary(),
            (std::vector<FindingCount>{{"Crachá repetido", 2}, {"Centro inexistente", 1}}));
  EXPECT_EQ(report.summaryTable().recordCount(), 2);
  EXPECT_EQ(report.clientParameter(), "C001");

  report.load(makeLog({}), "C002");  // a run without findings replaces everything
  EXPECT_EQ(report.rows().recordCount(), 0);
  EXPECT_TRUE(report.summary().empty());
  EXPECT_EQ(report.summaryTable().recordCount(), 0);
}

TEST(LogReport, refusesATableThatIsNoLog) {
  Dataset other("cdsOutro", {FieldDef::text("X", 1)});
  other.createDataset();
  LogReport report;
  try {
    report.load(other, "");
    FAIL() << "no error";
  } catch (const Error& e) {
    // The message has to name both the table that was passed and the column it lacks.
    EXPECT_NE(std::string(e.what()).find("cdsOutro"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("DSLOGIMP"), std::string::npos);
  }
}

TEST(LogReport, printedReportTitlesColumnsInWordsAndSaysWhenNothingWasFound) {
  LogReport report;
  report.load(makeLog({}), "C001");
  ReportDocument doc = report.document();
  // The first two headings are the fields' titles. The third field has no title, so the report
  // supplies a word instead of showing DSLOGIMP.
  EXPECT_EQ(doc.headings,
            (std::vector<std::string>{"Código do Cliente", "Nome do Consumidor", "Ocorrência"}));
  EXPECT_EQ(doc.headerLines.back(), kNoFindingsText);
  // Loading rows into the same report must also take the notice away, so the count below is 0.
  report.load(makeLog({{"Ana", "A"}}), "C001");
  doc = report.document();
  EXPECT_EQ(std::count(doc.headerLines.begin(), doc.headerLines.end(), kNoFindingsText), 0);
}

TEST(LogReport, csvHasTheLabelsAndNeutralisesWhatASpreadsheetWouldRun) {
  LogReport report;
  report.load(
      makeLog({{"=HYPERLINK(\"http://x\";\"abrir\")", "texto; com separador"}, {"-5", "@soma"}}),
      "C001");
  std::ostringstream out;
  report.writeCsv(out);
  // The output starts with a UTF-8 byte order mark, separates cells with semicolons and ends lines
  // with CR LF. The formula first gets an apostrophe, then quotes around it with the inner ones
  // doubled, because it contains quotes and a semicolon. "@soma" needs just the apostrophe, and
  // "-5" stays as it is because it is a plain number.
  EXPECT_EQ(out.str(),
            "\xEF\xBB\xBF"
            "Código do Cliente;Nome do Consumidor;DSLOGIMP\r\n"
            "C001;\"'=HYPERLINK(\"\"http://x\"\";\"\"abrir\"\")\";\"texto; com separador\"\r\n"
            "C001;-5;'@soma\r\n");
}

TEST(LogReport, exportReplacesAFileOnlyOnceTheNewOneIsComplete) {
  // The process id in the folder's name keeps test runs in parallel from sharing files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("logreport-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "log.csv").string();
  // The temporary stream is destroyed at the end of this statement, so the old file is written and
  // closed before saveCsv replaces it.
  std::ofstream(path) << "export anterior\n";
  LogReport report;
  report.load(makeLog({{"Ana", "A"}}), "C001");
  report.saveCsv(path);
  // Read in binary so that the CR LF line ends are compared as stored.
  std::ifstream in(path, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(written,
            "\xEF\xBB\xBF"
            "Código do Cliente;Nome do Consumidor;DSLOGIMP\r\nC001;Ana;A\r\n");

  // A folder in the way: the message names the file, and nothing is left behind.
  try {
    report.saveCsv(dir.string());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(dir.string()), std::string::npos) << e.what();
  }
  // Only log.csv may be there. A temporary file left by the failed save would make the count 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

TEST(LogReportWindow, opensOnceAndRefreshesWithTheNextLog) {
  test::ScriptedHost host;
  Dataset first = makeLog({{"Ana", "A"}});
  openLogReport(first, "C001");
  LogReportWindow* w = reportWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->visible());
  EXPECT_EQ(w->edtCliente.text(), "C001");
  EXPECT_EQ(w->edtTotal.text(), "1");
  EXPECT_EQ(w->dbgLog.shownColumns().size(), 3u);

  Dataset second = makeLog({{"Bia", "B"}, {"Caio", "B"}});
  openLogReport(second, "C001_C002_");
  // The pointer is the same: a second call loads the new log into the open window instead of
  // creating another.
  EXPECT_EQ(reportWindow(), w);
  EXPECT_EQ(w->edtTotal.text(), "2");
  // Both rows carry the finding "B", so they form one group of 2.
  EXPECT_EQ(w->report().summary().front().rows, 2);

  // The snapshot stays when the import window's log moves on.
  second.emptyDataset();
  EXPECT_EQ(w->report().rows().recordCount(), 2);

  // A host that cannot save reports says so; nothing is written.
  Person person(*w);
  EXPECT_EQ(person.click(w->btfCsv), EventOutcome::Failed);
  ASSERT_EQ(host.errors().size(), 1u);
  EXPECT_NE(host.errors()[0].find("não salva relatórios"), std::string::npos);

  // The click releases the window, so w must not be used from here on.
  person.click(w->sbtCancel);
  EXPECT_EQ(reportWindow(), nullptr);
  // Closing has to be accepted when no window is open, too.
  closeLogReport();
}

TEST(LogReportWindow, theServersRefusalIsASectionOfItsOwnUnderTheLog) {
  test::ScriptedHost host;
  Dataset log = makeLog({{"Ana", "A"}});
  hostlib::ServerVerdict server;
  // The verdict is filled in by hand: ran marks that the server did a simulation, counts is its
  // summary line and findings lists what it refused.
  server.ran = true;
  server.counts = "Simulação no servidor: 1 a incluir.";
  // The second finding's row came from the second of two files loaded.
  server.findings = {{2, "B", "Cliente C999 não cadastrado.", ""},
                     {5, "C", "Cliente C998 não cadastrado.", "b.txt"}};
  openLogReport(log, "C001", server);
  LogReportWindow* w = reportWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->dbgServidor.visible());
  EXPECT_EQ(w->lblServidor.caption(), "O servidor recusaria a importação");
  EXPECT_EQ(w->lblSimulacao.caption(), server.counts);
  ASSERT_EQ(w->report().serverFindings().recordCount(), 2);
  EXPECT_EQ(w->report().serverFindings().text("NRLINHA"), "2");
  // Stops the test before front() is called on an empty list.
  ASSERT_FALSE(w->dbgServidor.columns().empty());
  EXPECT_EQ(w->dbgServidor.columns().front().fieldName, "NMARQUIVO") << "a finding names its file";
  EXPECT_EQ(w->report().rows().recordCount(), 1) << "the log itself is untouched";
  const auto lines = w->report().document().headerLines;
  const auto at = std::find(lines.begin(), lines.end(), "O servidor recusaria a importação:");
  // The lines after this one are read through the iterator, so the test has to stop if the heading
  // is missing.
  ASSERT_NE(at, lines.end());
  // A finding without a file name starts with its line number; the next one names its file first.
  EXPECT_EQ(*std::next(at), "Linha 2, consumidor B: Cliente C999 não cadastrado.");
  EXPECT_EQ(*std::next(at, 2),
            "Arquivo b.txt, linha 5, consumidor C: Cliente C998 não cadastrado.");
  // Bounds stay inside the window whichever sections show.
  EXPECT_LE(w->lblSimulacao.bounds().top + w->lblSimulacao.bounds().height,
            hostlib::TfrmRotiGeral::kClientHeight);

  // The next log without a verdict lays the window out as before.
  openLogReport(log, "C001");
  // The window is reused, so what the verdict changed has to be undone: the file column goes, the
  // server's grid and label are hidden, and the log's grid has a height of 290.
  EXPECT_EQ(w->dbgServidor.columns().front().fieldName, "NRLINHA");
  EXPECT_FALSE(w->dbgServidor.visible());
  EXPECT_FALSE(w->lblSimulacao.visible());
  EXPECT_EQ(w->dbgLog.bounds().height, 290);
  // The open window is shared through reportWindow(), so it is closed while its host still exists
  // and before another test can find it.
  closeLogReport();
}

}  // namespace
}  // namespace ci::logreport
