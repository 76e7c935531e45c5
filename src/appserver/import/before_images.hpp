#pragma once
// What an import keeps so that it can be undone (HISTIMPCONSANT), written in its transaction
// before the consumers change: the whole stored row of every consumer it updates or inactivates,
// and the key of every consumer it inserts. The types and cost centres it creates are kept by
// createTypesAndCostCentres, its pending adjustments carry its number already.
#include "appserver/import/import_file.hpp"
#include "appserver/import/registry_read.hpp"
#include "platform/database.hpp"

namespace ci::server::import_run {

void keepBeforeImages(Database& db, const ImportFile& file, const AbsentConsumers& absent,
                      long long importNumber);

}  // namespace ci::server::import_run
