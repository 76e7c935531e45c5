#include "appserver/import/sqlite_image_keeper.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>

// The library is built with the pre-update hook (which the session extension needs); its
// declarations are behind this.
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#endif
#include <sqlite3.h>

#include "appserver/bulk_sql.hpp"
#include "appserver/consumer_columns.hpp"
#include "appserver/import/before_images.hpp"
#include "appserver/sqlite_table_function.hpp"
#include "platform/error.hpp"
#include "platform/sql_handles.hpp"

namespace ci::server::import_run {

namespace {

constexpr const char* kImagesFunction = "ci_kept_images";
// Images gathered before they are stored: few statements, little memory.
constexpr std::size_t kStoreEvery = 16384;

// The columns of the table-valued function: the image's own, then one per consumer column from
// NMCONSUMIDOR (place 2) on, then the hidden source.
enum ImageColumn { kAction, kClient, kConsumer, kActive, kChanged, kMask, kFirstValue };
constexpr std::size_t kFirstKept = 2;  // the first consumer column after the key

std::size_t valueColumns() { return consumerColumns().size() - kFirstKept; }
int sourceColumn() { return static_cast<int>(kFirstValue + valueColumns()); }

// A value as SQLite held it.
struct Cell {
  int type = SQLITE_NULL;
  std::int64_t whole = 0;
  double real = 0;
  std::string_view bytes;  // TEXT and BLOB
};

}  // namespace

struct SqliteImageKeeper::Images {
  struct Image {
    char action = 'A';  // 'I' inserted, 'A' updated, 'N' inactivated
    std::int64_t mask = 0;
    // Its cells in `bytes`: client, consumer, active, change time, then the kept columns in the
    // order of their places.
    std::size_t at = 0;
  };
  // The images of one kind and the statement that stores them: each names only the columns its
  // images can hold a value in, since every column read from the table-valued function costs.
  struct Batch {
    const Images* owner = nullptr;
    std::vector<Image> images;
    bool hasMask = true;
    std::optional<SqliteStatement> insert;
  };
  enum Kind { kKeys, kUnchanged, kChanged };

  std::vector<std::size_t> compared;  // ascending
  // The places in CONSUMIDOR's rows of the key, IDATIVOCONS, DTALTERACAO and each compared
  // column, as the table declares them.
  int client = 0, consumer = 0, active = 0, changed = 0;
  std::vector<int> comparedAt;
  // The table-valued function the batches' statements read: declared before them, so it is
  // unregistered after them.
  std::optional<sqlite_function::Registration> function;
  std::array<Batch, 3> batches;
  std::string bytes;
  std::exception_ptr failure;  // of the hook, thrown by the next store
  // The keys of the new consumers, stored from `insertedAt` on by the next stores.
  std::vector<std::tuple<std::string_view, std::string_view>> inserted;
  std::size_t insertedAt = 0;

  std::size_t pending() const {
    std::size_t n = inserted.size() - insertedAt;
    for (const Batch& b : batches) n += b.images.size();
    return n;
  }

  void putNull() { bytes += static_cast<char>(SQLITE_NULL); }
  void putText(std::string_view t) {
    bytes += static_cast<char>(SQLITE_TEXT);
    const auto n = static_cast<std::uint32_t>(t.size());
    bytes.append(reinterpret_cast<const char*>(&n), sizeof n);
    bytes.append(t);
  }
  void put(sqlite3_value* v) {
    const int type = sqlite3_value_type(v);
    switch (type) {
      case SQLITE_INTEGER: {
        const std::int64_t i = sqlite3_value_int64(v);
        bytes += static_cast<char>(type);
        bytes.append(reinterpret_cast<const char*>(&i), sizeof i);
        break;
      }
      case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        bytes += static_cast<char>(type);
        bytes.append(reinterpret_cast<const char*>(&d), sizeof d);
        break;
      }
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        // The bytes as they are: asking for the text would copy it to end it with a NUL.
        const void* p = sqlite3_value_blob(v);
        const auto n = static_cast<std::uint32_t>(sqlite3_value_bytes(v));
        bytes += static_cast<char>(type);
        bytes.append(reinterpret_cast<const char*>(&n), sizeof n);
        if (n > 0) bytes.append(static_cast<const char*>(p), n);
        break;
      }
      default:
        putNull();
    }
  }
  // The cell at `p`; returns where the next one starts.
  static const char* read(const char* p, Cell& out) {
    out = Cell{};
    out.type = static_cast<unsigned char>(*p++);
    switch (out.type) {
      case SQLITE_INTEGER:
        std::memcpy(&out.whole, p, sizeof out.whole);
        return p + sizeof out.whole;
      case SQLITE_FLOAT:
        std::memcpy(&out.real, p, sizeof out.real);
        return p + sizeof out.real;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        std::uint32_t n = 0;
        std::memcpy(&n, p, sizeof n);
        p += sizeof n;
        out.bytes = std::string_view(p, n);
        return p + n;
      }
      default:
        return p;
    }
  }
};

