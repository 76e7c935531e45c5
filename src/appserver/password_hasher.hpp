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
// Throws Error when libsodium cannot hash (out of memory for the cost asked).
void hashPasswords(std::vector<std::string>& passwords, PasswordCost cost, unsigned threads);

// True when `password` matches `hash` (for tests and for the programs that check logins).
bool verifyPassword(const std::string& hash, const std::string& password);

// libsodium's lowest accepted cost; anything lower is refused by the settings.
PasswordCost minimumPasswordCost();
PasswordCost interactivePasswordCost();

}  // namespace ci::server
