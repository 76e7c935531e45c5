#pragma once
// Tables as the batch front end prints them: aligned text for the terminal (files are written
// by platform/csv_writer.hpp). Widths count characters (UTF-8 code points), so accented names line
// up.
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

// How many rows each distinct value of a field has, in order of first appearance.
std::vector<std::pair<std::string, int>> countBy(const Dataset& table, std::string_view field);

}  // namespace ci::cli
