/*
 * Upper-cases and cuts UTF-8 text without a locale or a decoded copy of the whole text.
 * Upper-casing decodes a two-byte sequence, maps its code point and encodes the result again;
 * other bytes pass through one at a time. Cutting only looks for bytes that continue a sequence,
 * while the sequence check decodes fully and applies the range rules. Nothing is kept between
 * calls, and returned views point into the caller's text or buffer, which must outlive them.
 */
#include "platform/text.hpp"

namespace ci {

namespace {

char32_t upperCodePoint(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c < 0xB5) return c;
  if (c == 0xB5) return 0x39C;                                          // micro sign
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;             // à..þ except ÷
  if (c == 0xFF) return 0x178;                                          // ÿ
  // Clearing the low bit takes 0x101 to 0x100. 0x131 (dotless i) is left out because it would
  // become 0x130, the dotted capital.
  if (c >= 0x100 && c <= 0x137 && c != 0x131) return c & ~char32_t{1};  // pairs, upper even
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : c - 1;             // pairs, upper odd
  if (c >= 0x14A && c <= 0x177) return c & ~char32_t{1};
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : c - 1;
  if (c == 0x17F) return U'S';  // long s
  return c;
}

// There is no four-byte form, so c must be below 0x10000.
void appendCodePoint(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

std::string_view upperAscii(std::string_view text, std::string& buffer) {
  std::size_t i = 0;
  while (i < text.size() && !(text[i] >= 'a' && text[i] <= 'z')) ++i;
  if (i == text.size()) return text;
  buffer.assign(text);
  // Starts at the first lower-case letter; the bytes before it were already checked.
  for (; i < buffer.size(); ++i) buffer[i] = upperAscii(buffer[i]);
  return buffer;
}

std::string_view utf8Substr(std::string_view text, std::size_t from, std::size_t count) {
  std::size_t i = 0;
  std::size_t chars = 0;
  const auto advance = [&](std::size_t target) {
    while (i < text.size() && chars < target) {
      ++i;
      while (i < text.size() && isUtf8Continuation(text[i])) ++i;
      ++chars;
    }
  };
  advance(from);
  const std::size_t begin = i;
  // Counting restarts here, so `count` is relative to `begin`. With `from` past the end, `begin`
  // is text.size() and the cut is empty.
  chars = 0;
  advance(count);
  return text.substr(begin, i - begin);
}

std::size_t utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  std::size_t n;
  char32_t min;
  char32_t cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2, min = 0x80, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, min = 0x800, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  if (text.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (!isUtf8Continuation(static_cast<char>(p[i]))) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // `min` rejects overlong forms: C0 80 decodes to 0, below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void appendUpperUtf8(std::string_view text, std::string& out) {
  // Enough for the whole result, since no mapping lengthens a character; long s even shrinks from
  // two bytes to one.
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c));
      ++i;
      continue;
    }
    // Only two-byte sequences hold letters that have an upper-case form here.
    if ((c & 0xE0) == 0xC0 && i + 1 < text.size() && isUtf8Continuation(text[i + 1]) && c >= 0xC2) {
      // C3 A9 gives 0xE9, which maps to 0xC9 and is written as C3 89.
      const char32_t cp =
          (char32_t{c & 0x1Fu} << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      appendCodePoint(upperCodePoint(cp), out);
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(c));
    ++i;
  }
}

std::string upperUtf8(std::string_view text) {
  std::string out;
  appendUpperUtf8(text, out);
  return out;
}

}  // namespace ci
