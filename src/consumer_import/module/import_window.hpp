#pragma once
// The import window "Importação de Consumidor": one class with a member per control, its menu,
// every in-memory table and query of the import, the connection to the application server, the
// window's state and one handler per event. It is the screen's design description and its
// behaviour in one place; a host renders it, tests and the batch front end drive it through
// ci::Person.
//
// Each subsystem folder defines the handlers of its own subsystem: module/ the lifecycle and
// the command states, selection/ the client, layout and file choice, loading/ the load,
// checking/ the consistency run and the log, confirm/ the import. Everything is public: the
// subsystems, the hosts and the tests reach the tables and controls directly.
//
// Life: construct (builds the controls, no I/O), FormCreate (connects, fixes the branch
// filter), show and activate (FormActivate fetches the branch defaults), the person's events,
// close (FormClose disconnects). Members are declared tables first, then containers before
// their children, so that controls bound to a table or a parent are destroyed first.
//
// The whole module is namespace ci::import; the loader's pieces that need no window (record
// model, reader, splitters, column and row rules, client resolution) are ci::import::loading.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "consumer_import/checking/reject_file.hpp"
#include "consumer_import/confirm/import_outcome.hpp"
#include "consumer_import/loading/record_model.hpp"
#include "consumer_import/loading/row_origins.hpp"
#include "consumer_import/services/application_server.hpp"
#include "consumer_import/services/import_simulation.hpp"
#include "hostlib/base_window.hpp"
#include "hostlib/components.hpp"
#include "hostlib/host_routines.hpp"
#include "hostlib/import_log_view.hpp"
#include "hostlib/screen_codes.hpp"
#include "platform/dataset.hpp"
#include "platform/form/controls.hpp"
#include "platform/form/data_grid.hpp"
#include "platform/form/db_edit.hpp"
#include "platform/form/folder_dialog.hpp"
#include "platform/form/lookup_button.hpp"
#include "platform/form/menu.hpp"
#include "platform/form/open_dialog.hpp"
#include "platform/query.hpp"
#include "platform/remote.hpp"

namespace ci::import {

class CheckRun;

// The remote server module that the window's connection names.
inline constexpr std::string_view kServerModule = "Ptq36516.rdmImportConsu";
// The code of this screen, shown by the base window and used by hosts to load the plug-in.
inline constexpr std::string_view kScreenCode = hostlib::kImportScreenCode;
// The log-report module that the check and the confirmation open with the window.
inline constexpr std::string_view kLogReportModule = hostlib::kLogReportScreenCode;

class TfrmImportConsu : public hostlib::TfrmRotiGeral, public hostlib::ImportLogView {
 public:
  TfrmImportConsu();
  ~TfrmImportConsu() override;

  // ---- In-memory tables (declared before the controls bound to them) ----
  Dataset cdsLayout;      // layout headers (getLayoutImp)
  Dataset cdsArquivo;     // one file per layout table (getTabLayoutImp)
  Dataset cdsDescLayout;  // column descriptors (getColLayoutImp)
  // The descriptors' working copy (the first fourteen fields of cdsDescLayout). It stays
  // empty: delimited reading keeps what it needs per line (the descriptors still to read each
  // field) in a small array of the splitter's, which nothing outside the loader observes.
  Dataset cdsCompArq;
  Dataset cdsValLayout;           // line conditions (getValLayout)
  Dataset cdsValLayoutCli;        // rows when the table has a client column (getValLayoutCli)
  Dataset cdsCodExternoImp;       // branch's external client codes (getCodExternoImp)
  Dataset cdsBuscaParamValorNeg;  // negative-limit parameter (getBuscaParamValorNeg)
  Dataset cdsConsumidor;          // the loaded consumers
  Dataset cdsDefCliente;          // branch's default client (getDefCliente)
  Dataset cdsParaVend;            // selling parameters (getParaVend)
  Dataset cdsDefLayout;           // branch's default layout (getDefLayout)
  Dataset cdsCrachaFilial;        // badges used in the branch (getCrachaFilial)
  Dataset cdsVrIdentificador;     // badge conflicts of one row (getVrIdentificador)
  Dataset cdsLogImp;              // the log of the latest consistency run
  // The lists that the lookups show, as the last lookup read them; apart from qryCliente and
  // cdsLayout, which hold the client and the layout on screen.
  Dataset cdsListaCliente;
  Dataset cdsListaLayout;

