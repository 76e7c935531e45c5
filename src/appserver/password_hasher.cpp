/*
 * Turns clear passwords into libsodium hash strings in place, sharing the work among several
 * threads, and checks a password against such a string. The thread count comes from the caller or
 * from the CPUs this process may use, and is cut down to the number of passwords. Hashing and
 * checking both initialise libsodium first.
 */
#include "appserver/password_hasher.hpp"

#include <sched.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/error.hpp"

namespace ci::server {

namespace {

// The static makes sodium_init run once, even with several callers at the same time. It returns 1
// when the library was already initialised, so only a negative value is an error.
void initSodium() {
  static const int ready = sodium_init();
  if (ready < 0)
    throw Error("Não foi possível iniciar a biblioteca de hash de senhas (libsodium).");
}

}  // namespace

unsigned usableCpuCount() {
  // A fixed cpu_set_t holds 1024 CPUs; beyond that the kernel refuses it with EINVAL, so the set
  // grows until it fits.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(cpus));
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
    CPU_ZERO_S(bytes, set);
    const int rc = sched_getaffinity(0, bytes, set);
    const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return static_cast<unsigned>(std::max(count, 1));
    // EINVAL asks for a larger set; after another error growing would not help, and the count
    // falls back to hardware_concurrency, which may be 0 and is raised to 1.
    if (errno != EINVAL) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// Zero requests the usable CPUs. With 8 threads and 3 passwords the result is 3; with no passwords
// it is still 1.
unsigned hashThreadCount(unsigned requested, std::size_t passwords) {
  const unsigned threads = requested == 0 ? usableCpuCount() : requested;
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, passwords)));
}

void hashPasswords(std::vector<std::string>& passwords, PasswordCost cost, unsigned threads) {
  initSodium();
  // Empty entries are left out and stay empty.
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < passwords.size(); ++i) {
    if (!passwords[i].empty()) todo.push_back(i);
  }
  if (todo.empty()) return;
  threads = hashThreadCount(threads, todo.size());

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    char out[crypto_pwhash_STRBYTES];
    while (!failed) {
      // The atomic increment hands each index to one thread, so no two threads touch the same
      // string and the vector needs no lock.
      const std::size_t k = next++;
      if (k >= todo.size()) return;
      std::string& pw = passwords[todo[k]];
      if (crypto_pwhash_str(out, pw.data(), pw.size(), cost.opsLimit, cost.memLimit) != 0) {
        failed = true;
        return;
      }
      // Wiped before the assignment, because the longer hash may move the string to a new buffer
      // and release the old one with the clear text in it.
      sodium_memzero(pw.data(), pw.size());
      pw.assign(out);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  // Starts at 1 because the calling thread does a share of the work itself.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  // By now some entries may be hashes and others still clear text, so the caller must not use the
  // vector after this error.
  if (failed) {
    throw Error(
        "Não foi possível gerar o hash de uma senha: o custo configurado pede mais memória do que "
        "há disponível.");
  }
}

// No cost is passed: the hash string carries its own salt and cost. A malformed hash gives false,
// just as a wrong password does.
bool verifyPassword(const std::string& hash, const std::string& password) {
  initSodium();
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

PasswordCost minimumPasswordCost() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

PasswordCost interactivePasswordCost() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

}  // namespace ci::server
