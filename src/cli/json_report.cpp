/*
 * Builds the one-line JSON objects for a finished run and for a status query. Both builders
 * assemble an ordered object, so keys print in the order they are added here, and serialize it
 * through `dumped`. A part that does not apply is written as null rather than left out, so the
 * top-level keys stay the same.
 */
#include "cli/json_report.hpp"

#include <nlohmann/json.hpp>

namespace ci::cli {
namespace {

using json = nlohmann::ordered_json;

json outcomeJson(const import::ImportOutcome& o) {
  return {{"key", o.key},
          {"number", o.number},
          {"inserted", o.inserted},
          {"updated", o.updated},
          {"inactivated", o.inactivated},
          {"skipped", o.skipped},
          {"balanceAdjustments", o.adjustments}};
}

// Takes only the rows the dataset reports as visible, and writes every value as text, numbers
// included. No rows gives an empty array.
json findingsJson(const Dataset& log) {
  json rows = json::array();
  for (RowId row : log.visibleRows()) {
    json r = json::object();
    for (int f = 0; f < log.fieldCount(); ++f)
      r[log.fieldDef(f).name] = log.valueAt(row, f).asText();
    rows.push_back(std::move(r));
  }
  return rows;
}

// Texts from the files may hold bytes that are not UTF-8; the report is still written.
std::string dumped(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string runReportJson(const RunReport& r) {
  json j = {{"exitCode", r.exitCode}};
  // Absent and zero differ: a load of 0 rows prints 0, no load prints null.
  j["loaded"] = r.loaded ? json(*r.loaded) : json(nullptr);
  if (r.log != nullptr) {
    j["check"] = {{"importable", r.importable ? json(*r.importable) : json(nullptr)},
                  {"findings", findingsJson(*r.log)}};
  } else {
    j["check"] = nullptr;
  }
  j["importKey"] = r.importKey.empty() ? json(nullptr) : json(r.importKey);
  j["import"] = r.outcome ? outcomeJson(*r.outcome) : json(nullptr);
  return dumped(j);
}

std::string statusJson(const std::string& key, const import::ImportStatus& s) {
  // Stands for Unknown, whose case below leaves it unchanged.
  const char* state = "unknown";
  switch (s.state) {
    case import::ImportState::Running:
      state = "running";
      break;
    case import::ImportState::Committed:
      state = "committed";
      break;
    case import::ImportState::RolledBack:
      state = "rolledBack";
      break;
    case import::ImportState::Unknown:
      break;
  }
  json j = {{"key", key}, {"state", state}};
  // The outcome is read only for Committed and the error only for RolledBack, so a running import
  // has null for both.
  j["import"] = s.state == import::ImportState::Committed ? outcomeJson(s.outcome) : json(nullptr);
  j["error"] = s.state == import::ImportState::RolledBack ? json(s.error) : json(nullptr);
  return dumped(j);
}

}  // namespace ci::cli
