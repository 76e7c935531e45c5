#pragma once
// The consumer types and cost centres that the rows to import name and the registry lacks,
// created before the consumers that point at them: a type named "Tipo CODE", a client's cost
// centre named by the first of its rows that gives NMCCUSCLIE, or by its code. Which ones are
// missing is decided once, by reading the registry, and the creation only writes that decision,
// so that a simulated import counts exactly what the import creates. With an import number,
// each one created is kept in HISTIMPCRIADO under it, for the import's undo.
#include <string>
#include <vector>

#include "appserver/import/import_file.hpp"
#include "platform/database.hpp"

namespace ci::server::import_run {

struct MissingCostCentre {
  std::string client, code, name;
};

struct MissingTypesAndCostCentres {
  std::vector<std::string> types;              // codes, sorted
  std::vector<MissingCostCentre> costCentres;  // by client and code
};

// Reads only.
MissingTypesAndCostCentres findMissingTypesAndCostCentres(Database& db, const ImportFile& file);
void createTypesAndCostCentres(Database& db, const MissingTypesAndCostCentres& missing,
                               long long importNumber = 0);

}  // namespace ci::server::import_run
