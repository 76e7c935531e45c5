// Stand-ins for the window's members that other subsystems define, so that the module links
// while they are being written. Each subsystem deletes its entries here as it defines them.
#include "consumer_import/module/import_window.hpp"
#include "platform/error.hpp"

namespace ci::import {

namespace {
[[noreturn]] void notYet(const char* what) {
  throw Error(std::string(what) + " not available yet");
}
}  // namespace

// Loading.
void TfrmImportConsu::btfCarregarClick(Control*) { notYet("btfCarregarClick"); }
bool TfrmImportConsu::ValidaLayout(std::string_view) { notYet("ValidaLayout"); }
std::string TfrmImportConsu::RemoveCaracteres(std::string_view) { notYet("RemoveCaracteres"); }
std::string TfrmImportConsu::RemoveZeroEsq(std::string_view) { notYet("RemoveZeroEsq"); }

// Consistency checking and log.
void TfrmImportConsu::btfGeraLogClick(Control*) { notYet("btfGeraLogClick"); }
void TfrmImportConsu::ChamaGeraLog(bool) { notYet("ChamaGeraLog"); }
void TfrmImportConsu::Verif_Duplicidade() { notYet("Verif_Duplicidade"); }
void TfrmImportConsu::ConsumidorInvalido() { notYet("ConsumidorInvalido"); }
void TfrmImportConsu::Vd_CrachaFilial() { notYet("Vd_CrachaFilial"); }
void TfrmImportConsu::Gera_Log() { notYet("Gera_Log"); }
void TfrmImportConsu::Insere_Log(const std::string&) { notYet("Insere_Log"); }

// Import confirmation.
void TfrmImportConsu::sbtConfirmaClick(Control*) { notYet("sbtConfirmaClick"); }

}  // namespace ci::import
