/*
 * Checks decimal numbers that are kept as a sign, a string of digits and a scale, so rounding
 * works on the written digits and not on a binary fraction. Text uses a comma as the decimal mark.
 * parseDecimal() answers bad text with an empty result, while parseDecimalOrThrow() and
 * withImpliedDecimals() throw a ConversionError. Most checks go through formatDecimal(), which
 * either rounds to a given number of decimals or keeps what is needed.
 */
#include "platform/decimal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.hpp"

namespace ci {
namespace {

struct RoundCase {
  const char* name;
  const char* text;
  int decimals;
  const char* expected;
};

class DecimalRoundTest : public testing::TestWithParam<RoundCase> {};

// The first dropped digit decides, and the sign plays no part in it: 1,005 is 1005 with scale 3,
// the final 5 is dropped and 100 goes up to 101, giving 1,01.
TEST_P(DecimalRoundTest, roundsHalfAwayFromZeroOnTheDigits) {
  const auto d = parseDecimal(GetParam().text);
  // Dereferencing an empty optional is undefined, so the test has to stop here when the text was
  // refused.
  ASSERT_TRUE(d) << GetParam().text;
  EXPECT_EQ(formatDecimal(*d, GetParam().decimals), GetParam().expected) << GetParam().text;
}

// 1,004999 must be rounded in one step; going through 1,005 first would end at 1,01. 999,5 gains a
// digit when the carry runs out of the front. The thirty-digit case is beyond a 64-bit integer and
// the precision of a double.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalRoundTest,
    testing::Values(
        // The cases binary floating point gets wrong: 1.005 and 2.675 sit just below the half.
        RoundCase{"halfBelowInBinary", "1,005", 2, "1,01"},
        RoundCase{"otherHalfBelowInBinary", "2,675", 2, "2,68"},
        RoundCase{"negativeHalf", "-1,005", 2, "-1,01"},
        RoundCase{"justBelowHalf", "1,004999", 2, "1,00"}, RoundCase{"half", "0,125", 2, "0,13"},
        RoundCase{"negativeHalfAwayFromZero", "-0,125", 2, "-0,13"},
        RoundCase{"carryIntoWhole", "9,995", 2, "10,00"},
        RoundCase{"carryToNewDigit", "999,5", 0, "1000"},
        RoundCase{"zeroHasNoSign", "-0,004", 2, "0,00"},  // a zero result has no sign
        RoundCase{"negativeHalfToHundredth", "-0,005", 2, "-0,01"},
        RoundCase{"wholeGetsZeros", "12", 2, "12,00"},
        RoundCase{"fractionPadded", "12,3", 2, "12,30"}, RoundCase{"noWholePart", ",5", 2, "0,50"},
        RoundCase{"noFraction", "5,", 0, "5"}, RoundCase{"leadingZeros", "0007,10", 2, "7,10"},
        RoundCase{"blanksAround", "  -150,5  ", 1, "-150,5"},
        RoundCase{"plusSign", "+3,14159", 4, "3,1416"}, RoundCase{"zeroFraction", "0,0", 2, "0,00"},
        RoundCase{"negativeZero", "-0", 0, "0"},
        RoundCase{"thirtyDigits", "123456789012345678901234567890,555", 2,
                  "123456789012345678901234567890,56"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a number of decimals, zeros go from the end of the fraction, and the comma goes with the
// last of them. Zeros of the whole part stay, so 100 is not cut to 1.
TEST(DecimalShortest, dropsTrailingZerosOnly) {
  EXPECT_EQ(formatDecimal(*parseDecimal("150,500")), "150,5");
  EXPECT_EQ(formatDecimal(*parseDecimal("150,000")), "150");
  EXPECT_EQ(formatDecimal(*parseDecimal("100")), "100");
  EXPECT_EQ(formatDecimal(*parseDecimal("0,0005")), "0,0005");
  EXPECT_EQ(formatDecimal(*parseDecimal("-0,10")), "-0,1");
}

TEST(DecimalParse, keepsDigitsAndScale) {
  const auto d = parseDecimal(" -012,340 ");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->negative);
  // The leading zero goes but the trailing one stays, since it belongs to the scale: 12340 with
  // scale 3 is 12,340.
  EXPECT_EQ(d->digits, "12340");
  EXPECT_EQ(d->scale, 3);
}

struct BadDecimal {
  const char* name;
  const char* text;
};

class BadDecimalTest : public testing::TestWithParam<BadDecimal> {};

TEST_P(BadDecimalTest, isRefusedWithTheTextNamed) {
  const std::string text = GetParam().text;
  EXPECT_FALSE(parseDecimal(text)) << text;
  try {
    parseDecimalOrThrow(text);
    FAIL() << "no error for '" << text << "'";
  } catch (const ConversionError& e) {
    EXPECT_EQ(std::string(e.what()), "'" + text + "' não é um número válido");
  }
}

// The sign and the comma are optional, but one digit is not: "-" and "," fail where ",5" and "5,"
// pass in the rounding cases. A point is refused, never read as a comma.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadDecimalTest,
    testing::Values(BadDecimal{"empty", ""}, BadDecimal{"blanks", "  "},
                    BadDecimal{"letters", "abc"}, BadDecimal{"twoCommas", "1,2,3"},
                    BadDecimal{"decimalPoint", "1.5"}, BadDecimal{"thousandsBlank", "1 000"},
                    BadDecimal{"signAlone", "-"}, BadDecimal{"commaAlone", ","},
                    BadDecimal{"twoSigns", "+-1"}, BadDecimal{"exponent", "1,5E3"},
                    BadDecimal{"trailingLetter", "12a"}, BadDecimal{"currencySymbol", "R$ 10"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ImpliedCase {
  const char* name;
  const char* text;
  int places;
  const char* expected;  // with two decimals
};

class ImpliedDecimalsTest : public testing::TestWithParam<ImpliedCase> {};

TEST_P(ImpliedDecimalsTest, lastDigitsAreTheFraction) {
  EXPECT_EQ(formatDecimal(withImpliedDecimals(GetParam().text, GetParam().places), 2),
            GetParam().expected);
}

// The text has no comma; its last digits are the fraction. "5" with two places is filled up to
// 0,05, and "12345" with three is 12,345, which the two-decimal output rounds to 12,35.
INSTANTIATE_TEST_SUITE_P(Cases, ImpliedDecimalsTest,
                         testing::Values(ImpliedCase{"twoPlaces", "12345", 2, "123,45"},
                                         ImpliedCase{"fewerDigitsThanPlaces", "5", 2, "0,05"},
                                         ImpliedCase{"leadingZeros", "000150", 2, "1,50"},
                                         ImpliedCase{"negative", "-12345", 2, "-123,45"},
                                         ImpliedCase{"threePlacesRounded", "12345", 3,
                                                     "12,35"},  // then rounded
                                         ImpliedCase{"noPlaces", "12345", 0, "12345,00"},
                                         ImpliedCase{"zero", "0", 2, "0,00"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImpliedDecimals, badTextIsAnError) {
  EXPECT_THAT([&] { withImpliedDecimals("12a", 2); },
              ::testing::ThrowsMessage<ConversionError>(
                  ::testing::HasSubstr("'12a' não é um número válido")));
  EXPECT_THAT(
      [&] { withImpliedDecimals("", 2); },
      ::testing::ThrowsMessage<ConversionError>(::testing::HasSubstr("'' não é um número válido")));
}

// A negative count moves the comma to the right. 1,5 has one decimal, so moving three places needs
// two zeros added: 1500.
TEST(DecimalShift, negativePlacesMultiply) {
  EXPECT_EQ(formatDecimal(parseDecimal("1,5")->shifted(-3)), "1500");
  EXPECT_EQ(formatDecimal(parseDecimal("1,25")->shifted(-1)), "12,5");
}

}  // namespace
}  // namespace ci
