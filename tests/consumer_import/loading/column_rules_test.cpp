/*
 * Checks how a column's raw text becomes a value in the row buffer, and which lines a filter lets
 * through. The helper column() compiles a layout of one column; applyColumnRule then converts the
 * raw text and writes the result to the slot that compiling chose. A table of cases covers
 * accepted values, and separate tests cover conversion errors, unknown targets and repeated
 * targets. The text helpers and LineFilter are called directly, without a layout.
 */
#include "consumer_import/loading/column_rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "consumer_import/loading/line_filter.hpp"
#include "consumer_import/loading/text_rules.hpp"
#include "platform/error.hpp"

namespace ci::import::loading {
namespace {

CompiledColumn column(std::string target, std::string type, int decimals = 0, std::string left = {},
                      std::string right = {}) {
  ColumnDescriptor d;
  d.targetName = std::move(target);
  d.dataType = std::move(type);
  d.decimals = decimals;
  d.concatLeft = std::move(left);
  d.concatRight = std::move(right);
  // The layout is a temporary that dies with this statement, so the column is returned by value; a
  // reference to front() would dangle.
  return compileLayout("", "", {d}).columns.front();
}

struct RuleCase {
  // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
  // digits and underscores.
  const char* name;
  CompiledColumn column;
  std::string raw;
  Value expected;  // the slot's value
};

// The instantiated cases are registered as Cases/ColumnRule, so the plain tests below can use the
// name ColumnRule without mixing two fixtures in one suite.
class ColumnRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ColumnRule, storesTheConvertedValue) {
  const auto& c = GetParam();
  RowBuffer values;
  applyColumnRule(c.column, c.raw, values);
  // Equality is checked on the Value; its text form only serves the failure message.
  EXPECT_EQ(values[c.column.slot], c.expected) << values[c.column.slot].asText();
}

// 25/12/1980 as its day number (a constant, free of other units' static initialisation).
constexpr DateTime kChristmas80{29580.0};

// Implied decimals put a comma before the last places: 12345 with 2 becomes 123,45. The short 5
// becomes ,5 and so 0.5, not 0.05. Money is kept as text with two places and rounded on its
// decimal digits, half away from zero: 1,005 gives 1,01, though the nearest double lies below the
// half, and 17 whole digits survive. A result of zero loses its sign. Empty money stays empty,
// while an empty number with implied decimals, or an empty date, gives 0. Money and client-code
// rules need the target name in upper case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnRule,
    ::testing::Values(
        // implied decimals
        RuleCase{"implied", column("VRMESUBCONS", "N", 2), "12345", Value(123.45)},
        RuleCase{"impliedShort", column("VRMESUBCONS", "N", 2), "5", Value(0.5)},
        RuleCase{"impliedHasComma", column("VRMESUBCONS", "N", 2), "12,3", Value(12.3)},
        RuleCase{"impliedEmpty", column("VRMESUBCONS", "N", 2), "", Value(std::int64_t{0})},
        RuleCase{"impliedOnText", column("NMCONSUMIDOR", "T", 2), "12345", Value("12345")},
        // money
        RuleCase{"moneyImplied", column("VRLIMCREDCONS", "N", 2), "15000", Value("150,00")},
        RuleCase{"moneyText", column("VRLIMCREDCONS", "T"), "1500,5", Value("1500,50")},
        RuleCase{"moneyEmpty", column("VRLIMCREDCONS", "N", 2), "", Value("")},
        RuleCase{"moneyBlank", column("VRLIMCREDCONS", "T"), "   ", Value("")},
        RuleCase{"moneyHalfUp", column("VRLIMDEBCONS", "T"), "1,005", Value("1,01")},
        RuleCase{"moneyHalfNegative", column("VRLIMDEBCONS", "T"), "-2,675", Value("-2,68")},
        RuleCase{"moneyTinyNegative", column("VRLIMDEBCONS", "T"), "-0,001", Value("0,00")},
        RuleCase{"moneyExponent", column("VRMAXDEBCONS", "T"), " 1,2345E2 ", Value("123,45")},
        RuleCase{"moneyNegExponent", column("VRMAXDEBCONS", "T"), "5E-3", Value("0,01")},
        RuleCase{"moneyLong", column("VRMAXDEBCONS", "T"), "12345678901234567,895",
                 Value("12345678901234567,90")},
        RuleCase{"moneyLowerCaseIsText", column("vrlimcredcons", "T"), "1500,5", Value("1500,5")},
        RuleCase{"moneyCarry", column("VRMAXDEBCONS", "T"), "99,995", Value("100,00")},
        RuleCase{"moneyNoWhole", column("VRMAXDEBCONS", "T"), ",5", Value("0,50")},
        RuleCase{"moneyNoFraction", column("VRMAXDEBCONS", "T"), "+5,", Value("5,00")},
        RuleCase{"moneyLeadingZeros", column("VRMAXDEBCONS", "T"), "007,1", Value("7,10")},
        RuleCase{"moneyRoundsDown", column("VRMAXDEBCONS", "T"), "-7,1049", Value("-7,10")},
        // dates
        RuleCase{"dateSlashes", column("DTNASCCONS", "D"), "25/12/1980", Value(kChristmas80)},
        RuleCase{"dateNoSlashes", column("DTNASCCONS", "D"), "25121980", Value(kChristmas80)},
        RuleCase{"dateEmpty", column("DTNASCCONS", "D"), "", Value(std::int64_t{0})},
        // numbers
        RuleCase{"numberIntoText", column("CDPAIS", "N"), "0055", Value(55.0)},
        RuleCase{"numberNegative", column("NRACESSOSITE", "N"), " -150,5 ", Value(-150.5)},
        // text and concatenation
        RuleCase{"prefix", column("NMCONSUMIDOR", "T", 0, "X"), "12", Value("X12")},
        RuleCase{"prefixEmpty", column("NMCONSUMIDOR", "T", 0, "X"), "", Value("")},
        RuleCase{"bothSides", column("NMCONSUMIDOR", "", 0, "<", ">"), " b ", Value("< b >")},
        // client codes
        RuleCase{"clientCode", column("CDCLIENTE", "T"), "1.2/3-4", Value("1234")},
        RuleCase{"clientCodeDoubled", column("CDCLIENTE", "T"), "1..2", Value("12")},
        RuleCase{"clientCodeLowerCase", column("cdcliente", "T"), "1.2/3-4", Value("1.2/3-4")},
        RuleCase{"unknownTarget", column("NOPE", "T"), "x", Value("x")}),
    [](const auto& info) { return std::string(info.param.name); });

