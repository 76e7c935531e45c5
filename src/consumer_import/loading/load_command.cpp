// The command "Carregar dados": checks the selection against the layout, fetches the layout's
// columns and reference data, reads every file of the file list into the consumer table with
// the progress panel up, and ends the run the same way whether it succeeded or failed. The
// per-line work is the line loader's; this file is the window's side of it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "consumer_import/loading/client_resolution.hpp"
#include "consumer_import/loading/file_survey.hpp"
#include "consumer_import/loading/line_filter.hpp"
#include "consumer_import/loading/line_loader.hpp"
#include "consumer_import/loading/load_command_progress.hpp"
#include "consumer_import/loading/load_setup.hpp"
#include "consumer_import/loading/text_rules.hpp"
#include "consumer_import/module/import_window.hpp"
#include "consumer_import/module/module_state.hpp"
#include "consumer_import/module/selection_disabled.hpp"
#include "hostlib/host.hpp"
#include "hostlib/host_routines.hpp"
#include "hostlib/text_routines.hpp"
#include "platform/cpus.hpp"
#include "platform/error.hpp"

namespace ci::import {
namespace {

// Holds a flag up for a scope, also when the scope ends by a failure.
class RunningFlag {
 public:
  explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~RunningFlag() { flag_ = false; }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  bool& flag_;
};

bool holdsRows(const Dataset& table) { return table.active() && !table.isEmpty(); }

bool fileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

// The directory entry's size; 0 when it cannot be read (the bar then has nothing to show).
std::uint64_t fileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(std::filesystem::path(path), ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::vector<loading::LineCondition> lineConditions(const Dataset& t) {
  std::vector<loading::LineCondition> out;
  if (!holdsRows(t)) return out;
  const int pos = t.fieldIndex("NRPOSINIVALLAY"), width = t.fieldIndex("NRTAMVALLAY"),
            values = t.fieldIndex("DSVALVALLAY");
  for (RowId row : t.visibleRows())
    out.push_back({t.valueAt(row, pos).asText(), t.valueAt(row, width).asText(),
                   t.valueAt(row, values).asText()});
  return out;
}

void focusFileCell(TfrmImportConsu& w) {
  w.dbgTabela.setFocus();
  const auto& columns = w.dbgTabela.columns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].fieldName == "NMARQLAYIMP") w.dbgTabela.setSelectedIndex(static_cast<int>(i));
  }
}

// The checks before anything is read: the client mode against the layout table's client
// column, the layout's branch, and the first file.
void checkSelection(TfrmImportConsu& w) {
  const std::string layout = currentText(w.cdsArquivo, "CDLAYOUTIMP");
  const std::string table = currentText(w.cdsArquivo, "NRSEQTABELAY");
  w.fetchInto(w.cdsValLayoutCli,
              [&](ApplicationServer& s) { return s.getValLayoutCli(layout, table); });
  const bool clientColumn = holdsRows(w.cdsValLayoutCli);
  if (w.rdbClienteTxt.checked() && !clientColumn) hostlib::MensErro(w.msgPadrao.Msg("Lay_Cli"));
  if (!w.rdbClienteTxt.checked() && clientColumn)
    hostlib::MensErro(w.msgPadrao.Msg("Lay_Cli_Esta"));

  if (hostlib::EmptyString(currentText(w.cdsLayout, "CDFILIAL")))
    hostlib::MensErro(w.msgPadrao.Msg("FALTA_FILIAL"));

  if (w.cdsArquivo.active()) w.cdsArquivo.first();
  if (!fileExists(currentText(w.cdsArquivo, "NMARQLAYIMP"))) {
    focusFileCell(w);
    hostlib::MensErro(w.msgPadrao.Msg("LayoutInvalido"));
  }
}

