/*
 * Renders datasets as aligned console text and tallies field values. tableOf copies the labels and
 * cell texts of the visible fields into a plain TextTable, and printTable measures every column
 * before it writes the first line. countBy reads the dataset directly. An inactive dataset gives a
 * header without rows, or no counts.
 */
#include "cli/table_output.hpp"

#include <algorithm>
#include <ostream>

#include "platform/text.hpp"

namespace ci::cli {

namespace {

std::string fit(std::string_view cell, std::size_t width) {
  if (utf8Length(cell) <= width) return std::string(cell);
  // Without this exit, width - 1 would wrap around to a huge value.
  if (width == 0) return {};
  // One character is given up for the ellipsis, so "Customer" at width 5 becomes "Cust…".
  return std::string(utf8Prefix(cell, width - 1)) + "…";
}

}  // namespace

void printTable(const TextTable& table, std::ostream& out, std::size_t maxWidth) {
  std::vector<std::size_t> widths(table.header.size());
  for (std::size_t c = 0; c < widths.size(); ++c) {
    widths[c] = std::min(maxWidth, utf8Length(table.header[c]));
    for (const auto& row : table.rows)
      if (c < row.size()) widths[c] = std::max(widths[c], std::min(maxWidth, utf8Length(row[c])));
  }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t c = 0; c < widths.size(); ++c) {
      // The header fixes the columns: a shorter row gets empty cells, and cells beyond the header
      // are not printed.
      const std::string cell = fit(c < cells.size() ? cells[c] : std::string(), widths[c]);
      text += cell;
      // fit keeps the cell within widths[c], so the subtraction cannot wrap: "Ana" in a column of
      // 6 gets 3 + 2 blanks.
      if (c + 1 < widths.size()) text.append(widths[c] - utf8Length(cell) + 2, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  };
  line(table.header);
  std::vector<std::string> rule;
  for (std::size_t w : widths) rule.emplace_back(w, '-');
  line(rule);
  for (const auto& row : table.rows) line(row);
}

namespace {

std::vector<int> visibleFields(const Dataset& table) {
  std::vector<int> fields;
  for (int f = 0; f < table.fieldCount(); ++f)
    if (table.fieldDef(f).visible) fields.push_back(f);
  return fields;
}

}  // namespace

TextTable tableOf(const Dataset& table, std::size_t maxRows) {
  TextTable t;
  const std::vector<int> fields = visibleFields(table);
  for (int f : fields) t.header.push_back(table.fieldDef(f).label());
  if (!table.active()) return t;
  for (RowId row : table.visibleRows()) {
    if (t.rows.size() >= maxRows) break;
    std::vector<std::string> cells;
    cells.reserve(fields.size());
    for (int f : fields) cells.push_back(table.valueAt(row, f).asText());
    t.rows.push_back(std::move(cells));
  }
  return t;
}

std::vector<std::pair<std::string, int>> countBy(const Dataset& table, std::string_view field) {
  std::vector<std::pair<std::string, int>> counts;
  if (!table.active()) return counts;
  const int f = table.fieldIndex(field);
  // A text field is compared as stored, without a copy a row (a log holds millions of rows of
  // a few distinct findings).
  const bool text = table.fieldDef(f).type == FieldType::Text;
  // Declared outside the loop because value may view it until the search below is done.
  std::string converted;
  for (RowId row : table.visibleRows()) {
    std::string_view value;
    if (text) {
      value = table.textViewAt(row, f);
    } else {
      converted = table.valueAt(row, f).asText();
      value = converted;
    }
    // Searched linearly, so a row costs up to one comparison per distinct value.
    auto it =
        std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == value; });
    if (it == counts.end())
      counts.emplace_back(std::string(value), 1);
    else
      ++it->second;
  }
  return counts;
}

}  // namespace ci::cli
