#pragma once
// The answer of the server's simulaConsumidor read into what the screens show: the counts by
// name, the findings that would refuse the import, the consumers it would inactivate, and the
// per-row changes for a listing. The answer is one packet of records told apart by TPREGISTRO
// (docs/server.md).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/import_log_view.hpp"
#include "platform/dataset.hpp"

namespace ci::import {

struct SimulatedConsumer {
  std::string client, consumer, name;
};

// One line of the list of changes: a row and its action, or a field that an update changes
// (`field` set), or a consumer to inactivate (action "inativar").
struct SimulatedChange {
  std::int64_t line = 0;  // 0 for an inactivation
  std::string client, consumer, name, action, field, before, after;
};

struct ImportSimulation {
  hostlib::ServerVerdict verdict;  // ran, the counts line, the findings
  std::map<std::string, std::int64_t, std::less<>> counts;
  std::vector<SimulatedConsumer> inactivated;

  std::int64_t count(std::string_view name) const;
};

// Throws Error when the packet is not a simulation's answer (no TPREGISTRO field).
ImportSimulation readImportSimulation(const Dataset& answer);

// The counts as the user reads them, in two lines.
std::string simulationCountsText(const ImportSimulation& simulation);

// What the import would change, in the answer's order: each row that inserts or updates with
// the fields it changes, each consumer to inactivate; rows kept as they are and skipped rows
// are left out.
std::vector<SimulatedChange> simulatedChanges(const Dataset& answer);

// The notice before the import question of a layout that inactivates absent consumers: how
// many registered consumers the import would inactivate, naming up to ten.
std::string inactivationNotice(const ImportSimulation& simulation);

}  // namespace ci::import
