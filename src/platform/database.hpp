#pragma once
// A connection to the host database (SQLite file or PostgreSQL server), opened from a URL:
//   sqlite:PATH, sqlite://PATH or a plain PATH  -> SQLite (WAL mode, foreign keys on)
//   postgresql://...  or  postgres://...        -> PostgreSQL (the URL goes to libpq as is)
// The driver stays behind this class: callers never include a driver header.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace soci {
class session;
}

namespace ci {

enum class SqlDialect { SQLite, PostgreSQL };

class Database {
 public:
  // Throws DatabaseError with the driver's message (never the password of the URL).
  static std::unique_ptr<Database> open(std::string_view url);
  // The file a SQLite URL names; nothing for a PostgreSQL URL. Throws DatabaseError, as open
  // does, for a URL that names no database. Opening a SQLite file that is not there creates
  // it: a caller that must not create one looks first.
  static std::optional<std::string> sqliteFile(std::string_view url);
  ~Database();

  SqlDialect dialect() const;
  // The URL without any password, for messages and logs.
  const std::string& displayUrl() const;

  // How long a SQLite statement waits for a lock that another connection holds before it fails
  // as busy: 5 s unless set. Nothing on PostgreSQL, whose waits are the session's lock_timeout.
  void setBusyTimeout(std::chrono::milliseconds wait);
  std::chrono::milliseconds busyTimeout() const;

  // Runs one statement without results (DDL, simple updates).
  void execute(std::string_view sql);

  // The driver session, for the layers that work on the database directly (the application
  // server). Include "platform/detail/sql_soci.hpp" where it is used: <soci/soci.h> alone wants
  // Boost headers that are not installed.
  soci::session& session();

 private:
  Database();
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace ci
