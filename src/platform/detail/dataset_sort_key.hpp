#pragma once
// Byte-comparable sort keys: the fields of an order encoded one after the other so that
// comparing two keys as unsigned bytes (memcmp, then length) gives the order of their rows.
// Empty cells sort first; a shorter text sorts before any text it is the start of.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ci::detail {

void appendNullKey(std::string& out);
// caseInsensitive: the upper-cased text is encoded, so "abc" and "ABC" are equal keys.
void appendTextKey(std::string& out, std::string_view text, bool caseInsensitive);
void appendDoubleKey(std::string& out, double value);
void appendIntegerKey(std::string& out, std::int64_t value);

// Order of the keys held one after another in `bytes`, key i running from offsets[i] to
// offsets[i + 1] (offsets has one entry more than there are keys): ascending by unsigned bytes
// (a key sorts before every longer key it is the start of), or descending; equal keys keep
// their order. Returns the key numbers in that order.
std::vector<std::uint32_t> sortKeyOrder(std::string_view bytes,
                                        const std::vector<std::size_t>& offsets, bool descending);

}  // namespace ci::detail
