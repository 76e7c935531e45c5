#include "appserver/bulk_sql.hpp"

#include "appserver/soci_include.hpp"

#include <soci/postgresql/soci-postgresql.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <vector>

#include "platform/error.hpp"
#include "platform/sql_handles.hpp"

namespace ci::server {

namespace {

// Blocks of this size go to the server while a COPY is fed: large enough that the calls cost
// nothing, small enough that the rows never pile up in memory.
constexpr std::size_t kCopyBlock = 1u << 20;

sqlite3* sqliteOf(Database& db) {
  auto* h = static_cast<sqlite3*>(sqliteHandle(db));
  if (!h) throw DatabaseError("Um comando de SQLite foi pedido a um banco de dados PostgreSQL.");
  return h;
}

// The backend class is not exported from the driver library, so its type information is not
// either: the sanitizer's check of the downcast could not link, and is left out here.
__attribute__((no_sanitize("vptr"))) PGconn* pgOf(Database& db) {
  if (db.dialect() != SqlDialect::PostgreSQL) {
    throw DatabaseError("Um comando de PostgreSQL foi pedido a um banco de dados SQLite.");
  }
  return static_cast<soci::postgresql_session_backend*>(db.session().get_backend())->conn_;
}

std::string pgMessage(PGconn* conn, const PGresult* res) {
  const char* m = res ? PQresultErrorMessage(res) : nullptr;
  if (!m || !*m) m = PQerrorMessage(conn);
  std::string text = m ? m : "unknown error";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Reads the results of a command to its end; the first failure is thrown once all are read,
// so the connection is ready for the next command either way.
long long pgDrain(PGconn* conn) {
  std::string failure;
  long long rows = 0;
  while (PGresult* res = PQgetResult(conn)) {
    const ExecStatusType st = PQresultStatus(res);
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
      const char* n = PQcmdTuples(res);
      if (n && *n) rows += std::stoll(n);
    } else if (failure.empty()) {
      failure = pgMessage(conn, res);
    }
    PQclear(res);
  }
  if (!failure.empty()) throw DatabaseError(failure);
  return rows;
}

// Throws `message` once the results still pending are read, so that the connection is ready for
// the next command.
[[noreturn]] void failAfterDrain(PGconn* conn, const std::string& message) {
  try {
    pgDrain(conn);
  } catch (const DatabaseError&) {
    // The first failure is the one the caller reports.
  }
  throw DatabaseError(message);
}

// Sends a COPY command and returns once the server is ready for the data to flow (`ready`:
// PGRES_COPY_IN or PGRES_COPY_OUT); a refusal is thrown with the server's message.
void startCopy(PGconn* conn, std::string_view copySql, ExecStatusType ready) {
  PGresult* res = PQexec(conn, std::string(copySql).c_str());
  const bool started = PQresultStatus(res) == ready;
  const std::string message = started ? std::string() : pgMessage(conn, res);
  PQclear(res);
  if (!started) failAfterDrain(conn, message);
}

int octal(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One field of COPY's text format back to its text.
void unescapeCopyField(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c != '\\' || i + 1 == in.size()) {
      out += c;
      continue;
    }
    const char e = in[++i];
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case 'x': {
        int v = 0, n = 0;
        while (n < 2 && i + 1 < in.size() && hexDigit(in[i + 1]) >= 0)
          v = v * 16 + hexDigit(in[++i]), ++n;
        if (n == 0) {
          out += 'x';
        } else {
          out += static_cast<char>(v);
        }
        break;
      }
      default:
        if (octal(e) >= 0) {
          int v = octal(e), n = 1;
          while (n < 3 && i + 1 < in.size() && octal(in[i + 1]) >= 0)
            v = v * 8 + octal(in[++i]), ++n;
          out += static_cast<char>(v);
        } else {
          out += e;
        }
    }
  }
}

}  // namespace

