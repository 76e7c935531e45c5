#pragma once
// What an import would do, told without doing it: the answer of simulaConsumidor. It takes the
// decisions the import's own steps made (the findings, which rows insert and which update, the
// consumers to inactivate, the types and cost centres to create, the rows to adjust) and adds
// what only a reader needs: the stored values that an update would change, read in the same
// transaction. It writes nothing.
//
// The answer is one packet of records, told apart by TPREGISTRO (docs/server.md):
//   "T" a count (NMCAMPO its name, NRQUANTIDADE), "E" a finding, "L" a row and its action,
//   "C" a field an update changes (NMCAMPO, DSVALORANT, DSVALORNOVO), "I" a consumer to
//   inactivate.
#include <vector>

#include "appserver/import/findings.hpp"
#include "appserver/import/import_file.hpp"
#include "appserver/import/import_layout.hpp"
#include "appserver/import/registry_read.hpp"
#include "appserver/import/types_and_cost_centres.hpp"
#include "platform/database.hpp"
#include "platform/dataset.hpp"

namespace ci::server::import_run {

struct SimulatedImport {
  const ImportFile& file;
  const ImportLayout& layout;
  const RegistryView& registry;
  const MissingTypesAndCostCentres& missing;
  const std::vector<ListedFinding>& findings;
  bool adjustBalance = false;
  bool adjustNewOnly = false;
};

// Reads the registry's consumers of the file (inside the caller's transaction) and answers.
Dataset simulationPacket(Database& db, const SimulatedImport& import);

}  // namespace ci::server::import_run
