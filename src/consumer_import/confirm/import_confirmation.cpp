// The confirm command: the selection checked once more, the questions, the consistency run
// again, the log offer, the layout's blocking rule, and the import in one server call.
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "consumer_import/confirm/import_outcome.hpp"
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

// Waits, keeping the window painted.
void pause(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    hostlib::host().processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Asks the server what became of the import of the window's key. Empty when it could not say
// (unreachable, or a server without the status method); `why` then holds the last failure.
std::optional<ImportStatus> askStatus(TfrmImportConsu& w, std::string& why) {
  const StatusPolling& p = w.statusPolling;
  std::size_t unanswered = 0;
  bool unknownOnce = false;
  const auto runningUntil = std::chrono::steady_clock::now() + p.runningAtMost;
  for (;;) {
    try {
      const RemoteAnswer a = w.server->getSituacaoImportacao(w.importKey);
      if (a.ok) {
        ImportStatus s = statusFromPacket(a.table, w.importKey);
        if (s.state == ImportState::Running && std::chrono::steady_clock::now() < runningUntil) {
          pause(p.runningWait);
          continue;
        }
        // A call whose body had just arrived may not have been taken up yet: ask once more.
        if (s.state == ImportState::Unknown && !unknownOnce) {
          unknownOnce = true;
          pause(p.unknownRecheck);
          continue;
        }
        if (s.state == ImportState::Running) {
          why = "o servidor ainda está fazendo a importação";
          return std::nullopt;
        }
        return s;
      }
      why = a.error;
      if (a.unknownMethod) return std::nullopt;  // a server of an earlier version
    } catch (const Abort&) {
      throw;
    } catch (const std::exception& e) {
      why = e.what();
    }
    if (unanswered == p.unansweredWaits.size()) return std::nullopt;
    pause(p.unansweredWaits[unanswered++]);
  }
}

// The import call's answer did not arrive (the connection was cut, the wait ran out): the
// import may have been made all the same. What the server says decides what the user is told.
ImportOutcome outcomeOfLostCall(TfrmImportConsu& w, const std::string& lost, bool keyed) {
  if (!keyed)
    throw ImportOutcomeUnknown(fmt::format(
        "Não se sabe se a importação foi realizada: a resposta do servidor de aplicação não "
        "chegou ({}), e o servidor é de uma versão que não informa a situação de uma "
        "importação. Confira os consumidores antes de importar o arquivo de novo.",
        lost));
  std::string why;
  const std::optional<ImportStatus> s = askStatus(w, why);
  if (!s)
    throw ImportOutcomeUnknown(fmt::format(
        "Não se sabe se a importação foi realizada: a resposta do servidor de aplicação não "
        "chegou ({}) e a situação da importação não pôde ser consultada ({}). Consulte-a depois "
        "pela chave da importação, {} (consumer-import ... situacao {}), antes de importar o "
        "arquivo de novo.",
        lost, why, w.importKey, w.importKey));
  switch (s->state) {
    case ImportState::Committed:
      return s->outcome;
    case ImportState::RolledBack:
      // A refusal, told as the import's own answer would have told it.
      w.keepRefusalFindings(s->error);
      throw Error(w.packetLines().rewrite(s->error));
    default:
      throw Error(fmt::format(
          "A resposta do servidor de aplicação não chegou ({}), e o servidor não tem importação "
          "em andamento nem gravada com a chave {}: nada foi importado.",
          lost, w.importKey));
  }
}

// How the load accounted for the lines of its files, for the import's history row; empty when
// the rows came from no file.
std::string lineAccount(const loading::RowOrigins& o) {
  if (o.files.empty()) return {};
  return fmt::format("{};{};{}", o.linesRead, o.rowsLoaded, o.linesFiltered);
}

ImportOutcome callImport(TfrmImportConsu& w) {
  const hostlib::TMessages& m = w.msgPadrao;
  // A server of an earlier version knows neither the key nor the status method: asked first,
  // it says so, and gets the call it knows. A failure to reach it here passes on: nothing has
  // been sent for import yet.
  const bool keyed = !w.server->getSituacaoImportacao(w.importKey).unknownMethod;
  RemoteAnswer answer;
  try {
    answer = w.server->setConsumidor(
        w.cdsConsumidor, currentText(w.cdsLayout, "CDLAYOUTIMP"),
        currentText(w.cdsArquivo, "NMARQLAYIMP"), stP_CDCLIENTE, m.Msg("CdCliNull"),
        m.Msg("CdConNull"), m.Msg("NmConNull"), m.Msg("CdTpConNull"), m.Msg("CdCCusClieNull"),
        m.Msg("IdVerSaldCon"), m.Msg("CdIdCad"), m.Msg("IDCONS_CAD"), m.Msg("IDTRABCONS_CAD"),
        w.dbeFilialLayout.text(), w.stModuFili, currentText(w.cdsArquivo, "NRSEQTABELAY"),
        currentText(w.cdsParaVend, "IDAJUSALDIMPCON"), w.chbAjuSaldConsNovo.checked(),
        hostlib::Operador(), keyed ? w.importKey : std::string(), lineAccount(w.rowOrigins));
  } catch (const Abort&) {
    throw;
  } catch (const std::exception& e) {
    return outcomeOfLostCall(w, e.what(), keyed);
  }
  // A refusal lists its findings by the packet's rows; the user knows them by the files' lines.
  if (!answer.ok) {
    w.keepRefusalFindings(answer.error);
    answer.error = w.packetLines().rewrite(answer.error);
  }
  const RemoteAnswer checked = hostlib::CheckResultServ(std::move(answer), true, 0);
  return outcomeFromPacket(checked.table, w.importKey);
}

void importRows(TfrmImportConsu& w) {
  bool imported = false;
  w.lastImport.reset();
  // The whole table travels: these are the rows the answer's counts account for.
  const std::uint64_t sent =
      w.cdsConsumidor.active() ? w.cdsConsumidor.rowsInDefaultOrder().size() : 0;
  w.importKey = newImportKey();
  try {
    w.showProgressPanel(TfrmImportConsu::ProgressSet::Import);
    const ImportOutcome outcome = callImport(w);
    imported = true;
    w.lastImport = outcome;
    w.setRejectsReady(false);
    notice(w, "ImpSuces");
    w.hideProgressPanel();
    refreshCachesAfterImport();
    w.cdsConsumidor.emptyDataset();
    // Last, so that the hosts' own lines about the refreshes do not replace it; the second line
    // says where every loaded row went.
    hostlib::host().showStatus(outcomeLine(outcome) + "\n" + importAccountLine(sent, outcome));
  } catch (const ImportOutcomeUnknown&) {
    // Nobody knows whether the import was made: neither notice may be shown; the host's error
    // report says so and gives the key.
    w.cdsConsumidor.emptyDataset();
    w.hideProgressPanel();
    throw;
  } catch (...) {
    w.cdsConsumidor.emptyDataset();
    w.hideProgressPanel();
    // Once the server has imported, a failure afterwards (a cache refresh) must not tell the
    // user that nothing was imported; the host's error report says what failed.
    if (!imported) notice(w, "ImpFalhou");
    if (imported && w.lastImport)
      hostlib::host().showStatus(outcomeLine(*w.lastImport) + "\n" +
                                 importAccountLine(sent, *w.lastImport));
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
