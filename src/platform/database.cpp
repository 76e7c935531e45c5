#include "platform/database.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <mutex>

// SOCI's own headers come first through the wrapper that switches its Boost glue off.
#include "platform/detail/sql_soci.hpp"

#include <soci/sqlite3/soci-sqlite3.h>

#include "platform/database_url.hpp"
#include "platform/error.hpp"
#include "platform/sql_handles.hpp"

// The PostgreSQL backend's factory, declared here rather than through its header, which would
// pull in libpq's headers (not on the include path) for this one symbol.
namespace soci {
extern "C" backend_factory const* factory_postgresql();
}

namespace ci {
namespace {

// Long enough for the server and a desktop to share one file through a short write.
constexpr int kSqliteBusyTimeoutMs = 5000;

// The backend class is not exported from the driver library, so its type information is not
// either: the sanitizer's check of the downcast could not link, and is left out here.
__attribute__((no_sanitize("vptr"))) sqlite_api::sqlite3* sqliteOf(soci::session& s) {
  return static_cast<soci::sqlite3_session_backend*>(s.get_backend())->conn_;
}

void sqliteExec(sqlite_api::sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite_api::sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite_api::sqlite3_errmsg(db);
    sqlite_api::sqlite3_free(message);
    throw DatabaseError(text);
  }
}

// The driver's connect string for a file path. A path with no '=' goes as it is (blanks and
// all); one with '=' would be read as options, so it goes quoted.
std::string sqliteConnectString(const std::string& path) {
  if (path.find('=') == std::string::npos) return path;
  if (path.find_first_of("\" ") != std::string::npos) {
    throw DatabaseError(fmt::format(
        "o caminho '{}' tem '=' e, por isso, não pode ter também espaços nem aspas", path));
  }
  return fmt::format("db=\"{}\"", path);
}

// Before the first connection of the process: SQLite keeps no count of its memory (the count
// takes a lock on every allocation, and nothing here reads it). A library that started SQLite
// before us keeps its own settings; that is no fault.
void configureSqliteOnce() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite_api::sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

struct Database::Impl {
  soci::session session;
  SqlDialect dialect = SqlDialect::SQLite;
  std::string displayUrl;
  std::chrono::milliseconds busyTimeout{kSqliteBusyTimeoutMs};
};

Database::Database() : d_(std::make_unique<Impl>()) {}
Database::~Database() = default;

std::unique_ptr<Database> Database::open(std::string_view url) {
  const DatabaseUrl u = parseDatabaseUrl(url);
  std::unique_ptr<Database> db(new Database());
  db->d_->dialect = u.dialect;
  db->d_->displayUrl = u.display;
  try {
    if (u.dialect == SqlDialect::SQLite) {
      configureSqliteOnce();
      db->d_->session.open(soci::sqlite3, sqliteConnectString(u.target));
      sqlite_api::sqlite3* h = sqliteOf(db->d_->session);
      sqlite_api::sqlite3_busy_timeout(h, kSqliteBusyTimeoutMs);
      // WAL lets readers go on while the server writes; foreign keys are off by default in
      // SQLite and the schema relies on them.
      sqliteExec(h, "PRAGMA journal_mode=WAL");
      sqliteExec(h, "PRAGMA foreign_keys=ON");
    } else {
      db->d_->session.open(*soci::factory_postgresql(), u.target);
    }
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("falha ao abrir o banco de dados {}: {}", u.display,
                                    withoutSecret(e.get_error_message(), u.password)));
  } catch (const DatabaseError& e) {
    throw DatabaseError(fmt::format("falha ao abrir o banco de dados {}: {}", u.display,
                                    withoutSecret(e.what(), u.password)));
  }
  return db;
}

std::optional<std::string> Database::sqliteFile(std::string_view url) {
  DatabaseUrl u = parseDatabaseUrl(url);
  if (u.dialect != SqlDialect::SQLite) return std::nullopt;
  return std::move(u.target);
}

SqlDialect Database::dialect() const { return d_->dialect; }

void Database::setBusyTimeout(std::chrono::milliseconds wait) {
  if (d_->dialect != SqlDialect::SQLite) return;
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, INT_MAX);
  sqlite_api::sqlite3_busy_timeout(sqliteOf(d_->session), static_cast<int>(ms));
  d_->busyTimeout = std::chrono::milliseconds(ms);
}

std::chrono::milliseconds Database::busyTimeout() const { return d_->busyTimeout; }

const std::string& Database::displayUrl() const { return d_->displayUrl; }

void Database::execute(std::string_view sql) {
  std::string driverText;
  try {
    if (d_->dialect == SqlDialect::SQLite) {
      // sqlite3_exec runs every statement of the text; preparing would run the first alone and
      // drop the rest without a word.
      sqliteExec(sqliteOf(d_->session), std::string(sql));
    } else {
      d_->session.once << std::string(sql);
    }
    return;
  } catch (const soci::soci_error& e) {
    driverText = e.get_error_message();
  } catch (const DatabaseError& e) {
    driverText = e.what();
  }
  throw DatabaseError(fmt::format("falha ao executar um comando no banco de dados {}: {}",
                                  d_->displayUrl, driverText));
}

soci::session& Database::session() { return d_->session; }

void* sqliteHandle(Database& db) {
  return db.dialect() == SqlDialect::SQLite ? sqliteOf(db.session()) : nullptr;
}

}  // namespace ci
