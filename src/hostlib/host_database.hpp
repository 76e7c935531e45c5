#pragma once
// What a host program checks of the database named on its command line before it opens it,
// and what it reads there before it opens a screen.
#include <optional>
#include <string>
#include <string_view>

namespace ci {
class Database;
}  // namespace ci

namespace ci::hostlib {

// A SQLite file must exist already: opening one creates it, and a mistyped name would become a
// new, empty database in which nothing is registered. Only the server's migrate and seed-demo
// commands create a database. Throws Error with the sentence a user reads (in Portuguese, with
// the command that creates the file); a PostgreSQL URL passes, its server answers for it.
void checkDatabaseExists(std::string_view url);

// The name of the processing branch, which the hosts show; nothing when the branch is not
// registered (a typing error). A failing query throws the database's error.
std::optional<std::string> branchName(Database& db, std::string_view branch);

}  // namespace ci::hostlib
