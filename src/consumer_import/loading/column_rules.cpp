#include "consumer_import/loading/column_rules.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "consumer_import/loading/text_encoding.hpp"
#include "consumer_import/loading/text_rules.hpp"
#include "hostlib/text_routines.hpp"
#include "platform/datetime.hpp"
#include "platform/decimal.hpp"
#include "platform/error.hpp"
#include "platform/value.hpp"

namespace ci::loading {
namespace {

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

[[noreturn]] void notANumber(std::string_view v) {
  throw ConversionError(fmt::format("'{}' is not a valid number", v));
}

}  // namespace

std::string insertImpliedDecimals(std::string_view v, int places) {
  const auto length = static_cast<long long>(utf8Length(v));
  if (places >= length) return "," + std::string(v);
  if (places < 0) return std::string(v) + ",";  // the comma would go beyond the end
  const auto head = utf8Substr(v, 0, static_cast<std::size_t>(length - places));
  return std::string(head) + "," + std::string(v.substr(head.size()));
}

std::string formatMoney(std::string_view v) {
  // The number syntax (and its range) is the one every number of the module is read by; the
  // amount itself is then taken from the digits.
  double check = 0;
  if (!tryParseNumber(v, check) || !std::isfinite(check)) notANumber(v);
  std::string_view s = trimBlanks(v);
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
    if (ec == std::errc::result_out_of_range) exponent = 100000;
    else if (ec != std::errc() || ptr != exp.data() + exp.size()) notANumber(v);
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

void applyColumnRule(const ColumnSpec& column, std::string_view v, RowBuffer& values) {
  if (hostlib::EmptyString(v)) v = {};
  std::string adjusted;
  if (column.type == ColumnType::Number && column.decimals != 0 && !v.empty() &&
      v.find(',') == std::string_view::npos) {
    adjusted = insertImpliedDecimals(v, column.decimals);
    v = adjusted;
  }
  if (column.clientCode && !v.empty()) {
    adjusted = RemoveCaracteres(v);
    v = adjusted;
  }
  Value& slot = values[column.slot];
  if (column.money) {
    slot = v.empty() ? Value(std::string()) : Value(formatMoney(v));
  } else if (column.type == ColumnType::Date) {
    slot = v.empty() ? Value(std::int64_t{0}) : Value(DateTime::parse(withDateSlashes(v)));
  } else if (column.type == ColumnType::Number) {
    slot = v.empty() ? Value(std::int64_t{0}) : Value(parseNumber(v));
  } else if (v.empty()) {
    slot = Value(std::string());
  } else if (column.concatLeft.empty() && column.concatRight.empty()) {
    slot = Value(v);
  } else {
    std::string text;
    text.reserve(column.concatLeft.size() + v.size() + column.concatRight.size());
    text += column.concatLeft;
    text += v;
    text += column.concatRight;
    slot = Value(std::move(text));
  }
}

}  // namespace ci::loading
