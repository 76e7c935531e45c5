#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ci {
namespace {

TEST(Trim, removesOnlyTheCharactersAskedForAndOnlyAtTheEnds) {
  EXPECT_EQ(trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim(" \t a\r\n", kBlanks), "a\r\n");
  EXPECT_EQ(trim("\t 12 \t", " "), "\t 12 \t");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
}

TEST(Trim, controlsGoAtEveryLengthOfPadding) {
  // The end is looked at eight bytes at a time: every length around that width, and a last
  // character that is not ASCII (its high bit must not pass for padding).
  for (std::size_t pad = 0; pad <= 20; ++pad) {
    std::string padded = "\x01 x\xc3\xa9";
    for (std::size_t i = 0; i < pad; ++i) padded += (i % 3 == 0) ? '\t' : (i % 3 == 1 ? ' ' : '\0');
    EXPECT_EQ(trimControls(padded), "x\xc3\xa9") << pad;
  }
  EXPECT_EQ(trimControls(std::string(17, ' ')), "");
}

TEST(UpperAscii, changesLettersAToZOnly) {
  EXPECT_EQ(upperAscii("abc12ção"), "ABC12çãO");
  std::string buffer = "unused";
  const std::string_view capitals = "ABC 12";
  // Nothing to change: the text itself comes back and the buffer is left alone.
  EXPECT_EQ(upperAscii(capitals, buffer).data(), capitals.data());
  EXPECT_EQ(buffer, "unused");
  EXPECT_EQ(upperAscii("Ab", buffer), "AB");
  EXPECT_TRUE(equalsAsciiNoCase("CdSenhaCons", "CDSENHACONS"));
  EXPECT_FALSE(equalsAsciiNoCase("ção", "ÇÃO"));
}

TEST(Utf8, countsAndCutsWholeCharacters) {
  const std::string_view text = "açúcar";  // 6 characters, 8 bytes
  EXPECT_EQ(utf8Length(text), 6u);
  EXPECT_EQ(utf8Prefix(text, 2), "aç");
  EXPECT_EQ(utf8Prefix(text, 6), text);
  EXPECT_EQ(utf8Prefix(text, 0), "");
  EXPECT_EQ(utf8Substr(text, 1, 3), "çúc");
  EXPECT_EQ(utf8Substr(text, 7, 1), "");
  EXPECT_EQ(upperUtf8(text), "AÇÚCAR");
}

}  // namespace
}  // namespace ci
