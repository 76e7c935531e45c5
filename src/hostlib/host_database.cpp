/*
 * Checks that the SQLite file behind a database URL is present, and looks up the name of a branch.
 * The check touches only the file system, while the lookup needs the caller's connection; they
 * share no state.
 */
#include "hostlib/host_database.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "platform/database.hpp"
#include "platform/error.hpp"
#include "platform/query.hpp"

namespace ci::hostlib {

namespace {

// The path as a shell reads it back, so the command of the message can be copied and run.
std::string shellWord(const std::string& path) {
  const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./:@%+=,-").find(c) != std::string_view::npos;
  });
  if (plain) return path;
  std::string quoted = "'";
  // An apostrophe cannot stand inside single quotes, so it closes them, adds an escaped one and
  // reopens: a'b becomes 'a'\''b'.
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void checkDatabaseExists(std::string_view url) {
  // No value means there is no file to look for, and the URL passes unchecked.
  const std::optional<std::string> file = Database::sqliteFile(url);
  if (!file) return;
  std::error_code ec;
  const auto status = std::filesystem::status(*file, ec);
  // Tested first because a folder also exists and would pass the next check.
  if (std::filesystem::is_directory(status))
    throw Error(fmt::format("o banco de dados {} é uma pasta, não um arquivo SQLite", *file));
  if (!std::filesystem::exists(status))
    throw Error(
        fmt::format("banco de dados não encontrado: {}; crie-o com "
                    "consumer-import-server --db {} migrate",
                    *file, shellWord(*file)));
}

std::optional<std::string> branchName(Database& db, std::string_view branch) {
  Query q("qryFilial", &db);
  q.SQL = "SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL";
  q.ParamByName("P_CDFILIAL") = std::string(branch);
  q.Open();
  // nullopt means no such branch, distinct from a branch whose name is empty.
  if (q.IsEmpty()) return std::nullopt;
  return q.FieldByName("NMFILIAL").AsString();
}

}  // namespace ci::hostlib
