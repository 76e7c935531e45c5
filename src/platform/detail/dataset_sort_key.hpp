#pragma once
// Byte-comparable sort keys: the fields of an order encoded one after the other so that
// comparing two keys as unsigned bytes (memcmp, then length) gives the order of their rows.
// Empty cells sort first; a shorter text sorts before any text it is the start of.
#include <cstdint>
#include <string>
#include <string_view>

namespace ci::detail {

void appendNullKey(std::string& out);
// caseInsensitive: the upper-cased text is encoded, so "abc" and "ABC" are equal keys.
void appendTextKey(std::string& out, std::string_view text, bool caseInsensitive);
void appendDoubleKey(std::string& out, double value);
void appendIntegerKey(std::string& out, std::int64_t value);

}  // namespace ci::detail
