#pragma once
// The small text routines the column and row rules are written with.
#include <string>
#include <string_view>

namespace ci::loading {

// Whether a text counts as empty: nothing in it but blanks and control characters.
bool emptyString(std::string_view text);

// The text fitted to a width in characters: cut to its first `width` characters.
std::string ajusta(std::string_view text, int width);

// Letters a to z upper-cased; every other character unchanged.
std::string upperAscii(std::string_view text);

// The text without its characters ".", "/" and "-", wherever they stand.
std::string RemoveCaracteres(std::string_view text);

// The text without its leading "0" characters (a text of zeros only gives the empty text).
std::string_view RemoveZeroEsq(std::string_view text);

// A path's last component: the file name without its folder.
std::string_view fileNameOf(std::string_view path);

}  // namespace ci::loading
