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
#include "appserver/import/sqlite_image_keeper.hpp"
#include "appserver/text_util.hpp"

namespace ci::server::import_run {

namespace {

// What every image of an updated or inactivated consumer holds besides the columns it changed.
constexpr const char* kImageHead =
    "INTO HISTIMPCONSANT (NRIMPORTACAO, IDACAOIMP, CDCLIENTE, CDCONSUMIDOR, IDATIVOCONS,"
    " DTALTERACAO, NRMASCCOLALT";

// The keys of the new consumers, as stored, in the key's order so that they go into the
// before-images' primary key in order.
std::vector<std::tuple<std::string_view, std::string_view>> insertedKeys(const ImportFile& file) {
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
  std::sort(keys.begin(), keys.end());
  return keys;
}

// PostgreSQL: the inserted keys by one COPY.
void keepInsertedPostgres(Database& db, const ImportFile& file, long long importNumber) {
  const auto keys = insertedKeys(file);
  if (keys.empty()) return;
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

BeforeImages::BeforeImages(Database& db, const ImportFile& file,
                           const std::vector<std::size_t>& updatedColumns, long long importNumber)
    : db_(db), number_(importNumber) {
  if (db.dialect() == SqlDialect::SQLite) {
    sqlite_ = std::make_unique<SqliteImageKeeper>(db, importNumber, updatedColumns);
    sqlite_->keepInserted(insertedKeys(file));
    return;
  }
  keepInsertedPostgres(db, file, importNumber);
}

BeforeImages::~BeforeImages() = default;

void BeforeImages::keepInactivated(std::string_view keys) {
  if (sqlite_) return;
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
  if (sqlite_) return;
  const auto cols = consumerColumns();
  std::string names, stored, written, changes, values;
  for (std::size_t c : columns) {
    const std::string_view n = cols[c].name;
    const std::string fresh =
        keptWhenEmpty(cols[c]) ? fmt::format("COALESCE(S.{0}, C.{0})", n) : fmt::format("S.{}", n);
    names += fmt::format(", {}", n);
    stored += fmt::format("{}C.{}", stored.empty() ? "" : ", ", n);
    written += fmt::format("{}{}", written.empty() ? "" : ", ", fresh);
    changes += fmt::format(" + CASE WHEN C.{} IS DISTINCT FROM {} THEN {} ELSE 0 END", n, fresh,
                           changedColumnBit(c));
    values += fmt::format(", CASE WHEN M.MASK & {} <> 0 THEN M.{} END", changedColumnBit(c), n);
  }
  // The row as a whole first: a row the update leaves as it is (the common case of a file
  // imported again) is told apart without a test per column.
  const std::string mask = columns.empty()
                               ? std::string("0::BIGINT")
                               : fmt::format(
                                     "CASE WHEN ROW({}) IS NOT DISTINCT FROM ROW({}) THEN 0::BIGINT"
                                     " ELSE 0::BIGINT{} END",
                                     stored, written, changes);
  const std::array<std::string, 1> params{std::to_string(number_)};
  // The mask is computed once per row, below the OFFSET that keeps the planner from copying it
  // into each column's test.
  pgExec(db_,
         fmt::format("INSERT {}{}) SELECT $1::INTEGER, 'A', M.CDCLIENTE, M.CDCONSUMIDOR,"
                     " M.IDATIVOCONS, M.DTALTERACAO, M.MASK{} FROM (SELECT C.CDCLIENTE,"
                     " C.CDCONSUMIDOR, C.IDATIVOCONS, C.DTALTERACAO{}, {} AS MASK FROM {} S"
                     " JOIN CONSUMIDOR C ON C.CDCLIENTE = S.CDCLIENTE"
                     " AND C.CDCONSUMIDOR = S.CDCONSUMIDOR OFFSET 0) M",
                     kImageHead, names, values, stored.empty() ? "" : ", " + stored, mask, stage),
         params);
}

void BeforeImages::storePending() {
  if (sqlite_) sqlite_->storePending();
}

void BeforeImages::storeAll() {
  if (sqlite_) sqlite_->store();
}

void BeforeImages::finish() {
  if (sqlite_) sqlite_->finish();
}

}  // namespace ci::server::import_run