  // Data links: which table a data-aware part of the window reads.
  Dataset* const dtsLogImp = &cdsLogImp;
  Dataset* const dtsLayout = &cdsLayout;
  Dataset* const dtsCliente = &cdsListaCliente;
  Dataset* const dtsListaLayout = &cdsListaLayout;

  // ---- Queries on the host database (their texts are set by the subsystem that runs them) ----
  Query qryCliente;           // clients by registration number and branch
  Query qryCdExClienFil;      // loader: client resolution
  Query qryNrInsJurClie;      // loader: client resolution
  Query qryCdExCliente;       // loader: client resolution
  Query qryClienteSemFilial;  // loader: client resolution
  Query qryTipoConsFili;      // loader: consumer-type resolution
  Query qryTipoCons;          // checks: consumer type registered
  Query qryCentCusto;         // checks: cost centre registered

  // ---- Connection to the application server ----
  std::unique_ptr<RemoteConnection> netImportConsu;
  std::unique_ptr<ApplicationServer> server;  // typed view over netImportConsu

  // ---- Window state ----
  std::string stFiliProc;  // processing-branch filter: the branch, or "T" for all
  std::string stModuFili;  // "S" when the module works per branch, else "N"
  loading::RowBuffer arValues;

  // ---- What the commands keep while they run ----
  // A load is under way. Its repaints process pending events, and a second press of the
  // command arriving there must not start a load inside the running one.
  bool loadRunning = false;
  // The last load stopped on a failure. Its rows stay to be looked at and checked, but they are
  // only part of the files: confirming them would import a partial file, and a layout that
  // inactivates the consumers absent from the file would inactivate every one the load never
  // reached.
  bool loadIncomplete = false;
  // The file and line of every row of cdsConsumidor, and the lines the last load read.
  loading::RowOrigins rowOrigins;
  // The files' lines of the rows of the packet that cdsConsumidor is sent as.
  loading::PacketLines packetLines() const;
  // Every finding of the last consistency run with the consumer row it was written for, in
  // the order written (the log's own order is the report's), and the rows it left marked
  // invalid. They outlive the rows (an import empties the table) so that the lines can still
  // be named.
  loading::RowFindings rowFindings;
  std::vector<RowId> rowsInvalid;
  // The findings for which the server would refuse the import (the latest simulation's) or
  // refused it (the latest import's refusal), by row; kept past the rows as the two above.
  std::vector<loading::ServerRowFinding> serverFindings;
  // The rows of the last load have been checked and not imported since: their rejected lines
  // can be written.
  bool rejectsReady = false;
  // The consistency run in progress, which the record checks and the log writers called during
  // it share; null outside a run.
  CheckRun* activeCheckRun = nullptr;
  // The key of the last import call, and what that import did once it is known to have been
  // made (empty after a confirmation that imported nothing), for the hosts to show.
  std::string importKey;
  std::optional<ImportOutcome> lastImport;
  StatusPolling statusPolling;

  // ---- Menu ----
  MainMenu mnuMenu;
  MenuItem mnuManutencao;  // "&Operação"
  MenuItem mnuCarregar;
  MenuItem N1;
  MenuItem mnuGeraLog;
  MenuItem mnuSimular;     // the server's simulation of the import, shown in the log report
  MenuItem mnuRejeitadas;  // the rejected lines of the last check written into a folder
  MenuItem mnuLinha3;
  MenuItem mnuConfirmar;
  MenuItem N2;
  MenuItem mnuCancelar;
  MenuItem Manuteno1;  // "&Manutenção"

