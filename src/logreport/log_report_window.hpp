#pragma once
// The log report's window: the log rows under the log's display labels, the summary of rows per
// finding, the client parameter of the run, and the export commands (CSV, PDF). A Form model on
// the host's base window, so every host renders it as it renders any screen.
#include "hostlib/base_window.hpp"
#include "hostlib/components.hpp"
#include "hostlib/screen_codes.hpp"
#include "logreport/log_report.hpp"
#include "platform/form/controls.hpp"
#include "platform/form/data_grid.hpp"

namespace ci::logreport {

inline constexpr std::string_view kModuleCode = hostlib::kLogReportScreenCode;
// A grid column's width that asks the host for a column as wide as its title and its texts.
inline constexpr int kFitToContents = 0;

class LogReportWindow : public hostlib::TfrmRotiGeral {
 public:
  LogReportWindow();
  ~LogReportWindow() override;

  // Shows the log and the client parameter of a run (replacing what was shown).
  void load(const Dataset& log, std::string clientParameter);
  // With the server's verdict: its findings in a section of their own, under the log, and its
  // counts.
  void load(const Dataset& log, std::string clientParameter, const hostlib::ServerVerdict& server);
  const LogReport& report() const { return report_; }

  // The export commands: ask the host where to save, then write. Without a host that saves
  // reports they fail with a message saying so.
  void btfCsvClick(Control* sender);
  void btfPdfClick(Control* sender);

  // Lays out the log, the summary and, when they have something to show, the server's
  // findings and counts.
  void placeSections(bool refusal, bool counts);
  void placeServerColumns(bool withFiles);

  // Declared before the controls bound to them.
  LogReport report_;

  Label lblCliente;
  Edit edtCliente;
  Label lblTotal;
  Edit edtTotal;
  DataGrid dbgLog;
  Label lblSemOcorrencia;  // over the empty log grid: says that the check found nothing
  Label lblResumo;
  DataGrid dbgResumo;
  Label lblServidor;  // "O servidor recusaria a importação", over its findings
  DataGrid dbgServidor;
  Label lblSimulacao;  // the counts of the server's simulation
  hostlib::TButtonFlat btfCsv;
  hostlib::TButtonFlat btfPdf;
};

}  // namespace ci::logreport
