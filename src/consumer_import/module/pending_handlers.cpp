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

}  // namespace ci::import
