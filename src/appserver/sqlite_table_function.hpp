#pragma once
// Eponymous table-valued functions of one SQLite connection: NAME(?1) reads rows that a C++
// object holds, its address bound to ?1 by SQLite's pointer passing (SqliteStatement::
// bindPointer), so that one INSERT ... SELECT stores a whole group of rows without a statement
// per row. What every such function shares is here; each brings its cursor (open, close, filter,
// next, eof, column, rowid) and the names of its columns.
#include <sqlite3.h>

#include <string>

namespace ci::server::sqlite_function {

// xConnect's work: declares the table with `columns` (names separated by commas) followed by the
// hidden column "source" that takes the pointer.
int declare(sqlite3* db, const std::string& columns, sqlite3_vtab** out);

// xBestIndex's work: only a call that gives the source, column `sourceColumn`, can be planned.
int planOnSource(sqlite3_index_info* info, int sourceColumn);

// The callbacks of one function; the module has no xCreate, so it exists only as a function,
// never as a table.
struct Callbacks {
  decltype(sqlite3_module::xConnect) connect;
  decltype(sqlite3_module::xBestIndex) bestIndex;
  decltype(sqlite3_module::xOpen) open;
  decltype(sqlite3_module::xClose) close;
  decltype(sqlite3_module::xFilter) filter;
  decltype(sqlite3_module::xNext) next;
  decltype(sqlite3_module::xEof) eof;
  decltype(sqlite3_module::xColumn) column;
  decltype(sqlite3_module::xRowid) rowid;
};
sqlite3_module eponymousModule(const Callbacks& callbacks);

// The function on the connection for as long as this lives. `name` and `module` must outlive it.
class Registration {
 public:
  Registration(sqlite3* db, const char* name, const sqlite3_module* module);
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  sqlite3* db_;
  const char* name_;
};

}  // namespace ci::server::sqlite_function
