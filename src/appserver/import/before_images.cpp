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

void keepSqlite(Database& db, const std::vector<Touched>& touched, long long importNumber) {
  const std::string columns = insertColumnList();
  SqliteStatement image(db, fmt::format("INSERT INTO HISTIMPCONSANT (NRIMPORTACAO, IDACAOIMP, {0})"
                                        " SELECT ?1, ?2, {0} FROM CONSUMIDOR"
                                        " WHERE CDCLIENTE = ?3 AND CDCONSUMIDOR = ?4",
                                        columns));
  SqliteStatement key(db,
                      "INSERT INTO HISTIMPCONSANT (NRIMPORTACAO, IDACAOIMP, CDCLIENTE,"
                      " CDCONSUMIDOR) VALUES (?1, 'I', ?2, ?3)");
  image.bindInt(1, importNumber);
  key.bindInt(1, importNumber);
  for (const Touched& t : touched) {
    if (t.action == 'I') {
      key.bindText(2, t.client);
      key.bindText(3, t.consumer);
      key.run();
    } else {
      image.bindText(2, std::string_view(&t.action, 1));
      image.bindText(3, t.client);
      image.bindText(4, t.consumer);
      image.run();
    }
  }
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

void keepBeforeImages(Database& db, const ImportFile& file, const AbsentConsumers& absent,
                      long long importNumber) {
  const std::vector<Touched> touched = touchedConsumers(file, absent);
  if (touched.empty()) return;
  if (db.dialect() == SqlDialect::SQLite)
    keepSqlite(db, touched, importNumber);
  else
    keepPostgres(db, touched, importNumber);
}

}  // namespace ci::server::import_run
