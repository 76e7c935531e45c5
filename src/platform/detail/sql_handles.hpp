#pragma once
// The native handles behind a Database, for the statement code that talks to a driver directly.
namespace ci {
class Database;
}

namespace ci::detail {

// The sqlite3* of an SQLite database (void* so that this header needs no driver header).
void* sqliteHandle(Database& db);

}  // namespace ci::detail
