#pragma once
// Exact decimal text arithmetic for money: amounts are read from and written to decimal-comma
// text digit by digit, never through binary floating point, so 1,005 rounds to 1,01.
//
// Rules:
//   - Reading: blanks around, an optional sign, digits with at most one comma; at least one digit
//     ("5," and ",5" are fine). No exponent, no point, no thousands separator. Any length: the
//     digits are kept as text.
//   - Writing with a fixed number of decimals: padded with zeros, or rounded half away from zero
//     on the first dropped digit (2,675 -> 2,68; -1,005 -> -1,01). A result that is zero has no
//     sign ("-0,001" with two decimals is "0,00").
//   - Implied decimals: the last `places` digits of the text are the fraction ("12345" with two
//     implied decimals is 123,45).
#include <optional>
#include <string>
#include <string_view>

namespace ci {

// The value (-1)^negative * digits * 10^-scale.
struct Decimal {
  bool negative = false;
  std::string digits = "0";  // no leading zeros beyond one "0"
  int scale = 0;             // how many of the digits are the fraction

  bool isZero() const;
  // Multiplies by 10^-places (divides for places > 0, multiplies for places < 0); exact.
  Decimal shifted(int places) const;

  friend bool operator==(const Decimal&, const Decimal&) = default;
};

// nullopt when the text is not a decimal by the rules above.
std::optional<Decimal> parseDecimal(std::string_view text);
// As parseDecimal; throws ConversionError naming the text ("'1.5' não é um número válido").
Decimal parseDecimalOrThrow(std::string_view text);

// With exactly `decimals` digits after the comma (none and no comma when decimals is 0).
std::string formatDecimal(const Decimal& d, int decimals);
// Shortest form: no trailing zeros in the fraction, no comma for a whole amount.
std::string formatDecimal(const Decimal& d);

// The text read by the rules above with its last `places` digits taken as the fraction; throws
// ConversionError naming the text when it is not a decimal.
Decimal withImpliedDecimals(std::string_view digits, int places);

}  // namespace ci
