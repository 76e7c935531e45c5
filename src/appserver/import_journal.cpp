/*
 * Tracks imports by client key and reports their outcome from memory or from the database. A run
 * starts with claim() and must end in committed() or rolledBack(), which both pass through
 * finish() and wake the calls waiting on that key. One mutex guards the states, the order of
 * finishing and the queued keys. importStatus asks the journal first and the history table only
 * when the journal knows nothing, and statusPacket turns the answer into a one-row dataset.
 */
#include "appserver/import_journal.hpp"

#include "appserver/soci_include.hpp"

#include <fmt/format.h>

#include "appserver/sql_table.hpp"
#include "platform/error.hpp"

namespace ci::server {

// Lower-casing makes the same key sent in either case find the same entry. Only A to F are
// changed, so any other letter still fails the test, and the error quotes at most 40 characters of
// the text.
std::string importKeyFrom(const std::string& text) {
  if (text.empty()) return {};
  std::string key;
  bool hex = text.size() == 32;
  for (char c : text) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    key += c;
  }
  if (!hex)
    throw Error(
        fmt::format("A chave da importação deve ter 32 dígitos hexadecimais (128 bits), não '{}'.",
                    text.size() > 40 ? text.substr(0, 40) + "..." : text));
  return key;
}

// Lookup and insertion happen under one lock, so of several calls with a new key just one gets
// nullopt and runs. That caller must report an end, or later calls with the key wait forever. A
// remembered rollback is returned too, so repeating its key does not run the import again.
std::optional<ImportStatus> ImportJournal::claim(const std::string& key) {
  std::unique_lock lock(m_);
  auto it = byKey_.find(key);
  if (it == byKey_.end()) {
    byKey_[key].state = ImportState::Running;
    return std::nullopt;
  }
  // The key is looked up anew at each wake-up, because the wait releases the lock and the entry
  // may have been erased meanwhile, leaving the old iterator invalid.
  ended_.wait(lock, [&] {
    it = byKey_.find(key);
    return it == byKey_.end() || it->second.state != ImportState::Running;
  });
  if (it == byKey_.end()) {
    // Forgotten while this call waited: only a committed import is forgotten, and the database
    // answers for it; take the key again so that the caller looks there.
    byKey_[key].state = ImportState::Running;
    return std::nullopt;
  }
  return it->second;
}

void ImportJournal::committed(const std::string& key, const ImportCounts& counts) {
  ImportStatus s;
  s.state = ImportState::Committed;
  s.counts = counts;
  finish(key, std::move(s));
}

void ImportJournal::rolledBack(const std::string& key, std::string error, bool databaseFailure) {
  ImportStatus s;
  s.state = ImportState::RolledBack;
  s.error = std::move(error);
  s.databaseFailure = databaseFailure;
  finish(key, std::move(s));
}

// With keep_ at 2, finishing a, b and c forgets a. With 0, as in importOnce's local journal, the
// entry is erased at once.
void ImportJournal::finish(const std::string& key, ImportStatus status) {
  {
    std::lock_guard lock(m_);
    byKey_[key] = std::move(status);
    finished_.push_back(key);
    while (finished_.size() > keep_) {
      byKey_.erase(finished_.front());
      finished_.pop_front();
    }
  }
  // Waiters for different keys share this condition variable, so waking only one could pick a call
  // whose import is still running.
  ended_.notify_all();
}

// A known state wins over the queue: a repeated call still queued for a finished key reports that
// outcome, not Running.
ImportStatus ImportJournal::status(const std::string& key) const {
  std::lock_guard lock(m_);
  const auto it = byKey_.find(key);
  if (it != byKey_.end()) return it->second;
  ImportStatus s;
  if (queued_.contains(key)) s.state = ImportState::Running;
  return s;
}

ImportJournal::Queued::Queued(ImportJournal& journal, std::string key)
    : journal_(journal), key_(std::move(key)) {
  std::lock_guard lock(journal_.m_);
  journal_.queued_.insert(key_);
}

