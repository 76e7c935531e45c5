#pragma once
// Tables as the batch front end prints and writes them: aligned text for the terminal, CSV for
// files. Widths count characters (UTF-8 code points), so accented names line up.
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

// RFC 4180: fields separated by ",", quoted when they hold a comma, a quote or a line
// break, quotes doubled; lines end in CRLF so spreadsheet programs read it as it is.
void writeCsv(const TextTable& table, std::ostream& out);

// Every visible field of the table, under its display label, in the table's current order.
TextTable tableOf(const Dataset& table);

// How many rows each distinct value of a field has, in order of first appearance.
std::vector<std::pair<std::string, int>> countBy(const Dataset& table, std::string_view field);

}  // namespace ci::cli
