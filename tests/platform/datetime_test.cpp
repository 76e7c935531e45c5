/*
 * Pins how a moment turns into a day count, a civil date and text, and back again. The serial is a
 * double: whole days since 30/12/1899, with the time of day added as a fraction. Tables of cases
 * feed the parameterised tests, and single tests cover rounding, message wording and ordering.
 * Parsed values are compared through toText(), so those tests lean on the text tests holding.
 * Input that names no real moment has to end in a ConversionError.
 */
#include "platform/datetime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.hpp"

namespace ci {
namespace {

struct SerialCase {
  const char* name;
  CivilDateTime civil;
  double serial;
};

class DateTimeSerialTest : public testing::TestWithParam<SerialCase> {};

TEST_P(DateTimeSerialTest, civilAndSerialAgree) {
  const auto& c = GetParam().civil;
  const DateTime dt = DateTime::fromCivil(c);
  EXPECT_DOUBLE_EQ(dt.serial(), GetParam().serial);
  // The way back starts from the table's serial and not from dt, so two mistakes that cancel each
  // other out cannot pass.
  const CivilDateTime back = DateTime(GetParam().serial).civil();
  EXPECT_EQ(back.year, c.year);
  EXPECT_EQ(back.month, c.month);
  EXPECT_EQ(back.day, c.day);
  EXPECT_EQ(back.hour, c.hour);
  EXPECT_EQ(back.minute, c.minute);
  EXPECT_EQ(back.second, c.second);
}

// 1 January 1900 is two days after day zero and 6:00 adds 6/24, giving 2.25. Before day zero the
// fraction still counts forwards: 29/12/1899 is -1 and 18:00 adds 0.75, giving -0.25. February
// 1900 has 28 days, so 1 March is 2 + 31 + 28 = 61.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimeSerialTest,
    testing::Values(SerialCase{"dayZero", {1899, 12, 30}, 0},
                    SerialCase{"firstDayOf1900", {1900, 1, 1}, 2},
                    SerialCase{"after1900sFebruary", {1900, 3, 1}, 61},  // 1900 is no leap year
                    SerialCase{"leapDay2000", {2000, 2, 29}, 36585},
                    SerialCase{"leapDay2020", {2020, 2, 29}, 43890},
                    SerialCase{"timeIsTheFraction", {1900, 1, 1, 6, 0, 0}, 2.25},
                    SerialCase{"dayBeforeDayZero", {1899, 12, 29}, -1},
                    SerialCase{"timeBeforeDayZero", {1899, 12, 29, 18, 0, 0}, -0.25},
                    SerialCase{"firstYear", {1, 1, 1}, -693593},
                    SerialCase{"lastDay", {9999, 12, 31}, 2958465}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DateTimeCivil, roundsToTheNearestSecond) {
  // 43890 is 29/02/2020 and the fraction is 23:59:59.6. Rounding gives 86400 seconds, a full day,
  // so the carry has to run through day and month to 1 March.
  const double almostMidnight = 43890.0 + 86399.6 / 86400.0;
  const CivilDateTime c = DateTime(almostMidnight).civil();
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.hour, 0);
  // hasTime() must judge the rounded time as well, or the text would gain a 00:00:00.
  EXPECT_FALSE(DateTime(almostMidnight).hasTime());
  EXPECT_EQ(DateTime(almostMidnight).toText(), "01/03/2020");
}

// One second, about 0.0000116 of a day, is enough to bring the time into toText(), while toIso()
// writes the time even at midnight.
TEST(DateTimeText, timeShownOnlyWhenNotMidnight) {
  EXPECT_EQ(DateTime::fromDate(2024, 1, 5).toText(), "05/01/2024");
  EXPECT_FALSE(DateTime::fromDate(2024, 1, 5).hasTime());
  const DateTime t = DateTime::fromCivil({2024, 1, 5, 0, 0, 1});
  EXPECT_TRUE(t.hasTime());
  EXPECT_EQ(t.toText(), "05/01/2024 00:00:01");
  EXPECT_EQ(t.toIso(), "2024-01-05T00:00:01");
  EXPECT_EQ(DateTime::fromDate(2024, 1, 5).toIso(), "2024-01-05T00:00:00");
}

struct ParseCase {
  const char* name;
  const char* text;
  const char* expected;  // toText() of the result
};

class DateTimeParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(DateTimeParseTest, readsDayMonthYear) {
  EXPECT_EQ(DateTime::parse(GetParam().text).toText(), GetParam().expected);
}

// The day comes first, so 1/2/2021 is 1 February. The expected texts are the padded form: 8:30
// comes back as 08:30:00.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimeParseTest,
    testing::Values(ParseCase{"leapDay", "29/02/2020", "29/02/2020"},
                    ParseCase{"leapDayOfACentury", "29/02/2000", "29/02/2000"},
                    ParseCase{"singleDigits", "1/2/2021", "01/02/2021"},
                    ParseCase{"blanksAround", " 31/12/1999 ", "31/12/1999"},
                    ParseCase{"withTime", "31/12/1999 23:59:59", "31/12/1999 23:59:59"},
                    ParseCase{"timeWithoutSeconds", "01/01/2000 8:30", "01/01/2000 08:30:00"},
                    ParseCase{"midnightIsTheDate", "01/01/2000 00:00:00", "01/01/2000"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadDate {
  const char* name;
  const char* text;
};

class BadDateTest : public testing::TestWithParam<BadDate> {};

TEST_P(BadDateTest, isConversionErrorNamingTheText) {
  const std::string text = GetParam().text;
  try {
    DateTime::parse(text);
    FAIL() << "no error for '" << text << "'";
  } catch (const ConversionError& e) {
    // The quotes are part of the search, so the message has to show where the text begins and
    // ends.
    EXPECT_NE(std::string(e.what()).find("'" + text + "'"), std::string::npos) << e.what();
  }
}

// 1900 divides by 100 but not by 400, so its 29 February is refused, unlike that of 2000. A year
// needs four digits, and a time needs at least hours and minutes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadDateTest,
    testing::Values(
        BadDate{"noSuchDay", "31/02/2020"}, BadDate{"leapDayOfNoLeapYear", "29/02/2019"},
        BadDate{"leapDayOf1900", "29/02/1900"}, BadDate{"dayZero", "00/01/2020"},
        BadDate{"monthThirteen", "01/13/2020"}, BadDate{"dayThirtyTwo", "32/01/2020"},
        BadDate{"monthZero", "01/00/2020"}, BadDate{"empty", ""}, BadDate{"letters", "abc"},
        BadDate{"isoOrder", "2020-01-01"}, BadDate{"twoDigitYear", "01/01/20"},
        BadDate{"trailingLetter", "01/01/2020x"}, BadDate{"hour24", "01/01/2020 24:00:00"},
        BadDate{"minute60", "01/01/2020 10:60"}, BadDate{"second61", "01/01/2020 10:00:61"},
        BadDate{"hourAlone", "01/01/2020 10"}, BadDate{"noMonth", "1//2020"},
        BadDate{"fiveDigitYear", "01/01/00000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DateTimeMessages, sayInPortugueseWhatCouldNotBeRead) {
  using ::testing::StrEq;
  using ::testing::ThrowsMessage;
  EXPECT_THAT([] { DateTime::parse("31/02/2020"); },
              ThrowsMessage<ConversionError>(StrEq("'31/02/2020' não é uma data válida")));
  EXPECT_THAT(
      [] { DateTime::parse("01/01/2020 24:00"); },
      ThrowsMessage<ConversionError>(StrEq("'01/01/2020 24:00' não é uma data e hora válida")));
  // The date is given as numbers, so the message has to build its text from them, time included.
  EXPECT_THAT([] { DateTime::fromDate(2019, 2, 29); },
              ThrowsMessage<ConversionError>(StrEq("'29/02/2019 00:00:00' não é uma data válida")));
  // 1e12 days lies far beyond 2958465, the serial of 31/12/9999. The message writes the number out
  // in full, not with an exponent.
  EXPECT_THAT(
      [] { DateTime(1e12).toText(); },
      ThrowsMessage<ConversionError>(StrEq("1000000000000 não é um valor de data e hora válido")));
}

// Values out of range are refused, not carried over: 31/02/2020 must not become 2 March. Years
// start at 1.
TEST(DateTimeFromCivil, refusesDatesThatDoNotExist) {
  EXPECT_THROW(DateTime::fromDate(2020, 2, 31), ConversionError);
  EXPECT_THROW(DateTime::fromDate(2019, 2, 29), ConversionError);
  EXPECT_THROW(DateTime::fromDate(0, 1, 1), ConversionError);
  EXPECT_THROW(DateTime::fromCivil({2020, 1, 1, 25, 0, 0}), ConversionError);
}

TEST(DateTimeIso, readsDateAndDateTime) {
  EXPECT_EQ(DateTime::parseIso("2021-07-04T13:05:09").toText(), "04/07/2021 13:05:09");
  EXPECT_EQ(DateTime::parseIso("2021-07-04").toText(), "04/07/2021");
  EXPECT_THAT([&] { DateTime::parseIso("2021-02-30"); },
              ::testing::ThrowsMessage<ConversionError>(
                  ::testing::HasSubstr("'2021-02-30' não é uma data e hora válida")));
  EXPECT_THAT([&] { DateTime::parseIso("04/07/2021"); },
              ::testing::ThrowsMessage<ConversionError>(
                  ::testing::HasSubstr("'04/07/2021' não é uma data e hora válida")));
  // The T between date and time is required; a blank there is an error, although parse() takes
  // one.
  EXPECT_THAT([&] { DateTime::parseIso("2021-07-04 13:05:09"); },
              ::testing::ThrowsMessage<ConversionError>(
                  ::testing::HasSubstr("'2021-07-04 13:05:09' não é uma data e hora válida")));
}

// A NaN compares false with both ends of a range, so a check written as "too small or too large"
// would let it through, and converting it to an integer is undefined behaviour.
TEST(DateTimeSerial, notANumberIsAnErrorNotGarbage) {
  EXPECT_THROW(DateTime(std::numeric_limits<double>::quiet_NaN()).toText(), ConversionError);
  EXPECT_THROW(DateTime(1e300).civil(), ConversionError);
}

TEST(DateTimeOrder, followsTheSerial) {
  EXPECT_LT(DateTime::fromDate(1899, 12, 29), DateTime::fromDate(1899, 12, 30));
  EXPECT_LT(DateTime::fromDate(2020, 1, 1), DateTime::fromCivil({2020, 1, 1, 0, 0, 1}));
}

}  // namespace
}  // namespace ci
