#pragma once
// Finds the :NAME parameters of an SQL text and rewrites each use into a numbered placeholder of
// the driver, one per use, so that a name used twice is bound twice. Quoted literals ('...'),
// quoted identifiers ("..."), comments and the :: cast are left alone.
#include <string>
#include <string_view>
#include <vector>

namespace ci::detail {

struct SqlWithPlaceholders {
  std::string text;                // the rewritten text
  std::vector<std::string> uses;   // the parameter name of each placeholder, in order (as written)
  std::vector<std::string> names;  // each name once, in order of first use (as written)
};

// Each use becomes placeholderPrefix followed by its 1-based number (":p" -> :p1, "?" -> ?1).
SqlWithPlaceholders rewriteParameters(std::string_view sql, std::string_view placeholderPrefix);

// Names are compared without regard to letter case, as the query texts write them in capitals.
bool sameName(std::string_view a, std::string_view b);

}  // namespace ci::detail
