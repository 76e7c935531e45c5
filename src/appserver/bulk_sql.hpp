#pragma once
// The drivers' own interfaces under a Database, for the import's bulk work: on SQLite one
// statement prepared once and stepped per row, on PostgreSQL COPY through libpq in both
// directions. The per-statement bookkeeping of the general driver layer costs more than the
// row itself when a million rows go through, and PostgreSQL takes a COPY stream an order of
// magnitude faster than row-by-row statements.
//
// Every failure is thrown as DatabaseError with the driver's message.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/database.hpp"

namespace ci::server {

// A prepared SQLite statement with numbered parameters (?1, ?2...). Bound texts are not copied:
// they must stay valid until run().
class SqliteStatement {
 public:
  SqliteStatement(Database& db, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void bindText(int index, std::string_view text);
  void bindNull(int index);
  void bindInt(int index, long long value);
  // A pointer for a table-valued function of the connection that knows `type` (SQLite's
  // pointer passing: the SQL text can neither see nor forge it).
  void bindPointer(int index, void* pointer, const char* type);
  // Steps the statement to its end and resets it for the next row; the bindings stay.
  void run();

 private:
  void check(int rc);
  void* db_;
  void* st_ = nullptr;
};

// One row of a query's answer: the columns as texts, a null as an empty view with the flag set.
struct SqlRow {
  std::span<const std::string_view> text;
  std::span<const bool> null;
};
using RowCallback = std::function<void(const SqlRow&)>;

// Every row of an SQLite query without parameters, streamed.
void sqliteEachRow(Database& db, std::string_view sql, const RowCallback& row);

// A COPY ... FROM STDIN in PostgreSQL's text format: fields are escaped here, so any text
// (tabs, newlines, backslashes) arrives as it was. The data goes to the server in blocks as the
// rows are added. An object destroyed before finish() abandons the copy, which fails the
// transaction.
class PgCopyIn {
 public:
  PgCopyIn(Database& db, std::string_view copySql);
  ~PgCopyIn();
  PgCopyIn(const PgCopyIn&) = delete;
  PgCopyIn& operator=(const PgCopyIn&) = delete;

  void text(std::string_view value);
  void null();
  void endRow();
  // Ends the data and waits for the server's verdict; returns the rows it took.
  long long finish();

 private:
  void separate();
  void flush();
  void* conn_;
  std::string buf_;
  bool rowStarted_ = false;
  bool open_ = false;
};

// Every row of COPY (query) TO STDOUT, streamed and unescaped.
void pgCopyOut(Database& db, std::string_view copySql, const RowCallback& row);

// Runs a statement on PostgreSQL with text parameters ($1, $2...); returns the rows it touched.
long long pgExec(Database& db, const std::string& sql, std::span<const std::string> params = {});

// The text of one field as COPY's text format wants it (for tests of the escaping).
void appendCopyText(std::string& out, std::string_view value);

}  // namespace ci::server
