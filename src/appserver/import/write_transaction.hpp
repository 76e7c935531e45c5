#pragma once
// The one transaction of an import, with its write lock taken at the start: on SQLite
// BEGIN IMMEDIATE, on PostgreSQL a lock of CONSUMIDOR against other writers. The checks against
// the registry run inside it, so they see exactly what the writes will change. A transaction
// that is not committed is rolled back when it goes, whatever the way out.
#include "platform/database.hpp"

namespace ci::server::import_run {

class WriteTransaction {
 public:
  // Throws DatabaseError with the driver's message when the lock is not granted; nothing is
  // left open then.
  explicit WriteTransaction(Database& db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  void commit();

 private:
  Database& db_;
  bool open_ = false;
};

}  // namespace ci::server::import_run
