#include "platform/value.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/error.hpp"
#include "platform/text.hpp"

namespace ci {
namespace {

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Rounds half away from zero into the whole-number range; anything outside it (or not a number)
// cannot be a whole number and is refused rather than wrapped.
std::int64_t roundToInteger(double d) {
  // 2,5 becomes 3 and -2,5 becomes -3. The range test below is written as a negation so that NaN,
  // for which every comparison is false, is refused too.
  const double r = std::round(d);
  // 2^63 is exactly representable; every double below it converts without overflow.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
    throw ConversionError(fmt::format("'{}' não é um número inteiro válido", formatNumber(d)));
  }
  return static_cast<std::int64_t>(r);
}

// A text of nothing but an optional sign and digits, read without going through a double so that
// large codes keep every digit.
bool tryParseWhole(std::string_view s, std::int64_t& out) {
  s = trim(s, kBlanks);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && ptr == end;
}

}  // namespace

std::string formatNumber(double d) {
  if (std::isnan(d)) return "NAN";
  if (std::isinf(d)) return d < 0 ? "-INF" : "INF";
  if (d == 0) return "0";  // also -0

  // 15 significant digits, correctly rounded from the binary value, then the trailing zeros go:
  // that is what makes 0,1 + 0,2 read "0,3" and 1058 read "1058".
  const std::string sci = fmt::format("{:.14e}", std::fabs(d));  // d.dddddddddddddde±XX
  const std::size_t ePos = sci.find('e');
  std::string digits;
  digits.reserve(15);
  for (std::size_t i = 0; i < ePos; ++i) {
    if (isDigit(sci[i])) digits += sci[i];
  }
  int exp10 = 0;
  // The exponent's '+' is skipped because from_chars does not accept one.
  std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+'), sci.data() + sci.size(), exp10);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (d < 0) out += '-';
  // 1e15 gives "1E15" and 0.00000015 gives "1,5E-7", while 0.00001, with exponent -5, is still
  // written in place.
  if (exp10 >= 15 || exp10 < -5) {
    // Beyond what 15 digits can show in place: scientific form, still readable by parseNumber.
    out += digits[0];
    if (digits.size() > 1) {
      out += ',';
      out.append(digits, 1);
    }
    out += fmt::format("E{}", exp10);
    return out;
  }
  // For 0.05 the digits are "5" and the exponent is -2, so one zero goes between the comma and the
  // 5: "0,05".
  if (exp10 < 0) {
    out += "0,";
    out.append(static_cast<std::size_t>(-exp10 - 1), '0');
    out += digits;
    return out;
  }
  // The exponent tells how many digits stand before the comma. 1500 has digits "15" and exponent
  // 3, so two zeros are added; 12.5 has "125" and exponent 1, so the comma falls after "12".
  const auto intDigits = static_cast<std::size_t>(exp10) + 1;
  if (digits.size() <= intDigits) {
    out += digits;
    out.append(intDigits - digits.size(), '0');
  } else {
    out.append(digits, 0, intDigits);
    out += ',';
    out.append(digits, intDigits);
  }
  return out;
}

bool tryParseNumber(std::string_view text, double& out) {
  std::string_view s = trim(text, kBlanks);
  // [sign] digits [, digits] [E [sign] digits], at least one digit in the mantissa; rewritten
  // with a point for from_chars, which reads no sign of its own but '-'.
  std::string buf;
  buf.reserve(s.size());
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::size_t mantissaDigits = 0;
  for (; i < s.size() && isDigit(s[i]); ++i, ++mantissaDigits) buf += s[i];
  if (i < s.size() && s[i] == ',') {
    buf += '.';
    for (++i; i < s.size() && isDigit(s[i]); ++i, ++mantissaDigits) buf += s[i];
  }
  if (mantissaDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    buf += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      if (s[i] == '-') buf += '-';
      ++i;
    }
    std::size_t expDigits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++expDigits) buf += s[i];
    if (expDigits == 0) return false;
  }
  if (i != s.size()) return false;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), value);
  if (ec != std::errc() || ptr != buf.data() + buf.size()) return false;
  out = negative ? -value : value;
  return true;
}

double parseNumber(std::string_view text) {
  double d = 0;
  if (!tryParseNumber(text, d)) {
    throw ConversionError(fmt::format("'{}' não é um número válido", text));
  }
  return d;
}

std::string Value::asText() const {
  switch (kind()) {
    case ValueKind::Empty:
      return {};
    case ValueKind::Text:
      return std::get<std::string>(v_);
    case ValueKind::Integer:
      return fmt::format("{}", std::get<std::int64_t>(v_));
    case ValueKind::Float:
      return formatNumber(std::get<double>(v_));
    case ValueKind::DateTime:
      return std::get<DateTime>(v_).toText();
    case ValueKind::Boolean:
      return std::get<bool>(v_) ? "True" : "False";
  }
  return {};
}

double Value::asNumber() const {
  switch (kind()) {
    case ValueKind::Empty:
      return 0;
    case ValueKind::Text:
      return parseNumber(std::get<std::string>(v_));
    case ValueKind::Integer:
      return static_cast<double>(std::get<std::int64_t>(v_));
    case ValueKind::Float:
      return std::get<double>(v_);
    case ValueKind::DateTime:
      return std::get<DateTime>(v_).serial();
    case ValueKind::Boolean:
      return std::get<bool>(v_) ? 1 : 0;
  }
  return 0;
}

std::int64_t Value::asInteger() const {
  switch (kind()) {
    case ValueKind::Integer:
      return std::get<std::int64_t>(v_);
    case ValueKind::Text: {
      std::int64_t n = 0;
      // Tried first because a double cannot hold every large integer: 9007199254740993 would come
      // back as 9007199254740992. Texts such as "12,5" fall through to rounding and give 13.
      if (tryParseWhole(std::get<std::string>(v_), n)) return n;
      return roundToInteger(asNumber());
    }
    default:
      return roundToInteger(asNumber());
  }
}

bool Value::asBool() const {
  switch (kind()) {
    case ValueKind::Empty:
      return false;
    case ValueKind::Text: {
      const std::string_view t = trim(std::get<std::string>(v_), kBlanks);
      return equalsAsciiNoCase(t, "S") || equalsAsciiNoCase(t, "T") ||
             equalsAsciiNoCase(t, "True") || t == "1";
    }
    case ValueKind::Integer:
      return std::get<std::int64_t>(v_) != 0;
    case ValueKind::Float:
      return std::get<double>(v_) != 0;
    case ValueKind::DateTime:
      return std::get<DateTime>(v_).serial() != 0;
    case ValueKind::Boolean:
      return std::get<bool>(v_);
  }
  return false;
}

DateTime Value::asDateTime() const {
  switch (kind()) {
    case ValueKind::DateTime:
      return std::get<DateTime>(v_);
    case ValueKind::Text:
      return DateTime::parse(std::get<std::string>(v_));
    case ValueKind::Empty:
      return DateTime(0.0);
    default:
      // Numbers and booleans are taken as a date serial.
      return DateTime(asNumber());
  }
}

// Converts nothing: an Integer gives the empty string here, unlike asText. The static gives the
// reference something lasting to point to; a reference to held text is good only while the Value
// lives unchanged.
const std::string& Value::textRef() const {
  static const std::string kEmpty;
  if (const auto* s = std::get_if<std::string>(&v_)) return *s;
  return kEmpty;
}

}  // namespace ci
