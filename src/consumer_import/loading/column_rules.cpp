#include "consumer_import/loading/column_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "consumer_import/loading/text_encoding.hpp"
#include "consumer_import/loading/text_rules.hpp"
#include "hostlib/text_routines.hpp"
#include "platform/datetime.hpp"
#include "platform/decimal.hpp"
#include "platform/error.hpp"
#include "platform/value.hpp"

namespace ci::import::loading {
namespace {

[[noreturn]] void notANumber(std::string_view v) {
  throw ConversionError(fmt::format("'{}' não é um número válido", v));
}

}  // namespace

void insertImpliedDecimals(std::string_view v, int places, std::string& out) {
  out.clear();
  const bool ascii = isAscii(v);
  const auto length = static_cast<long long>(ascii ? v.size() : utf8Length(v));
  if (places >= length) {
    out += ',';
    out += v;
    return;
  }
  if (places < 0) {  // the comma would go beyond the end
    out += v;
    out += ',';
    return;
  }
  const auto head = ascii ? v.substr(0, static_cast<std::size_t>(length - places))
                          : utf8Substr(v, 0, static_cast<std::size_t>(length - places));
  out += head;
  out += ',';
  out += v.substr(head.size());
}

std::string insertImpliedDecimals(std::string_view v, int places) {
  std::string out;
  insertImpliedDecimals(v, places, out);
  return out;
}

namespace {

// The usual amount: an optional minus, digits, at most one comma and digits, nothing else. Rounds
// it to two decimals on its digits; false for anything else (left to the general path).
bool formatPlainMoney(std::string_view s, std::string& out) {
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  const std::size_t comma = s.find(',');
  std::string_view whole = s.substr(0, comma);
  std::string_view fraction =
      comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (whole.size() + fraction.size() > 30) return false;
  for (char ch : whole) {
    if (ch < '0' || ch > '9') return false;
  }
  for (char ch : fraction) {
    if (ch < '0' || ch > '9') return false;
  }
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  // Digits of the amount in hundredths, then rounded half away from zero on the third decimal.
  char digits[40];
  std::size_t n = 0;
  if (whole.empty()) digits[n++] = '0';
  for (char ch : whole) digits[n++] = ch;
  digits[n++] = fraction.size() > 0 ? fraction[0] : '0';
  digits[n++] = fraction.size() > 1 ? fraction[1] : '0';
  if (fraction.size() > 2 && fraction[2] >= '5') {
    std::size_t i = n;
    while (i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
      if (i == 0) {  // 99,995 -> 100,00
        std::memmove(digits + 1, digits, n);
        digits[0] = '1';
        ++n;
        break;
      }
    }
  }
  bool zero = true;
  for (std::size_t i = 0; i < n; ++i) zero = zero && digits[i] == '0';
  out.clear();
  if (negative && !zero) out += '-';
  out.append(digits, n - 2);
  out += ',';
  out.append(digits + n - 2, 2);
  return true;
}

}  // namespace

void formatMoney(std::string_view v, std::string& out) {
  if (!formatPlainMoney(v, out)) out = formatMoney(v);
}

std::string formatMoney(std::string_view v) {
  std::string plain;
  if (formatPlainMoney(v, plain)) return plain;
  // The number syntax (and its range) is the one every number of the module is read by; the
  // amount itself is then taken from the digits.
  double check = 0;
  if (!tryParseNumber(v, check) || !std::isfinite(check)) notANumber(v);
  std::string_view s = trim(v, kBlanks);
  long long exponent = 0;
  if (const auto e = s.find_first_of("eE"); e != std::string_view::npos) {
    std::string_view exp = s.substr(e + 1);
    s = s.substr(0, e);
    bool negative = false;
    if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) {
      negative = exp.front() == '-';
      exp.remove_prefix(1);
    }
    // Exponents beyond a few hundred either overflow (refused above) or leave nothing of the
    // amount that two decimals could show.
    const auto [ptr, ec] = std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
    if (ec == std::errc::result_out_of_range)
      exponent = 100000;
    else if (ec != std::errc() || ptr != exp.data() + exp.size())
      notANumber(v);
    if (negative) exponent = -exponent;
    if (exponent < -1000) return "0,00";
  }
  const auto mantissa = parseDecimal(s);
  if (!mantissa) notANumber(v);
  return formatDecimal(mantissa->shifted(static_cast<int>(-exponent)), 2);
}

std::string withDateSlashes(std::string_view v) {
  if (v.find('/') != std::string_view::npos) return std::string(v);
  std::string out(utf8Substr(v, 0, 2));
  out += '/';
  out += utf8Substr(v, 2, 2);
  out += '/';
  out += utf8Substr(v, 4, 4);
  return out;
}

