#pragma once
// Small text helpers of the server: blanks trimmed, upper case of ASCII names, texts cut to a
// size counted in characters (UTF-8 code points), never in the middle of a character.
#include <string>
#include <string_view>

namespace ci::server {

// Without the blanks (space, tab, line breaks) around the text.
std::string_view trimView(std::string_view text);
std::string trimmed(std::string_view text);
// A code (client, consumer, badge, type, cost centre) as the server takes it from a caller:
// without surrounding blanks, which a fixed-width file pads codes with and a delimited one
// keeps. The import, both badge counts and the look-ups take codes through this one rule, so
// they never disagree on whether two codes are the same.
inline std::string_view codeView(std::string_view text) { return trimView(text); }
std::string upperAscii(std::string_view text);
std::string_view cutToChars(std::string_view text, std::size_t chars);
// A code as the screen fits it to its field: blanks trimmed, and a code of digits only padded
// with leading zeros to the width ("1" is "0000000001" for a layout). Codes are stored this way,
// since the screen looks every typed code up in this form.
std::string fittedCode(std::string_view code, std::size_t width);
// Replaces every "%s" of a message by `value` (the texts come from the caller: they are never
// used as a format string).
std::string fillPlaceholder(std::string_view message, std::string_view value);

}  // namespace ci::server
