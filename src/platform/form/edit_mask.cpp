/*
 * Parses a mask into places and literals, then walks it beside the text split into code points.
 * Only places consume a character; literals never do, so the text is expected without them. The
 * mask is parsed again on every call and nothing is kept between calls.
 */
#include "platform/form/edit_mask.hpp"

#include <vector>

namespace ci {

namespace {

struct Place {
  char kind;  // the place character, or 0 for a literal
  std::string literal;
};

std::vector<Place> parse(std::string_view mask) {
  std::vector<Place> out;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    switch (c) {
      case '0':
      case '9':
      case 'L':
      case 'l':
      case 'A':
      case 'a':
      case 'C':
      case 'c':
        out.push_back({c, {}});
        break;
      case '\\':
        // The escaped character is consumed here, so "\00" gives a literal 0 and one digit place.
        // A backslash that ends the mask adds nothing.
        if (i + 1 < mask.size()) out.push_back({0, std::string(1, mask[++i])});
        break;
      default:
        out.push_back({0, std::string(1, c)});
    }
  }
  return out;
}

// Splits UTF-8 text into its characters (code points).
std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so an accented letter starting with it takes
    // two bytes. A byte that fits no pattern counts as one character, so the loop still advances.
    std::size_t len = b < 0x80           ? 1
                      : (b >> 5) == 0x6  ? 2
                      : (b >> 4) == 0xE  ? 3
                      : (b >> 3) == 0x1E ? 4
                                         : 1;
    // A sequence cut off by the end of the text takes only the bytes left.
    len = std::min(len, text.size() - i);
    out.push_back(text.substr(i, len));
    i += len;
  }
  return out;
}

bool isDigit(std::string_view ch) { return ch.size() == 1 && ch[0] >= '0' && ch[0] <= '9'; }
// Letters beyond ASCII (accented) count as letters.
bool isLetter(std::string_view ch) {
  if (ch.size() > 1) return true;
  const char c = ch[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool fits(char kind, std::string_view ch) {
  switch (kind) {
    case '0':
    case '9':
      return isDigit(ch);
    case 'L':
    case 'l':
      return isLetter(ch);
    case 'A':
    case 'a':
      return isDigit(ch) || isLetter(ch);
    default:
      return true;
  }
}

bool required(char kind) { return kind == '0' || kind == 'L' || kind == 'A' || kind == 'C'; }

}  // namespace

std::string applyEditMask(std::string_view mask, std::string_view text) {
  if (mask.empty()) return std::string(text);
  const auto chars = characters(text);
  std::size_t next = 0;
  std::string out;
  // Mask "00/00" with text "123" gives "12/3_".
  for (const Place& p : parse(mask)) {
    if (p.kind == 0)
      out += p.literal;
    else if (next < chars.size())
      out += chars[next++];
    else
      out += '_';
  }
  return out;
}

bool fitsEditMask(std::string_view mask, std::string_view text) {
  if (mask.empty()) return true;
  const auto chars = characters(text);
  std::size_t next = 0;
  for (const Place& p : parse(mask)) {
    if (p.kind == 0) continue;
    if (next < chars.size()) {
      // Matching is strictly by position: an optional place is not skipped for a character that
      // does not fit it, so "9L" refuses "A".
      if (!fits(p.kind, chars[next])) return false;
      ++next;
    } else if (required(p.kind)) {
      return false;
    }
  }
  // Characters left over mean the text is longer than the mask: "099" accepts "1" but refuses
  // "1234".
  return next == chars.size();
}

int editMaskPlaces(std::string_view mask) {
  int n = 0;
  for (const Place& p : parse(mask))
    if (p.kind != 0) ++n;
  return n;
}

}  // namespace ci
