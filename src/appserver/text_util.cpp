/*
 * Trims, upcases, cuts, pads and fills short texts without changing the input. trimView and
 * cutToChars return views into the caller's text, which must outlive them; the other functions
 * return new strings.
 */
#include "appserver/text_util.hpp"

#include <cctype>

namespace ci::server {

std::string_view trimView(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  // Blank or empty text ends here; substr would throw on npos.
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string trimmed(std::string_view text) { return std::string(trimView(text)); }

std::string upperAscii(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative char values, hence the cast.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view cutToChars(std::string_view text, std::size_t chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte that does not continue a character starts one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cutting "ação" to 2 stops at the "ã" and returns the three bytes of "aç".
      if (count == chars) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

std::string fillPlaceholder(std::string_view message, std::string_view value) {
  std::string out;
  out.reserve(message.size() + value.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '%' && i + 1 < message.size() && message[i + 1] == 's') {
      // The value is not scanned again, so a "%s" inside it stays.
      out += value;
      ++i;
    } else {
      out += message[i];
    }
  }
  return out;
}

std::string fittedCode(std::string_view code, std::size_t width) {
  std::string t = trimmed(code);
  // Without the empty test, an empty code would be padded to all zeros. With width 4, "7" becomes
  // "0007"; "A7" and "12345" stay.
  const bool digits = !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  if (digits && t.size() < width) t.insert(0, width - t.size(), '0');
  return t;
}

}  // namespace ci::server
