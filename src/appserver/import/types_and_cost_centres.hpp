#pragma once
// The consumer types and cost centres that the rows to import name and the registry lacks,
// created before the consumers that point at them: a type named "Tipo CODE", a client's cost
// centre named by the first of its rows that gives NMCCUSCLIE, or by its code. With an import
// number, each one created is kept in HISTIMPCRIADO under it, for the import's undo.
#include "appserver/import/import_file.hpp"
#include "platform/database.hpp"

namespace ci::server::import_run {

void createTypesAndCostCentres(Database& db, const ImportFile& file, long long importNumber = 0);

}  // namespace ci::server::import_run
