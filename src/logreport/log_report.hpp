#pragma once
// The content of the log report: a copy of the log rows of one consistency run, the number of
// rows of each finding, and the client parameter of the run. It is a snapshot, so the report
// stays readable when the import window moves on or closes.
#include <iosfwd>
#include <string>
#include <vector>

#include "hostlib/import_log_view.hpp"
#include "platform/dataset.hpp"

namespace ci::logreport {

// The field of a log row that holds the finding's text.
inline constexpr std::string_view kFindingField = "DSLOGIMP";
// The heading of the section of what the server would refuse.
inline constexpr std::string_view kServerRefusalTitle = "O servidor recusaria a importação";
// What the report says where a log holds no rows.
inline constexpr std::string_view kNoFindingsText = "Nenhuma ocorrência encontrada.";

// The title the report gives a log field: its display label, or a person's words for the
// fields the log leaves without one (the finding, the consumer code), never a field name.
std::string columnTitle(const FieldDef& field);

struct FindingCount {
  std::string finding;
  int rows = 0;
  friend bool operator==(const FindingCount&, const FindingCount&) = default;
};

// A table as a printer lays it out: headings, rows of cell texts, and the lines above it.
struct ReportDocument {
  std::string title;
  std::vector<std::string> headerLines;
  std::vector<std::string> headings;
  std::vector<int> widths;  // relative widths of the columns
  std::vector<std::vector<std::string>> rows;
};

class LogReport {
 public:
  LogReport();
  // Copies the log's rows (in its order) with its fields and display labels. Throws Error when
  // the table is not a log of findings (no DSLOGIMP field).
  void load(const Dataset& log, std::string clientParameter);
  // The same, with what the server's simulation of the import said at the end of the check.
  void load(const Dataset& log, std::string clientParameter, const hostlib::ServerVerdict& server);

  Dataset& rows() { return rows_; }
  const Dataset& rows() const { return rows_; }
  // One entry per distinct finding, in the order the findings first appear in the log.
  const std::vector<FindingCount>& summary() const { return summary_; }
  // The summary as a table (finding, count) for a grid.
  Dataset& summaryTable() { return summaryTable_; }
  const std::string& clientParameter() const { return clientParameter_; }
  // The findings of the server's simulation (NRLINHA, CDCONSUMIDOR, DSMENSAGEM), in row order;
  // empty when it found none or did not run.
  Dataset& serverFindings() { return serverFindings_; }
  const Dataset& serverFindings() const { return serverFindings_; }
  // The simulation's counts in words; empty when it did not run.
  const std::string& serverCounts() const { return serverCounts_; }

  // The rows as CSV (platform/csv_writer.hpp): one heading line of display labels, then
  // the rows in the log's order.
  void writeCsv(std::ostream& out) const;
  // The same into a file, which is replaced only once complete; throws Error.
  void saveCsv(const std::string& path) const;
  // The rows laid out for printing (PDF), under the report's column titles.
  ReportDocument document() const;

 private:
  Dataset rows_;
  Dataset summaryTable_;
  Dataset serverFindings_;
  std::string serverCounts_;
  std::vector<FindingCount> summary_;
  std::string clientParameter_;
};

}  // namespace ci::logreport
