#include "appserver/import/before_images.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "appserver/bulk_sql.hpp"
#include "appserver/consumer_columns.hpp"
#include "appserver/import/consumer_writer.hpp"
#include "appserver/text_util.hpp"

namespace ci::server::import_run {

namespace {

struct Touched {
  std::string_view client, consumer;
  char action;  // 'I' inserted, 'A' updated, 'N' inactivated
};

// Every consumer the import touches, its key as stored, in the key's order so that the rows go
// into the before-images' primary key in order.
std::vector<Touched> touchedConsumers(const ImportFile& file, const AbsentConsumers& absent) {
  const auto cols = consumerColumns();
  const auto clientSize = static_cast<std::size_t>(cols[0].size),
             consumerSize = static_cast<std::size_t>(cols[1].size);
  std::vector<Touched> all;
  all.reserve(file.imported.size() + absent.size());
  for (std::uint32_t i : file.imported) {
    const std::uint32_t k = file.keys.rowKey(i);
    all.push_back({utf8Prefix(file.keys.client(k), clientSize),
                   utf8Prefix(file.keys.consumer(k), consumerSize),
                   file.keys.rowRegistered(i) ? 'A' : 'I'});
  }
  for (std::size_t k = 0; k < absent.size(); ++k)
    all.push_back({absent.client(k), absent.consumer(k), 'N'});
  std::sort(all.begin(), all.end(), [](const Touched& a, const Touched& b) {
    return std::tie(a.client, a.consumer) < std::tie(b.client, b.consumer);
  });
  return all;
}

// SQLite: triggers of the import's connection, for the writes that follow, copy each row as it
// was (or the key of a new one) in the same step that changes it: no statement and no look-up
// of its own per row. The first image of a consumer is the one kept.
void keepSqlite(Database& db, long long importNumber) {
  std::string old;
  for (const auto& c : consumerColumns()) old += fmt::format("OLD.{}, ", c.name);
  old += "OLD.IDATIVOCONS, OLD.DTINCLUSAO, OLD.DTALTERACAO";
  db.execute(
      fmt::format("CREATE TEMP TRIGGER CI_KEEP_UPDATED AFTER UPDATE ON main.CONSUMIDOR BEGIN"
                  " INSERT OR IGNORE INTO HISTIMPCONSANT (NRIMPORTACAO, IDACAOIMP, {})"
                  " VALUES ({}, CASE WHEN NEW.IDATIVOCONS = 'N' THEN 'N' ELSE 'A' END, {}); END",
                  insertColumnList(), importNumber, old));
  db.execute(
      fmt::format("CREATE TEMP TRIGGER CI_KEEP_INSERTED AFTER INSERT ON main.CONSUMIDOR BEGIN"
                  " INSERT INTO HISTIMPCONSANT (NRIMPORTACAO, IDACAOIMP, CDCLIENTE, CDCONSUMIDOR)"
                  " VALUES ({}, 'I', NEW.CDCLIENTE, NEW.CDCONSUMIDOR); END",
                  importNumber));
}

void stopSqlite(Database& db) {
  db.execute("DROP TRIGGER IF EXISTS temp.CI_KEEP_UPDATED");
  db.execute("DROP TRIGGER IF EXISTS temp.CI_KEEP_INSERTED");
}

// PostgreSQL: the inserted keys by COPY straight into the before-images, the others' keys by
// COPY into a staging table and their rows by one INSERT ... SELECT.
void keepPostgres(Database& db, const std::vector<Touched>& touched, long long importNumber) {
  const std::string number = std::to_string(importNumber);
  pgExec(db,
         "CREATE TEMP TABLE CI_IMAGE (CDCLIENTE VARCHAR(21), CDCONSUMIDOR VARCHAR(21),"
         " IDACAOIMP VARCHAR(1)) ON COMMIT DROP");
  bool anyImage = false;
  {
    PgCopyIn keys(db,
                  "COPY HISTIMPCONSANT (NRIMPORTACAO, IDACAOIMP, CDCLIENTE, CDCONSUMIDOR)"
                  " FROM STDIN");
    for (const Touched& t : touched) {
      if (t.action != 'I') continue;
      keys.text(number);
      keys.text("I");
      keys.text(t.client);
      keys.text(t.consumer);
      keys.endRow();
    }
    keys.finish();
  }
  {
    PgCopyIn images(db, "COPY CI_IMAGE FROM STDIN");
    for (const Touched& t : touched) {
      if (t.action == 'I') continue;
      anyImage = true;
      images.text(t.client);
      images.text(t.consumer);
      images.text(std::string_view(&t.action, 1));
      images.endRow();
    }
    images.finish();
  }
  if (!anyImage) return;
  pgExec(db, "ANALYZE CI_IMAGE");
  std::string qualified;
  for (const auto& c : consumerColumns()) qualified += fmt::format("C.{}, ", c.name);
  qualified += "C.IDATIVOCONS, C.DTINCLUSAO, C.DTALTERACAO";
  const std::array<std::string, 1> params{number};
  pgExec(db,
         fmt::format("INSERT INTO HISTIMPCONSANT (NRIMPORTACAO, IDACAOIMP, {})"
                     " SELECT $1::INTEGER, K.IDACAOIMP, {} FROM CI_IMAGE K JOIN CONSUMIDOR C"
                     " ON C.CDCLIENTE = K.CDCLIENTE AND C.CDCONSUMIDOR = K.CDCONSUMIDOR",
                     insertColumnList(), qualified),
         params);
}

}  // namespace

BeforeImages::BeforeImages(Database& db, const ImportFile& file, const AbsentConsumers& absent,
                           long long importNumber)
    : db_(db) {
  if (db.dialect() == SqlDialect::SQLite) {
    keepSqlite(db, importNumber);
    triggers_ = true;
    return;
  }
  const std::vector<Touched> touched = touchedConsumers(file, absent);
  if (!touched.empty()) keepPostgres(db, touched, importNumber);
}

void BeforeImages::finish() {
  if (!triggers_) return;
  triggers_ = false;
  stopSqlite(db_);
}

BeforeImages::~BeforeImages() {
  // On a failure the transaction's rollback takes the triggers away too; this is for a way out
  // that leaves the transaction open.
  if (!triggers_) return;
  try {
    stopSqlite(db_);
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the rollback follows
  }
}

}  // namespace ci::server::import_run
