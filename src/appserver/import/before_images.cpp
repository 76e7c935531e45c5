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

// What every image of an updated or inactivated consumer holds besides the columns it changed.
constexpr const char* kImageHead =
    "INTO HISTIMPCONSANT (NRIMPORTACAO, IDACAOIMP, CDCLIENTE, CDCONSUMIDOR, IDATIVOCONS,"
    " DTALTERACAO, NRMASCCOLALT";

// SQLite: triggers of the import's connection, for the writes that follow, keep the key of each
// new consumer and, of each changed one, what the write changed, in the same step that changes
// it: no statement and no look-up of its own per row. The comparison is of the row as it was
// with the row as written, so it holds whatever the writer chose to write. The first image of a
// consumer is the one kept.
void keepSqlite(Database& db, long long importNumber) {
  const auto cols = consumerColumns();
  std::string names, mask, values;
  for (std::size_t c = 2; c < cols.size(); ++c) {
    const std::string_view n = cols[c].name;
    names += fmt::format(", {}", n);
    mask += fmt::format(" + ((OLD.{0} IS NOT NEW.{0}) << {1})", n, c);
    values += fmt::format(", CASE WHEN OLD.{0} IS NOT NEW.{0} THEN OLD.{0} END", n);
  }
  db.execute(fmt::format(
      "CREATE TEMP TRIGGER CI_KEEP_UPDATED AFTER UPDATE ON main.CONSUMIDOR BEGIN"
      " INSERT OR IGNORE {}{}) VALUES ({}, CASE WHEN NEW.IDATIVOCONS = 'N' THEN 'N' ELSE 'A' END,"
      " OLD.CDCLIENTE, OLD.CDCONSUMIDOR, OLD.IDATIVOCONS, OLD.DTALTERACAO, 0{}{}); END",
      kImageHead, names, importNumber, mask, values));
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

// PostgreSQL: the keys of the new consumers, as stored, in the key's order so that they go into
// the before-images' primary key in order, by one COPY.
void keepInsertedPostgres(Database& db, const ImportFile& file, long long importNumber) {
  const auto cols = consumerColumns();
  const auto clientSize = static_cast<std::size_t>(cols[0].size),
             consumerSize = static_cast<std::size_t>(cols[1].size);
  std::vector<std::tuple<std::string_view, std::string_view>> keys;
  for (std::uint32_t i : file.imported) {
    if (file.keys.rowRegistered(i)) continue;
    const std::uint32_t k = file.keys.rowKey(i);
    keys.emplace_back(utf8Prefix(file.keys.client(k), clientSize),
                      utf8Prefix(file.keys.consumer(k), consumerSize));
  }
  if (keys.empty()) return;
  std::sort(keys.begin(), keys.end());
  const std::string number = std::to_string(importNumber);
  PgCopyIn copy(db,
                "COPY HISTIMPCONSANT (NRIMPORTACAO, IDACAOIMP, CDCLIENTE, CDCONSUMIDOR)"
                " FROM STDIN");
  for (const auto& [client, consumer] : keys) {
    copy.text(number);
    copy.text("I");
    copy.text(client);
    copy.text(consumer);
    copy.endRow();
  }
  copy.finish();
}

}  // namespace

BeforeImages::BeforeImages(Database& db, const ImportFile& file, long long importNumber)
    : db_(db), number_(importNumber) {
  if (db.dialect() == SqlDialect::SQLite) {
    keepSqlite(db, importNumber);
    triggers_ = true;
    return;
  }
  keepInsertedPostgres(db, file, importNumber);
}

void BeforeImages::keepInactivated(std::string_view keys) {
  if (db_.dialect() == SqlDialect::SQLite) return;
  const std::array<std::string, 1> params{std::to_string(number_)};
  pgExec(
      db_,
      fmt::format("INSERT {}) SELECT $1::INTEGER, 'N', C.CDCLIENTE, C.CDCONSUMIDOR, C.IDATIVOCONS,"
                  " C.DTALTERACAO, 0 FROM {} G JOIN CONSUMIDOR C"
                  " ON C.CDCLIENTE = G.CDCLIENTE AND C.CDCONSUMIDOR = G.CDCONSUMIDOR",
                  kImageHead, keys),
      params);
}

// A column counts as changed when what the update writes into it differs from what it holds,
// as the update itself writes it: the staged value, or the stored one where keptWhenEmpty keeps
// it.
void BeforeImages::keepUpdated(std::string_view stage, const std::vector<std::size_t>& columns) {
  if (db_.dialect() == SqlDialect::SQLite) return;
  const auto cols = consumerColumns();
  std::string names, mask, values;
  for (std::size_t c : columns) {
    const std::string_view n = cols[c].name;
    const std::string changed =
        keptWhenEmpty(cols[c])
            ? fmt::format("(S.{0} IS NOT NULL AND C.{0} IS DISTINCT FROM S.{0})", n)
            : fmt::format("C.{0} IS DISTINCT FROM S.{0}", n);
    names += fmt::format(", {}", n);
    mask += fmt::format(" + CASE WHEN {} THEN {} ELSE 0 END", changed, changedColumnBit(c));
    values += fmt::format(", CASE WHEN {} THEN C.{} END", changed, n);
  }
  const std::array<std::string, 1> params{std::to_string(number_)};
  pgExec(db_,
         fmt::format(
             "INSERT {}{}) SELECT $1::INTEGER, 'A', C.CDCLIENTE, C.CDCONSUMIDOR, C.IDATIVOCONS,"
             " C.DTALTERACAO, 0::BIGINT{}{} FROM {} S JOIN CONSUMIDOR C"
             " ON C.CDCLIENTE = S.CDCLIENTE AND C.CDCONSUMIDOR = S.CDCONSUMIDOR",
             kImageHead, names, mask, values, stage),
         params);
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
