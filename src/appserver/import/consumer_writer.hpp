#pragma once
// The writes of the consumers themselves, inside the import's transaction: the absent consumers
// inactivated first, then an insert for each new consumer and an update for each registered
// one (SQLite writes them in the primary key's order, PostgreSQL in the file's). One writer per
// engine, each tuned to its driver; both take the same rows in their stored form and write the same
// thing:
// - a new consumer is active, with every column the packet brings, the balance check flag "S"
//   when the file gives none, and the time of the import as inclusion and change;
// - an update writes the key, the columns the layout feeds and the required ones (a password
//   or balance check flag that the file leaves empty keeps the registry's), and makes the
//   consumer active again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/consumer_columns.hpp"
#include "appserver/import/import_file.hpp"
#include "appserver/import/password_hashes.hpp"
#include "appserver/import/registry_read.hpp"
#include "platform/database.hpp"

namespace ci::server::import_run {

class BeforeImages;

struct ConsumerWrites {
  const ImportFile& file;
  const PasswordHashes& passwords;
  const AbsentConsumers& absent;                   // to inactivate
  const std::vector<std::size_t>& updatedColumns;  // ImportLayout::updatedColumns
  const std::string& now;                          // the time of the import, as stored
  std::size_t sqliteCacheLimit = 0;                // ImportSettings::sqliteCacheLimit
  const RegistryView* registry = nullptr;          // who holds the file's badges now
  // What the import keeps for its undo, told by the writers where it needs them (SQLite: between
  // statements, PostgreSQL: before them); null when it keeps nothing.
  BeforeImages* beforeImages = nullptr;
};

struct WrittenConsumers {
  std::int64_t inserted = 0;
  std::int64_t updated = 0;
  std::vector<bool> isNew;  // by row position: the row inserted a consumer
};

// The writer of the database's engine.
WrittenConsumers writeConsumers(Database& db, const ConsumerWrites& writes);

// SQLite: the statements prepared once, bound and stepped per row.
WrittenConsumers writeConsumersSqlite(Database& db, const ConsumerWrites& writes);
// PostgreSQL: COPY of the new consumers, COPY of the changes into a staging table and one UPDATE.
WrittenConsumers writeConsumersPostgres(Database& db, const ConsumerWrites& writes);

// What both writers share.
// A column that an update leaves as it is when the file leaves it empty.
bool keptWhenEmpty(const ConsumerColumn& column);
// The columns of an inserted consumer, in the order its values go: the consumer columns, then
// IDATIVOCONS, DTINCLUSAO, DTALTERACAO.
std::string insertColumnList();

}  // namespace ci::server::import_run
