#include "consumer_import/module/module_state.hpp"

#include "consumer_import/module/import_window.hpp"

namespace ci::import {

std::unique_ptr<TfrmImportConsu> frmImportConsu;

bool boIdCriado = false;
bool boActivate = false;
bool boCarregou = false;
bool boInclui_Log = false;
bool boParaImp = false;
std::string stListaCliente;
std::string stP_CDCLIENTE;
int itcont = 0;

namespace {
// How often the host's loader has initialised the module without finalising it again.
int initCount = 0;
}  // namespace

void resetModuleState() {
  frmImportConsu.reset();
  boIdCriado = false;
  boActivate = false;
  boCarregou = false;
  boInclui_Log = false;
  boParaImp = false;
  stListaCliente.clear();
  stP_CDCLIENTE.clear();
  itcont = 0;
}

void moduleInitialize() {
  if (initCount++ > 0) return;
  resetModuleState();
}

void moduleFinalize() {
  if (initCount == 0 || --initCount > 0) return;
  // A window left open would outlive the code that runs it once the library is unloaded.
  frmImportConsu.reset();
  boIdCriado = false;
  stP_CDCLIENTE.clear();
  stListaCliente.clear();
}

}  // namespace ci::import
