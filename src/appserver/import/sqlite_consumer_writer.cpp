// The consumer writer of SQLite: statements prepared once for the packet's columns, the rows'
// stored forms prepared on a second thread; the new consumers in the primary key's order by one
// INSERT ... SELECT over those rows, the updates stepped per row in the same order; a larger page
// cache while it writes.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "appserver/bulk_sql.hpp"
#include "appserver/import/before_images.hpp"
#include "appserver/import/consumer_writer.hpp"
#include "appserver/import/stored_row.hpp"
#include "appserver/sqlite_table_function.hpp"
#include "appserver/text_util.hpp"
#include "platform/error.hpp"
#include "platform/sql_handles.hpp"
#include "platform/text.hpp"

namespace ci::server::import_run {

namespace {

// SQLite's page cache, made larger for the writes of one import: with the default 2 MB the
// table's and indexes' pages of a large file are written out to the log and read back several
// times before the commit. It is sized to what the import may touch (the database as it is and
// the rows it adds), within the server's limit; the connection's own size comes back afterwards.
class CacheForImport {
 public:
  CacheForImport(Database& db, std::size_t rows, std::size_t limit) : db_(db) {
    long long pages = 0, pageSize = 4096;
    sqliteEachRow(db_, "PRAGMA cache_size",
                  [&](const SqlRow& r) { before_ = std::string(r.text[0]); });
    sqliteEachRow(db_, "PRAGMA page_count",
                  [&](const SqlRow& r) { pages = std::stoll(std::string(r.text[0])); });
    sqliteEachRow(db_, "PRAGMA page_size",
                  [&](const SqlRow& r) { pageSize = std::stoll(std::string(r.text[0])); });
    // A consumer's row and its two index entries take well under 1 KiB.
    constexpr std::size_t kPerRow = 1024;
    constexpr std::size_t kLeast = 64u << 20;
    const std::size_t wanted = static_cast<std::size_t>(pages * pageSize) + rows * kPerRow;
    const std::size_t bytes = std::max(kLeast, std::min(wanted, std::max(limit, kLeast)));
    db_.execute(fmt::format("PRAGMA cache_size = -{}", bytes >> 10));  // KiB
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

void inactivate(Database& db, const AbsentConsumers& absent, const std::string& now,
                BeforeImages* images) {
  SqliteStatement st(db,
                     "UPDATE CONSUMIDOR SET IDATIVOCONS = 'N', DTALTERACAO = ?1"
                     " WHERE CDCLIENTE = ?2 AND CDCONSUMIDOR = ?3");
  st.bindText(1, now);
  for (std::size_t k = 0; k < absent.size(); ++k) {
    st.bindText(2, absent.client(k));
    st.bindText(3, absent.consumer(k));
    st.run();
    if (images) images->storePending();
  }
}

// The rows at these positions in the order of their stored key, the order of the primary key's
// index: each insert (or update) then lands next to the one before it. A file holds few clients,
// and its consumers mostly come in order already, so the rows are grouped by client (the
// groups in order) and only a group out of order is sorted.
void sortByKey(const ImportFile& file, std::vector<std::uint32_t>& positions) {
  const auto cols = consumerColumns();
  const auto client = [&](std::uint32_t p) {
    return utf8Prefix(file.keys.client(file.keys.rowKey(p)),
                      static_cast<std::size_t>(cols[0].size));
  };
  const auto consumer = [&](std::uint32_t p) {
    return utf8Prefix(file.keys.consumer(file.keys.rowKey(p)),
                      static_cast<std::size_t>(cols[1].size));
  };
  std::map<std::string_view, std::vector<std::uint32_t>> byClient;
  std::vector<std::uint32_t>* last = nullptr;
  std::string_view lastClient;
  for (std::uint32_t p : positions) {
    const std::string_view c = client(p);
    if (!last || c != lastClient) {
      last = &byClient[c];
      lastClient = c;
    }
    last->push_back(p);
  }
  positions.clear();
  for (auto& [name, rows] : byClient) {
    std::vector<std::pair<std::string_view, std::uint32_t>> keyed;
    keyed.reserve(rows.size());
    for (std::uint32_t p : rows) keyed.emplace_back(consumer(p), p);
    if (!std::is_sorted(keyed.begin(), keyed.end())) std::sort(keyed.begin(), keyed.end());
    for (const auto& k : keyed) positions.push_back(k.second);
  }
}

// Rows are prepared in groups of this many, handed over at once.
constexpr std::size_t kGroup = 32;
// Groups prepared ahead of the statements.
constexpr std::size_t kGroupsAhead = 4;

// The rows' stored forms, prepared on a thread of its own in groups, in order, while the caller
// binds and steps the groups before: a bounded ring, so at most kGroupsAhead groups wait.
// Protocol: construct (the thread starts), next() until it returns null, then let it go; a
// failure of the preparation is thrown by next().
class PreparedRows {
 public:
  struct Group {
    std::vector<StoredRow> rows;
    std::span<const std::uint32_t> positions;
  };

  PreparedRows(const ImportFile& file, const PasswordHashes& passwords,
               const std::vector<std::uint32_t>& positions)
      : file_(file), passwords_(passwords), positions_(positions) {
    const std::size_t columns = consumerColumns().size();
    for (Group& g : ring_) g.rows.assign(kGroup, StoredRow(columns));
    thread_ = std::thread([this] { prepare(); });
  }
  ~PreparedRows() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  PreparedRows(const PreparedRows&) = delete;
  PreparedRows& operator=(const PreparedRows&) = delete;

  // The next group, valid until the following call; null after the last.
  const Group* next() {
    std::unique_lock lock(m_);
    if (holding_) {
      ++consumed_;
      holding_ = false;
      changed_.notify_all();
    }
    changed_.wait(lock, [&] { return ready_ > consumed_ || finished_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    if (ready_ == consumed_) return nullptr;
    holding_ = true;
    return &ring_[consumed_ % kGroupsAhead];
  }

 private:
  void prepare() {
    try {
      for (std::size_t at = 0; at < positions_.size(); at += kGroup) {
        std::size_t slot = 0;
        {
          std::unique_lock lock(m_);
          changed_.wait(lock, [&] { return stop_ || ready_ - consumed_ < kGroupsAhead; });
          if (stop_) return;
          slot = ready_ % kGroupsAhead;
        }
        Group& g = ring_[slot];
        const std::size_t n = std::min(kGroup, positions_.size() - at);
        g.positions = std::span<const std::uint32_t>(positions_).subspan(at, n);
        for (std::size_t k = 0; k < n; ++k) {
          fillStoredRow(file_, passwords_, g.positions[k], g.rows[k]);
        }
        {
          std::lock_guard lock(m_);
          ++ready_;
        }
        changed_.notify_all();
      }
      std::lock_guard lock(m_);
      finished_ = true;
    } catch (...) {
      std::lock_guard lock(m_);
      failure_ = std::current_exception();
    }
    changed_.notify_all();
  }

  const ImportFile& file_;
  const PasswordHashes& passwords_;
  const std::vector<std::uint32_t>& positions_;
  std::array<Group, kGroupsAhead> ring_;
  std::mutex m_;
  std::condition_variable changed_;
  std::size_t ready_ = 0;     // groups prepared
  std::size_t consumed_ = 0;  // groups given back by the caller
  bool holding_ = false;      // the caller has group `consumed_`
  bool finished_ = false, stop_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

// The new consumers go in by one INSERT ... SELECT from a table-valued function over the
// prepared rows: SQLite then runs one statement for the whole file, with no per-row bind, step
// and reset through the API. The function's columns are the consumer columns c0, c1, ...; a
// null balance check flag reads "S", as a new consumer gets.
constexpr const char* kRowsFunction = "ci_import_rows";

struct RowSource {
  PreparedRows* rows = nullptr;
  std::size_t flag = 0;
  std::exception_ptr failure;  // of the preparation, rethrown once SQLite gives up
};

struct RowsCursor {
  sqlite3_vtab_cursor base{};
  RowSource* source = nullptr;
  const PreparedRows::Group* group = nullptr;
  std::size_t k = 0;
  sqlite3_int64 rowid = 0;
};

int rowsConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  std::string columns;
  for (std::size_t c = 0; c < consumerColumns().size(); ++c)
    columns += fmt::format("{}c{}", c == 0 ? "" : ", ", c);
  return sqlite_function::declare(db, columns, out);
}

int rowsBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  return sqlite_function::planOnSource(info, static_cast<int>(consumerColumns().size()));
}

int rowsOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* cursor = new (std::nothrow) RowsCursor();
  if (!cursor) return SQLITE_NOMEM;
  *out = &cursor->base;
  return SQLITE_OK;
}

int rowsClose(sqlite3_vtab_cursor* base) {
  delete reinterpret_cast<RowsCursor*>(base);
  return SQLITE_OK;
}

// The next group of the source, or the end; a failure of the preparation is kept for the caller.
int nextGroup(RowsCursor& cursor) {
  try {
    cursor.group = cursor.source->rows->next();
    cursor.k = 0;
    return SQLITE_OK;
  } catch (...) {
    cursor.source->failure = std::current_exception();
    cursor.group = nullptr;
    return SQLITE_ERROR;
  }
}

int rowsFilter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv) {
  auto& cursor = *reinterpret_cast<RowsCursor*>(base);
  cursor.source =
      argc == 1 ? static_cast<RowSource*>(sqlite3_value_pointer(argv[0], kRowsFunction)) : nullptr;
  cursor.group = nullptr;
  if (!cursor.source) return SQLITE_OK;  // no rows without a source
  return nextGroup(cursor);
}

int rowsNext(sqlite3_vtab_cursor* base) {
  auto& cursor = *reinterpret_cast<RowsCursor*>(base);
  ++cursor.rowid;
  if (++cursor.k < cursor.group->positions.size()) return SQLITE_OK;
  return nextGroup(cursor);
}

int rowsEof(sqlite3_vtab_cursor* base) {
  return reinterpret_cast<RowsCursor*>(base)->group == nullptr;
}

int rowsColumn(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int column) {
  const auto& cursor = *reinterpret_cast<RowsCursor*>(base);
  const auto c = static_cast<std::size_t>(column);
  if (c >= consumerColumns().size()) {
    sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  const StoredRow& row = cursor.group->rows[cursor.k];
  if (!row.null[c]) {
    // The text stays put until the cursor leaves its group, after SQLite has stored the row.
    sqlite3_result_text(ctx, row.text[c].empty() ? "" : row.text[c].data(),
                        static_cast<int>(row.text[c].size()), SQLITE_STATIC);
  } else if (c == cursor.source->flag) {
    sqlite3_result_text(ctx, "S", 1, SQLITE_STATIC);
  } else {
    sqlite3_result_null(ctx);
  }
  return SQLITE_OK;
}

int rowsRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
  *rowid = reinterpret_cast<RowsCursor*>(base)->rowid;
  return SQLITE_OK;
}

const sqlite3_module kRowsModule = sqlite_function::eponymousModule({.connect = rowsConnect,
                                                                     .bestIndex = rowsBestIndex,
                                                                     .open = rowsOpen,
                                                                     .close = rowsClose,
                                                                     .filter = rowsFilter,
                                                                     .next = rowsNext,
                                                                     .eof = rowsEof,
                                                                     .column = rowsColumn,
                                                                     .rowid = rowsRowid});

}  // namespace

WrittenConsumers writeConsumersSqlite(Database& db, const ConsumerWrites& writes) {
  const ImportFile& file = writes.file;
  const auto cols = consumerColumns();
  const auto flag = static_cast<std::size_t>(consumerColumnIndex("IDVERSALDCON"));
  const auto inPacket = [&](std::size_t c) { return file.packet.field(static_cast<int>(c)) >= 0; };
  CacheForImport cache(db, file.imported.size(), writes.sqliteCacheLimit);
  if (!writes.absent.empty()) inactivate(db, writes.absent, writes.now, writes.beforeImages);

  // The statements name the columns the packet holds and nothing else: a column it lacks is
  // written as the constant it would always get (null, or the balance check flag "S" of a new
  // consumer), or left out of an update that keeps it when empty. The insert's ?2 and the
  // update's ?1 are the time of the import.
  std::string select;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    if (inPacket(c)) {
      select += fmt::format("c{}, ", c);
    } else {
      select += c == flag ? "'S', " : "NULL, ";
    }
  }
  const sqlite_function::Registration rowsFunction(static_cast<sqlite3*>(sqliteHandle(db)),
                                                   kRowsFunction, &kRowsModule);
  SqliteStatement insert(db, fmt::format("INSERT INTO CONSUMIDOR ({}) SELECT {}'S', ?2, ?2 FROM "
                                         "{}(?1)",
                                         insertColumnList(), select, kRowsFunction));
  // ?2 and ?3 are the key.
  std::vector<std::size_t> updateBound = {0, 1};
  std::string nulls;
  for (std::size_t c : writes.updatedColumns) {
    if (c <= 1) continue;
    if (inPacket(c)) {
      updateBound.push_back(c);
    } else if (!keptWhenEmpty(cols[c])) {
      nulls += fmt::format("{} = NULL, ", cols[c].name);
    }
  }
  const auto updateSql = [&](const std::vector<std::size_t>& bound) {
    std::string sets;
    for (std::size_t k = 2; k < bound.size(); ++k) {
      const std::size_t c = bound[k];
      sets += keptWhenEmpty(cols[c])
                  ? fmt::format("{0} = COALESCE(?{1}, {0}), ", cols[c].name, k + 2)
                  : fmt::format("{} = ?{}, ", cols[c].name, k + 2);
    }
    return fmt::format(
        "UPDATE CONSUMIDOR SET {}{}IDATIVOCONS = 'S', DTALTERACAO = ?1"
        " WHERE CDCLIENTE = ?2 AND CDCONSUMIDOR = ?3",
        sets, nulls);
  };
  SqliteStatement update(db, updateSql(updateBound));
  // A consumer whose badge stays what the registry holds is updated without it, so that SQLite
  // leaves the badge's index alone; the value stored is the same.
  const auto badgeColumn = static_cast<std::size_t>(consumerColumnIndex("CDIDCONSUMID"));
  std::vector<std::size_t> keepBadgeBound = updateBound;
  std::erase(keepBadgeBound, badgeColumn);
  const bool badgeUpdated = keepBadgeBound.size() != updateBound.size() && writes.registry;
  std::optional<SqliteStatement> updateKeepBadge;
  if (badgeUpdated) updateKeepBadge.emplace(db, updateSql(keepBadgeBound));
  const auto sameBadge = [&](std::uint32_t p, const StoredRow& cells) {
    const std::uint32_t b = file.keys.rowBadge(p);
    if (b == kNone || cells.null[badgeColumn] || cells.text[badgeColumn] != file.keys.badge(b)) {
      return false;
    }
    const auto holders = writes.registry->holdersOfBadge.find(b);
    if (holders == writes.registry->holdersOfBadge.end()) return false;
    const std::uint32_t key = file.keys.rowKey(p);
    for (const BadgeHolder& h : holders->second) {
      if (h.client == file.keys.client(key) && h.consumer == file.keys.consumer(key)) return true;
    }
    return false;
  };
  insert.bindText(2, writes.now);
  update.bindText(1, writes.now);
  if (updateKeepBadge) updateKeepBadge->bindText(1, writes.now);