namespace {

using Images = SqliteImageKeeper::Images;

// Whether two values are the same stored value, as `IS` compares two values of one column (a
// column's affinity gives equal numbers one type). Values of different types count as changed.
bool same(sqlite3_value* a, sqlite3_value* b) {
  const int type = sqlite3_value_type(a);
  if (type != sqlite3_value_type(b)) return false;
  switch (type) {
    case SQLITE_NULL:
      return true;
    case SQLITE_INTEGER:
      return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT:
      return sqlite3_value_double(a) == sqlite3_value_double(b);
    default: {
      const void* pa = sqlite3_value_blob(a);
      const void* pb = sqlite3_value_blob(b);
      const int n = sqlite3_value_bytes(a);
      return n == sqlite3_value_bytes(b) && (n == 0 || std::memcmp(pa, pb, n) == 0);
    }
  }
}

// The pre-update hook: keeps the image of each row of main.CONSUMIDOR about to be updated, from
// the row as it is and as it will be, before SQLite writes it.
// The pre-update hook: keeps the image of each row of main.CONSUMIDOR about to be updated, from
// the row as it is and as it will be, before SQLite writes it.
void keepImage(void* context, sqlite3* db, int op, const char* schema, const char* table,
               sqlite3_int64, sqlite3_int64) {
  if (op != SQLITE_UPDATE || std::strcmp(table, "CONSUMIDOR") != 0 ||
      std::strcmp(schema, "main") != 0) {
    return;
  }
  auto& images = *static_cast<Images*>(context);
  if (images.failure) return;
  try {
    const auto old = [&](int at) {
      sqlite3_value* v = nullptr;
      if (sqlite3_preupdate_old(db, at, &v) != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(db));
      return v;
    };
    const auto fresh = [&](int at) {
      sqlite3_value* v = nullptr;
      if (sqlite3_preupdate_new(db, at, &v) != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(db));
      return v;
    };
    Images::Image image;
    sqlite3_value* active = fresh(images.active);
    image.action = sqlite3_value_type(active) == SQLITE_TEXT && sqlite3_value_bytes(active) == 1 &&
                           *static_cast<const char*>(sqlite3_value_blob(active)) == 'N'
                       ? 'N'
                       : 'A';
    const std::size_t n = images.compared.size();
    for (std::size_t k = 0; k < n; ++k) {
      if (!same(old(images.comparedAt[k]), fresh(images.comparedAt[k]))) {
        image.mask |= changedColumnBit(images.compared[k]);
      }
    }
    image.at = images.bytes.size();
    for (int at : {images.client, images.consumer, images.active, images.changed}) {
      images.put(old(at));
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (image.mask & changedColumnBit(images.compared[k])) images.put(old(images.comparedAt[k]));
    }
    images.batches[image.mask == 0 ? Images::kUnchanged : Images::kChanged].images.push_back(image);
  } catch (...) {
    images.failure = std::current_exception();
  }
}

// ---- ci_kept_images(source): the gathered images as rows --------------------------------------

struct ImagesCursor {
  sqlite3_vtab_cursor base{};
  const Images::Batch* images = nullptr;
  std::size_t k = 0;
  std::size_t decoded = SIZE_MAX;  // the image whose cells are in `cells`
  std::vector<Cell> cells;
};

int imagesConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  std::string columns = "action, client, consumer, active, changed, mask";
  for (std::size_t c = 0; c < valueColumns(); ++c) columns += fmt::format(", c{}", c + kFirstKept);
  return sqlite_function::declare(db, columns, out);
}

int imagesBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  return sqlite_function::planOnSource(info, sourceColumn());
}

int imagesOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* cursor = new (std::nothrow) ImagesCursor();
  if (!cursor) return SQLITE_NOMEM;
  try {
    cursor->cells.resize(kFirstValue + valueColumns());
  } catch (const std::bad_alloc&) {
    delete cursor;
    return SQLITE_NOMEM;
  }
  *out = &cursor->base;
  return SQLITE_OK;
}

int imagesClose(sqlite3_vtab_cursor* base) {
  delete reinterpret_cast<ImagesCursor*>(base);
  return SQLITE_OK;
}

int imagesFilter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv) {
  auto& cursor = *reinterpret_cast<ImagesCursor*>(base);
  cursor.images =
      argc == 1 ? static_cast<const Images::Batch*>(sqlite3_value_pointer(argv[0], kImagesFunction))
                : nullptr;
  cursor.k = 0;
  cursor.decoded = SIZE_MAX;
  return SQLITE_OK;
}

int imagesNext(sqlite3_vtab_cursor* base) {
  ++reinterpret_cast<ImagesCursor*>(base)->k;
  return SQLITE_OK;
}

int imagesEof(sqlite3_vtab_cursor* base) {
  const auto& cursor = *reinterpret_cast<ImagesCursor*>(base);
  return !cursor.images || cursor.k >= cursor.images->images.size();
}

void decode(ImagesCursor& cursor) {
  if (cursor.decoded == cursor.k) return;
  const Images::Batch& batch = *cursor.images;
  const Images::Image& image = batch.images[cursor.k];
  const char* p = batch.owner->bytes.data() + image.at;
  for (int i = kClient; i <= kChanged; ++i) p = Images::read(p, cursor.cells[i]);
  for (std::size_t c = kFirstKept; c < consumerColumns().size(); ++c) {
    Cell& cell = cursor.cells[kFirstValue + c - kFirstKept];
    if (image.mask & changedColumnBit(c)) {
      p = Images::read(p, cell);
    } else {
      cell = Cell{};
    }
  }
  cursor.decoded = cursor.k;
}

int imagesColumn(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int column) {
  auto& cursor = *reinterpret_cast<ImagesCursor*>(base);
  const Images::Image& image = cursor.images->images[cursor.k];
  if (column == kAction) {
    sqlite3_result_text(ctx, &image.action, 1, SQLITE_STATIC);
    return SQLITE_OK;
  }
  if (column == kMask) {
    if (cursor.images->hasMask) {
      sqlite3_result_int64(ctx, image.mask);
    } else {
      sqlite3_result_null(ctx);
    }
    return SQLITE_OK;
  }
  if (column < 0 || column >= sourceColumn()) {
    sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  decode(cursor);
  // The bytes stay put until the images are stored, after the statement's end.
  const Cell& cell = cursor.cells[static_cast<std::size_t>(column)];
  switch (cell.type) {
    case SQLITE_INTEGER:
      sqlite3_result_int64(ctx, cell.whole);
      break;
    case SQLITE_FLOAT:
      sqlite3_result_double(ctx, cell.real);
      break;
    case SQLITE_TEXT:
      sqlite3_result_text(ctx, cell.bytes.empty() ? "" : cell.bytes.data(),
                          static_cast<int>(cell.bytes.size()), SQLITE_STATIC);
      break;
    case SQLITE_BLOB:
      sqlite3_result_blob(ctx, cell.bytes.data(), static_cast<int>(cell.bytes.size()),
                          SQLITE_STATIC);
      break;
    default:
      sqlite3_result_null(ctx);
  }
  return SQLITE_OK;
}

int imagesRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(reinterpret_cast<ImagesCursor*>(base)->k);
  return SQLITE_OK;
}

const sqlite3_module kImagesModule = sqlite_function::eponymousModule({.connect = imagesConnect,
                                                                       .bestIndex = imagesBestIndex,
                                                                       .open = imagesOpen,
                                                                       .close = imagesClose,
                                                                       .filter = imagesFilter,
                                                                       .next = imagesNext,
                                                                       .eof = imagesEof,
                                                                       .column = imagesColumn,
                                                                       .rowid = imagesRowid});

}  // namespace

