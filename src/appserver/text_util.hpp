#pragma once
// Small text rules of the server: codes as it takes and stores them, and messages with a value
// put in. Trimming, upper case and cuts to a number of characters are platform/text.hpp's.
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace ci::server {

// A code (client, consumer, badge, type, cost centre) as the server takes it from a caller:
// without surrounding blanks, which a fixed-width file pads codes with and a delimited one
// keeps. The import, both badge counts and the look-ups take codes through this one rule, so
// they never disagree on whether two codes are the same.
inline std::string_view codeView(std::string_view text) { return trim(text); }
// A code as the screen fits it to its field: blanks trimmed, and a code of digits only padded
// with leading zeros to the width ("1" is "0000000001" for a layout). Codes are stored this way,
// since the screen looks every typed code up in this form.
std::string fittedCode(std::string_view code, std::size_t width);
// Replaces every "%s" of a message by `value` (the texts come from the caller: they are never
// used as a format string).
std::string fillPlaceholder(std::string_view message, std::string_view value);

}  // namespace ci::server
