#pragma once
// UTF-8 pieces that the table and the packet codec share: cutting a text to a number of
// characters, the upper-cased form used by case-insensitive orders and look-ups, and validity.
#include <cstddef>
#include <string>
#include <string_view>

namespace ci::detail {

// Number of code points (bytes that do not continue a sequence).
std::size_t utf8Length(std::string_view text);

// Byte length of the first `chars` code points of text; the whole length when it is shorter.
// Never ends inside a code point.
std::size_t utf8PrefixBytes(std::string_view text, std::size_t chars);

// Appends text with its letters upper-cased: ASCII, Latin-1 and Latin Extended-A. Other code
// points and bytes that are not valid UTF-8 are copied unchanged.
void appendUpperUtf8(std::string_view text, std::string& out);
std::string upperUtf8(std::string_view text);

// Length (1 to 4) of the well-formed UTF-8 sequence at the start of text, or 0 when its first
// bytes are not one (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short).
std::size_t utf8SequenceLength(std::string_view text);

}  // namespace ci::detail
