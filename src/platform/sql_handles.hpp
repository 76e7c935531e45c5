#pragma once
// The native handles behind a Database, for the code that talks to a driver directly (the
// statements, the server's bulk writes).
namespace ci {

class Database;

// The sqlite3* of an SQLite database (void* so that this header needs no driver header).
void* sqliteHandle(Database& db);

}  // namespace ci
