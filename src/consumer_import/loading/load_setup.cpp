/*
 * Turns the fetched tables into one LoadSetup before any file is read. The layout row and its
 * descriptors go through compileLayout, the line conditions become two filters, and the import
 * codes are added to the client settings the caller passed in. Option fields are read by name from
 * the current row, and an unknown encoding ends the load with an error. applyHostSettings runs on
 * the result afterwards and may replace the encoding chosen here.
 */
#include "consumer_import/loading/load_setup.hpp"

#include <fmt/format.h>

#include "platform/error.hpp"

namespace ci::import::loading {
namespace {

// The field is looked up before the table is tested for rows, so a missing field fails even on an
// empty table, while an empty table that has the field gives empty text.
std::string requiredText(const Dataset& table, std::string_view field) {
  const int f = table.fieldIndex(field);  // a missing field is an error that names it
  return table.isEmpty() ? std::string() : table.value(f).asText();
}

std::vector<ColumnDescriptor> descriptors(const Dataset& t) {
  // Field positions are resolved once, ahead of the loop, so a missing field stops the load even
  // when there are no rows.
  const int pos = t.fieldIndex("NRPOSICOLLAY"), width = t.fieldIndex("NRTAMCOLLAY"),
            decimals = t.fieldIndex("NRCASASDECIM"), fixed = t.fieldIndex("DSDEFACOLLAY"),
            type = t.fieldIndex("IDTDADCOLLAY"), target = t.fieldIndex("NMCOLUNAIMP"),
            left = t.fieldIndex("DSCONCATESQ"), right = t.fieldIndex("DSCONCATDIR");
  std::vector<ColumnDescriptor> out;
  for (RowId row : t.visibleRows()) {
    ColumnDescriptor d;
    d.position = t.valueAt(row, pos).asNumber();
    d.width = t.valueAt(row, width).asNumber();
    d.decimals = t.valueAt(row, decimals).asNumber();
    d.fixedValue = t.valueAt(row, fixed).asText();
    d.dataType = t.valueAt(row, type).asText();
    d.targetName = t.valueAt(row, target).asText();
    d.concatLeft = t.valueAt(row, left).asText();
    d.concatRight = t.valueAt(row, right).asText();
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<LineCondition> conditions(const Dataset& t) {
  std::vector<LineCondition> out;
  // Returning before the look-ups lets a table without rows pass even if it lacks these fields;
  // the layout then has no conditions.
  if (t.visibleRows().empty()) return out;
  const int pos = t.fieldIndex("NRPOSINIVALLAY"), width = t.fieldIndex("NRTAMVALLAY"),
            values = t.fieldIndex("DSVALVALLAY");
  for (RowId row : t.visibleRows()) {
    out.push_back({t.valueAt(row, pos).asText(), t.valueAt(row, width).asText(),
                   t.valueAt(row, values).asText()});
  }
  return out;
}

}  // namespace

LoadSetup makeLoadSetup(const LoadTables& tables, ClientSettings client) {
  LoadSetup setup;
  setup.layout = compileLayout(requiredText(tables.cdsLayout, "IDSEPARCAMPO"),
                               requiredText(tables.cdsLayout, "IDCARACDELIM"),
                               descriptors(tables.cdsDescLayout));
  const std::vector<LineCondition> lineConditions = conditions(tables.cdsValLayout);
  // Both filters come from the same conditions, since readFiles hands loadFile an encoding for
  // each file and one run can meet either.
  setup.filter = LineFilter(lineConditions, FileEncoding::Windows1252);
  setup.utf8Filter = LineFilter(lineConditions, FileEncoding::Utf8);
  // Read with currentText because requiredText would fail on a layout table that lacks this field.
  const std::string encoding = currentText(tables.cdsLayout, "IDCODIFARQ");
  const auto setting = parseEncodingSetting(encoding);
  if (!setting)
    throw Error(fmt::format(
        "O layout {} lê os arquivos na codificação '{}', que não existe; use 1252, UTF-8 ou AUTO.",
        currentText(tables.cdsLayout, "CDLAYOUTIMP"), encoding));
  setup.encoding = *setting;
  // Just the exact text "S" turns on this option or the next; a table without rows gives empty
  // text and leaves it off.
  setup.rows.removeLeadingZeros = requiredText(tables.cdsLayout, "IDREMOVEZEROESQ") == "S";
  setup.rows.negativeLimits = requiredText(tables.cdsBuscaParamValorNeg, "IDIMPBLOLANCNEG") == "S";
  const Dataset& codes = tables.cdsCodExternoImp;
  if (!codes.visibleRows().empty()) {
    // The map goes from CDEXCLIENTEIMP to CDCLIENTE: if two rows share the external code A, with
    // clients 10 and then 20, A stays at 10 because try_emplace does not overwrite.
    const int cd = codes.fieldIndex("CDCLIENTE"), ex = codes.fieldIndex("CDEXCLIENTEIMP");
    for (RowId row : codes.visibleRows()) {
      // The first row of a code is the one the look-up takes.
      client.importCodes.try_emplace(codes.valueAt(row, ex).asText(),
                                     codes.valueAt(row, cd).asText());
    }
  }
  setup.client = std::move(client);
  return setup;
}

}  // namespace ci::import::loading
