#pragma once
// The module-level state of the import screen: what outlives one window and one event handler,
// for as long as the module stays loaded. The flags are plain values shared by the window's
// handlers on the user-interface thread; nothing here is locked. Whatever else the commands
// keep between events is a member of the window and goes with it.
#include <memory>
#include <string>

namespace ci::import {

class TfrmImportConsu;

// The single window instance; empty while no window exists.
extern std::unique_ptr<TfrmImportConsu> frmImportConsu;

extern bool boIdCriado;    // a window instance exists
extern bool boActivate;    // the first activation of the current window has been done
extern bool boCarregou;    // a load has run under the current selection
extern bool boInclui_Log;  // the current check wrote at least one log row
extern bool boParaImp;     // a finding forbids the import

// The distinct client codes of the loaded rows, each followed by "_".
extern std::string stListaCliente;
// The client code, or the list of client codes, of the current import.
extern std::string stP_CDCLIENTE;
// Running counter of the duplicate detection.
extern int itcont;

// The state of a module just loaded: no window, every flag false, both strings empty, the
// counter 0. The load-time step runs it; so does a test that starts afresh.
void resetModuleState();

// Load-time step: runs once however often the loader initialises the module.
void moduleInitialize();
// Unload-time step: runs once, on the last finalisation. Destroys a window still open.
void moduleFinalize();

}  // namespace ci::import