namespace {

// DDMMYYYY, the usual form in files, is read without building the slashed text first.
DateTime readDate(std::string_view v) {
  if (v.size() == 8 &&
      std::all_of(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    auto num = [&](std::size_t from, std::size_t n) {
      int x = 0;
      for (std::size_t i = from; i < from + n; ++i) x = x * 10 + (v[i] - '0');
      return x;
    };
    return DateTime::fromDate(num(4, 4), num(2, 2), num(0, 2));
  }
  return DateTime::parse(withDateSlashes(v));
}

}  // namespace

void LineSlots::clear() {
  cells_.fill(Cell{});
  used_ = 0;
}

void LineSlots::setText(int slot, std::string_view left, std::string_view middle,
                        std::string_view right) {
  const std::size_t n = left.size() + middle.size() + right.size();
  char* p = reserve(n);
  if (!left.empty()) std::memcpy(p, left.data(), left.size());
  if (!middle.empty()) std::memcpy(p + left.size(), middle.data(), middle.size());
  if (!right.empty()) std::memcpy(p + left.size() + middle.size(), right.data(), right.size());
  cells_[idx(slot)] = {
      Kind::Text, static_cast<std::uint32_t>(used_), static_cast<std::uint32_t>(n), 0, 0, nullptr};
  used_ += n;
}

void LineSlots::setDecodedText(int slot, std::string_view cp1252) {
  char* begin = reserve(cp1252.size() * 3);  // at most three UTF-8 bytes a character
  const std::size_t n = cp1252ToUtf8(cp1252, begin);
  cells_[idx(slot)] = {
      Kind::Text, static_cast<std::uint32_t>(used_), static_cast<std::uint32_t>(n), 0, 0, nullptr};
  used_ += n;
}

double LineSlots::number(int slot) const {
  const Cell& c = cells_[idx(slot)];
  switch (c.kind) {
    case Kind::Empty:
      return 0;
    case Kind::Text:
      return parseNumber(text(slot));
    case Kind::Integer:
      return static_cast<double>(c.integer);
    case Kind::Float:
    case Kind::Date:
      return c.number;
  }
  return 0;
}

Value LineSlots::value(int slot) const {
  const Cell& c = cells_[idx(slot)];
  switch (c.kind) {
    case Kind::Empty:
      return {};
    case Kind::Text:
      return Value(text(slot));
    case Kind::Integer:
      return Value(c.integer);
    case Kind::Float:
      return Value(c.number);
    case Kind::Date:
      return Value(DateTime(c.number));
  }
  return {};
}

namespace {

// Digits only with implied decimals, the usual amount of a file: the comma would go before the
// last `places` digits (before all of them when there are fewer), so the number is the digits
// over a power of ten. Both are exact doubles below 2^53 and 10^22, so the quotient is the
// correctly rounded decimal, the same double that reading the text with its comma gives.
bool impliedDecimalNumber(std::string_view v, int places, double& out) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (places <= 0 || v.empty() || v.size() > 15) return false;
  std::uint64_t n = 0;
  for (char ch : v) {
    if (ch < '0' || ch > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(ch - '0');
  }
  const std::size_t shift = std::min(v.size(), static_cast<std::size_t>(places));
  out = static_cast<double>(n) / kPowers[shift];
  return true;
}

}  // namespace

void applyColumnRule(const CompiledColumn& column, std::string_view v, LineSlots& slots,
                     ColumnScratch& scratch) {
  if (hostlib::EmptyString(v)) v = {};
  if (column.type == ColumnType::Number && !column.money) {
    double d = 0;
    if (impliedDecimalNumber(v, column.decimals, d)) {
      slots.setFloat(column.slot, d);
      return;
    }
  }
  if (column.type == ColumnType::Number && column.decimals != 0 && !v.empty() &&
      v.find(',') == std::string_view::npos) {
    insertImpliedDecimals(v, column.decimals, scratch.a);
    v = scratch.a;
  }
  if (column.clientCode && !v.empty()) {
    std::string& out = scratch.b;
    out.clear();
    for (char ch : v) {
      if (ch != '.' && ch != '/' && ch != '-') out += ch;
    }
    v = out;
  }
  const int slot = column.slot;
  if (column.money) {
    if (v.empty()) {
      slots.setText(slot, {});
    } else {
      formatMoney(v, scratch.c);
      slots.setText(slot, scratch.c);
    }
  } else if (column.type == ColumnType::Date) {
    if (v.empty())
      slots.setInteger(slot, 0);
    else
      slots.setDate(slot, readDate(v));
  } else if (column.type == ColumnType::Number) {
    if (v.empty())
      slots.setInteger(slot, 0);
    else
      slots.setFloat(slot, parseNumber(v));
  } else if (v.empty()) {
    slots.setText(slot, {});
  } else {
    slots.setText(slot, column.concatLeft, v, column.concatRight);
  }
}

void applyColumnRule(const CompiledColumn& column, std::string_view v, RowBuffer& values) {
  LineSlots slots;
  ColumnScratch scratch;
  slots.beginLine();
  applyColumnRule(column, v, slots, scratch);
  values[column.slot] = slots.value(column.slot);
}

}  // namespace ci::import::loading
