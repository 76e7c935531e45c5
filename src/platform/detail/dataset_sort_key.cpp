#include "platform/detail/dataset_sort_key.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/text.hpp"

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

// The eight bytes of text from `at` on as one big-endian number, zeros past its end.
std::uint64_t prefixAt(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const std::size_t have = std::min<std::size_t>(8, text.size() - at);
  unsigned char bytes[8] = {};
  std::memcpy(bytes, text.data() + at, have);
  std::uint64_t v = 0;
  for (unsigned char b : bytes) v = (v << 8) | b;
  return v;
}

struct Slot {
  std::uint64_t prefix;
  std::uint32_t id;
};

// Stable LSD radix sort on the prefixes. A byte that every prefix shares costs no pass; digit
// codes have few distinct values per byte, but each pass is one sequential scatter instead of
// the twenty-odd comparisons per key of a comparison sort.
void radixByPrefix(std::vector<Slot>& slots) {
  const std::size_t n = slots.size();
  std::vector<std::uint32_t> counts(8 * 256, 0);
  for (const Slot& s : slots) {
    std::uint64_t p = s.prefix;
    for (int b = 0; b < 8; ++b, p >>= 8) ++counts[static_cast<std::size_t>(b) * 256 + (p & 0xFF)];
  }
  std::vector<Slot> scratch(n);
  for (int b = 0; b < 8; ++b) {
    std::uint32_t* c = counts.data() + static_cast<std::size_t>(b) * 256;
    const unsigned shift = static_cast<unsigned>(b) * 8;
    if (c[(slots[0].prefix >> shift) & 0xFF] == n) continue;
    std::uint32_t sum = 0;
    for (int v = 0; v < 256; ++v) {
      const std::uint32_t k = c[v];
      c[v] = sum;
      sum += k;
    }
    for (const Slot& s : slots) scratch[c[(s.prefix >> shift) & 0xFF]++] = s;
    slots.swap(scratch);
  }
}

}  // namespace

std::vector<std::uint32_t> sortKeyOrder(std::string_view bytes,
                                        const std::vector<std::size_t>& offsets, bool descending) {
  const std::size_t n = offsets.empty() ? 0 : offsets.size() - 1;
  std::vector<std::uint32_t> order(n);
  if (n == 0) return order;
  const auto key = [&](std::size_t i) {
    return bytes.substr(offsets[i], offsets[i + 1] - offsets[i]);
  };

  // Bytes that every key starts with decide nothing (one client for the whole file puts the
  // whole first field there); the prefixes are taken after them.
  const std::string_view first = key(0);
  std::size_t common = first.size();
  for (std::size_t i = 1; i < n && common > 0; ++i) {
    const std::string_view k = key(i);
    const std::size_t limit = std::min(common, k.size());
    if (std::memcmp(first.data(), k.data(), limit) == 0) {
      common = limit;
    } else {
      common = static_cast<std::size_t>(
          std::mismatch(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(limit),
                        k.begin())
              .first -
          first.begin());
    }
  }

  // Descending flips the prefixes, so that the radix pass and the runs below stay ascending.
  std::vector<Slot> slots(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t p = prefixAt(key(i), common);
    slots[i] = {descending ? ~p : p, static_cast<std::uint32_t>(i)};
  }
  const bool prefixesSorted = std::is_sorted(
      slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.prefix < b.prefix; });
  if (!prefixesSorted) radixByPrefix(slots);

  // Keys with equal prefixes are ordered by the rest of their bytes (from the end of the
  // common part: a prefix padded with zeros cannot tell a short key from a longer one), then by
  // key number, which gives the stable order without a stable sort.
  const auto before = [&](const Slot& a, const Slot& b) {
    const int c = key(a.id).substr(common).compare(key(b.id).substr(common));
    if (c != 0) return descending ? c > 0 : c < 0;
    return a.id < b.id;
  };
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && slots[j].prefix == slots[i].prefix) ++j;
    if (j - i > 1) {
      const auto from = slots.begin() + static_cast<std::ptrdiff_t>(i);
      const auto to = slots.begin() + static_cast<std::ptrdiff_t>(j);
      if (!std::is_sorted(from, to, before)) std::sort(from, to, before);
    }
    i = j;
  }
  for (std::size_t i = 0; i < n; ++i) order[i] = slots[i].id;
  return order;
}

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
  // Plain ASCII without NUL (codes, badges, most names) is upper-cased straight into the key.
  bool plain = true;
  for (char ch : text) plain &= static_cast<unsigned char>(ch) - 1u < 0x7Fu;
  if (plain) {
    const std::size_t at = out.size();
    out.resize(at + text.size() + 2);
    char* dst = out.data() + at;
    for (char ch : text) *dst++ = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 0x20 : ch);
    dst[0] = '\0';
    dst[1] = '\0';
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
