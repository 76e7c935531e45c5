#pragma once
// The host library's routines that reach the registered host: the host's settings, the error
// report that abandons an action, the check of a server answer, the busy animation, opening
// another module and refreshing a table cache. Each throws Error when no host is registered.
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/host.hpp"
#include "platform/remote.hpp"

namespace ci::hostlib {

std::string FiliProc();      // the processing branch code
std::string NomeFiliProc();  // its name
bool ModuFili();             // the module works per branch
std::string Operador();      // the operator's identification
std::string WebURL();        // the application server's host
int WebPort();               // and port

// Shows text as an error dialog through the host; with abort true (the only way the module
// calls it) it then raises Abort, so the action in progress ends silently after the message.
void MensErro(std::string_view text, bool abort = true);

// The check of every server answer: a failure answer raises Error with the server's message
// (an empty message is replaced by a text that says the server gave none); otherwise the
// answer is returned for its payload. With raise false a failure answer is returned as it is,
// for the caller to look at ok. helpContext is not used.
RemoteAnswer CheckResultServ(RemoteAnswer answer, bool raise = true, int helpContext = 0);

// The busy animation: ActiveShowAvi shows it (kind 0 while connecting, 6 for a server call),
// DeactiveShowAvi removes it. BusyAnimation does both for a scope, so the animation goes away
// also when the call inside fails.
void ActiveShowAvi(int kind);
void DeactiveShowAvi();

class BusyAnimation {
 public:
  explicit BusyAnimation(int kind) { ActiveShowAvi(kind); }
  ~BusyAnimation();
  BusyAnimation(const BusyAnimation&) = delete;
  BusyAnimation& operator=(const BusyAnimation&) = delete;
};

// Opens the module with that code ("Ptq36716") and arguments through the host.
void LoadBPL(std::string_view code, const std::vector<ModuleArg>& args);
// Refreshes the host's cache of each named table, in order.
void AtualizaLocalCache(const std::vector<std::string>& tables);

}  // namespace ci::hostlib
