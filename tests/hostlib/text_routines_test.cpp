/*
 * Checks the helpers that clean up codes and registration numbers. Ajusta_Inscricao strips a
 * number in place and returns a letter for its kind, PictPess turns that letter into an edit mask,
 * and the mask lays the digits out for display; the tests follow that chain. EmptyString, Ajusta
 * and CPFOk are tested on their own.
 */
#include <gtest/gtest.h>

#include "hostlib/text_routines.hpp"
#include "platform/form/edit_mask.hpp"

using namespace ci::hostlib;

namespace {

TEST(EmptyString, blanksAndControlCharactersCountAsEmpty) {
  EXPECT_TRUE(EmptyString(""));
  EXPECT_TRUE(EmptyString("   "));
  EXPECT_TRUE(EmptyString(" \t\r\n"));
  EXPECT_FALSE(EmptyString(" 0 "));
  // In UTF-8 this letter is two bytes above 0x7F, negative where char is signed, and they must not
  // pass for control characters.
  EXPECT_FALSE(EmptyString("ç"));
}

struct AjustaCase {
  const char* name;
  const char* text;
  int width;
  const char* expected;
};

class AjustaTest : public ::testing::TestWithParam<AjustaCase> {};

TEST_P(AjustaTest, fitsTheTextToTheWidth) {
  const AjustaCase& c = GetParam();
  EXPECT_EQ(Ajusta(c.text, c.width), c.expected) << "'" << c.text << "', " << c.width;
}

// Trimming comes first, then padding or cutting. "  12  " at width 4 becomes "12" and then "0012";
// zeros are added only when the text is all digits, and an empty text stays empty. The width
// counts characters, so "Ação" fits in 4 although it takes 6 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, AjustaTest,
    ::testing::Values(AjustaCase{"digitsGetLeadingZeros", "12", 10, "0000000012"},
                      AjustaCase{"trimmedFirst", "  12  ", 4, "0012"},
                      AjustaCase{"alreadyFitted", "0000000012", 10, "0000000012"},
                      AjustaCase{"notOnlyDigitsAsItIs", "AB1", 10, "AB1"},
                      AjustaCase{"innerBlanksStay", " A B ", 10, "A B"},
                      AjustaCase{"longerIsCut", "12345678901", 10, "1234567890"},
                      AjustaCase{"widthCountsCharacters", "Ação comercial", 4, "Ação"},
                      AjustaCase{"empty", "", 10, ""}, AjustaCase{"blanks", "    ", 4, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct InscricaoCase {
  const char* name;
  const char* input;
  const char* normalised;
  const char* kind;
  const char* mask;
};

class InscricaoTest : public ::testing::TestWithParam<InscricaoCase> {};

// The normalised number, laid into its kind's mask, is what the person sees.
TEST_P(InscricaoTest, normalisesInPlaceAndNamesTheKindAndItsMask) {
  const InscricaoCase& c = GetParam();
  std::string number = c.input;
  // The call changes its argument as well as returning a value, so the test works on a copy of the
  // input.
  const std::string kind = Ajusta_Inscricao(number);
  EXPECT_EQ(number, c.normalised);
  EXPECT_EQ(kind, c.kind);
  EXPECT_EQ(PictPess(kind), c.mask);
  EXPECT_TRUE(ci::fitsEditMask(PictPess(kind), number));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InscricaoTest,
    ::testing::Values(InscricaoCase{"personWithPunctuation", "529.982.247-25", "52998224725", "F",
                                    "999.999.999-99"},
                      InscricaoCase{"personWithBlanks", " 52998224725 ", "52998224725", "F",
                                    "999.999.999-99"},
                      InscricaoCase{"companyWithPunctuation", "12.345.678/0001-90",
                                    "12345678000190", "J", "99.999.999/9999-99"},
                      InscricaoCase{"companyDigitsOnly", "12345678000190", "12345678000190", "J",
                                    "99.999.999/9999-99"},
                      InscricaoCase{"neitherLength", "123.456", "123456", "I", ""},
                      InscricaoCase{"elevenNotAllDigits", "5299822472A", "5299822472A", "I", ""},
                      InscricaoCase{"empty", "", "", "I", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictPess, theMasksLayTheNumbersOut) {
  EXPECT_EQ(ci::applyEditMask(PictPess("F"), "52998224725"), "529.982.247-25");
  EXPECT_EQ(ci::applyEditMask(PictPess("J"), "12345678000190"), "12.345.678/0001-90");
  EXPECT_EQ(PictPess("I"), "");
}

// For 529982247 the weights 10 down to 2 sum to 295; 295 mod 11 is 9, and 11 - 9 gives the first
// check digit, 2. With that digit appended, the weights 11 down to 2 sum to 347; 347 mod 11 is 6,
// which gives 5.
TEST(CPFOk, checksBothDigitsAndRefusesRepeatedDigits) {
  for (const char* valid : {"52998224725", "529.982.247-25", "11144477735", "000.000.001-91"})
    EXPECT_TRUE(CPFOk(valid)) << valid;
  // Numbers of one repeated digit satisfy the arithmetic, so they need a rule of their own: nine
  // ones sum to 54, 54 mod 11 is 10, and the check digit is 1 again. Points and the dash are
  // accepted as punctuation, blanks between the groups are not.
  for (const char* invalid : {"52998224724",  // second check digit wrong
                              "52998224735",  // first check digit wrong
                              "00000000000", "111.111.111-11", "99999999999",  // all equal
                              "5299822472", "529982247250", "5299822472A", "", "529 982 247 25"})
    EXPECT_FALSE(CPFOk(invalid)) << invalid;
}

}  // namespace