  // ---- Filter panel ----
  Panel panFiltro;
  GroupBox grpCliente;
  RadioButton rdbClienteInf;
  RadioButton rdbClienteTxt;
  MaskEdit medCdCliente;
  hostlib::TBtnPesquisa btpCliente;
  Edit edtNmCliente;
  Panel Panel4;
  Label lblLayout;
  Edit edtCdLayout;
  hostlib::TBtnPesquisa btpLayout;
  Edit edtNmLayout;
  Label Label3;
  DBEdit dbeFilialLayout;
  Panel panAjuSaldConsNovo;
  CheckBox chbAjuSaldConsNovo;

  // ---- Grid area ----
  Panel panGrids;
  DataGrid dbgTabela;
  Splitter Splitter1;
  Panel Panel1;  // footer
  Label lblNrReg;
  Edit edtNrReg;
  Label lblRegImp;
  Edit edtRegImp;
  Label lblFiliProc;
  Edit edtFiliProc;
  hostlib::TDBSortGrid dbgDados;

  // ---- Side bar commands (the base window holds sbtConfirma and sbtCancel) ----
  hostlib::TButtonFlat btfCarregar;
  hostlib::TButtonFlat btfGeraLog;

  // ---- Progress panel ----
  Panel panAnimacao;
  Panel Panel6;
  Animation anmImport;
  Animation anmVerifcDados;
  Label lblArquivo;
  Label lblVerific;
  Label lblGeraLog;
  ProgressBar pgbImport;

  OpenDialog odgArquivo;
  FolderDialog fdgRejeitadas;  // the folder the rejected lines are written into

  // ---- Lifecycle (module/entry.cpp, module/import_window.cpp) ----
  void FormCreate(Control* sender) override;
  void FormActivate(Control* sender);
  void FormClose(Control* sender, CloseAction& action) override;
  void netImportConsuBeforeConnect(NetConnection& connection);

  // ---- Screen and command states (module/screen_states.cpp) ----
  void panFiltroEnter(Control* sender);
  void rdbClienteInfClick(Control* sender);
  void rdbClienteTxtClick(Control* sender);
  void mnuCarregarClick(Control* sender);
  void mnuGeraLogClick(Control* sender);
  void mnuConfirmarClick(Control* sender);
  void Habilita(bool enabled);
  // Disables confirm, check and load, in that order, then mirrors them in the menu.
  void withdrawCommands();
  // Sets each command's menu item from its button.
  void mirrorCommandMenu();
  // The progress panel with the parts that each long command shows (the load: its clip, label
  // and bar; the check: the small clip and its label; the import: the small clip and its label),
  // painted at once; and hidden again, with the check's label, when the command ends.
  enum class ProgressSet { Load, Check, Import };
  void showProgressPanel(ProgressSet set);
  void hideProgressPanel();

  // ---- Client selection (selection/client_selection.cpp) ----
  void medCdClienteEnter(Control* sender);
  void medCdClienteChange(Control* sender);
  void medCdClienteExit(Control* sender);
  void btpClienteBeforePesq(Control* sender, bool& proceed);
  void btpClienteAfterPesq(Control* sender);
  void Vd_CdCliente(bool mandatory);
  void grpClienteExit(Control* sender);  // client half, then the default layout
  // The client that the last check or pick selected (the current row of qryCliente): its code,
  // empty when none is selected.
  std::string selectedClient() const;

  // ---- Layout selection and file list (selection/layout_selection.cpp) ----
  void edtCdLayoutChange(Control* sender);
  void edtCdLayoutExit(Control* sender);
  void btpLayoutBeforePesq(Control* sender, bool& proceed);
  void btpLayoutAfterPesq(Control* sender);
  void Vd_Layout(bool mandatory);
  void proposeDefaultLayout();  // the layout half of grpClienteExit
  void panFiltroExit(Control* sender);
  void dbgTabelaEditButtonClick(Control* sender);
  void cdsArquivoAfterEdit(Dataset& table);
  void cdsArquivoBeforeInsert(Dataset& table);

