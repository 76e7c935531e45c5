// The consumer writer of SQLite: every statement prepared once and stepped per row, with a
// larger page cache while it writes.
#include <fmt/format.h>

#include "appserver/bulk_sql.hpp"
#include "appserver/import/consumer_writer.hpp"
#include "appserver/import/stored_row.hpp"
#include "platform/error.hpp"

namespace ci::server::import_run {

namespace {

// SQLite's page cache, made larger for the writes of one import: with the default 2 MB the
// table's and indexes' pages of a large file are written out to the log and read back several
// times before the commit. The connection's own size comes back afterwards.
class CacheForImport {
 public:
  explicit CacheForImport(Database& db) : db_(db) {
    sqliteEachRow(db_, "PRAGMA cache_size",
                  [&](const SqlRow& r) { before_ = std::string(r.text[0]); });
    db_.execute("PRAGMA cache_size = -65536");  // KiB
  }
  ~CacheForImport() {
    try {
      if (!before_.empty() && before_.find_first_not_of("-0123456789") == std::string::npos) {
        db_.execute("PRAGMA cache_size = " + before_);
      }
    } catch (const DatabaseError&) {
      // A cache of the larger size is no fault.
    }
  }
  CacheForImport(const CacheForImport&) = delete;
  CacheForImport& operator=(const CacheForImport&) = delete;

 private:
  Database& db_;
  std::string before_;
};

void inactivate(Database& db, const AbsentConsumers& absent, const std::string& now) {
  SqliteStatement st(db,
                     "UPDATE CONSUMIDOR SET IDATIVOCONS = 'N', DTALTERACAO = ?1"
                     " WHERE CDCLIENTE = ?2 AND CDCONSUMIDOR = ?3");
  st.bindText(1, now);
  for (std::size_t k = 0; k < absent.size(); ++k) {
    st.bindText(2, absent.client(k));
    st.bindText(3, absent.consumer(k));
    st.run();
  }
}

}  // namespace

WrittenConsumers writeConsumersSqlite(Database& db, const ConsumerWrites& writes) {
  const ImportFile& file = writes.file;
  const auto cols = consumerColumns();
  const int nowParam = static_cast<int>(cols.size()) + 1;
  CacheForImport cache(db);
  if (!writes.absent.empty()) inactivate(db, writes.absent, writes.now);
  // Parameter ?N is consumer column N-1 in both statements.
  std::string values;
  for (std::size_t c = 0; c < cols.size(); ++c) values += fmt::format("?{}, ", c + 1);
  SqliteStatement insert(db, fmt::format("INSERT INTO CONSUMIDOR ({}) VALUES ({}'S', ?{}, ?{})",
                                         insertColumnList(), values, nowParam, nowParam));
  std::string sets;
  for (std::size_t c : writes.updatedColumns) {
    sets += keptWhenEmpty(cols[c]) ? fmt::format("{0} = COALESCE(?{1}, {0}), ", cols[c].name, c + 1)
                                   : fmt::format("{} = ?{}, ", cols[c].name, c + 1);
  }
  SqliteStatement update(db,
                         fmt::format("UPDATE CONSUMIDOR SET {}IDATIVOCONS = 'S', DTALTERACAO = ?{}"
                                     " WHERE CDCLIENTE = ?1 AND CDCONSUMIDOR = ?2",
                                     sets, nowParam));
  insert.bindText(nowParam, writes.now);
  update.bindText(nowParam, writes.now);
  const auto flag = static_cast<std::size_t>(consumerColumnIndex("IDVERSALDCON"));
  StoredRow cells(cols.size());
  WrittenConsumers written;
  written.isNew.assign(file.rows.size(), false);
  for (std::uint32_t i : file.imported) {
    fillStoredRow(file, writes.passwords, i, cells);
    const bool exists = file.keys.rowRegistered(i);
    SqliteStatement& st = exists ? update : insert;
    const auto bind = [&](std::size_t c) {
      if (cells.null[c]) {
        // A new consumer that the file gives no balance check flag checks its balance.
        if (!exists && c == flag) {
          st.bindText(static_cast<int>(c) + 1, "S");
        } else {
          st.bindNull(static_cast<int>(c) + 1);
        }
      } else {
        st.bindText(static_cast<int>(c) + 1, cells.text[c]);
      }
    };
    bind(0);
    bind(1);
    if (exists) {
      for (std::size_t c : writes.updatedColumns) bind(c);
      ++written.updated;
    } else {
      for (std::size_t c = 2; c < cols.size(); ++c) bind(c);
      ++written.inserted;
      written.isNew[i] = true;
    }
    st.run();
  }
  return written;
}

}  // namespace ci::server::import_run
