// The confirm command: the selection checked once more, the questions, the consistency run
// again, the log offer, the layout's blocking rule, and the import in one server call.
#include <filesystem>
#include <string>
#include <system_error>

#include "consumer_import/module/import_window.hpp"
#include "consumer_import/module/module_state.hpp"
#include "consumer_import/module/selection_disabled.hpp"
#include "hostlib/host.hpp"
#include "hostlib/host_routines.hpp"
#include "platform/error.hpp"

namespace ci::import {
namespace {

// A load that stopped on a failure left only part of its files in the table.
constexpr const char* kLoadIncomplete =
    "A carga dos arquivos não terminou: os registros da tabela são só parte deles. Carregue os "
    "arquivos de novo antes de confirmar a importação.";

bool fileExists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

bool askedYes(TfrmImportConsu& w, std::string_view key) {
  return w.msgPadrao.ShowMsg(key, DialogKind::Confirmation, DialogButtons::YesNo, 0) ==
         DialogAnswer::Yes;
}

void notice(TfrmImportConsu& w, std::string_view key) {
  w.msgPadrao.ShowMsg(key, DialogKind::Information, DialogButtons::Ok, 0);
}

// One refresh per table, in this order; the first that fails passes on and the rest are not
// tried.
void refreshCachesAfterImport() {
  for (const char* table : {"CONSUMIDOR", "CCUSCLIE", "TIPOCONS"})
    hostlib::AtualizaLocalCache({table});
}

void importRows(TfrmImportConsu& w) {
  bool imported = false;
  try {
    w.showProgressPanel(TfrmImportConsu::ProgressSet::Import);
    const hostlib::TMessages& m = w.msgPadrao;
    hostlib::CheckResultServ(
        w.server->setConsumidor(
            w.cdsConsumidor, currentText(w.cdsLayout, "CDLAYOUTIMP"),
            currentText(w.cdsArquivo, "NMARQLAYIMP"), stP_CDCLIENTE, m.Msg("CdCliNull"),
            m.Msg("CdConNull"), m.Msg("NmConNull"), m.Msg("CdTpConNull"), m.Msg("CdCCusClieNull"),
            m.Msg("IdVerSaldCon"), m.Msg("CdIdCad"), m.Msg("IDCONS_CAD"), m.Msg("IDTRABCONS_CAD"),
            w.dbeFilialLayout.text(), w.stModuFili, currentText(w.cdsArquivo, "NRSEQTABELAY"),
            currentText(w.cdsParaVend, "IDAJUSALDIMPCON"), w.chbAjuSaldConsNovo.checked(),
            hostlib::Operador()),
        true, 0);
    imported = true;
    notice(w, "ImpSuces");
    w.hideProgressPanel();
    refreshCachesAfterImport();
    w.cdsConsumidor.emptyDataset();
  } catch (...) {
    w.cdsConsumidor.emptyDataset();
    w.hideProgressPanel();
    // Once the server has imported, a failure afterwards (a cache refresh) must not tell the
    // user that nothing was imported; the host's error report says what failed.
    if (!imported) notice(w, "ImpFalhou");
    throw;
  }
}

}  // namespace

void TfrmImportConsu::sbtConfirmaClick(Control*) {
  withSelectionDisabled(*this, [this] {
    if (rdbClienteInf.checked()) Vd_CdCliente(true);
    Vd_Layout(true);

    if (!fileExists(currentText(cdsArquivo, "NMARQLAYIMP"))) {
      dbgTabela.setSelectedIndex(0);  // the file column
      dbgTabela.setFocus();
      hostlib::MensErro(msgPadrao.Msg("LayoutInvalido"), true);
    }
    if (!boCarregou) hostlib::MensErro(msgPadrao.Msg("NAO_CARREGOU"), true);
    if (loadIncomplete) hostlib::MensErro(kLoadIncomplete, true);

    {
      hostlib::BusyAnimation busy(6);
      const RemoteAnswer answer = hostlib::CheckResultServ(
          server->getExistLayout(edtCdLayout.text(), "CDCONSUMIDOR"), true, 0);
      if (!answer.value.asBool()) hostlib::MensErro(msgPadrao.Msg("NAO_CDCONSUMIDOR"), true);
    }

    if (currentText(cdsParaVend, "IDAJUSALDIMPCON") == "S" &&
        !askedYes(*this, chbAjuSaldConsNovo.checked() ? "Conf_Aju_Novos" : "Conf_Aju_Todos"))
      return;
    const bool inactivatesAbsent = currentText(cdsLayout, "IDINACONSARQIMP") != "N";
    // Before the question of an import that inactivates, who it would inactivate; an older
    // server without the simulation asks the question alone.
    if (inactivatesAbsent && simulateImport()) {
      hostlib::host().messageDialog(DialogKind::Information, inactivationNotice(simulation),
                                    DialogButtons::Ok);
    }
    if (!askedYes(*this, inactivatesAbsent ? "Conf_Imp" : "Conf_Inativa")) return;

    boInclui_Log = false;
    boParaImp = false;
    ChamaGeraLog(false);

    if (boInclui_Log && askedYes(*this, "Conf_Imp_Log")) {
      hostlib::LoadBPL(kLogReportModule, {static_cast<Form*>(this)});
      throw Abort();
    }
    if (boParaImp && currentText(cdsLayout, "IDPARALISAIMPARQ") != "N") {
      notice(*this, "ImpCanc");
      return;
    }
    importRows(*this);
  });
}

}  // namespace ci::import
