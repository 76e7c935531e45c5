#include "consumer_import/loading/line_splitter.hpp"

#include <gtest/gtest.h>

namespace ci::import::loading {
namespace {

ColumnDescriptor at(double position, double width = 0, std::string fixed = {}) {
  ColumnDescriptor d;
  d.position = position;
  d.width = width;
  d.fixedValue = std::move(fixed);
  d.targetName = "NMCONSUMIDOR";
  return d;
}

std::vector<std::string> split(const CompiledLayout& layout, std::string_view line) {
  auto splitter = makeSplitter(layout);
  std::vector<std::string_view> raw(layout.columns.size(), "<fixed>");
  splitter->split(line, raw);
  return {raw.begin(), raw.end()};
}

using Strings = std::vector<std::string>;

TEST(FixedWidthSplitter, takesWidthBytesFromPositionTrimmed) {
  const auto layout = compileLayout(
      "F", "",
      {at(1, 3), at(4, 5), at(20, 3), at(0, 2), at(2, 0), at(2, -1), at(7, 10), at(1.6, 2.4)});
  EXPECT_EQ(split(layout, "ABC  123"), (Strings{"ABC", "123", "", "AB", "", "", "23", "BC"}));
  EXPECT_EQ(split(layout, ""), (Strings{"", "", "", "", "", "", "", ""}));
  // control characters count as blanks at the ends, but not inside
  EXPECT_EQ(split(compileLayout("", "", {at(1, 6)}), "\t a b\x1a"), (Strings{"a b"}));
}

TEST(FixedWidthSplitter, longPaddingIsTrimmedToTheLastCharacter) {
  // Padding is trimmed several bytes at a time: every length of it, blanks mixed with control
  // characters, must stop exactly at the last character, and a byte above 0x7F (a Windows-1252
  // letter or a no-break space) or DEL is a character, never padding.
  for (const std::string last : {"x", "\xa0", "\xe9", "\x7f"}) {
    for (std::size_t pad = 0; pad <= 20; ++pad) {
      std::string padding;
      for (std::size_t i = 0; i < pad; ++i) padding += i % 5 == 3 ? '\t' : ' ';
      const std::string field = "ab c" + last;
      std::string line = " ";
      line += field;
      line += padding;
      EXPECT_EQ(split(compileLayout("F", "", {at(1, static_cast<double>(line.size()))}), line),
                (Strings{field}))
          << pad;
    }
  }
}

TEST(FixedWidthSplitter, fixedValueColumnsReadNothing) {
  const auto layout = compileLayout("F", "", {at(1, 3, "XYZ"), at(1, 3, "   ")});
  EXPECT_TRUE(layout.columns[0].hasFixedValue);
  EXPECT_FALSE(layout.columns[1].hasFixedValue);  // a blank fixed value counts as none
  EXPECT_EQ(split(layout, "ABC"), (Strings{"<fixed>", "ABC"}));
}

struct DelimitedCase {
  const char* name;
  std::vector<double> positions;
  std::string line;
  Strings expected;
};

class Delimited : public ::testing::TestWithParam<DelimitedCase> {};

TEST_P(Delimited, readsFieldsInDescriptorOrder) {
  std::vector<ColumnDescriptor> descriptors;
  for (double p : GetParam().positions) descriptors.push_back(at(p));
  EXPECT_EQ(split(compileLayout("D", ";", descriptors), GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Delimited,
    ::testing::Values(DelimitedCase{"three", {1, 2, 3}, "a;b;c", {"a", "b", "c"}},
                      DelimitedCase{"emptyMiddle", {1, 2, 3}, "a;;c", {"a", "", "c"}},
                      DelimitedCase{"sharedPosition", {1, 2, 2, 3}, "a;b;c", {"a", "b", "b", "c"}},
                      DelimitedCase{"blanksKept", {1, 2, 3}, "a; b ;c", {"a", " b ", "c"}},
                      DelimitedCase{"positionsIgnored", {7, 3, 9}, "a;b;c", {"a", "b", "c"}},
                      // sharing positions that are not neighbours: the ones between read the shared
                      // field again and every later field comes one descriptor late
                      DelimitedCase{"sharedApart", {1, 2, 1, 3}, "a;b;c", {"a", "a", "b", "c"}},
                      DelimitedCase{"fewerFields", {1, 2, 3, 4}, "a;b", {"a", "b", "", ""}},
                      DelimitedCase{"moreFields", {1, 2}, "a;b;c;d", {"a", "b"}},
                      DelimitedCase{"emptyLine", {1, 2}, "", {"", ""}},
                      DelimitedCase{"trailingDelimiter", {1, 2, 3}, "a;b;", {"a", "b", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DelimitedSplitter, fixedValueSharingAPositionKeepsTheFieldOpen) {
  // The fixed-value descriptor still counts for its position, so the field is never used up.
  const auto layout = compileLayout("D", ";", {at(1), at(1, 0, "X"), at(2)});
  EXPECT_EQ(split(layout, "a;b"), (Strings{"a", "<fixed>", "a"}));
}

TEST(DelimitedSplitter, delimiterIsAWindows1252Byte) {
  EXPECT_EQ(split(compileLayout("D", "§", {at(1), at(2)}),
                  "a\xa7"
                  "b"),
            (Strings{"a", "b"}));
  // no delimiter: the first column takes the line, the rest nothing
  EXPECT_EQ(split(compileLayout("D", "", {at(1), at(2)}), "a;b"), (Strings{"a;b", ""}));
}

TEST(DelimitedSplitter, resetsBetweenLines) {
  const auto layout = compileLayout("D", ";", {at(1), at(2), at(2), at(3)});
  auto splitter = makeSplitter(layout);
  std::vector<std::string_view> raw(4);
  splitter->split("a;b;c", raw);
  splitter->split("x;y;z", raw);
  EXPECT_EQ((Strings{raw.begin(), raw.end()}), (Strings{"x", "y", "y", "z"}));
}

}  // namespace
}  // namespace ci::import::loading