  std::vector<std::uint32_t> fresh, registered;
  for (std::uint32_t i : file.imported)
    (file.keys.rowRegistered(i) ? registered : fresh).push_back(i);
  sortByKey(file, fresh);
  sortByKey(file, registered);

  // Binds a row's values from parameter `first` on.
  const auto bind = [&](SqliteStatement& st, const std::vector<std::size_t>& bound, bool isNew,
                        const StoredRow& cells, int first) {
    for (std::size_t k = 0; k < bound.size(); ++k) {
      const std::size_t c = bound[k];
      const int param = first + static_cast<int>(k);
      if (!cells.null[c]) {
        st.bindText(param, cells.text[c]);
      } else if (isNew && c == flag) {
        // A new consumer that the file gives no balance check flag checks its balance.
        st.bindText(param, "S");
      } else {
        st.bindNull(param);
      }
    }
  };
  WrittenConsumers written;
  written.isNew.assign(file.rows.size(), false);
  {
    PreparedRows rows(file, writes.passwords, fresh);
    RowSource source{&rows, flag, nullptr};
    insert.bindPointer(1, &source, kRowsFunction);
    try {
      insert.run();
    } catch (const DatabaseError&) {
      if (source.failure) std::rethrow_exception(source.failure);
      throw;
    }
  }
  for (std::uint32_t i : fresh) written.isNew[i] = true;
  if (writes.beforeImages) writes.beforeImages->storePending();
  {
    PreparedRows rows(file, writes.passwords, registered);
    while (const PreparedRows::Group* g = rows.next()) {
      for (std::size_t k = 0; k < g->positions.size(); ++k) {
        if (badgeUpdated && sameBadge(g->positions[k], g->rows[k])) {
          bind(*updateKeepBadge, keepBadgeBound, false, g->rows[k], 2);
          updateKeepBadge->run();
        } else {
          bind(update, updateBound, false, g->rows[k], 2);
          update.run();
        }
      }
      if (writes.beforeImages) writes.beforeImages->storePending();
    }
  }
  if (writes.beforeImages) writes.beforeImages->storeAll();
  written.inserted = static_cast<std::int64_t>(fresh.size());
  written.updated = static_cast<std::int64_t>(registered.size());
  return written;
}

}  // namespace ci::server::import_run
