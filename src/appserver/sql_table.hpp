#pragma once
// Runs a read-only statement of the server on its database session and turns the answer into a
// table with the given fields, converting each column to its field's type whatever type the
// driver reports (SQLite reports an expression's column as text, PostgreSQL NUMERIC as a
// double). Parameters are bound positionally, in the order in which they appear in the text.
#include <optional>
#include <string>
#include <vector>

#include "platform/dataset.hpp"

namespace soci {
class session;
}

namespace ci::server {

// A bound parameter; nullopt binds null.
using SqlParam = std::optional<std::string>;

Dataset queryTable(soci::session& s, const std::string& sql, const std::vector<SqlParam>& params,
                   std::string name, std::vector<FieldDef> fields);

// A text field definition, the form nearly every field of the answers takes.

}  // namespace ci::server
