#pragma once
// What the batch front end prints for scripts with --json: one JSON object on stdout (shape in
// the README), built from what the window showed and kept.
#include <optional>
#include <string>

#include "consumer_import/confirm/import_outcome.hpp"
#include "platform/dataset.hpp"

namespace ci::cli {

struct RunReport {
  int exitCode = 0;
  std::optional<int> loaded;                     // rows loaded (Reg. Carregados), once a load ran
  const Dataset* log = nullptr;                  // the last check's log, when a check ran
  std::optional<int> importable;                 // Reg. Imp after that check
  std::string importKey;                         // the key of the import call, when one was made
  std::optional<import::ImportOutcome> outcome;  // what the import did, when it was made
};

std::string runReportJson(const RunReport& report);

// The answer of the situacao command.
std::string statusJson(const std::string& key, const import::ImportStatus& status);

}  // namespace ci::cli
