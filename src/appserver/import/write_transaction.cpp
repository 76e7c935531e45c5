#include "appserver/import/write_transaction.hpp"

#include "appserver/soci_include.hpp"

#include <soci/postgresql/soci-postgresql.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <cmath>

#include "platform/error.hpp"
#include "platform/sql_handles.hpp"

namespace ci::server::import_run {

namespace {

using Clock = std::chrono::steady_clock;

// PostgreSQL's lock_not_available: the lock_timeout ran out (or NOWAIT found the lock taken).
constexpr const char* kLockNotAvailable = "55P03";

[[noreturn]] void lockFailed(const std::string& driverText) {
  throw DatabaseError(fmt::format(
      "Importação não realizada: não foi possível obter o bloqueio de escrita da base de dados: {}",
      driverText));
}

void beginSqlite(Database& db, std::chrono::seconds lockWait) {
  auto* h = static_cast<sqlite3*>(sqliteHandle(db));
  // The busy wait of this one statement is the import's; the connection's own comes back at
  // once, for whatever the connection runs next. Once BEGIN IMMEDIATE holds the write lock,
  // nothing of the transaction waits for another writer.
  const std::chrono::milliseconds usual = db.busyTimeout();
  db.setBusyTimeout(lockWait);
  const Clock::time_point start = Clock::now();
  char* message = nullptr;
  const int rc = sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, &message);
  const Clock::duration waited = Clock::now() - start;
  db.setBusyTimeout(usual);
  if (rc == SQLITE_OK) return;
  const std::string text = message ? message : sqlite3_errmsg(h);
  sqlite3_free(message);
  if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
    throw DatabaseError(databaseBusyMessage(waited));
  lockFailed(text);
}

void beginPostgres(Database& db, std::chrono::seconds lockWait) {
  soci::session& session = db.session();
  Clock::time_point start{};
  try {
    session.begin();
    // 0 would mean no limit to PostgreSQL; a wait of 0 s means not to wait at all.
    const long long ms = std::max<long long>(1, lockWait.count() * 1000);
    session << fmt::format("SET LOCAL lock_timeout = {}", ms);
    start = Clock::now();
    session << "LOCK TABLE CONSUMIDOR IN SHARE ROW EXCLUSIVE MODE";
    return;
  } catch (const soci::soci_error& e) {
    const Clock::duration waited = Clock::now() - start;
    // A lock that is not granted leaves PostgreSQL's transaction open and failed: without the
    // rollback every later statement of the connection is refused.
    try {
      session.rollback();
    } catch (const soci::soci_error&) {
    }
    const auto* pg = dynamic_cast<const soci::postgresql_soci_error*>(&e);
    if (pg != nullptr && pg->sqlstate() == kLockNotAvailable)
      throw DatabaseError(databaseBusyMessage(waited));
    lockFailed(e.get_error_message());
  }
}

}  // namespace

std::string databaseBusyMessage(Clock::duration waited) {
  const double seconds = std::chrono::duration<double>(waited).count();
  return fmt::format(
      "Importação não realizada: a base de dados está ocupada por outra importação há {} s; "
      "tente novamente",
      std::llround(seconds));
}

WriteTransaction::WriteTransaction(Database& db, std::chrono::seconds lockWait) : db_(db) {
  if (db.dialect() == SqlDialect::SQLite) {
    beginSqlite(db, lockWait);
  } else {
    beginPostgres(db, lockWait);
  }
  open_ = true;
}

WriteTransaction::~WriteTransaction() {
  if (!open_) return;
  try {
    db_.session().rollback();
  } catch (...) {
    // The caller is on its way out with its own failure, which is the one to report.
  }
}

void WriteTransaction::commit() {
  // A commit that fails leaves the transaction open, for the rollback on the way out.
  db_.session().commit();
  open_ = false;
}

}  // namespace ci::server::import_run
