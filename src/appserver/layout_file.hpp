#pragma once
// Layout files (data/layouts/*.json): one import layout with its header, tables, column
// descriptors and line conditions, in both directions.
//
// Importing stores the layout, or replaces the stored one of the same code, in one transaction,
// every text as the file gives it. What the loader reads by a rule of its own (a position below
// 1, a width of 0, a target that is no consumer field, ...) is stored and comes back as a warning
// that says what the loader will do; what cannot be stored as the file says (a missing key, a
// value of the wrong kind, a text longer than its column, ...) stores nothing, and the error
// lists every fault with where it is (file, table, column). Exporting writes a stored layout
// back as a file that imports to the same stored layout, and exports to the same bytes again.
#include <string>
#include <vector>

#include "platform/database.hpp"

namespace ci::server {

struct LayoutImport {
  std::string code;                   // the stored layout's code
  std::vector<std::string> warnings;  // "FILE: where: what the loader will do"
};

LayoutImport importLayoutFile(Database& db, const std::string& path);
// The same from the file's text; `source` names it in messages.
LayoutImport importLayoutJson(Database& db, const std::string& json, const std::string& source);

// The stored layout of `code` (a code of digits is fitted with leading zeros, as the screen fits
// it) as the text of a layout file. Error when no layout has the code, or when a stored text has
// no form in a layout file (a condition list that does not divide into values of its width).
std::string exportLayoutJson(Database& db, const std::string& code);

}  // namespace ci::server
