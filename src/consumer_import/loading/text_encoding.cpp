/*
 * Converts text between Windows-1252 and UTF-8 and checks UTF-8 without converting it. Both
 * directions share kHigh: codePointOf reads it by index, and utf8ToCp1252 searches it for the
 * index. Checking goes by leadByte instead. utf8WellFormedPrefix walks whole characters and stops
 * at the first that fails, and utf8CutCharacter can then tell whether the rest is merely a
 * character cut short. No function keeps state between calls.
 */
#include "consumer_import/loading/text_encoding.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace ci::import::loading {
namespace {

// Code points of the bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// 0x80 gives kHigh[0], U+20AC; 0xE9 lies outside the table and is its own code point, U+00E9.
char32_t codePointOf(unsigned char b) { return b >= 0x80 && b <= 0x9F ? kHigh[b - 0x80] : b; }

// Three bytes are the longest form needed, since the largest value codePointOf gives is 0x2122.
// U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 character at s[i]; advances i. false on a malformed sequence.
bool nextCodePoint(std::string_view s, std::size_t& i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int extra = 0;
  if (b0 < 0x80) {
    cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    cp = b0 & 0x1F;
    extra = 1;
  } else if ((b0 & 0xF0) == 0xE0) {
    cp = b0 & 0x0F;
    extra = 2;
  } else if ((b0 & 0xF8) == 0xF0) {
    cp = b0 & 0x07;
    extra = 3;
  } else {
    return false;
  }
  // i + extra is the index of the character's last byte. A lead E2 at 0 in a text of two bytes
  // gives 2 >= 2 and fails before anything past the end is read.
  if (i + static_cast<std::size_t>(extra) >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // i moves only on success; after a failure it still stands on the lead byte.
  i += static_cast<std::size_t>(extra) + 1;
  return true;
}

// The bytes that may follow a lead byte as the character's second byte, and how many bytes
// follow the lead in all; 0 for a byte that leads no well-formed character. The narrower ranges
// after E0, ED, F0 and F4 keep out overlong forms, surrogates and code points above U+10FFFF.
struct LeadByte {
  unsigned char low, high;
  int continuations;
};

LeadByte leadByte(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {0x80, 0xBF, 1};
  if (b == 0xE0) return {0xA0, 0xBF, 2};
  // Tested before the E1..EF range, which contains ED and would let surrogates through.
  if (b == 0xED) return {0x80, 0x9F, 2};
  if (b >= 0xE1 && b <= 0xEF) return {0x80, 0xBF, 2};
  if (b == 0xF0) return {0x90, 0xBF, 3};
  if (b >= 0xF1 && b <= 0xF3) return {0x80, 0xBF, 3};
  if (b == 0xF4) return {0x80, 0x8F, 3};
  return {0, 0, 0};
}

}  // namespace

std::optional<EncodingSetting> parseEncodingSetting(std::string_view text) {
  // After trimming and upper-casing the match is exact: "utf-8" is accepted, "UTF8" is not.
  const std::string upper = upperAscii(trimControls(text));
  if (upper.empty() || upper == "1252") return EncodingSetting::Windows1252;
  if (upper == "UTF-8") return EncodingSetting::Utf8;
  if (upper == "AUTO") return EncodingSetting::Auto;
  return std::nullopt;
}

std::string_view encodingSettingName(EncodingSetting setting) {
  switch (setting) {
    case EncodingSetting::Utf8:
      return "UTF-8";
    case EncodingSetting::Auto:
      return "AUTO";
    case EncodingSetting::Windows1252:
      break;
  }
  return "1252";
}

std::size_t utf8WellFormedPrefix(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Most of any text is ASCII: eight bytes at a time.
    if (n - i >= 8) {
      std::uint64_t w;
      // memcpy reads the word at any alignment, and the mask tests the high bit of each byte, so
      // byte order does not matter.
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const LeadByte lead = leadByte(p[i]);
    const auto length = static_cast<std::size_t>(lead.continuations) + 1;
    // The length is checked before p[i + 1] is read. The result is the start of the failing
    // character, not the failing byte: 41 E2 82 returns 1.
    if (lead.continuations == 0 || n - i < length) return i;
    if (p[i + 1] < lead.low || p[i + 1] > lead.high) return i;
    for (std::size_t k = 2; k < length; ++k)
      if (!isUtf8Continuation(static_cast<char>(p[i + k]))) return i;
    i += length;
  }
  return n;
}

bool utf8CutCharacter(std::string_view bytes) {
  if (bytes.empty()) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const LeadByte lead = leadByte(p[0]);
  // A byte that leads nothing has 0 continuations, so any size fails here, as does a character
  // that is already complete. E2 82 passes with 2 > 2 false; E0 80 fails on the next line, its
  // second byte being below A0.
  if (bytes.size() > static_cast<std::size_t>(lead.continuations)) return false;
  if (bytes.size() >= 2 && (p[1] < lead.low || p[1] > lead.high)) return false;
  for (std::size_t k = 2; k < bytes.size(); ++k)
    if (!isUtf8Continuation(static_cast<char>(p[k]))) return false;
  return true;
}

void appendCp1252AsUtf8(std::string& out, std::string_view bytes) {
  for (char ch : bytes) appendUtf8(out, codePointOf(static_cast<unsigned char>(ch)));
}

// The result points into either bytes or scratch, so it lasts only as long as the one used. bytes
// must not point into scratch, which is cleared before they are read.
std::string_view cp1252ToUtf8(std::string_view bytes, std::string& scratch) {
  if (isAscii(bytes)) return bytes;
  scratch.clear();
  appendCp1252AsUtf8(scratch, bytes);
  return scratch;
}

// Neither the room at out is checked nor a terminating zero written; the caller relies on the
// returned length.
std::size_t cp1252ToUtf8(std::string_view bytes, char* out) {
  char* p = out;
  const char* in = bytes.data();
  const char* const end = in + bytes.size();
  while (in < end) {
    // Runs of ASCII (most of any text) are copied eight bytes at a time.
    if (end - in >= 8) {
      std::uint64_t w;
      std::memcpy(&w, in, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        std::memcpy(p, &w, 8);
        p += 8;
        in += 8;
        continue;
      }
    }
    // A block with a high byte advances by one byte, then the eight-byte test is tried again from
    // the next position.
    const char ch = *in++;
    const char32_t cp = codePointOf(static_cast<unsigned char>(ch));
    if (cp < 0x80) {
      *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *p++ = static_cast<char>(0xC0 | (cp >> 6));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *p++ = static_cast<char>(0xE0 | (cp >> 12));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return static_cast<std::size_t>(p - out);
}

std::optional<std::string> utf8ToCp1252(std::string_view utf8) {
  std::string out;
  // Each character takes at least one byte in and gives exactly one out, so this room suffices.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    if (!nextCodePoint(utf8, i, cp)) return std::nullopt;
    // Code points 0x80..0x9F are left to the table: U+0081 is in it and maps back to 0x81, while
    // U+0080 is not and fails.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    bool found = false;
    for (std::size_t k = 0; k < kHigh.size(); ++k) {
      if (kHigh[k] == cp) {
        // The index is the offset from 0x80: U+20AC at 0 gives 0x80, U+0178 at 31 gives 0x9F.
        out += static_cast<char>(0x80 + k);
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  return out;
}

}  // namespace ci::import::loading