// ---- SQLite ------------------------------------------------------------------------------

SqliteStatement::SqliteStatement(Database& db, std::string_view sql) : db_(sqliteOf(db)) {
  sqlite3_stmt* st = nullptr;
  const int rc = sqlite3_prepare_v2(static_cast<sqlite3*>(db_), sql.data(),
                                    static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(static_cast<sqlite3*>(db_)));
  st_ = st;
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(static_cast<sqlite3_stmt*>(st_)); }

void SqliteStatement::check(int rc) {
  if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(static_cast<sqlite3*>(db_)));
}

void SqliteStatement::bindText(int index, std::string_view text) {
  // An empty view may have no storage; SQLite reads a null pointer as SQL NULL.
  check(sqlite3_bind_text(static_cast<sqlite3_stmt*>(st_), index, text.empty() ? "" : text.data(),
                          static_cast<int>(text.size()), SQLITE_STATIC));
}

void SqliteStatement::bindNull(int index) {
  check(sqlite3_bind_null(static_cast<sqlite3_stmt*>(st_), index));
}

void SqliteStatement::bindPointer(int index, void* pointer, const char* type) {
  check(sqlite3_bind_pointer(static_cast<sqlite3_stmt*>(st_), index, pointer, type, nullptr));
}

void SqliteStatement::bindInt(int index, long long value) {
  check(sqlite3_bind_int64(static_cast<sqlite3_stmt*>(st_), index, value));
}

void SqliteStatement::run() {
  auto* st = static_cast<sqlite3_stmt*>(st_);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    const std::string message = sqlite3_errmsg(static_cast<sqlite3*>(db_));
    sqlite3_reset(st);
    throw DatabaseError(message);
  }
  sqlite3_reset(st);
}

void sqliteEachRow(Database& db, std::string_view sql, const RowCallback& row) {
  sqlite3* h = sqliteOf(db);
  sqlite3_stmt* st = nullptr;
  const int prc = sqlite3_prepare_v2(h, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (prc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(h));
  struct Finalize {
    sqlite3_stmt* st;
    ~Finalize() { sqlite3_finalize(st); }
  } finalize{st};
  const int n = sqlite3_column_count(st);
  std::vector<std::string_view> texts(static_cast<std::size_t>(n));
  std::unique_ptr<bool[]> nulls(new bool[static_cast<std::size_t>(n)]);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    for (int c = 0; c < n; ++c) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      const int len = sqlite3_column_bytes(st, c);
      texts[static_cast<std::size_t>(c)] =
          p ? std::string_view(p, static_cast<std::size_t>(len)) : std::string_view();
      nulls[static_cast<std::size_t>(c)] = p == nullptr;
    }
    row({texts, std::span<const bool>(nulls.get(), static_cast<std::size_t>(n))});
  }
  if (rc != SQLITE_DONE) throw DatabaseError(sqlite3_errmsg(h));
}

// ---- PostgreSQL --------------------------------------------------------------------------

void appendCopyText(std::string& out, std::string_view value) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const char* esc = nullptr;
    switch (c) {
      case '\\':
        esc = "\\\\";
        break;
      case '\t':
        esc = "\\t";
        break;
      case '\n':
        esc = "\\n";
        break;
      case '\r':
        esc = "\\r";
        break;
      default:
        continue;
    }
    out.append(value.substr(from, i - from));
    out.append(esc);
    from = i + 1;
  }
  out.append(value.substr(from));
}

PgCopyIn::PgCopyIn(Database& db, std::string_view copySql) : conn_(pgOf(db)) {
  startCopy(static_cast<PGconn*>(conn_), copySql, PGRES_COPY_IN);
  open_ = true;
  buf_.reserve(kCopyBlock + 4096);
}

