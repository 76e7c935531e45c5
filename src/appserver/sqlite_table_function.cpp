/*
 * Supplies what SQLite table-valued functions have in common: declaration, planning, disconnection
 * and registration. declare() describes the columns when SQLite connects, planOnSource() has the
 * source handed to the filter callback, and the cursor callbacks then produce the rows.
 */
#include "appserver/sqlite_table_function.hpp"

#include "platform/error.hpp"

namespace ci::server::sqlite_function {

int declare(sqlite3* db, const std::string& columns, sqlite3_vtab** out) {
  // Columns "a,b" put source at index 2, the number planOnSource() needs.
  const std::string schema = "CREATE TABLE x(" + columns + ", source HIDDEN)";
  const int rc = sqlite3_declare_vtab(db, schema.c_str());
  if (rc != SQLITE_OK) return rc;
  *out = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
  if (!*out) return SQLITE_NOMEM;
  **out = sqlite3_vtab{};
  return SQLITE_OK;
}

namespace {

int disconnect(sqlite3_vtab* vtab) {
  sqlite3_free(vtab);
  return SQLITE_OK;
}

}  // namespace

int planOnSource(sqlite3_index_info* info, int sourceColumn) {
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (c.iColumn == sourceColumn && c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.usable) {
      // Position 1 makes the source argv[0] of xFilter; omit tells SQLite that it need not check
      // the equality again.
      info->aConstraintUsage[i].argvIndex = 1;
      info->aConstraintUsage[i].omit = 1;
      info->estimatedCost = 1;
      return SQLITE_OK;
    }
  }
  // Tells SQLite that this combination of constraints gives no usable plan.
  return SQLITE_CONSTRAINT;
}

sqlite3_module eponymousModule(const Callbacks& callbacks) {
  sqlite3_module m{};
  m.xConnect = callbacks.connect;
  m.xBestIndex = callbacks.bestIndex;
  m.xDisconnect = disconnect;
  m.xOpen = callbacks.open;
  m.xClose = callbacks.close;
  m.xFilter = callbacks.filter;
  m.xNext = callbacks.next;
  m.xEof = callbacks.eof;
  m.xColumn = callbacks.column;
  m.xRowid = callbacks.rowid;
  return m;
}

Registration::Registration(sqlite3* db, const char* name, const sqlite3_module* module)
    : db_(db), name_(name) {
  if (sqlite3_create_module(db_, name_, module, nullptr) != SQLITE_OK) {
    throw DatabaseError(sqlite3_errmsg(db_));
  }
}

// Passing a null module removes the one registered under this name.
Registration::~Registration() { sqlite3_create_module(db_, name_, nullptr, nullptr); }

}  // namespace ci::server::sqlite_function
