// Posting an edit writes the row's texts over its own storage where they fit and anywhere else
// where they do not; either way the row, its neighbours and the table's byte count read back as
// the edit left them, and an edit that is cancelled changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset.hpp"

namespace ci {
namespace {

// Three text fields around a number, so that a rewrite keeps the cells after the one edited.
Dataset table() {
  FieldDef amount;
  amount.name = "AMOUNT";
  amount.type = FieldType::Float;
  Dataset t("t", {FieldDef::text("A", 100000), amount, FieldDef::text("B", 100000),
                  FieldDef::text("C", 5)});
  t.createDataset();
  return t;
}

void add(Dataset& t, std::string_view a, std::string_view b, std::string_view c) {
  t.append();
  t.setText(0, a);
  t.setValue(1, Value(2.5));
  t.setText(2, b);
  t.setText(3, c);
  t.post();
}

std::vector<std::string> contents(const Dataset& t) {
  std::vector<std::string> out;
  for (RowId r : t.rowsInDefaultOrder()) {
    std::string line;
    for (int f = 0; f < t.fieldCount(); ++f)
      line += (t.isNullAt(r, f) ? std::string("<null>") : t.valueAt(r, f).asText()) + "|";
    out.push_back(line);
  }
  return out;
}

std::size_t sumOfTexts(const Dataset& t) {
  std::size_t n = 0;
  for (RowId r : t.rowsInDefaultOrder())
    for (int f : {0, 2, 3}) n += t.textViewAt(r, f).size();
  return n;
}

struct RewriteCase {
  const char* name;
  std::string a, b;      // the middle row's texts before the edit
  int field;             // the field edited
  std::string value;     // its new text
  bool byIndex = false;  // an index on B is selected while editing
};

class DatasetRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(DatasetRewrite, theRowReadsBackAsEditedAndItsNeighboursAsTheyWere) {
  const RewriteCase& c = GetParam();
  Dataset t = table();
  add(t, "first", "1", "x");
  add(t, c.a, c.b, "mid");
  add(t, "last", "3", "z");
  if (c.byIndex) t.setIndexFieldNames("B");
  ASSERT_TRUE(t.locate("C", {Value("mid")}));
  t.edit();
  t.setText(c.field, c.value);
  t.post();

  Dataset expected = table();
  add(expected, "first", "1", "x");
  add(expected, c.field == 0 ? c.value : c.a, c.field == 2 ? c.value : c.b, "mid");
  add(expected, "last", "3", "z");
  EXPECT_EQ(contents(t), contents(expected));
  EXPECT_EQ(t.textBytes(), sumOfTexts(t));
  if (c.byIndex) {
    std::vector<std::string> order;
    for (t.first(); !t.eof(); t.next()) order.push_back(t.text("C"));
    std::vector<std::string> want;
    expected.setIndexFieldNames("B");
    for (expected.first(); !expected.eof(); expected.next()) want.push_back(expected.text("C"));
    EXPECT_EQ(order, want) << "the row moved to where its new key goes";
  }

  // A later edit of the same row, longer than anything before, still finds it whole.
  t.setIndexFieldNames("");
  ASSERT_TRUE(t.locate("C", {Value("mid")}));
  t.setText(3, "mid2");
  t.post();
  ASSERT_TRUE(t.locate("C", {Value("mid2")}));
  EXPECT_EQ(t.text("A"), c.field == 0 ? c.value : c.a);
  EXPECT_EQ(t.text("B"), c.field == 2 ? c.value : c.b);
  EXPECT_EQ(t.textBytes(), sumOfTexts(t));
}

const std::string kWide(70000, 'w');  // past 64 KiB of text in a row: wide offsets

INSTANTIATE_TEST_SUITE_P(
    Cases, DatasetRewrite,
    testing::Values(RewriteCase{"shorter", "alpha", "beta", 0, "al"},
                    RewriteCase{"equal", "alpha", "beta", 0, "omega"},
                    RewriteCase{"longer", "alpha", "beta", 0, "alphabet soup"},
                    RewriteCase{"emptied", "alpha", "beta", 2, ""},
                    RewriteCase{"fromEmpty", "alpha", "", 2, "b"},
                    RewriteCase{"shorterMultibyte", "ação", "beta", 0, "ç"},
                    RewriteCase{"wideStaysWide", kWide, "beta", 0, kWide.substr(0, 69000)},
                    RewriteCase{"wideBecomesNarrow", kWide, "beta", 0, "short"},
                    RewriteCase{"narrowBecomesWide", "alpha", "beta", 2, kWide},
                    RewriteCase{"shorterKeyUnderAnIndex", "alpha", "9999", 2, "0", true},
                    RewriteCase{"equalKeyUnderAnIndex", "alpha", "5", 2, "0", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DatasetRewriteAll, aRowWhoseTextsAllGoEmptyAndComeBack) {
  Dataset t = table();
  add(t, "a", "b", "c");
  t.edit();
  for (int f : {0, 2, 3}) t.setText(f, "");
  t.post();
  EXPECT_EQ(contents(t), std::vector<std::string>{"<null>|2,5|<null>|<null>|"});
  EXPECT_EQ(t.textBytes(), 0u);
  t.setText(2, "back");
  t.post();
  EXPECT_EQ(contents(t), std::vector<std::string>{"<null>|2,5|back|<null>|"});
}

TEST(DatasetRewriteAll, aCancelledEditKeepsTheOldValue) {
  Dataset t = table();
  add(t, "alpha", "beta", "c");
  for (const std::string value : {"al", "alpha", "alphabet soup", ""}) {
    t.edit();
    t.setText(0, value);
    EXPECT_EQ(t.text("A"), value) << "the pending value shows until the cancel";
    t.cancel();
    EXPECT_EQ(t.text("A"), "alpha") << value;
    EXPECT_EQ(t.text("B"), "beta");
  }
  // A value posted, then an edit of it cancelled: the posted one stays.
  t.setText(0, "al");
  t.post();
  t.setText(0, "xy");
  t.cancel();
  EXPECT_EQ(t.text("A"), "al");
  EXPECT_EQ(t.textBytes(), sumOfTexts(t));
}

TEST(DatasetRewriteAll, everyRowRewrittenShorterThenLongerSurvivesCompaction) {
  // Enough rows for the storage to compact once the shrunk rows leave most of it unused.
  constexpr int kRows = 20000;
  Dataset t = table();
  const std::string longText(100, 'L');
  for (int i = 0; i < kRows; ++i) add(t, longText, std::to_string(i), "c");
  for (const std::string value : {"short", "a bit longer"}) {
    for (t.first(); !t.eof(); t.next()) {
      t.setText(0, value);
      t.post();
    }
    int i = 0;
    for (RowId r : t.rowsInDefaultOrder()) {
      ASSERT_EQ(t.textViewAt(r, 0), value);
      ASSERT_EQ(t.textViewAt(r, 2), std::to_string(i++));
      ASSERT_EQ(t.textViewAt(r, 3), "c");
    }
    EXPECT_EQ(t.textBytes(), sumOfTexts(t)) << value;
  }
}

}  // namespace
}  // namespace ci
