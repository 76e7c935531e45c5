/*
 * Prepares SQL text with named parameters for drivers that bind by number. rewriteParameters()
 * goes through the text once, copying quoted runs and comments whole so that a colon inside them
 * is not taken for a parameter, and appends to the new text, the uses and the distinct names as it
 * goes. sameName() decides when two spellings are one name.
 */
#include "platform/detail/sql_params.hpp"

#include <fmt/format.h>

namespace ci::detail {
namespace {

bool isNameStart(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
}
bool isNameChar(char ch) { return isNameStart(ch) || (ch >= '0' && ch <= '9'); }

char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Copies a quoted run (closing quote doubled to escape it) from pos to out; returns the position
// after it. An unclosed quote runs to the end: the database reports that error, not us.
std::size_t copyQuoted(std::string_view sql, std::size_t pos, std::string& out) {
  const char quote = sql[pos];
  std::size_t i = pos + 1;
  while (i < sql.size()) {
    if (sql[i] == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      ++i;
      break;
    }
    ++i;
  }
  out.append(sql.substr(pos, i - pos));
  return i;
}

}  // namespace

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

SqlWithPlaceholders rewriteParameters(std::string_view sql, std::string_view placeholderPrefix) {
  SqlWithPlaceholders r;
  r.text.reserve(sql.size() + 16);
  std::size_t i = 0;
  while (i < sql.size()) {
    const char ch = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (ch == '\'' || ch == '"') {
      i = copyQuoted(sql, i, r.text);
    } else if (ch == '-' && next == '-') {
      const std::size_t end = sql.find('\n', i);
      const std::size_t stop = end == std::string_view::npos ? sql.size() : end;
      r.text.append(sql.substr(i, stop - i));
      i = stop;
    } else if (ch == '/' && next == '*') {
      const std::size_t end = sql.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? sql.size() : end + 2;
      r.text.append(sql.substr(i, stop - i));
      i = stop;
    } else if (ch == ':' && next == ':') {
      // Taken as a pair: copied singly, the second colon of x::text would start a parameter named
      // text.
      r.text.append("::");  // a cast, as in x::text
      i += 2;
    } else if (ch == ':' && isNameStart(next)) {
      std::size_t end = i + 1;
      while (end < sql.size() && isNameChar(sql[end])) ++end;
      std::string name(sql.substr(i + 1, end - i - 1));
      // With prefix ":p", a = :X or b = :x becomes a = :p1 or b = :p2, with uses X, x and names X.
      bool known = false;
      for (const auto& n : r.names) known = known || sameName(n, name);
      if (!known) r.names.push_back(name);
      // Moves name away, so names must have its copy first; the size after this push is the
      // placeholder's number.
      r.uses.push_back(std::move(name));
      r.text += fmt::format("{}{}", placeholderPrefix, r.uses.size());
      i = end;
    } else {
      r.text += ch;
      ++i;
    }
  }
  return r;
}

}  // namespace ci::detail