SqliteImageKeeper::SqliteImageKeeper(Database& db, long long importNumber,
                                     std::vector<std::size_t> compared)
    : db_(db), number_(importNumber), images_(std::make_unique<Images>()) {
  std::sort(compared.begin(), compared.end());
  std::erase_if(compared, [](std::size_t c) { return c < kFirstKept; });
  Images& images = *images_;
  images.compared = std::move(compared);
  const auto cols = consumerColumns();
  std::map<std::string, int, std::less<>> places;
  sqliteEachRow(db_, "PRAGMA main.table_info(CONSUMIDOR)", [&](const SqlRow& r) {
    places.emplace(std::string(r.text[1]), std::stoi(std::string(r.text[0])));
  });
  const auto place = [&](std::string_view name) {
    const auto at = places.find(name);
    if (at == places.end()) {
      throw DatabaseError(fmt::format("a tabela CONSUMIDOR não tem a coluna {}", name));
    }
    return at->second;
  };
  images.client = place("CDCLIENTE");
  images.consumer = place("CDCONSUMIDOR");
  images.active = place("IDATIVOCONS");
  images.changed = place("DTALTERACAO");
  for (std::size_t c : images.compared) images.comparedAt.push_back(place(cols[c].name));

  auto* handle = static_cast<sqlite3*>(sqliteHandle(db_));
  created_ = true;
  try {
    images.function.emplace(handle, kImagesFunction, &kImagesModule);
    // Each statement reads from the table-valued function only the columns its images can hold
    // a value in.
    std::string names, values;
    for (std::size_t c : images.compared) {
      names += fmt::format(", {}", cols[c].name);
      values += fmt::format(", c{}", c);
    }
    const auto statement = [&](Images::Kind kind, const std::string& columns,
                               const std::string& selected) {
      Images::Batch& batch = images.batches[kind];
      batch.owner = &images;
      batch.hasMask = kind != Images::kKeys;
      // OR IGNORE: the first image of a consumer is the one kept.
      batch.insert.emplace(
          db_, fmt::format("INSERT OR IGNORE INTO HISTIMPCONSANT (NRIMPORTACAO, IDACAOIMP,"
                           " CDCLIENTE, CDCONSUMIDOR{}) SELECT ?2, action, client, consumer{}"
                           " FROM {}(?1)",
                           columns, selected, kImagesFunction));
      batch.insert->bindPointer(1, &batch, kImagesFunction);
      batch.insert->bindInt(2, number_);
    };
    statement(Images::kKeys, "", "");
    statement(Images::kUnchanged, ", IDATIVOCONS, DTALTERACAO, NRMASCCOLALT",
              ", active, changed, mask");
    statement(Images::kChanged, ", IDATIVOCONS, DTALTERACAO, NRMASCCOLALT" + names,
              ", active, changed, mask" + values);
    sqlite3_preupdate_hook(handle, keepImage, images_.get());
  } catch (...) {
    drop();
    throw;
  }
}

SqliteImageKeeper::~SqliteImageKeeper() { drop(); }

void SqliteImageKeeper::keepInserted(
    std::vector<std::tuple<std::string_view, std::string_view>> keys) {
  images_->inserted = std::move(keys);
  images_->insertedAt = 0;
}

void SqliteImageKeeper::storePending() {
  if (images_->failure || images_->pending() >= kStoreEvery) store();
}

void SqliteImageKeeper::store() {
  Images& images = *images_;
  if (images.failure) std::rethrow_exception(images.failure);
  const auto run = [&](Images::Batch& batch) {
    if (batch.images.empty()) return;
    batch.insert->run();
    batch.images.clear();
  };
  for (Images::Batch& batch : images.batches) run(batch);
  images.bytes.clear();
  // The keys in groups, so that few of them are held at once.
  Images::Batch& keys = images.batches[Images::kKeys];
  while (images.insertedAt < images.inserted.size()) {
    const auto& [client, consumer] = images.inserted[images.insertedAt++];
    Images::Image image;
    image.action = 'I';
    image.at = images.bytes.size();
    images.putText(client);
    images.putText(consumer);
    images.putNull();
    images.putNull();
    keys.images.push_back(image);
    if (keys.images.size() >= kStoreEvery || images.insertedAt == images.inserted.size()) {
      run(keys);
      images.bytes.clear();
    }
  }
}

void SqliteImageKeeper::finish() {
  store();
  drop();
}

void SqliteImageKeeper::drop() noexcept {
  if (!created_) return;
  created_ = false;
  auto* handle = static_cast<sqlite3*>(sqliteHandle(db_));
  sqlite3_preupdate_hook(handle, nullptr, nullptr);
  for (Images::Batch& batch : images_->batches) batch.insert.reset();
  images_->function.reset();
}

}  // namespace ci::server::import_run
