#pragma once
// What became of the imports that carry a client's key. A client that lost the answer of
// setConsumidor (a cut connection, a timeout) asks with the key what happened instead of
// guessing; a call repeated with the same key is answered from the import it repeats.
//
// A committed import is in the database (its key is stored with its history row, in the same
// transaction), so it is known after a restart too. That an import is running, or that it was
// rolled back, is known only to the server process that ran it: a rolled-back import leaves
// nothing in the database by design. ImportJournal keeps those states for the process.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "appserver/import_service.hpp"
#include "platform/database.hpp"
#include "platform/error.hpp"

namespace ci::server {

enum class ImportState { Unknown, Running, Committed, RolledBack };

struct ImportStatus {
  ImportState state = ImportState::Unknown;
  ImportCounts counts;           // Committed
  std::string error;             // RolledBack: the message the call failed with
  bool databaseFailure = false;  // RolledBack: the error was the database's, not a refusal
};

// An import key as the client sends it: 32 hexadecimal digits (128 bits), lower-cased here.
// The empty text is no key (a caller of an earlier version); anything else is an Error.
std::string importKeyFrom(const std::string& text);

// The state of the imports this process runs or ran, by key. Thread-safe: the server's workers
// share one.
class ImportJournal {
 public:
  // How many finished imports are remembered; the oldest are forgotten first (a committed one
  // is still found in the database).
  explicit ImportJournal(std::size_t keepFinished = 4096) : keep_(keepFinished) {}

  // Takes the key for a run of this process. Empty: the caller runs the import and then calls
  // committed() or rolledBack(). Otherwise the key was taken before: the call waits while that
  // import runs and gets its outcome.
  std::optional<ImportStatus> claim(const std::string& key);
  void committed(const std::string& key, const ImportCounts& counts);
  void rolledBack(const std::string& key, std::string error, bool databaseFailure);

  // Unknown when this process has not seen the key (or has forgotten it).
  ImportStatus status(const std::string& key) const;

  // Held while an import of that key waits for its turn in the server's queue: to whoever asks,
  // it is running already. A client that lost its connection meanwhile must not hear "unknown"
  // (nothing was stored) of an import that is still to come, and import again.
  class Queued {
   public:
    Queued(ImportJournal& journal, std::string key);
    ~Queued();
    Queued(const Queued&) = delete;
    Queued& operator=(const Queued&) = delete;

   private:
    ImportJournal& journal_;
    std::string key_;
  };

 private:
  void finish(const std::string& key, ImportStatus status);

  mutable std::mutex m_;
  std::condition_variable ended_;
  std::unordered_map<std::string, ImportStatus> byKey_;
  std::deque<std::string> finished_;  // oldest first
  std::unordered_multiset<std::string> queued_;
  std::size_t keep_;
};

// The counts of the import stored with that key; empty when none is.
std::optional<ImportCounts> storedImport(Database& db, const std::string& key);

// What is known of the import of that key: the journal's state, else the database's.
ImportStatus importStatus(Database& db, const ImportJournal* journal, const std::string& key);

// Runs `run` once for the key: an import already committed, or one this process ran or runs, is
// answered with its outcome (its counts, or its failure thrown again) instead.
template <class Run>
ImportCounts importOnce(Database& db, ImportJournal* journal, const std::string& key, Run&& run);

// The status as the answer of getSituacaoImportacao carries it: one row of IDSITUACAO
// ("DESCONHECIDA", "EM_ANDAMENTO", "CONCLUIDA", "DESFEITA"), DSERRO and the counts.
Dataset statusPacket(const ImportStatus& status);

namespace detail {
[[noreturn]] void throwAgain(const ImportStatus& failed);
}

template <class Run>
ImportCounts importOnce(Database& db, ImportJournal* journal, const std::string& key, Run&& run) {
  ImportJournal local(0);
  ImportJournal& j = journal != nullptr ? *journal : local;
  if (std::optional<ImportStatus> earlier = j.claim(key)) {
    if (earlier->state == ImportState::Committed) return earlier->counts;
    detail::throwAgain(*earlier);
  }
  try {
    if (std::optional<ImportCounts> stored = storedImport(db, key)) {
      j.committed(key, *stored);
      return *stored;
    }
    const ImportCounts counts = run();
    j.committed(key, counts);
    return counts;
  } catch (const DatabaseError& e) {
    // Another server on the same database may have stored the key first: the unique index
    // refused this one, and that import is the answer.
    std::optional<ImportCounts> stored;
    try {
      stored = storedImport(db, key);
    } catch (const std::exception&) {
    }
    if (stored) {
      j.committed(key, *stored);
      return *stored;
    }
    j.rolledBack(key, e.what(), true);
    throw;
  } catch (const std::exception& e) {
    j.rolledBack(key, e.what(), false);
    throw;
  }
}

}  // namespace ci::server
