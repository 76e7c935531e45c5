// The server's simulation of the import: asked at the end of a check, so that what the server
// would refuse is known before the confirmation, and before the import question of a layout
// that inactivates absent consumers. It reads the log and its flags and changes neither.
#include <fmt/format.h>

#include <exception>
#include <string>

#include "consumer_import/module/import_window.hpp"
#include "consumer_import/module/module_state.hpp"
#include "consumer_import/module/selection_disabled.hpp"
#include "hostlib/host.hpp"
#include "hostlib/host_routines.hpp"
#include "platform/error.hpp"

namespace ci::import {
namespace {

constexpr std::size_t kListedFindings = 10;

// Expects findings already translated to file lines by simulateImport. With 13 findings the text
// names 10 and ends with "e mais 3".
std::string refusalMessage(const ImportSimulation& s) {
  const auto& findings = s.verdict.findings;
  std::string text =
      fmt::format("O servidor recusaria a importação: {} inconsistência(s).", findings.size());
  for (std::size_t k = 0; k < findings.size() && k < kListedFindings; ++k) {
    const hostlib::ServerFinding& f = findings[k];
    const loading::PacketPlace place{f.file, static_cast<std::uint64_t>(f.line)};
    text += fmt::format("\n{}, consumidor {}: {}", place.text(), f.consumer, f.text);
  }
  if (findings.size() > kListedFindings) {
    text += fmt::format("\n... e mais {} inconsistência(s).", findings.size() - kListedFindings);
  }
  return text + "\nVeja o log.\n" + s.verdict.counts;
}

}  // namespace

bool TfrmImportConsu::simulateImport() {
  // The former result is dropped before the server is asked, so a call that fails leaves no stale
  // findings for the reject file.
  simulation = {};
  serverFindings.clear();
  cdsSimulacao.close();
  const hostlib::TMessages& m = msgPadrao;
  hostlib::BusyAnimation busy(6);
  RemoteAnswer answer = server->simulaConsumidor(
      cdsConsumidor, currentText(cdsLayout, "CDLAYOUTIMP"), currentText(cdsArquivo, "NMARQLAYIMP"),
      stP_CDCLIENTE, m.Msg("CdCliNull"), m.Msg("CdConNull"), m.Msg("NmConNull"),
      m.Msg("CdTpConNull"), m.Msg("CdCCusClieNull"), m.Msg("IdVerSaldCon"), m.Msg("CdIdCad"),
      m.Msg("IDCONS_CAD"), m.Msg("IDTRABCONS_CAD"), dbeFilialLayout.text(), stModuFili,
      currentText(cdsArquivo, "NRSEQTABELAY"), currentText(cdsParaVend, "IDAJUSALDIMPCON"),
      chbAjuSaldConsNovo.checked(), hostlib::Operador());
  // False means only that the server lacks this method; other failures go on to CheckResultServ.
  if (!answer.ok && answer.unknownMethod) return false;
  answer = hostlib::CheckResultServ(std::move(answer), true, 0);
  cdsSimulacao.loadFrom(std::move(answer.table));
  simulation = readImportSimulation(cdsSimulacao);
  // The server names its findings by the packet's rows; the user knows them by the files' lines.
  const loading::PacketLines lines = packetLines();
  for (hostlib::ServerFinding& f : simulation.verdict.findings) {
    // The row must be looked up while f.line still holds the packet position, because the lines
    // below overwrite it with the file's line. The text is copied, not moved, since the refusal
    // message shows it too.
    serverFindings.push_back({lines.rowAt(f.line), f.text});
    loading::PacketPlace place = lines.at(f.line);
    f.line = static_cast<std::int64_t>(place.line);
    f.file = std::move(place.file);
  }
  return true;
}

loading::PacketLines TfrmImportConsu::packetLines() const {
  // Positions are resolved against the table's default order as it is at this call; a closed table
  // gives no rows.
  return {rowOrigins,
          cdsConsumidor.active() ? cdsConsumidor.rowsInDefaultOrder() : std::vector<RowId>()};
}

void TfrmImportConsu::checkOnServer() {
  // An older server or a verdict without findings passes silently here, as the user did not ask
  // for the simulation.
  if (!simulateImport() || simulation.verdict.findings.empty()) return;
  hostlib::host().messageDialog(DialogKind::Information, refusalMessage(simulation),
                                DialogButtons::Ok);
}

// The simulation on request repeats the form's validations first and, unlike the one after a
// check, tells the user when the server cannot simulate.
void TfrmImportConsu::mnuSimularClick(Control*) {
  withSelectionDisabled(*this, [this] {
    if (rdbClienteInf.checked()) Vd_CdCliente(true);
    Vd_Layout(true);
    if (!boCarregou) hostlib::MensErro(msgPadrao.Msg("NAO_CARREGOU"), true);
    if (!simulateImport()) {
      hostlib::host().messageDialog(
          DialogKind::Information,
          "O servidor de aplicação não simula a importação: é de uma versão anterior.",
          DialogButtons::Ok);
      return;
    }
    // The report opens whenever the server answered, even with no findings.
    hostlib::LoadBPL(kLogReportModule, {static_cast<Form*>(this)});
  });
}

}  // namespace ci::import