// Slot lookup ignores case, but the client-code rule does not: cdcliente reaches the slot of
// CDCLIENTE and keeps its punctuation. An unknown name falls back to slot 0 instead of failing.
TEST(ColumnRule, unknownTargetWritesSlotZero) {
  const auto c = column("NOPE", "T");
  EXPECT_EQ(c.slot, 0);
  const auto lower = column("cdcliente", "T");
  EXPECT_EQ(lower.slot, sCDCLIENTE);
  EXPECT_FALSE(lower.clientCode);
}

TEST(ColumnRule, conversionErrorsNameTheValue) {
  // The loader adds file, line and column; the rule's own message names the text it converted.
  struct Bad {
    CompiledColumn column;
    std::string raw;
    std::string message;
  };
  // The message shows the text as it was when conversion failed, after a comma or slashes were put
  // in. Money takes the comma as its decimal sign, so 1.5 is refused, and a lone sign or comma has
  // no digit to convert.
  const Bad cases[] = {
      // the comma goes in before the last two digits: 123.,45
      {column("VRMESUBCONS", "N", 2), "123.45", "'123.,45' não é um número válido"},
      {column("VRLIMCREDCONS", "T"), "abc", "'abc' não é um número válido"},      // money
      {column("VRLIMCREDCONS", "T"), "1E999", "'1E999' não é um número válido"},  // out of range
      {column("VRLIMCREDCONS", "T"), "-", "'-' não é um número válido"},
      {column("VRLIMCREDCONS", "T"), ",", "',' não é um número válido"},
      {column("VRLIMCREDCONS", "T"), "1,2,3", "'1,2,3' não é um número válido"},
      {column("VRLIMCREDCONS", "T"), "1.5", "'1.5' não é um número válido"},
      {column("DTNASCCONS", "D"), "31/02/2020",
       "'31/02/2020' não é uma data válida"},                                 // no such day
      {column("DTNASCCONS", "D"), "1980", "'19/80/' não é uma data válida"},  // slashes put in
      {column("NRACESSOSITE", "N"), "12a", "'12a' não é um número válido"},
  };
  for (const auto& c : cases) {
    RowBuffer values;
    // The matcher calls the lambda itself. StrEq compares the whole message, so a rule that added
    // the file or line on its own would fail here.
    EXPECT_THAT([&] { applyColumnRule(c.column, c.raw, values); },
                ::testing::ThrowsMessage<ConversionError>(::testing::StrEq(c.message)))
        << c.raw;
  }
}

