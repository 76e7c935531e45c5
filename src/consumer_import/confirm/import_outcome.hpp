#pragma once
// What an import did, as the server answers it, and what the module asks when that answer was
// lost: every import call carries a random key of the client's, and the server tells the state
// of the import of a key (getSituacaoImportacao).
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dataset.hpp"
#include "platform/error.hpp"

namespace ci::import {

struct ImportOutcome {
  std::string key;          // the import key the call carried
  std::int64_t number = 0;  // the server's import number (NRIMPORTACAO)
  std::int64_t inserted = 0;
  std::int64_t updated = 0;
  std::int64_t unchanged = 0;  // registered consumers matched but left as they were
  std::int64_t inactivated = 0;
  std::int64_t skipped = 0;      // rows marked invalid, not imported
  std::int64_t adjustments = 0;  // pending balance adjustments created
};

// "Importação 42: 3 incluídos, 2 alterados, 9 inativados, 0 ignorados, 5 ajustes de saldo
// pendentes."
std::string outcomeLine(const ImportOutcome& outcome);

// "carregadas L = incluídas I + alteradas A + inalteradas U + ignoradas S": where every loaded
// row went.
std::string importAccountLine(std::uint64_t loaded, const ImportOutcome& outcome);

// The counts of an answer's row (setConsumidor's payload, or the status of a committed
// import). A server of an earlier version sends only the first four counts: the others are 0.
ImportOutcome outcomeFromPacket(const Dataset& packet, std::string key);

enum class ImportState { Unknown, Running, Committed, RolledBack };

struct ImportStatus {
  ImportState state = ImportState::Unknown;
  ImportOutcome outcome;  // Committed
  std::string error;      // RolledBack: the server's message
};

// The payload of getSituacaoImportacao.
ImportStatus statusFromPacket(const Dataset& packet, const std::string& key);

// How the confirm command asks for the state of an import whose answer was lost: the waits
// between questions that the server does not answer (a server that restarts is back within
// them), a second question after an "unknown" (a call whose body had just arrived may not have
// been taken up yet), and while the server says the import runs, how often and for how long.
struct StatusPolling {
  std::vector<std::chrono::milliseconds> unansweredWaits = {
      std::chrono::milliseconds(500), std::chrono::seconds(1), std::chrono::seconds(2),
      std::chrono::seconds(4), std::chrono::seconds(8)};
  std::chrono::milliseconds unknownRecheck = std::chrono::seconds(1);
  std::chrono::milliseconds runningWait = std::chrono::seconds(2);
  std::chrono::milliseconds runningAtMost = std::chrono::minutes(30);
};

// The import call's answer was lost and the server could not say what became of the import:
// neither "imported" nor "not imported" may be told. The message gives the key to ask later.
class ImportOutcomeUnknown : public Error {
 public:
  using Error::Error;
};

// A new import key: 128 random bits as 32 lower-case hexadecimal digits.
std::string newImportKey();

}  // namespace ci::import
