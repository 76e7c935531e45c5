/*
 * Fills message placeholders and brings codes to their stored form.
 */
#include "appserver/text_util.hpp"

namespace ci::server {

std::string fillPlaceholder(std::string_view message, std::string_view value) {
  std::string out;
  out.reserve(message.size() + value.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == 's') {
      out += value;
      // Skips the 's'; a "%s" inside the value itself is not expanded.
      ++i;
    } else {
      out += message[i];
    }
  }
  return out;
}

std::string fittedCode(std::string_view code, std::size_t width) {
  std::string t(trim(code));
  const bool digits = !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  // With width 4, " 12 " becomes "0012", while "A12" and "12345" stay unpadded.
  if (digits && t.size() < width) t.insert(0, width - t.size(), '0');
  return t;
}

}  // namespace ci::server