  // ---- Loading (loading/) ----
  int ProcDados(std::string_view name) const { return loading::fieldSlot(name); }
  void btfCarregarClick(Control* sender);
  bool ValidaLayout(std::string_view line);
  std::string RemoveCaracteres(std::string_view text);
  std::string RemoveZeroEsq(std::string_view text);

  // ---- Consistency checking and log (checking/) ----
  void btfGeraLogClick(Control* sender);
  void ChamaGeraLog(bool openReport);
  void Verif_Duplicidade();
  void ConsumidorInvalido();
  void Vd_CrachaFilial();
  void Gera_Log();
  void Insere_Log(const std::string& key);

  // ---- The server's simulation of the import (checking/server_simulation.cpp) ----
  Dataset cdsSimulacao;         // the latest answer of simulaConsumidor; closed when none
  ImportSimulation simulation;  // what it said; not run when verdict.ran is false
  // Asks the server what importing the table would do, keeping the answer; false, with nothing
  // kept, when the server lacks the method (an earlier version). Any other failure is raised
  // as that of any call.
  bool simulateImport();
  // The end of a check: the simulation, and one message when the server would refuse.
  void checkOnServer();
  // "Simular importação": the simulation of the loaded table, its findings and counts shown in
  // the log report beside the log of the latest check.
  void mnuSimularClick(Control* sender);

  // ---- The rejected lines (checking/reject_command.cpp) ----
  // Per file of rowOrigins.files, the lines that the import skips or that the server refuses
  // it for, with their reasons: what the reject files of both hosts hold.
  std::vector<std::vector<RejectedLine>> rejectedLinesByFile() const;
  // Makes "Gravar linhas rejeitadas..." available or not.
  void setRejectsReady(bool ready);
  // Keeps the findings that a refusal of the import lists (its text as the server sent it, its
  // lines numbered by the packet's rows) while the rows are still there.
  void keepRefusalFindings(const std::string& refusal);
  // "Gravar linhas rejeitadas...": asks for a folder and writes there, for each file of the
  // load, NAME.rejeitadas and NAME.rejeitadas.csv; says what it wrote.
  void mnuRejeitadasClick(Control* sender);

  // ---- Import confirmation (confirm/) ----
  void sbtConfirmaClick(Control* sender);

  // ---- Server calls ----
  // Runs a server call under the busy animation (removed also when the call fails) and passes
  // its answer through the result check; returns the checked answer.
  template <typename Call>
  RemoteAnswer callServer(Call&& call, int busyKind = 6);
  // As callServer, loading the answer's packet into the table (its whole content replaced).
  template <typename Call>
  void fetchInto(Dataset& table, Call&& call, int busyKind = 6);

  // ---- What the log report reads (ImportLogView) ----
  const Dataset& logTable() const override { return cdsLogImp; }
  bool logWritten() const override;
  bool importForbidden() const override;
  const std::string& clientParameter() const override;
  const hostlib::ServerVerdict& serverVerdict() const override { return simulation.verdict; }
  Form& window() override { return *this; }

 private:
  RemoteAnswer checkedAnswer(RemoteAnswer answer);
  void buildMenu();
  void buildFilterPanel();
  void buildGridArea();
  void buildSideBar();
  void buildProgressPanel();
  void bindEvents();
};

template <typename Call>
RemoteAnswer TfrmImportConsu::callServer(Call&& call, int busyKind) {
  hostlib::BusyAnimation busy(busyKind);
  return checkedAnswer(call(*server));
}

template <typename Call>
void TfrmImportConsu::fetchInto(Dataset& table, Call&& call, int busyKind) {
  RemoteAnswer answer = callServer(std::forward<Call>(call), busyKind);
  table.loadFrom(std::move(answer.table));
}

}  // namespace ci::import
