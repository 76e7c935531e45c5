#pragma once
// What an import keeps so that it can be undone (HISTIMPCONSANT), written in its transaction
// as the consumers change: the whole stored row of every consumer it updates or inactivates,
// and the key of every consumer it inserts. The types and cost centres it creates are kept by
// createTypesAndCostCentres, its pending adjustments carry its number already.
#include "appserver/import/import_file.hpp"
#include "appserver/import/registry_read.hpp"
#include "platform/database.hpp"

namespace ci::server::import_run {

// Keeps them for the writes made between its construction and finish(), which must be the
// import's writes of the consumers: on SQLite it works as the rows are written, on PostgreSQL it
// copies them at the start.
class BeforeImages {
 public:
  BeforeImages(Database& db, const ImportFile& file, const AbsentConsumers& absent,
               long long importNumber);
  ~BeforeImages();
  BeforeImages(const BeforeImages&) = delete;
  BeforeImages& operator=(const BeforeImages&) = delete;

  void finish();

 private:
  Database& db_;
  bool triggers_ = false;
};

}  // namespace ci::server::import_run
