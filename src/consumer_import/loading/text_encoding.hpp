#pragma once
// Import files are Windows-1252 text unless their layout says UTF-8; everything inside is UTF-8.
// Values are decoded when they are taken from a line (a UTF-8 value is only checked); the few
// layout texts compared with raw line bytes (the delimiter, the accepted values of the line
// filter) are encoded the other way once per load.
//
// All 256 bytes decode, and decoding is one-to-one: the five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 control characters of the same code
// (U+0081 ...), as the Windows code-page conversion does, so no byte of a file is lost or merged
// with another.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace ci::import::loading {

// How the bytes of one file are read.
enum class FileEncoding { Windows1252, Utf8 };

// What a layout says of its files (IDCODIFARQ): "1252", "UTF-8", or "AUTO" (UTF-8 when the whole
// file is well-formed UTF-8, Windows-1252 otherwise).
enum class EncodingSetting { Windows1252, Utf8, Auto };

// The setting a text names, blanks around it and letter case ignored; the empty text (a layout
// stored before files had an encoding) is Windows-1252. nullopt for any other text.
std::optional<EncodingSetting> parseEncodingSetting(std::string_view text);
// "1252", "UTF-8" or "AUTO".
std::string_view encodingSettingName(EncodingSetting setting);

// Inline: every text field of every line goes through these.
inline bool isAscii(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  // Eight bytes at a time: a set high bit anywhere means a byte outside ASCII.
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ULL) return false;
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++p) {
    if (static_cast<unsigned char>(*p) & 0x80) return false;
  }
  return true;
}

// As hostlib::EmptyString: nothing but blanks and control characters (DEL included).
inline bool isBlank(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) return false;
  return true;
}

// Appends the UTF-8 form of the Windows-1252 bytes.
void appendCp1252AsUtf8(std::string& out, std::string_view bytes);

// The UTF-8 form of the bytes: the bytes themselves when they are plain ASCII (the usual case, no
// copy), otherwise `scratch` rewritten with the decoded text.
std::string_view cp1252ToUtf8(std::string_view bytes, std::string& scratch);

// Writes the UTF-8 form of the bytes at out (room for 3 bytes a byte); returns its length.
std::size_t cp1252ToUtf8(std::string_view bytes, char* out);

// The Windows-1252 bytes of a UTF-8 text; nullopt when a character has no such byte (or the text
// is not valid UTF-8).
std::optional<std::string> utf8ToCp1252(std::string_view utf8);

// The length of the longest prefix of `bytes` made of whole, well-formed UTF-8 characters: no
// overlong forms, no surrogates, nothing above U+10FFFF. bytes.size() when all of it is.
std::size_t utf8WellFormedPrefix(std::string_view bytes);
// Whether `bytes` is the beginning of a well-formed UTF-8 character that is cut short (a chunk
// of a file that ends inside a character).
bool utf8CutCharacter(std::string_view bytes);

}  // namespace ci::import::loading