// Both columns write the same slot of one buffer, and the later write replaces the earlier one.
TEST(ColumnRule, lastColumnForATargetWins) {
  RowBuffer values;
  applyColumnRule(column("NMCONSUMIDOR", "T"), "first", values);
  applyColumnRule(column("NMCONSUMIDOR", "T"), "second", values);
  EXPECT_EQ(values[sNMCONSUMIDOR].asText(), "second");
}

// A text no longer than the places gets a leading comma, and negative places put the comma at the
// end. Slashes go after the second and fourth characters without a check for a full date, so 2512
// becomes 25/12/ and is left for the conversion to refuse.
TEST(ImpliedDecimals, commaGoesBeforeTheLastPlaces) {
  EXPECT_EQ(insertImpliedDecimals("12345", 2), "123,45");
  EXPECT_EQ(insertImpliedDecimals("45", 2), ",45");
  EXPECT_EQ(insertImpliedDecimals("12", -1), "12,");
  EXPECT_EQ(withDateSlashes("25121980"), "25/12/1980");
  EXPECT_EQ(withDateSlashes("2512"), "25/12/");
}

// Only zeros are stripped: the blank in "0 12" ends the run and stays. Text of nothing but zeros
// becomes empty. Upper-casing changes a to z only, so ç and ã remain as they are.
TEST(TextRules, removeCharactersAndLeadingZeros) {
  EXPECT_EQ(removePunctuation("1.2/3-4"), "1234");
  EXPECT_EQ(removePunctuation("--./"), "");
  EXPECT_EQ(removeLeadingZeros("000123"), "123");
  EXPECT_EQ(removeLeadingZeros("0000"), "");
  EXPECT_EQ(removeLeadingZeros(""), "");
  EXPECT_EQ(removeLeadingZeros("0 12"), " 12");
  EXPECT_EQ(upperAscii("abc12ção"), "ABC12çãO");
  EXPECT_EQ(fileNameOf("/data/in/consumidores.txt"), "consumidores.txt");
  EXPECT_EQ(fileNameOf("local.txt"), "local.txt");
}

// Position and width are text, as in the layout's conditions. Positions count from 1: position 4
// with width 5 takes Maria out of "02 Maria".
LineFilter filter(std::string pos, std::string width, std::string values) {
  return LineFilter({LineCondition{std::move(pos), std::move(width), std::move(values)}});
}

TEST(LineFilter, acceptsLinesWhosePieceIsAListedValue) {
  struct Case {
    LineFilter f;
    std::string_view line;
    bool accepted;
  };
  // The piece must equal a listed value as a whole. Position 7 with width 2 of "02 Maria" gives
  // "ia", which is listed. A line that ends early gives a shorter piece, so "Mari" does not match
  // "Maria". An empty list accepts nothing.
  const Case cases[] = {
      {filter("1", "2", "01;02;"), "02 Maria", true},
      {filter("1", "2", "01;02;"), "03 Maria", false},
      {filter("1", "2", "01|02"), "02 Maria", true},  // the last separator may be missing
      {filter("1", "2", ""), "01 Maria", false},
      {filter("4", "5", "Maria"), "02 Maria", true},
      {filter("4", "5", "Maria"), "02 Mari", false},  // the piece is shorter
      {filter("7", "2", "ia;0"), "02 Maria", true},
      {filter("9", "2", "xx;"), "02 Maria", false},  // past the end: an empty piece
      {filter("1", "0", "zz"), "anything", true},    // an empty value equals the empty piece
      {filter(" 1 ", "2", "01"), "01", true},
      {filter("1", "4", "José"), "Jos\xe9", true},  // values compare as file bytes
  };
  for (const auto& c : cases) EXPECT_EQ(c.f.accepts(c.line), c.accepted) << c.line;
}

TEST(LineFilter, everyConditionMustHoldAndTheFirstFailureStops) {
  // Conditions are tried in order and their positions are read only when reached. "03 A" fails at
  // the first and "01 B" at the second, so the bad position x goes unnoticed until "01 A" passes
  // both.
  const LineFilter f({{"1", "2", "01;02"}, {"4", "1", "A"}, {"x", "1", "A"}});
  EXPECT_FALSE(f.accepts("03 A"));
  EXPECT_FALSE(f.accepts("01 B"));
  // the third condition's position is no whole number: an error once it is looked at
  EXPECT_THAT([&] { f.accepts("01 A"); },
              ::testing::ThrowsMessage<ConversionError>(
                  ::testing::HasSubstr("'x' não é um número inteiro válido")));
  // A filter without conditions reports itself inactive.
  EXPECT_FALSE(LineFilter().active());
}

}  // namespace
}  // namespace ci::import::loading