ImportJournal::Queued::~Queued() {
  std::lock_guard lock(journal_.m_);
  // Erases one occurrence through its iterator; erasing by key would also drop other queued calls
  // with the same key.
  journal_.queued_.erase(journal_.queued_.find(key_));
}

// The driver's exception becomes a DatabaseError, which importOnce handles apart from other
// failures. The values are read by place, so the SELECT list, the field list and the reads below
// must keep one order.
std::optional<ImportCounts> storedImport(Database& db, const std::string& key) {
  Dataset t;
  try {
    t = queryTable(db.session(),
                   "SELECT NRIMPORTACAO, NRINSERIDOS, NRATUALIZADOS, NRINATIVADOS,"
                   " NRIGNORADOS, NRAJUSTES FROM HISTIMPCONS WHERE CDCHAVEIMP = :k",
                   {key}, "",
                   {FieldDef::number("NRIMPORTACAO"), FieldDef::number("NRINSERIDOS"),
                    FieldDef::number("NRATUALIZADOS"), FieldDef::number("NRINATIVADOS"),
                    FieldDef::number("NRIGNORADOS"), FieldDef::number("NRAJUSTES")});
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("falha ao ler a importação de chave {}: {}", key, e.what()));
  }
  if (t.isEmpty()) return std::nullopt;
  t.first();
  ImportCounts c;
  c.importNumber = t.value(0).asInteger();
  c.inserted = t.value(1).asInteger();
  c.updated = t.value(2).asInteger();
  c.inactivated = t.value(3).asInteger();
  c.skipped = t.value(4).asInteger();
  c.adjustments = t.value(5).asInteger();
  return c;
}

ImportStatus importStatus(Database& db, const ImportJournal* journal, const std::string& key) {
  if (journal != nullptr) {
    ImportStatus s = journal->status(key);
    if (s.state != ImportState::Unknown) return s;
  }
  ImportStatus s;
  if (std::optional<ImportCounts> stored = storedImport(db, key)) {
    s.state = ImportState::Committed;
    s.counts = *stored;
  }
  return s;
}

namespace {
const char* stateName(ImportState s) {
  switch (s) {
    case ImportState::Running:
      return "EM_ANDAMENTO";
    case ImportState::Committed:
      return "CONCLUIDA";
    case ImportState::RolledBack:
      return "DESFEITA";
    case ImportState::Unknown:
      break;
  }
  return "DESCONHECIDA";
}
}  // namespace

Dataset statusPacket(const ImportStatus& status) {
  Dataset t("cdsSituacaoImportacao",
            {FieldDef::text("IDSITUACAO", 20), FieldDef::text("DSERRO", 65535),
             FieldDef::number("NRIMPORTACAO"), FieldDef::number("NRINSERIDOS"),
             FieldDef::number("NRATUALIZADOS"), FieldDef::number("NRINATIVADOS"),
             FieldDef::number("NRIGNORADOS"), FieldDef::number("NRAJUSTES")});
  t.createDataset();
  t.append();
  t.setText(0, stateName(status.state));
  if (!status.error.empty()) t.setText(1, status.error);
  if (status.state == ImportState::Committed) {
    const ImportCounts& c = status.counts;
    // Fields 0 and 1 hold the state and the error, so the counts start at 2 and must follow the
    // field order above. For other states they are left unset, not zero.
    int f = 2;
    for (std::int64_t n :
         {c.importNumber, c.inserted, c.updated, c.inactivated, c.skipped, c.adjustments})
      t.setValue(f++, Value(static_cast<double>(n)));
  }
  t.post();
  t.first();
  return t;
}

namespace detail {
// Restores the kind of exception as well as its text, so a repeated call fails as the first one
// did.
void throwAgain(const ImportStatus& failed) {
  if (failed.databaseFailure) throw DatabaseError(failed.error);
  throw Error(failed.error);
}
}  // namespace detail

}  // namespace ci::server
