#pragma once
// Reading a database URL: which driver, where, and the form that may be shown (a host names
// the database in its messages before it opens it).
#include <string>
#include <string_view>

#include "platform/database.hpp"

namespace ci {

struct DatabaseUrl {
  SqlDialect dialect = SqlDialect::SQLite;
  std::string target;    // SQLite: the file path; PostgreSQL: the URL as given
  std::string password;  // as written in the URL, empty when none
  std::string display;   // the URL with any password replaced by ***
};

// Throws DatabaseError for an empty URL or a scheme that is not one of ours.
DatabaseUrl parseDatabaseUrl(std::string_view url);

// The text with every occurrence of the secret replaced by ***.
std::string withoutSecret(std::string text, std::string_view secret);

}  // namespace ci
