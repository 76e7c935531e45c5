#pragma once
// Layout files (data/layouts/*.json): one import layout with its header, tables, column
// descriptors and line conditions. Importing one stores the layout or replaces the stored one of
// the same code, in one transaction; a file with any fault stores nothing and the error lists
// every fault with where it is (file, table, column position).
#include <string>

#include "platform/database.hpp"

namespace ci::server {

// Returns the code of the stored layout.
std::string importLayoutFile(Database& db, const std::string& path);
// The same from the file's text; `source` names it in messages.
std::string importLayoutJson(Database& db, const std::string& json, const std::string& source);

}  // namespace ci::server
