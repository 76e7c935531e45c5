#include "demo_database.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "appserver/demo_seed.hpp"
#include "appserver/schema.hpp"
#include "platform/sql_handles.hpp"

namespace ci::fuzz {
namespace {

sqlite3* handleOf(Database& db) { return static_cast<sqlite3*>(sqliteHandle(db)); }

// A broken harness must stop the run loudly: a fuzzer that silently works on a wrong database
// would report nothing and mean nothing.
[[noreturn]] void harnessFailure(const char* what, sqlite3* h) {
  std::fprintf(stderr, "fuzz harness: %s: %s\n", what, h ? sqlite3_errmsg(h) : "");
  std::abort();
}

}  // namespace

DemoDatabase& DemoDatabase::instance() {
  static DemoDatabase demo;
  return demo;
}

DemoDatabase::DemoDatabase() : db_(Database::open("sqlite::memory:")) {
  server::migrate(*db_);
  server::seedDemo(*db_, CI_SOURCE_DIR "/data/demo");
  sqlite3* h = handleOf(*db_);
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(h, "main", &size, 0);
  if (bytes == nullptr) harnessFailure("cannot take a snapshot of the demo database", h);
  snapshot_.assign(bytes, bytes + size);
  sqlite3_free(bytes);
  changesAtSnapshot_ = sqlite3_total_changes64(h);
}

void DemoDatabase::restore() {
  sqlite3* h = handleOf(*db_);
  // The service's transactions end with the call; one left open would hold the next input's
  // changes, so it is rolled back here and the snapshot put back.
  if (!sqlite3_get_autocommit(h)) {
    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    changesAtSnapshot_ = -1;
  }
  if (sqlite3_total_changes64(h) == changesAtSnapshot_) return;
  const auto size = static_cast<sqlite3_int64>(snapshot_.size());
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(snapshot_.size()));
  if (copy == nullptr) harnessFailure("out of memory restoring the demo database", h);
  std::memcpy(copy, snapshot_.data(), snapshot_.size());
  if (sqlite3_deserialize(h, "main", copy, size, size,
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) !=
      SQLITE_OK)
    harnessFailure("cannot restore the demo database", h);
  changesAtSnapshot_ = sqlite3_total_changes64(h);
}

}  // namespace ci::fuzz
