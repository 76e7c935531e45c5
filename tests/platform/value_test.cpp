/*
 * Pins down how Value and the number functions convert between kinds, using a decimal comma for
 * numbers and day/month/year for dates. formatNumber and parseNumber are checked from tables, and
 * each case also goes through Value, so the two routes have to agree. The later tests cover the
 * conversions to whole number, boolean and date-time, where text or a number that does not fit
 * raises ConversionError, and the equality of values.
 */
#include "platform/value.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/error.hpp"

namespace ci {
namespace {

// The name becomes the suffix of the test name, so it must be unique within its table; the same
// goes for the other case structs below.
struct NumberText {
  const char* name;
  double number;
  const char* text;
};

class FormatNumberTest : public testing::TestWithParam<NumberText> {};

TEST_P(FormatNumberTest, writesShortestFormWithCommaAndAtMost15Digits) {
  EXPECT_EQ(formatNumber(GetParam().number), GetParam().text);
  EXPECT_EQ(Value(GetParam().number).asText(), GetParam().text);
}

// The limit of 15 digits covers both sides of the comma: 1234567890.12345678 has ten whole digits,
// so five remain and the fraction becomes ,12346. Rounding comes before the choice of form:
// 99999999999999.99 rounds to 1 followed by 14 zeros, which is 15 digits and stays plain, while
// 999999999999999.9 rounds up to a 16th digit and is written 1E15. Small numbers stay plain at
// 0,000012 but use an exponent at 1,5E-7. Negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatNumberTest,
    testing::Values(NumberText{"whole", 1058.0, "1058"}, NumberText{"half", 0.5, "0,5"},
                    NumberText{"negativeFraction", -150.5, "-150,5"},
                    NumberText{"negativeWhole", -150.0, "-150"}, NumberText{"zero", 0.0, "0"},
                    NumberText{"negativeZero", -0.0, "0"},
                    NumberText{"binaryNoise", 0.1 + 0.2, "0,3"},  // 0.30000000000000004 in binary
                    NumberText{"oneThird", 1.0 / 3.0, "0,333333333333333"},
                    NumberText{"twoThirds", 2.0 / 3.0, "0,666666666666667"},
                    NumberText{"fifteenDigits", 123456789012345.0, "123456789012345"},
                    NumberText{"fractionCut", 1234567890.12345678, "1234567890,12346"},
                    NumberText{"fifteenDigitsWithFraction", 9999999999999.99, "9999999999999,99"},
                    NumberText{"sixteenDigits", 99999999999999.99, "100000000000000"},
                    NumberText{"roundsUpPast15Digits", 999999999999999.9, "1E15"},
                    NumberText{"large", 1e15, "1E15"},
                    NumberText{"largeNegative", -2.5e20, "-2,5E20"},
                    NumberText{"smallFraction", 0.0001, "0,0001"},
                    NumberText{"smallerFraction", 0.000012, "0,000012"},
                    NumberText{"tiny", 1.5e-7, "1,5E-7"}, NumberText{"huge", 1e100, "1E100"},
                    NumberText{"fractionFromExponent", 12.3456e-3, "0,0123456"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatNumber, scientificFormReadsBack) {
  // None of these has more than 15 significant digits, the last one exactly 15, so formatting
  // drops nothing and the number can be read back.
  for (double d : {1e15, -2.5e20, 1.5e-7, 1.23456789012345e300}) {
    EXPECT_DOUBLE_EQ(parseNumber(formatNumber(d)), d) << formatNumber(d);
  }
}

TEST(FormatNumber, nonFiniteValuesHaveAText) {
  EXPECT_EQ(formatNumber(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(formatNumber(-std::numeric_limits<double>::infinity()), "-INF");
}

struct TextNumber {
  const char* name;
  const char* text;
  double number;
};

class ParseNumberTest : public testing::TestWithParam<TextNumber> {};

TEST_P(ParseNumberTest, readsDecimalCommaText) {
  EXPECT_DOUBLE_EQ(parseNumber(GetParam().text), GetParam().number) << GetParam().text;
  EXPECT_DOUBLE_EQ(Value(GetParam().text).asNumber(), GetParam().number);
}

// Blanks and tabs around the number are ignored, and the exponent letter may have either case.
// Digits may be missing on one side of the comma, but not on both: a comma alone is in the table
// of bad numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumberTest,
    testing::Values(TextNumber{"whole", "1058", 1058}, TextNumber{"half", "0,5", 0.5},
                    TextNumber{"negative", "-150,5", -150.5}, TextNumber{"plusSign", "+7", 7},
                    TextNumber{"blanksAround", "  12,25  ", 12.25},
                    TextNumber{"tabsAround", "\t3\t", 3}, TextNumber{"noWholePart", ",5", 0.5},
                    TextNumber{"noFraction", "5,", 5}, TextNumber{"exponent", "1,5E3", 1500},
                    TextNumber{"negativeExponent", "1,5e-2", 0.015},
                    TextNumber{"signedExponent", "-2E+2", -200},
                    TextNumber{"leadingZeros", "007", 7}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadNumber {
  const char* name;
  const char* text;
};

class BadNumberTest : public testing::TestWithParam<BadNumber> {};

TEST_P(BadNumberTest, isConversionErrorNamingTheText) {
  const std::string text = GetParam().text;
  try {
    parseNumber(text);
    FAIL() << "no error for '" << text << "'";
  } catch (const ConversionError& e) {
    // The message quotes the text as it was given, so a text of three blanks appears with all
    // three between the quotes.
    EXPECT_EQ(std::string(e.what()), "'" + text + "' não é um número válido");
  }
  double out = 42;
  // For the same texts the try form reports failure by its result and throws nothing.
  EXPECT_FALSE(tryParseNumber(text, out));
  EXPECT_THAT([&] { Value(text).asNumber(); },
              ::testing::ThrowsMessage<ConversionError>(
                  ::testing::HasSubstr("'" + text + "' não é um número válido")));
}

// A decimal point is refused rather than read as a separator, so 1.5 is an error and not 15. 1e400
// is well formed but beyond the range of a double, which ends near 1.8e308. Hexadecimal, inf and
// nan are forms the C function strtod would take, and they are refused here.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadNumberTest,
    testing::Values(BadNumber{"letters", "abc"}, BadNumber{"empty", ""}, BadNumber{"blanks", "   "},
                    BadNumber{"twoCommas", "1,2,3"}, BadNumber{"decimalPoint", "1.5"},
                    BadNumber{"thousandsBlank", "1 000"}, BadNumber{"signAlone", "-"},
                    BadNumber{"commaAlone", ","}, BadNumber{"exponentWithoutDigits", "1E"},
                    BadNumber{"exponentSignWithoutDigits", "1E+"}, BadNumber{"twoSigns", "--1"},
                    BadNumber{"trailingLetter", "12a"}, BadNumber{"commaAfterExponent", "1,5E3,0"},
                    BadNumber{"outOfRange", "1e400"}, BadNumber{"hexadecimal", "0x10"},
                    BadNumber{"infinity", "inf"}, BadNumber{"notANumber", "nan"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ValueText, wholeNumbersBooleansAndEmpty) {
  EXPECT_EQ(Value().asText(), "");
  EXPECT_EQ(Value(0).asText(), "0");
  // The 15-digit limit applies to fractions only: an integer keeps all 16 digits and gets no
  // exponent.
  EXPECT_EQ(Value(std::int64_t{-9007199254740993}).asText(), "-9007199254740993");
  EXPECT_EQ(Value(true).asText(), "True");
  EXPECT_EQ(Value(false).asText(), "False");
  // Text comes back unchanged, with its blanks; they are ignored only when it is read as a number.
  EXPECT_EQ(Value("  as is ").asText(), "  as is ");
}

TEST(ValueText, dateTimeWithAndWithoutTime) {
  // A date without a time of day prints the date alone; the next case has a time and prints both,
  // with two digits for day, month and hour.
  EXPECT_EQ(Value(DateTime::fromDate(2020, 2, 29)).asText(), "29/02/2020");
  EXPECT_EQ(Value(DateTime::fromCivil({2021, 7, 4, 13, 5, 9})).asText(), "04/07/2021 13:05:09");
}

TEST(ValueNumber, kindsOtherThanText) {
  EXPECT_EQ(Value().asNumber(), 0);
  EXPECT_EQ(Value(12).asNumber(), 12);
  EXPECT_EQ(Value(true).asNumber(), 1);
  // A date-time counts as days: 1 January 1900 is day 2, and noon adds half a day, which gives
  // 2.5.
  EXPECT_DOUBLE_EQ(Value(DateTime::fromCivil({1900, 1, 1, 12, 0, 0})).asNumber(), 2.5);
}

TEST(ValueInteger, roundsHalfAwayFromZero) {
  EXPECT_EQ(Value(2.5).asInteger(), 3);
  EXPECT_EQ(Value(-2.5).asInteger(), -3);
  EXPECT_EQ(Value(2.4999).asInteger(), 2);
  // Text is read as a number first and then rounded like one: -150.5 goes away from zero to -151.
  EXPECT_EQ(Value("-150,5").asInteger(), -151);
}

TEST(ValueInteger, longDigitTextKeepsEveryDigit) {
  // This is 2^53 + 1. Going through a double would give 9007199254740992, so whole-number text
  // must be read as an integer directly.
  EXPECT_EQ(Value("9007199254740993").asInteger(), 9007199254740993);
}

TEST(ValueInteger, outOfRangeIsAnErrorNotAWrap) {
  // The largest 64-bit integer is about 9.22e18, so 1e19 does not fit; NaN has no whole number at
  // all.
  EXPECT_THROW(Value(1e19).asInteger(), ConversionError);
  EXPECT_THROW(Value(std::numeric_limits<double>::quiet_NaN()).asInteger(), ConversionError);
  EXPECT_THROW(Value("abc").asInteger(), ConversionError);
}

TEST(ValueBool, flagTextsAndNumbers) {
  for (const char* t : {"S", "s", "T", "true", "TRUE", "1"}) EXPECT_TRUE(Value(t).asBool()) << t;
  // Text that is not one of the true forms counts as false and raises no error, even a word such
  // as yes.
  for (const char* t : {"N", "F", "false", "0", "", "yes"}) EXPECT_FALSE(Value(t).asBool()) << t;
  // For numbers any value other than zero is true, negative ones included.
  EXPECT_TRUE(Value(-3).asBool());
  EXPECT_FALSE(Value(0.0).asBool());
  EXPECT_FALSE(Value().asBool());
}

TEST(ValueDateTime, fromTextNumberAndEmpty) {
  EXPECT_EQ(Value("01/01/1900").asDateTime().serial(), 2);
  EXPECT_EQ(Value(2).asDateTime().serial(), 2);
  // An empty value gives serial 0, whereas text that is well formed but names a day outside the
  // calendar, such as 31 February, is an error.
  EXPECT_EQ(Value().asDateTime().serial(), 0);
  EXPECT_THROW(Value("31/02/2020").asDateTime(), ConversionError);
}

TEST(ValueTextRef, isEmptyForOtherKinds) {
  EXPECT_EQ(Value("abc").textRef(), "abc");
  // It does not convert: a number gives an empty text here, where asText would give 5.
  EXPECT_EQ(Value(5).textRef(), "");
}

TEST(ValueEquality, comparesKindAndContent) {
  EXPECT_EQ(Value("1"), Value("1"));
  EXPECT_NE(Value("1"), Value(1));
  // Whole numbers and fractions are different kinds, so 1 and 1.0 are unequal although their
  // numbers agree.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_EQ(Value(), Value());
}

}  // namespace
}  // namespace ci