void recreateConsumers(TfrmImportConsu& w) {
  Dataset& c = w.cdsConsumidor;
  c.close();
  // Rows go in in file order; the order the grid shows is built once, at the end, rather than
  // kept up to date through every append. The orders are the window's again: a check leaves
  // its own.
  c.setIndexFieldNames("");
  c.deleteIndexes();
  for (const IndexDef& index : loading::cdsConsumidorIndexes()) c.addIndex(index);
  c.createDataset();
  w.rowOrigins.clear();
  w.rowFindings.clear();
  w.rowsInvalid.clear();
  w.serverFindings.clear();
  w.setRejectsReady(false);
}

// The layout's columns, its line conditions, the branch's import codes and the negative-limit
// parameter, fetched for this run.
void fetchReferenceData(TfrmImportConsu& w) {
  const std::string layout = currentText(w.cdsLayout, "CDLAYOUTIMP");
  w.fetchInto(w.cdsDescLayout, [&](ApplicationServer& s) { return s.getColLayoutImp(layout); });
  w.cdsArquivo.first();
  const std::string tableLayout = currentText(w.cdsArquivo, "CDLAYOUTIMP");
  const std::string table = currentText(w.cdsArquivo, "NRSEQTABELAY");
  w.fetchInto(w.cdsValLayout,
              [&](ApplicationServer& s) { return s.getValLayout(tableLayout, table); });
  const std::string branch = hostlib::FiliProc();
  w.fetchInto(w.cdsCodExternoImp, [&](ApplicationServer& s) { return s.getCodExternoImp(branch); });
  w.fetchInto(w.cdsBuscaParamValorNeg,
              [&](ApplicationServer& s) { return s.getBuscaParamValorNeg(branch); });
}

loading::ClientSettings clientSettings(TfrmImportConsu& w) {
  loading::ClientSettings client;
  client.clientInformed = w.rdbClienteInf.checked();
  if (client.clientInformed) client.informedClient = w.selectedClient();
  client.filiProc = hostlib::FiliProc();
  client.stFiliProc = w.stFiliProc;
  client.emptyClientText = w.msgPadrao.Msg("VAZIO");
  return client;
}

// What the host says over the layout: the encoding of the files, when it names one, and the
// longest line.
void applyHostSettings(loading::LoadSetup& setup) {
  const hostlib::HostSettings& settings = hostlib::host().settings();
  if (!settings.fileEncoding.empty()) {
    const auto setting = loading::parseEncodingSetting(settings.fileEncoding);
    if (!setting)
      throw Error("Codificação de arquivo desconhecida: '" + settings.fileEncoding +
                  "'; use 1252, UTF-8 ou AUTO.");
    setup.encoding = *setting;
  }
  setup.maxLineBytes = settings.maxLineBytes;
  setup.threads = settings.loadThreads > 0 ? settings.loadThreads : usableCpuCount();
}

