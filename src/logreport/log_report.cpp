/*
 * Turns a consistency log into a self-contained report. load copies the rows, counts them per
 * finding and stores the server's answer; the CSV and document outputs then read only those
 * copies. The summary is held twice, as a vector for the document and as a table for a grid, and
 * both are refilled by each load.
 */
#include "logreport/log_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>
#include <unordered_map>

#include "platform/csv_writer.hpp"
#include "platform/error.hpp"

namespace ci::logreport {

namespace {

// load fills these by position, 0 for the finding and 1 for the count, so the order here must
// match it.
std::vector<FieldDef> summaryFields() {
  return {FieldDef::text(kFindingField, 250).titled("Ocorrência").shown(80),
          FieldDef::integer("NRREGISTROS").titled("Registros").shown(10)};
}

}  // namespace

// The log's own label wins; the two fixed titles apply only to a field without one, and any other
// unlabelled field shows its name.
std::string columnTitle(const FieldDef& field) {
  if (!field.title.empty()) return field.title;
  if (field.name == kFindingField) return "Ocorrência";
  if (field.name == "CDCONSUMIDOR") return "Código do Consumidor";
  return field.name;
}

// The order is a contract: load writes and document reads these columns by index, 0 line, 1
// consumer, 2 message, 3 file.
std::vector<FieldDef> serverFindingFields() {
  std::vector<FieldDef> f(4);
  f[0].name = "NRLINHA";
  f[0].type = FieldType::Integer;
  f[0].title = "Linha";
  f[1].name = "CDCONSUMIDOR";
  f[1].size = 21;
  f[1].title = "Consumidor";
  f[2].name = "DSMENSAGEM";
  f[2].size = 1000;
  f[2].title = "Ocorrência";
  // Empty when the load read one file.
  f[3].name = "NMARQUIVO";
  f[3].size = 260;
  f[3].title = "Arquivo";
  return f;
}

// Only the two tables with fixed fields are created here; rows_ takes its fields from the log at
// each load.
LogReport::LogReport()
    : rows_("cdsLogImp"),
      summaryTable_("cdsResumo", summaryFields()),
      serverFindings_("cdsRecusaServidor", serverFindingFields()) {
  summaryTable_.createDataset();
  serverFindings_.createDataset();
}

void LogReport::load(const Dataset& log, std::string clientParameter) {
  load(log, std::move(clientParameter), hostlib::ServerVerdict{});
}

void LogReport::load(const Dataset& log, std::string clientParameter,
                     const hostlib::ServerVerdict& server) {
  // Checked before anything is changed, so a refused table leaves the previous report whole.
  if (log.findField(kFindingField) < 0)
    throw Error(fmt::format("a tabela '{}' não é um log de ocorrências: não tem o campo {}",
                            log.name(), kFindingField));
  // The table is rebuilt for each load because its fields are those of the log handed over.
  rows_.close();
  rows_.setFields(log.fields());
  rows_.createDataset();
  // A log that is not active gives a report with its columns and no rows.
  if (log.active()) rows_.copyRowsFrom(log);
  rows_.first();
  clientParameter_ = std::move(clientParameter);

  summary_.clear();
  // Maps a finding's text to its index in summary_, which keeps the order of first appearance.
  // Rows A, B, A give A with 2 and B with 1.
  std::unordered_map<std::string, std::size_t> at;
  const int f = rows_.fieldIndex(kFindingField);
  for (RowId row : rows_.visibleRows()) {
    std::string finding(rows_.textViewAt(row, f));
    auto [it, fresh] = at.try_emplace(finding, summary_.size());
    if (fresh) summary_.push_back({finding, 0});
    ++summary_[it->second].rows;
  }

  // The table is emptied and refilled in place rather than replaced, so a grid bound to it stays
  // bound.
  summaryTable_.disableControls();
  summaryTable_.emptyDataset();
  for (const FindingCount& c : summary_) {
    summaryTable_.append();
    summaryTable_.setText(0, c.finding);
    summaryTable_.setValue(1, Value(c.rows));
    summaryTable_.post();
  }
  summaryTable_.first();
  summaryTable_.enableControls();

  // Counts are kept only from a simulation that ran, which lets an empty text mean that there is
  // nothing to show.
  serverCounts_ = server.ran ? server.counts : std::string();
  serverFindings_.disableControls();
  serverFindings_.emptyDataset();
  for (const hostlib::ServerFinding& f : server.findings) {
    serverFindings_.append();
    serverFindings_.setValue(0, Value(f.line));
    serverFindings_.setText(1, f.consumer);
    serverFindings_.setText(2, f.text);
    serverFindings_.setText(3, f.file);
    serverFindings_.post();
  }
  serverFindings_.first();
  serverFindings_.enableControls();
}

void LogReport::writeCsv(std::ostream& out) const { ci::writeCsv(rows_, out); }

void LogReport::saveCsv(const std::string& path) const { ci::saveCsv(rows_, path); }

// Puts everything but the log rows into header lines, in this order: client, total, the notice for
// an empty log, the summary, the server's refusals and its counts. The log rows alone become the
// printed table.
ReportDocument LogReport::document() const {
  ReportDocument doc;
  doc.title = "Log de Importação de Consumidores";
  doc.headerLines.push_back(fmt::format("Cliente: {}", clientParameter_));
  doc.headerLines.push_back(fmt::format("Registros no log: {}", rows_.recordCount()));
  if (rows_.isEmpty()) doc.headerLines.emplace_back(kNoFindingsText);
  for (const FindingCount& c : summary_)
    doc.headerLines.push_back(fmt::format("{}: {}", c.finding, c.rows));
  if (!serverFindings_.isEmpty()) {
    doc.headerLines.push_back(fmt::format("{}:", kServerRefusalTitle));
    for (RowId row : serverFindings_.visibleRows()) {
      const std::string_view file = serverFindings_.textViewAt(row, 3);
      const std::string line = serverFindings_.valueAt(row, 0).asText();
      doc.headerLines.push_back(fmt::format(
          "{}, consumidor {}: {}",
          file.empty() ? "Linha " + line : fmt::format("Arquivo {}, linha {}", file, line),
          serverFindings_.textViewAt(row, 1), serverFindings_.textViewAt(row, 2)));
    }
  }
  if (!serverCounts_.empty()) doc.headerLines.push_back(serverCounts_);
  for (const FieldDef& f : rows_.fields()) {
    doc.headings.push_back(columnTitle(f));
    // A field without a display width falls back on its size. The limits keep a size of 250 at 60
    // and a size of 1 at 4, so one long text cannot starve the other columns.
    doc.widths.push_back(std::clamp(f.displayWidth ? f.displayWidth : f.size, 4, 60));
  }
  for (RowId row : rows_.visibleRows()) {
    auto& cells = doc.rows.emplace_back();
    for (int i = 0; i < rows_.fieldCount(); ++i) cells.push_back(rows_.valueAt(row, i).asText());
  }
  return doc;
}

}  // namespace ci::logreport
