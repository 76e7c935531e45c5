// The plain-amount reader of the import against the general decimal reader: the same stored
// text for every amount it takes, at every scale of the consumer columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "appserver/import/stored_row.hpp"
#include "platform/decimal.hpp"

namespace ci::server::import_run {
namespace {

// The reference result: parses with the decimal reader, formats at the given scale and turns the
// comma into a point, since the stored text is written with points. Text the parser refuses gives
// nullopt, on which the caller's value() throws and so fails the test.
std::optional<std::string> generalPath(std::string_view text, int scale) {
  const auto d = parseDecimal(text);
  if (!d) return std::nullopt;
  std::string out = formatDecimal(*d, scale);
  std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

TEST(PlainAmount, givesWhatTheGeneralReaderGives) {
  const char* plain[] = {"0",
                         "00",
                         "-0",
                         "+0",
                         "0,0",
                         "-0,000",
                         "5",
                         "05",
                         "5,",
                         ",5",
                         "-,5",
                         "+7,",
                         "1,005",
                         "-1,005",
                         "2,675",
                         "0,005",
                         "0,004",
                         "-0,004",
                         "-0,005",
                         "99,995",
                         "-99,995",
                         "9,9999",
                         "999999,5",
                         "0012",
                         "12,34",
                         "000012,3400",
                         "1234567890123,45",
                         "99999999999999999999999999999,9999",
                         "1,00005",
                         "12,34565",
                         "3,5",
                         "-3,49999",
                         "0,00001"};
  for (const char* text : plain) {
    // At scale 2 the amounts "2,675" and "0,005" drop exactly a 5, a tie; "99,995" may carry into
    // a new digit; "-0,004" may leave a zero with a sign. Both readers must settle these alike.
    for (int scale : {0, 2, 4}) {
      // Filled beforehand so that a reader which appends to its output instead of replacing it
      // fails the comparison.
      std::string fast = "leftover";
      ASSERT_TRUE(plainAmount(text, scale, fast)) << text;
      EXPECT_EQ(fast, generalPath(text, scale).value()) << text << " at scale " << scale;
    }
  }
}

TEST(PlainAmount, leavesEverythingElseToTheGeneralReader) {
  // Blanks, points, two commas, signs alone, letters, exponents, too long: not plain.
  const char* other[] = {"",      " 5",    "5 ",  "1.5",
                         "1,2,3", "-",     "+",   ",",
                         "-,",    "1e5",   "abc", "5-",
                         "--5",   "1 000", "\t1", "1234567890123456789012345678901234567890,5"};
  // Only the refusal is checked, not what is left in out. The last text has 40 digits before its
  // comma, so it is refused for length although its form is plain.
  for (const char* text : other) {
    std::string out;
    EXPECT_FALSE(plainAmount(text, 2, out)) << "'" << text << "'";
  }
}

}  // namespace
}  // namespace ci::server::import_run