// Reads every file of the file list; returns the rows appended. A failure passes on with the
// rows posted before it kept.
std::uint64_t readFiles(TfrmImportConsu& w) {
  recreateConsumers(w);
  w.dbgDados.setFocus();
  w.showProgressPanel(TfrmImportConsu::ProgressSet::Load);
  fetchReferenceData(w);

  loading::LoadSetup setup = loading::makeLoadSetup(
      {w.cdsLayout, w.cdsDescLayout, w.cdsValLayout, w.cdsCodExternoImp, w.cdsBuscaParamValorNeg},
      clientSettings(w));
  applyHostSettings(setup);
  const loading::ResolutionQueries queries{w.qryCdExClienFil, w.qryNrInsJurClie, w.qryCdExCliente,
                                           w.qryClienteSemFilial, w.qryTipoConsFili};
  // Texts unchanged from the last load keep their prepared statements.
  loading::setResolutionQueryTexts(queries);
  loading::QueryLookups lookups(queries);

  // The grid's order, built at the end of the run, sorts on the load's threads too.
  w.cdsConsumidor.setIndexThreads(setup.threads);
  DisplaySuspension suspended(w.cdsConsumidor);
  loading::LineLoader loader(setup, lookups, w.cdsConsumidor, w.arValues);
  // A parallel load reports once per joined chunk, not per row: every report may repaint.
  loading::RepaintPacer pacer(std::chrono::milliseconds(30), setup.threads > 1 ? 1 : 64);
  // Where the rows came from, also when the load stops on a failure: its rows stay.
  struct KeepOrigins {
    TfrmImportConsu& w;
    loading::LineLoader& loader;
    ~KeepOrigins() { w.rowOrigins = loader.takeOrigins(w.cdsConsumidor.rowsInDefaultOrder()); }
  } keepOrigins{w, loader};
  Dataset& files = w.cdsArquivo;
  const int fileField = files.fieldIndex("NMARQLAYIMP");
  for (files.first(); !files.eof(); files.next()) {
    const std::string path = files.value(fileField).asText();
    w.lblArquivo.setCaption(w.msgPadrao.Msg("LendoArq"));
    w.pgbImport.setPosition(w.pgbImport.min());
    hostlib::host().processEvents();

    // What the person should know of the file comes before its rows, and does not stop them.
    const loading::FileSurvey survey = loading::surveyImportFile(path, setup.encoding);
    for (const std::string& warning : survey.warnings)
      hostlib::host().messageDialog(DialogKind::Warning, warning, DialogButtons::Ok);

    const loading::ProgressScale scale(fileSize(path));
    w.pgbImport.setRange(w.pgbImport.min(), 0);
    w.pgbImport.setRange(w.pgbImport.min(), scale.maximum());
    std::uint64_t read = 0;
    loader.loadFile(
        path,
        [&](const loading::LoadProgress& p) {
          read = p.position;
          if (!pacer.due()) return;
          w.pgbImport.setPosition(scale.position(read));
          hostlib::host().processEvents();
        },
        survey.encoding);
    w.pgbImport.setPosition(scale.position(read));
  }
  return loader.rowCount();
}

// The end of a run that got to reading, after success and after a failure alike.
void endRun(TfrmImportConsu& w) {
  w.panAnimacao.setVisible(false);
  Dataset& c = w.cdsConsumidor;
  if (holdsRows(c)) {
    if (c.state() != DatasetState::Browse) c.cancel();
    c.setIndexFieldNames(loading::kConsumidorDisplayOrder);
    c.first();
    w.sbtConfirma.setEnabled(true);
    w.btfGeraLog.setEnabled(true);
    w.mnuConfirmar.setEnabled(w.sbtConfirma.enabled());
    w.mnuGeraLog.setEnabled(w.btfGeraLog.enabled());
  }
  hostlib::host().processEvents();
  boCarregou = true;
}

void load(TfrmImportConsu& w) {
  checkSelection(w);
  std::uint64_t rows = 0;
  w.loadIncomplete = true;
  try {
    rows = readFiles(w);
  } catch (...) {
    endRun(w);
    throw;
  }
  w.loadIncomplete = false;
  endRun(w);
  w.edtNrReg.setText(std::to_string(rows));
  w.edtRegImp.setText(w.edtNrReg.text());
  // Where every line went, on the host's status line.
  hostlib::host().showStatus(loading::loadAccountLine(w.rowOrigins));
}

}  // namespace

void TfrmImportConsu::btfCarregarClick(Control*) {
  if (loadRunning) return;
  RunningFlag running(loadRunning);
  withSelectionDisabled(*this, [this] { load(*this); });
}

bool TfrmImportConsu::ValidaLayout(std::string_view line) {
  // The conditions hold Windows-1252 bytes, as the line does when it comes from the file.
  return loading::LineFilter(lineConditions(cdsValLayout)).accepts(line);
}

std::string TfrmImportConsu::RemoveCaracteres(std::string_view text) {
  return loading::removePunctuation(text);
}

std::string TfrmImportConsu::RemoveZeroEsq(std::string_view text) {
  return std::string(loading::removeLeadingZeros(text));
}

}  // namespace ci::import
