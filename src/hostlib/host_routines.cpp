#include "hostlib/host_routines.hpp"

#include "platform/error.hpp"

namespace ci::hostlib {

std::string FiliProc() { return host().settings().branch; }
std::string NomeFiliProc() { return host().settings().branchName; }
bool ModuFili() { return host().settings().perBranch; }
std::string Operador() { return host().settings().operatorId; }
std::string WebURL() { return host().settings().webUrl; }
int WebPort() { return host().settings().webPort; }

void MensErro(std::string_view text, bool abort) {
  host().messageDialog(DialogKind::Error, std::string(text), DialogButtons::Ok);
  if (abort) throw Abort();
}

RemoteAnswer CheckResultServ(RemoteAnswer answer, bool raise, int) {
  if (!answer.ok && raise)
    throw Error(answer.error.empty() ? "O servidor de aplicação informou uma falha sem dizer qual."
                                     : answer.error);
  return answer;
}

void ActiveShowAvi(int kind) { host().showBusy(kind); }
void DeactiveShowAvi() { host().hideBusy(); }

// Runs while an exception may be on its way out: a failure to remove the animation must not
// replace it (nor end the program), so it is dropped.
BusyAnimation::~BusyAnimation() {
  try {
    if (hasHost()) host().hideBusy();
  } catch (...) {
  }
}

void LoadBPL(std::string_view code, const std::vector<ModuleArg>& args) {
  host().loadModule(code, args);
}

void AtualizaLocalCache(const std::vector<std::string>& tables) {
  for (const std::string& t : tables) host().refreshCache(t);
}

}  // namespace ci::hostlib
