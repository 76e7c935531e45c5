#pragma once
// What an import keeps so that it can be undone (HISTIMPCONSANT), written in its transaction
// as the consumers change: of every consumer it updates or inactivates, its change time, whether
// it was active, and the columns whose value the import changes, as they were (a mask tells
// which); of every consumer it inserts, the key. The types and cost centres it creates are kept
// by createTypesAndCostCentres, its pending adjustments carry its number already.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "appserver/import/import_file.hpp"
#include "platform/database.hpp"

namespace ci::server::import_run {

// The bit of a consumer column (its place in consumerColumns()) in the mask of the columns an
// import changed, NRMASCCOLALT. The places are part of what is stored: a column never moves.
constexpr std::int64_t changedColumnBit(std::size_t column) { return std::int64_t{1} << column; }

class SqliteImageKeeper;

// Keeps them for the writes made between its construction and finish(), which must be the
// import's writes of the consumers; `updatedColumns` are the columns its updates write
// (ImportLayout::updatedColumns), the only ones an update can change. The keys of the consumers
// it inserts are stored at the start. On SQLite, the connection's pre-update hook compares each
// updated row as it is with what the write makes of it (SqliteImageKeeper), and the writer calls
// storePending between its statements and storeAll at its end. On PostgreSQL the writer calls
// keepInactivated and keepUpdated just before its statements, which compare the stored rows with
// the values it staged.
class BeforeImages {
 public:
  BeforeImages(Database& db, const ImportFile& file, const std::vector<std::size_t>& updatedColumns,
               long long importNumber);
  ~BeforeImages();
  BeforeImages(const BeforeImages&) = delete;
  BeforeImages& operator=(const BeforeImages&) = delete;

  // PostgreSQL: the consumers whose keys are in `keys` (CDCLIENTE, CDCONSUMIDOR) are about to be
  // inactivated.
  void keepInactivated(std::string_view keys);
  // PostgreSQL: the consumers staged in `stage` (the key, then `columns` by their names) are
  // about to be updated from it, the columns that keptWhenEmpty names keeping their stored value
  // where the stage has none.
  void keepUpdated(std::string_view stage, const std::vector<std::size_t>& columns);
  // SQLite: the writer is between two statements; what was gathered may be stored.
  void storePending();
  // SQLite: the writer is done; everything gathered is stored while its page cache is large.
  void storeAll();

  void finish();

 private:
  Database& db_;
  long long number_;
  std::unique_ptr<SqliteImageKeeper> sqlite_;
};

}  // namespace ci::server::import_run