PgCopyIn::~PgCopyIn() {
  if (!open_) return;
  auto* conn = static_cast<PGconn*>(conn_);
  PQputCopyEnd(conn, "the import stopped before its data ended");
  try {
    pgDrain(conn);
  } catch (const DatabaseError&) {
    // The abandoned copy fails by design; the caller is already on its way out with its own
    // failure.
  }
}

void PgCopyIn::separate() {
  if (rowStarted_) buf_ += '\t';
  rowStarted_ = true;
}

void PgCopyIn::text(std::string_view value) {
  separate();
  appendCopyText(buf_, value);
}

void PgCopyIn::null() {
  separate();
  buf_ += "\\N";
}

void PgCopyIn::endRow() {
  buf_ += '\n';
  rowStarted_ = false;
  if (buf_.size() >= kCopyBlock) flush();
}

void PgCopyIn::flush() {
  if (buf_.empty()) return;
  auto* conn = static_cast<PGconn*>(conn_);
  if (PQputCopyData(conn, buf_.data(), static_cast<int>(buf_.size())) != 1) {
    throw DatabaseError(pgMessage(conn, nullptr));
  }
  buf_.clear();
}

long long PgCopyIn::finish() {
  flush();
  auto* conn = static_cast<PGconn*>(conn_);
  open_ = false;
  if (PQputCopyEnd(conn, nullptr) != 1) failAfterDrain(conn, pgMessage(conn, nullptr));
  return pgDrain(conn);
}

void pgCopyOut(Database& db, std::string_view copySql, const RowCallback& row) {
  PGconn* conn = pgOf(db);
  startCopy(conn, copySql, PGRES_COPY_OUT);
  std::vector<std::string> fields;
  std::vector<std::string_view> views;
  std::vector<char> nulls;  // not vector<bool>: a span needs contiguous bools
  std::unique_ptr<bool[]> nullFlags;
  std::size_t capacity = 0;
  std::string failure;
  for (;;) {
    char* line = nullptr;
    const int n = PQgetCopyData(conn, &line, 0);
    if (n == -1) break;
    if (n < 0) {
      failure = pgMessage(conn, nullptr);
      break;
    }
    std::string_view data(line, static_cast<std::size_t>(n));
    if (!data.empty() && data.back() == '\n') data.remove_suffix(1);
    std::size_t count = 0;
    // The callback must see every row even when it throws; a failure is kept and rethrown once
    // the stream is read, so the connection stays usable.
    try {
      for (std::size_t at = 0;;) {
        const std::size_t tab = data.find('\t', at);
        const std::string_view f =
            data.substr(at, tab == std::string_view::npos ? data.npos : tab - at);
        if (fields.size() <= count) fields.emplace_back();
        if (nulls.size() <= count) nulls.push_back(0);
        if (f == "\\N") {
          fields[count].clear();
          nulls[count] = 1;
        } else {
          unescapeCopyField(f, fields[count]);
          nulls[count] = 0;
        }
        ++count;
        if (tab == std::string_view::npos) break;
        at = tab + 1;
      }
      if (capacity < count) {
        nullFlags.reset(new bool[count]);
        capacity = count;
      }
      views.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        views[i] = fields[i];
        nullFlags[i] = nulls[i] != 0;
      }
      if (failure.empty()) row({views, std::span<const bool>(nullFlags.get(), count)});
    } catch (const std::exception& e) {
      if (failure.empty()) failure = e.what();
    }
    PQfreemem(line);
  }
  try {
    pgDrain(conn);
  } catch (const DatabaseError& e) {
    if (failure.empty()) failure = e.what();
  }
  if (!failure.empty()) throw DatabaseError(failure);
}

long long pgExec(Database& db, const std::string& sql, std::span<const std::string> params) {
  PGconn* conn = pgOf(db);
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const std::string& p : params) values.push_back(p.c_str());
  if (PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                        nullptr, nullptr, 0) != 1) {
    throw DatabaseError(pgMessage(conn, nullptr));
  }
  return pgDrain(conn);
}

}  // namespace ci::server
