#pragma once
// The one transaction of an import, with its write lock taken at the start: on SQLite
// BEGIN IMMEDIATE, on PostgreSQL a lock of CONSUMIDOR against other writers. The checks against
// the registry run inside it, so they see exactly what the writes will change. A transaction
// that is not committed is rolled back when it goes, whatever the way out.
#include <chrono>
#include <string>

#include "platform/database.hpp"

namespace ci::server::import_run {

// What the user reads when the write lock stayed with another writer for the whole wait.
std::string databaseBusyMessage(std::chrono::steady_clock::duration waited);

class WriteTransaction {
 public:
  // Waits at most `lockWait` for a lock that another process or connection holds (SQLite's
  // busy wait, PostgreSQL's lock_timeout, which then bounds every lock wait of the
  // transaction). Throws DatabaseError when the lock is not granted, with databaseBusyMessage
  // when the wait ran out; nothing is left open then.
  WriteTransaction(Database& db, std::chrono::seconds lockWait);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  void commit();

 private:
  Database& db_;
  bool open_ = false;
};

}  // namespace ci::server::import_run
