#pragma once
// Argon2id hashes (libsodium's crypto_pwhash_str) of many passwords at once, spread over worker
// threads: an import may carry thousands of passwords and each hash costs tens of milliseconds
// by design. The result is the self-describing hash string, which holds its own salt and cost.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ci::server {

struct PasswordCost {
  std::uint64_t opsLimit;
  std::size_t memLimit;
};

// Replaces every non-empty text of `passwords` by its hash, in place; empty texts stay empty.
// `threads` 0 means one per CPU the process may run on (usableCpuCount). Throws Error when
// libsodium cannot hash (out of memory for the cost asked).
void hashPasswords(std::vector<std::string>& passwords, PasswordCost cost, unsigned threads);

// The CPUs the calling thread may run on (its affinity mask, as taskset or a container's cpuset
// leave it), at least 1. Every hashing thread holds the cost's memory, so a server pinned to
// 4 CPUs of a larger machine must start 4 of them, not one per CPU of the machine.
unsigned usableCpuCount();

// The threads that hash `passwords` non-empty passwords when `requested` were asked for (0: one
// per usable CPU): never more than there are passwords, at least 1.
unsigned hashThreadCount(unsigned requested, std::size_t passwords);

// True when `password` matches `hash` (for tests and for the programs that check logins).
bool verifyPassword(const std::string& hash, const std::string& password);

// libsodium's lowest accepted cost; anything lower is refused by the settings.
PasswordCost minimumPasswordCost();
PasswordCost interactivePasswordCost();

}  // namespace ci::server
