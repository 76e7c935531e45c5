/*
 * Shows a LogReport in three read-only grids: the log rows, the count per finding and the server's
 * refusals. The constructor binds the grids once to the report's tables; each load refills those
 * tables and then lays the window out again for what they hold. The two export buttons take the
 * save dialog from the registered host; the report writes the CSV itself, while the host writes
 * the PDF.
 */
#include "logreport/log_report_window.hpp"

#include <algorithm>

#include "hostlib/host.hpp"
#include "logreport/report_output.hpp"
#include "platform/error.hpp"

namespace ci::logreport {

namespace {

// Builds a column from its three varying parts; the other members of GridColumn keep their
// defaults.
GridColumn column(std::string field, std::string title, int width) {
  GridColumn c;
  c.fieldName = std::move(field);
  c.title = std::move(title);
  c.width = width;
  return c;
}

// The host offers exports only if it also implements ReportOutput. The test is made at each click,
// so the window opens and shows its log under a host that does not, and just the export ends in
// this error.
ReportOutput& reportOutput() {
  auto* out = dynamic_cast<ReportOutput*>(&hostlib::host());
  if (!out) throw Error("Este programa não salva relatórios: exporte o log pela retaguarda.");
  return *out;
}

}  // namespace

LogReportWindow::LogReportWindow()
    : TfrmRotiGeral("frmLogImport"),
      lblCliente(&grbDadosRel, "lblCliente"),
      edtCliente(&grbDadosRel, "edtCliente"),
      lblTotal(&grbDadosRel, "lblTotal"),
      edtTotal(&grbDadosRel, "edtTotal"),
      dbgLog(&grbDadosRel, "dbgLog"),
      lblSemOcorrencia(&grbDadosRel, "lblSemOcorrencia"),
      lblResumo(&grbDadosRel, "lblResumo"),
      dbgResumo(&grbDadosRel, "dbgResumo"),
      lblServidor(&grbDadosRel, "lblServidor"),
      dbgServidor(&grbDadosRel, "dbgServidor"),
      lblSimulacao(&grbDadosRel, "lblSimulacao"),
      btfCsv(&panBotoes, "btfCsv"),
      btfPdf(&panBotoes, "btfPdf") {
  setCaption("Log de Importação de Consumidor");
  setBounds(200, 120, kClientWidth, kClientHeight);
  lblCodTela.setCaption(kModuleCode);
  sbtConfirma.setVisible(false);

  lblCliente.setCaption("Cliente");
  lblCliente.setBounds(6, 14, 40, 13);
  lblCliente.setBold(true);
  edtCliente.setBounds(56, 10, 450, 21);
  lblTotal.setCaption("Registros");
  lblTotal.setBounds(520, 14, 60, 13);
  lblTotal.setBold(true);
  edtTotal.setBounds(590, 10, 120, 21);
  // Both boxes only display what load puts in them, so they are disabled and left out of the tab
  // order.
  for (Edit* e : {&edtCliente, &edtTotal}) {
    e->setColor(ColorRole::DisplayOnly);
    e->setEnabled(false);
    e->setTabStop(false);
  }

  // The grid holds a pointer to a table inside report_, so load must go on refilling that same
  // object; replacing it would leave the grid on a table that is gone.
  dbgLog.setDataSource(&report_.rows());
  GridOptions readOnly;
  readOnly.editing = false;
  readOnly.rowIndicator = false;
  readOnly.alwaysShowSelection = true;
  dbgLog.setOptions(readOnly);
  dbgLog.setReadOnly(true);
  // This label lies within the log grid's area, and load shows it only when the log has no rows.
  lblSemOcorrencia.setCaption(std::string(kNoFindingsText));
  lblSemOcorrencia.setBounds(12, 64, 300, 13);
  lblSemOcorrencia.setVisible(false);

  lblResumo.setCaption("Resumo por ocorrência");
  lblResumo.setBold(true);
  dbgResumo.setDataSource(&report_.summaryTable());
  dbgResumo.setOptions(readOnly);
  dbgResumo.setReadOnly(true);
  dbgResumo.setColumns({column(std::string(kFindingField), "Ocorrência", 600),
                        column("NRREGISTROS", "Registros", 90)});

  lblServidor.setCaption(std::string(kServerRefusalTitle));
  lblServidor.setBold(true);
  dbgServidor.setDataSource(&report_.serverFindings());
  dbgServidor.setOptions(readOnly);
  dbgServidor.setReadOnly(true);
  // Lays the window out as for a report without a server answer, so it has valid bounds before the
  // first load.
  placeServerColumns(false);
  placeSections(false, false);

  btfCsv.setBounds(4, 8, 40, 21);
  btfCsv.setCaption("CSV");
  btfCsv.setHint("Exportar para CSV");
  btfPdf.setBounds(4, 38, 40, 21);
  btfPdf.setCaption("PDF");
  btfPdf.setHint("Exportar para PDF");
  for (Button* b : {&btfCsv, &btfPdf}) b->setShowHint(true);
  // The handlers capture this, which holds because the buttons are members and end with the
  // window.
  btfCsv.OnClick = [this](Control* s) { btfCsvClick(s); };
  btfPdf.OnClick = [this](Control* s) { btfPdfClick(s); };
}

// Unbinds the grids while report_ still exists: members are destroyed after this body, so no grid
// is left pointing at a destroyed table, whatever their order.
LogReportWindow::~LogReportWindow() {
  dbgLog.setDataSource(nullptr);
  dbgResumo.setDataSource(nullptr);
  dbgServidor.setDataSource(nullptr);
}

// Both layouts add up to 700 within the grid's 710: 150 + 60 + 150 + 340 with the file column, 60
// + 150 + 490 without it.
void LogReportWindow::placeServerColumns(bool withFiles) {
  // The file is named only when the load read several: one file leaves the finding its room.
  std::vector<GridColumn> columns;
  if (withFiles) columns.push_back(column("NMARQUIVO", "Arquivo", 150));
  columns.push_back(column("NRLINHA", "Linha", 60));
  columns.push_back(column("CDCONSUMIDOR", "Consumidor", 150));
  columns.push_back(column("DSMENSAGEM", "Ocorrência", withFiles ? 340 : 490));
  dbgServidor.setColumns(std::move(columns));
}

void LogReportWindow::placeSections(bool refusal, bool counts) {
  // The server's section and its counts take room from the log grid only when they have
  // something to show; without them the window is laid out as it always was.
  constexpr int kLabel = 16, kSummary = 110, kServerGrid = 80, kCounts = 30;
  // The log grid gives up exactly what the optional sections use, so the lowest one ends at 460 in
  // each combination. With neither, the log is 290 high and the summary grid runs from 350 to 460.
  // With both, the log shrinks to 160, the summary starts at 204, the refusals at 334 and the
  // counts at 434. A change to one height must be made in both the subtraction and the steps of y.
  const int logHeight = 290 - (refusal ? kLabel + kServerGrid + 4 : 0) - (counts ? kCounts : 0);
  dbgLog.setBounds(4, 38, 710, logHeight);
  int y = 38 + logHeight + 6;
  lblResumo.setBounds(6, y, 200, 13);
  dbgResumo.setBounds(4, y + kLabel, 710, kSummary);
  // From here y is the top of the next free section; it moves on only past a section that is
  // shown.
  y += kLabel + kSummary + 4;
  lblServidor.setVisible(refusal);
  dbgServidor.setVisible(refusal);
  if (refusal) {
    lblServidor.setBounds(6, y, 300, 13);
    dbgServidor.setBounds(4, y + kLabel, 710, kServerGrid);
    y += kLabel + kServerGrid + 4;
  }
  lblSimulacao.setVisible(counts);
  if (counts) lblSimulacao.setBounds(6, y, 710, 26);
}

void LogReportWindow::load(const Dataset& log, std::string clientParameter) {
  load(log, std::move(clientParameter), hostlib::ServerVerdict{});
}

void LogReportWindow::load(const Dataset& log, std::string clientParameter,
                           const hostlib::ServerVerdict& server) {
  // Comes first because it may throw: the controls then still show the previous report. The client
  // text was moved into the report, so the box below must read it back from there.
  report_.load(log, std::move(clientParameter), server);
  lblSimulacao.setCaption(report_.serverCounts());
  // One finding with a file name is enough to bring in the file column, for all rows.
  placeServerColumns(std::any_of(server.findings.begin(), server.findings.end(),
                                 [](const hostlib::ServerFinding& f) { return !f.file.empty(); }));
  placeSections(!report_.serverFindings().isEmpty(), !report_.serverCounts().empty());
  edtCliente.setText(report_.clientParameter());
  edtTotal.setText(std::to_string(report_.rows().recordCount()));
  lblSemOcorrencia.setVisible(report_.rows().isEmpty());
  // The grid shows the log's own fields under the report's titles. No designed widths: each
  // column is as wide as its title and its texts (a width of 0), so that a finding is read whole
  // and the columns before it take no more room than they need.
  std::vector<GridColumn> columns;
  // Rebuilt at each load, since another log may bring other fields.
  for (const FieldDef& f : report_.rows().fields())
    columns.push_back(column(f.name, columnTitle(f), kFitToContents));
  dbgLog.setColumns(std::move(columns));
}

void LogReportWindow::btfCsvClick(Control*) {
  // Fetched before the dialog, so that a host without exports reports it before the user picks a
  // file name.
  ReportOutput& out = reportOutput();
  const auto path = out.saveFileDialog(
      {"Exportar Log", "Arquivos CSV(*.csv)|*.csv", ".csv", "log_importacao.csv"});
  // No path means that no file was chosen, and the click ends without a message.
  if (!path) return;
  report_.saveCsv(*path);
}

void LogReportWindow::btfPdfClick(Control*) {
  ReportOutput& out = reportOutput();
  const auto path = out.saveFileDialog(
      {"Exportar Log", "Arquivos PDF(*.pdf)|*.pdf", ".pdf", "log_importacao.pdf"});
  if (!path) return;
  // The document is built at the click from the report's copy, so it matches the rows of the
  // latest load even if the import window has moved on.
  out.writePdf(report_.document(), *path);
}

}  // namespace ci::logreport
