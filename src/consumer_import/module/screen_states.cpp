// The rules by which the selection controls and the three commands are enabled and withdrawn:
// any change to the selection throws the loaded rows away and withdraws what depends on them.
#include "consumer_import/module/import_window.hpp"
#include "consumer_import/module/module_state.hpp"
#include "hostlib/host.hpp"

namespace ci::import {

// The buttons hold the command state and the menu only copies it, so call this after changing a
// button or its menu item keeps the old state.
void TfrmImportConsu::mirrorCommandMenu() {
  mnuConfirmar.setEnabled(sbtConfirma.enabled());
  mnuGeraLog.setEnabled(btfGeraLog.enabled());
  mnuCarregar.setEnabled(btfCarregar.enabled());
}

void TfrmImportConsu::withdrawCommands() {
  sbtConfirma.setEnabled(false);
  btfGeraLog.setEnabled(false);
  btfCarregar.setEnabled(false);
  mirrorCommandMenu();
  // This command has no side bar button for the mirroring to copy, so it is withdrawn separately.
  setRejectsReady(false);
}

void TfrmImportConsu::Habilita(bool enabled) {
  rdbClienteInf.setEnabled(enabled);
  rdbClienteTxt.setEnabled(enabled);
  medCdCliente.setEnabled(enabled);
  edtCdLayout.setEnabled(enabled);
  btpCliente.setEnabled(enabled);
  btpLayout.setEnabled(enabled);
}

// For Check, the load's clip, label and bar go off, the small clip goes on, lblVerific stays
// hidden and lblGeraLog appears.
void TfrmImportConsu::showProgressPanel(ProgressSet set) {
  const bool load = set == ProgressSet::Load;
  anmImport.setVisible(load);
  lblArquivo.setVisible(load);
  pgbImport.setVisible(load);
  anmVerifcDados.setVisible(!load);
  lblVerific.setVisible(set == ProgressSet::Import);
  if (set == ProgressSet::Check) lblGeraLog.setVisible(true);
  (load ? anmImport : anmVerifcDados).setActive(true);
  panAnimacao.setVisible(true);
  // Paints the panel before the command occupies the thread; handlers of pending events can run
  // inside this call.
  hostlib::host().processEvents();
}

void TfrmImportConsu::hideProgressPanel() {
  lblGeraLog.setVisible(false);
  panAnimacao.setVisible(false);
  hostlib::host().processEvents();
}

// Entering the panel is enough to discard the file list and loaded rows, even if nothing is then
// changed.
void TfrmImportConsu::panFiltroEnter(Control*) {
  cdsArquivo.close();
  boCarregou = false;
  withdrawCommands();
  cdsConsumidor.close();
  edtNrReg.clear();
  edtRegImp.clear();
}

void TfrmImportConsu::rdbClienteInfClick(Control*) {
  boCarregou = false;
  cdsArquivo.close();
  withdrawCommands();
  cdsConsumidor.close();
  medCdCliente.setEnabled(true);
  btpCliente.setEnabled(true);
}

// With this choice grpClienteExit skips the mandatory client check, so no number need be typed.
void TfrmImportConsu::rdbClienteTxtClick(Control*) {
  medCdCliente.setEnabled(false);
  btpCliente.setEnabled(false);
}

// The menu items run the button handlers directly without testing enabled state, relying on
// mirrorCommandMenu for that.
void TfrmImportConsu::mnuCarregarClick(Control*) { btfCarregarClick(&btfCarregar); }
void TfrmImportConsu::mnuGeraLogClick(Control*) { btfGeraLogClick(&btfGeraLog); }
void TfrmImportConsu::mnuConfirmarClick(Control*) { sbtConfirmaClick(&sbtConfirma); }

}  // namespace ci::import
