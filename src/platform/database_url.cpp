#include "platform/database_url.hpp"

#include <fmt/format.h>

#include "platform/error.hpp"

namespace ci {
namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char a = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

// postgresql://user:secret@host/db?password=secret&... -> both secrets masked.
void maskPostgresUrl(std::string_view url, DatabaseUrl& out) {
  std::string display(url);
  const std::size_t authorityStart = display.find("://") + 3;
  std::size_t authorityEnd = display.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = display.size();
  const std::size_t at = display.rfind('@', authorityEnd - 1);
  if (at != std::string::npos && at >= authorityStart) {
    const std::size_t colon = display.find(':', authorityStart);
    if (colon != std::string::npos && colon < at) {
      out.password = display.substr(colon + 1, at - colon - 1);
      display.replace(colon + 1, at - colon - 1, "***");
    }
  }
  const std::size_t query = display.find('?');
  if (query != std::string::npos) {
    std::size_t pos = query + 1;
    while (pos < display.size()) {
      std::size_t end = display.find('&', pos);
      if (end == std::string::npos) end = display.size();
      if (startsWithNoCase(std::string_view(display).substr(pos), "password=")) {
        const std::size_t valueStart = pos + 9;
        if (out.password.empty()) out.password = display.substr(valueStart, end - valueStart);
        display.replace(valueStart, end - valueStart, "***");
        end = valueStart + 3;
      }
      pos = end + 1;
    }
  }
  out.display = std::move(display);
}

}  // namespace

std::string withoutSecret(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  for (std::size_t pos = text.find(secret); pos != std::string::npos;
       pos = text.find(secret, pos + 3)) {
    text.replace(pos, secret.size(), "***");
  }
  return text;
}

DatabaseUrl parseDatabaseUrl(std::string_view url) {
  DatabaseUrl r;
  if (startsWithNoCase(url, "postgresql://") || startsWithNoCase(url, "postgres://")) {
    r.dialect = SqlDialect::PostgreSQL;
    r.target = std::string(url);
    maskPostgresUrl(url, r);
    return r;
  }
  std::string_view path = url;
  if (startsWithNoCase(path, "sqlite://")) {
    path.remove_prefix(9);
  } else if (startsWithNoCase(path, "sqlite:")) {
    path.remove_prefix(7);
  } else if (const auto scheme = path.find("://"); scheme != std::string_view::npos) {
    throw DatabaseError(
        fmt::format("'{}' não é um tipo de banco de dados que este programa conheça "
                    "(use um arquivo SQLite, CAMINHO ou sqlite:CAMINHO, ou postgresql://...)",
                    path.substr(0, scheme + 3)));
  }
  if (path.empty()) throw DatabaseError("a URL do banco de dados não indica nenhum banco");
  r.dialect = SqlDialect::SQLite;
  r.target = std::string(path);
  r.display = std::string(url);
  return r;
}

}  // namespace ci
