/*
 * Moves the copying of an SQLite write-ahead log off the thread that commits. DeferredCheckpoint
 * saves the connection's automatic setting and sets it to 0, then its destructor restores it and
 * calls schedule(). That passes only the file path to a new thread, where checkpoint() opens its
 * own connection.
 */
#include "appserver/wal_checkpointer.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include "appserver/bulk_sql.hpp"
#include "platform/error.hpp"
#include "platform/sql_handles.hpp"

namespace ci::server {

namespace {

void checkpoint(const std::string& path) {
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // PASSIVE never waits for readers or writers: what it cannot copy now, a later commit's
    // automatic checkpoint copies.
    sqlite3_wal_checkpoint_v2(h, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  // A failed open can still leave a handle to release, and closing null does nothing.
  sqlite3_close(h);
}

}  // namespace

WalCheckpointer::~WalCheckpointer() { wait(); }

void WalCheckpointer::wait() {
  std::lock_guard lock(m_);
  if (thread_.joinable()) thread_.join();
}

void WalCheckpointer::schedule(Database& db) {
  if (db.dialect() != SqlDialect::SQLite) return;
  auto* h = static_cast<sqlite3*>(sqliteHandle(db));
  const char* file = h ? sqlite3_db_filename(h, "main") : nullptr;
  if (!file || !*file) return;
  std::string path = file;
  std::lock_guard lock(m_);
  // Assigning to a thread that is still joinable would terminate the program, so the previous one
  // is joined first.
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread(checkpoint, std::move(path));
}

DeferredCheckpoint::DeferredCheckpoint(Database& db, WalCheckpointer* later)
    : db_(db), later_(later) {
  if (!later_ || db_.dialect() != SqlDialect::SQLite) return;
  sqliteEachRow(db_, "PRAGMA wal_autocheckpoint",
                [&](const SqlRow& r) { before_ = std::stoll(std::string(r.text[0])); });
  db_.execute("PRAGMA wal_autocheckpoint = 0");
}

DeferredCheckpoint::~DeferredCheckpoint() {
  // Still -1 when the constructor changed nothing; past this point later_ is not null.
  if (before_ < 0) return;
  try {
    db_.execute(fmt::format("PRAGMA wal_autocheckpoint = {}", before_));
    later_->schedule(db_);
  } catch (const std::exception&) {
    // Without the checkpoint now, the next commit's automatic one copies the log.
  }
}

}  // namespace ci::server
