#include "platform/decimal.hpp"

#include <fmt/format.h>

#include "platform/error.hpp"

namespace ci {
namespace {

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

void stripLeadingZeros(std::string& digits) {
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    // One character filled in place: assigning the literal makes GCC's -O3 overlap analysis
    // of the string's own buffer report a copy that can never happen (-Wrestrict).
    digits.assign(1, '0');
  } else if (first > 0) {
    digits.erase(0, first);
  }
}

// Adds one to a digit string in place ("199" -> "200", "99" -> "100").
void increment(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

bool Decimal::isZero() const { return digits.find_first_not_of('0') == std::string::npos; }

Decimal Decimal::shifted(int places) const {
  Decimal out = *this;
  if (places >= 0) {
    out.scale += places;
  } else {
    const int more = -places;
    const int fromScale = std::min(more, out.scale);
    out.scale -= fromScale;
    if (!out.isZero()) out.digits.append(static_cast<std::size_t>(more - fromScale), '0');
  }
  return out;
}

std::optional<Decimal> parseDecimal(std::string_view text) {
  std::string_view s = text;
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  Decimal d;
  d.digits.clear();
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  bool comma = false;
  for (; i < s.size(); ++i) {
    if (isDigit(s[i])) {
      d.digits += s[i];
      if (comma) ++d.scale;
    } else if (s[i] == ',' && !comma) {
      comma = true;
    } else {
      return std::nullopt;
    }
  }
  if (d.digits.empty()) return std::nullopt;
  stripLeadingZeros(d.digits);
  if (d.isZero()) d.negative = false;
  return d;
}

Decimal parseDecimalOrThrow(std::string_view text) {
  auto d = parseDecimal(text);
  if (!d) throw ConversionError(fmt::format("'{}' não é um número válido", text));
  return *d;
}

std::string formatDecimal(const Decimal& d, int decimals) {
  if (decimals < 0) decimals = 0;
  std::string all = d.digits;
  const auto scale = static_cast<std::size_t>(std::max(d.scale, 0));
  const auto want = static_cast<std::size_t>(decimals);
  if (all.size() <= scale) all.insert(0, scale + 1 - all.size(), '0');
  if (scale > want) {
    // Every digit is exact, so the first dropped digit alone says whether the rest is at least
    // half a unit of the last kept one.
    const std::size_t keep = all.size() - (scale - want);
    const bool up = all[keep] >= '5';
    all.resize(keep);
    if (up) increment(all);
  } else {
    all.append(want - scale, '0');
  }
  if (all.size() <= want) all.insert(0, want + 1 - all.size(), '0');

  std::string intPart = all.substr(0, all.size() - want);
  stripLeadingZeros(intPart);
  const std::string frac = all.substr(all.size() - want);
  const bool zero = intPart == "0" && frac.find_first_not_of('0') == std::string::npos;

  std::string out;
  if (d.negative && !zero) out += '-';
  out += intPart;
  if (want > 0) {
    out += ',';
    out += frac;
  }
  return out;
}

std::string formatDecimal(const Decimal& d) {
  int decimals = std::max(d.scale, 0);
  const std::size_t len = d.digits.size();
  // Trailing zeros of the fraction say nothing.
  for (std::size_t i = len; decimals > 0 && i > 0 && d.digits[i - 1] == '0'; --i) --decimals;
  return formatDecimal(d, decimals);
}

Decimal withImpliedDecimals(std::string_view digits, int places) {
  return parseDecimalOrThrow(digits).shifted(places);
}

}  // namespace ci
