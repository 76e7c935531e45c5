#pragma once
// The server's schema, one text for SQLite and PostgreSQL, created and upgraded in numbered
// steps. The applied version is kept in SCHEMAVERSION; migrate() runs the missing steps, each
// in its own transaction, and does nothing on an up-to-date database.
#include "platform/database.hpp"

namespace ci::server {

// The version that migrate() brings a database to.
int latestSchemaVersion();
// The version of the database (0 when the schema was never created).
int schemaVersion(Database& db);
// Creates or upgrades the schema. A database newer than this program is an Error.
void migrate(Database& db);

}  // namespace ci::server
