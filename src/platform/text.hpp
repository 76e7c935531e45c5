#pragma once
// The text routines every layer shares, on UTF-8 text: trimming, upper case, and lengths and
// cuts counted in characters (code points), never in bytes and never inside a character. The
// short ones are inline: the load calls them for every field of every line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ci {

// What `trim` removes unless told otherwise: blanks and line breaks.
inline constexpr std::string_view kWhitespace = " \t\r\n";
// Blanks within a line: what a number, a date or a flag may carry around it.
inline constexpr std::string_view kBlanks = " \t";

// The text without the characters of `chars` at either end.
constexpr std::string_view trim(std::string_view text, std::string_view chars = kWhitespace) {
  const auto in = [chars](char c) {
    for (char k : chars)
      if (k == c) return true;
    return false;
  };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && in(text[begin])) ++begin;
  while (end > begin && in(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The text without blanks and control bytes (0x00 to 0x20) at either end: the padding of a
// fixed-width field, which is mostly at its end, so that end is looked at eight bytes at a time.
inline std::string_view trimControls(std::string_view text) {
  // Whether all eight bytes of w are at most 0x20: none has its high bit, and adding 0x5F to
  // each (no carry from a byte below 0x80) sets no high bit either.
  const auto allBlank = [](std::uint64_t w) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    return ((w | (w + 0x5F5F5F5F5F5F5F5FULL)) & kHigh) == 0;
  };
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (text.size() >= 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + text.size() - 8, 8);
    if (!allBlank(w)) break;
    text.remove_suffix(8);
  }
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Letters a to z upper-cased, whatever the locale; every other byte unchanged.
constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }
std::string upperAscii(std::string_view text);
// The same without a copy when there is nothing to change (codes and flags mostly arrive in
// capitals): the text itself, or its upper-cased form written into `buffer`.
std::string_view upperAscii(std::string_view text, std::string& buffer);
// Whether a and b are the same text when letters a to z are taken as A to Z.
constexpr bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

// Appends text with its letters upper-cased: ASCII, Latin-1 and Latin Extended-A. Other code
// points and bytes that are not valid UTF-8 are copied unchanged.
void appendUpperUtf8(std::string_view text, std::string& out);
std::string upperUtf8(std::string_view text);

constexpr bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Number of characters (code points: bytes that do not continue a sequence).
constexpr std::size_t utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += !isUtf8Continuation(c);
  return n;
}

// The first `chars` characters of text; all of it when it is shorter.
constexpr std::string_view utf8Prefix(std::string_view text, std::size_t chars) {
  // A text of no more bytes than characters allowed cannot be too long: the common case.
  if (text.size() <= chars) return text;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isUtf8Continuation(text[i])) {
      if (seen == chars) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

// At most `count` characters of text from character `from` (0-based); empty beyond its end.
std::string_view utf8Substr(std::string_view text, std::size_t from, std::size_t count);

// Length (1 to 4) of the well-formed UTF-8 sequence at the start of text, or 0 when its first
// bytes are not one (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short).
std::size_t utf8SequenceLength(std::string_view text);

}  // namespace ci
