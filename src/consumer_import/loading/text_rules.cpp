/*
 * Strips characters or cuts texts by plain byte searches; the functions that return a view point
 * into the caller's text, which must outlive the result.
 */
#include "consumer_import/loading/text_rules.hpp"

namespace ci::import::loading {

std::string removePunctuation(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch != '.' && ch != '/' && ch != '-') out += ch;
  }
  return out;
}

std::string_view removeLeadingZeros(std::string_view text) {
  const auto first = text.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view fileNameOf(std::string_view path) {
  // A path ending in a slash gives the empty text.
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace ci::import::loading
