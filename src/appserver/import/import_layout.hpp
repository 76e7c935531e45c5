#pragma once
// What an import takes from its stored layout: whether it inactivates the consumers that the
// file leaves out, and which fields the layout's columns feed.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/database.hpp"

namespace ci::server::import_run {

struct ImportLayout {
  bool inactivateAbsent = true;  // IDINACONSARQIMP other than "N"
  // The fields in upper case. A column feeds a field as the loader finds it: by the name with
  // letter case ignored, and nothing else (a name with blanks around it feeds no field).
  std::unordered_set<std::string> fedFields;

  bool feeds(std::string_view field) const { return fedFields.count(std::string(field)) > 0; }
  // The consumer columns that an update writes: the ones the layout feeds and the ones every
  // consumer must have; the others keep what the registry holds. The key columns are left out.
  std::vector<std::size_t> updatedColumns() const;
};

// Throws Error "Layout X não cadastrado." for a code that names no layout.
ImportLayout readImportLayout(Database& db, const std::string& code);

}  // namespace ci::server::import_run
