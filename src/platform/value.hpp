#pragma once
// A tagged value: what one cell of a table, one query column or one slot of a row buffer holds.
// The text and number forms follow the record model's reading rules: a comma as decimal
// separator, at most 15 significant digits, no thousands separator, no trailing zeros.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/datetime.hpp"

namespace ci {

enum class ValueKind { Empty, Text, Integer, Float, DateTime, Boolean };

class Value {
 public:
  Value() = default;
  Value(std::string text) : v_(std::move(text)) {}
  Value(std::string_view text) : v_(std::string(text)) {}
  Value(const char* text) : v_(std::string(text)) {}
  Value(std::int64_t n) : v_(n) {}
  Value(int n) : v_(static_cast<std::int64_t>(n)) {}
  Value(double d) : v_(d) {}
  Value(DateTime dt) : v_(dt) {}
  Value(bool b) : v_(b) {}

  ValueKind kind() const { return static_cast<ValueKind>(v_.index()); }
  bool isEmpty() const { return kind() == ValueKind::Empty; }

  // empty: ""; text: itself; whole number: its digits; floating-point: shortest form with at
  // most 15 significant digits and a comma; date-time: DD/MM/YYYY[ HH:MM:SS]; boolean: "True" /
  // "False".
  std::string asText() const;
  // empty: 0; numbers: themselves; date-time: its day number; boolean: 1 or 0; text: a decimal
  // with a comma (blanks around, sign, exponent allowed), anything else a ConversionError.
  double asNumber() const;
  // asNumber() rounded half away from zero.
  std::int64_t asInteger() const;
  // empty: false; text "S", "T", "True", "1" (any case): true; numbers: non-zero.
  bool asBool() const;
  // date-time: itself; numbers: as day numbers; text: DateTime::parse; empty: day 0.
  DateTime asDateTime() const;

  // The stored text of a text value; the empty text for any other kind.
  const std::string& textRef() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, std::string, std::int64_t, double, DateTime, bool> v_;
};

// Shortest decimal form with at most 15 significant digits and a comma (1058; 0,5; -150,5).
std::string formatNumber(double d);
// A decimal text with a comma as separator; throws ConversionError naming the text.
double parseNumber(std::string_view text);
// As parseNumber, without throwing.
bool tryParseNumber(std::string_view text, double& out);

}  // namespace ci
