/*
 * Runs one SQLite statement again and again through the driver's C interface. The text is compiled
 * and checked once at construction; each run then rewinds it, binds the new arguments, steps to
 * the end and copies every cell into the caller's ResultSet. Driver failures leave as
 * DatabaseError with SQLite's own message. The connection is borrowed from the Database, while the
 * compiled statement is owned here and finalized by the destructor.
 */
#include <fmt/format.h>
#include <sqlite3.h>

#include "platform/detail/sql_statement.hpp"
#include "platform/error.hpp"
#include "platform/sql_handles.hpp"

namespace ci::detail {
namespace {

class SqliteStatement final : public PreparedStatement {
 public:
  SqliteStatement(sqlite3* db, const std::string& text, std::size_t placeholders) : db_(db) {
    const char* tail = nullptr;
    // The length counts the terminating zero, which spares SQLite a copy of the text. tail is left
    // pointing just past the first statement.
    if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size() + 1), &stmt_, &tail) !=
        SQLITE_OK) {
      throw DatabaseError(sqlite3_errmsg(db_));
    }
    // An empty or comment-only text compiles without an error but yields no statement, so the
    // result code alone would not catch it.
    if (stmt_ == nullptr) throw DatabaseError("o texto da consulta não tem nenhum comando");
    // A second statement would never run; better said than silently dropped.
    for (; tail && *tail; ++tail) {
      // "SELECT 1; " passes, "SELECT 1; SELECT 2" throws, and so does a comment after the
      // semicolon.
      if (*tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n' && *tail != ';') {
        throw DatabaseError("uma consulta executa um só comando, e o texto tem mais de um");
      }
    }
    // SQLite reports the highest placeholder number, which equals the count because the numbers
    // run from 1 without gaps.
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt_)) != placeholders) {
      throw DatabaseError(
          fmt::format("o texto da consulta tem {} parâmetro(s), e eram esperados {}",
                      sqlite3_bind_parameter_count(stmt_), placeholders));
    }
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) columns_.emplace_back(sqlite3_column_name(stmt_, i));
  }
  ~SqliteStatement() override { sqlite3_finalize(stmt_); }

  void run(const std::vector<Value>& args, ResultSet& out) override {
    // The reset comes first because SQLite refuses to bind to a statement that is still stepping.
    // It keeps the old bindings, so they are cleared separately: a placeholder given no argument
    // is then null, not the last run's value.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    for (std::size_t i = 0; i < args.size(); ++i) bind(static_cast<int>(i + 1), args[i]);
    out.columns = columns_;
    out.rows.clear();
    const int n = static_cast<int>(columns_.size());
    for (;;) {
      const int rc = sqlite3_step(stmt_);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        // The message is copied before the reset, since a later call on the connection may
        // overwrite SQLite's buffer.
        std::string message = sqlite3_errmsg(db_);
        sqlite3_reset(stmt_);
        throw DatabaseError(message);
      }
      std::vector<Value> row;
      row.reserve(static_cast<std::size_t>(n));
      for (int c = 0; c < n; ++c) row.push_back(cell(c));
      out.rows.push_back(std::move(row));
    }
    // Releases the read lock now rather than at the next open.
    sqlite3_reset(stmt_);
  }

 private:
  void bind(int index, const Value& v) {
    int rc = SQLITE_OK;
    switch (v.kind()) {
      case ValueKind::Empty:
        rc = sqlite3_bind_null(stmt_, index);
        break;
      case ValueKind::Text: {
        const std::string& t = v.textRef();
        rc =
            sqlite3_bind_text(stmt_, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
      }
      // SQLite has no boolean storage type, so both kinds are bound as integers.
      case ValueKind::Integer:
      case ValueKind::Boolean:
        rc = sqlite3_bind_int64(stmt_, index, v.asInteger());
        break;
      case ValueKind::Float:
        rc = sqlite3_bind_double(stmt_, index, v.asNumber());
        break;
      case ValueKind::DateTime: {
        // The form SQLite's own date functions read.
        std::string t = v.asDateTime().toIso();
        // Index 10 is the separator right after the ten characters of YYYY-MM-DD. The string is
        // local to this case, so SQLITE_TRANSIENT is needed to make SQLite take its own copy.
        t[10] = ' ';
        rc =
            sqlite3_bind_text(stmt_, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
      }
    }
    if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(db_));
  }

  Value cell(int c) {
    switch (sqlite3_column_type(stmt_, c)) {
      case SQLITE_INTEGER:
        return Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, c)));
      case SQLITE_FLOAT:
        return Value(sqlite3_column_double(stmt_, c));
      case SQLITE_NULL:
        return Value();
      default: {
        // Blobs land here too. The text is fetched before the byte count because fetching may
        // convert the cell, and the explicit length keeps embedded zero bytes.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
        return Value(
            std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c))));
      }
    }
  }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::vector<std::string> columns_;
};

}  // namespace

std::unique_ptr<PreparedStatement> prepareSqliteStatement(Database& db, const std::string& text,
                                                          std::size_t placeholders) {
  return std::make_unique<SqliteStatement>(static_cast<sqlite3*>(sqliteHandle(db)), text,
                                           placeholders);
}

}  // namespace ci::detail
