#pragma once
// Tables as the batch front end prints and writes them: aligned text for the terminal, CSV for
// files. Widths count characters (UTF-8 code points), so accented names line up.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/dataset.hpp"

namespace ci::cli {

struct TextTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// Columns separated by two blanks, each as wide as its widest cell (at most maxWidth
// characters; longer cells are cut and end in "…").
void printTable(const TextTable& table, std::ostream& out, std::size_t maxWidth = 40);

// The visible fields of the table, under their display labels, in the table's current order:
// every row, or the first maxRows.
TextTable tableOf(const Dataset& table, std::size_t maxRows = SIZE_MAX);

// The visible fields as CSV (RFC 4180: "," between fields, quoted when they hold a comma, a
// quote or a line break, lines ending in CRLF so spreadsheet programs read it as it is),
// written row by row straight from the table: a log of a million findings is never held twice.
void writeCsv(const Dataset& table, std::ostream& out);

// How many rows each distinct value of a field has, in order of first appearance.
std::vector<std::pair<std::string, int>> countBy(const Dataset& table, std::string_view field);

}  // namespace ci::cli
