#include "platform/detail/dataset_sort_key.hpp"

#include <bit>
#include <cstring>

#include "platform/detail/dataset_utf8.hpp"

namespace ci::detail {

namespace {

constexpr char kNull = 0x00;
constexpr char kPresent = 0x01;

void appendBigEndian(std::string& out, std::uint64_t bits) {
  char bytes[8];
  for (int i = 7; i >= 0; --i) {
    bytes[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  out.append(bytes, 8);
}

// A NUL byte inside a text becomes 00 FF and the text ends with 00 00, so the end of a text
// sorts before every byte that could follow it.
void appendEscaped(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      out.append(text.data() + start, i - start);
      out.push_back('\0');
      out.push_back(static_cast<char>(0xFF));
      start = i + 1;
    }
  }
  out.append(text.data() + start, text.size() - start);
  out.push_back('\0');
  out.push_back('\0');
}

}  // namespace

void appendNullKey(std::string& out) { out.push_back(kNull); }

void appendTextKey(std::string& out, std::string_view text, bool caseInsensitive) {
  if (text.empty()) {
    appendNullKey(out);
    return;
  }
  out.push_back(kPresent);
  if (!caseInsensitive) {
    appendEscaped(out, text);
    return;
  }
  thread_local std::string upper;
  upper.clear();
  appendUpperUtf8(text, upper);
  appendEscaped(out, upper);
}

void appendDoubleKey(std::string& out, double value) {
  if (value == 0.0) value = 0.0;  // -0 and +0 are one key
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // Negative numbers: all bits flipped; positive: the sign bit set. Unsigned order then
  // follows numeric order.
  bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
  out.push_back(kPresent);
  appendBigEndian(out, bits);
}

void appendIntegerKey(std::string& out, std::int64_t value) {
  out.push_back(kPresent);
  appendBigEndian(out, static_cast<std::uint64_t>(value) ^ 0x8000000000000000ull);
}

}  // namespace ci::detail
