/*
 * Picks the writer by the database's dialect and holds the column rules that both writers share.
 */
#include "appserver/import/consumer_writer.hpp"

#include <fmt/format.h>

namespace ci::server::import_run {

WrittenConsumers writeConsumers(Database& db, const ConsumerWrites& writes) {
  return db.dialect() == SqlDialect::SQLite ? writeConsumersSqlite(db, writes)
                                            : writeConsumersPostgres(db, writes);
}

bool keptWhenEmpty(const ConsumerColumn& column) {
  return column.kind == ColumnKind::Password || column.name == "IDVERSALDCON";
}

std::string insertColumnList() {
  std::string sql;
  // The three columns appended last have no entry in the loop's list; a writer must supply its
  // values in this same order.
  for (const auto& c : consumerColumns()) sql += fmt::format("{}, ", c.name);
  return sql + "IDATIVOCONS, DTINCLUSAO, DTALTERACAO";
}

}  // namespace ci::server::import_run
