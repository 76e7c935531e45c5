#include "hostlib/host.hpp"

#include "platform/error.hpp"

namespace ci::hostlib {

namespace {
// The one registry that the program and every plug-in share: a plug-in has no other way to
// find the program that loaded it.
Host* registered = nullptr;
}  // namespace

void setHost(Host* host) { registered = host; }

Host& host() {
  if (!registered) throw Error("nenhuma aplicação hospedeira está registrada");
  return *registered;
}

bool hasHost() { return registered != nullptr; }

ScopedHost::ScopedHost(Host& host) : previous_(registered) { registered = &host; }
ScopedHost::~ScopedHost() { registered = previous_; }

}  // namespace ci::hostlib
