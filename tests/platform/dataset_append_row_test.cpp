// appendRow and insertRow must leave the table exactly as append() or insert(),
// setText()/setValue() and post() would, whether they write the storage directly or take the
// steps one by one.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset.hpp"
#include "platform/error.hpp"

namespace ci {
namespace {

std::vector<FieldDef> fields() {
  const auto f = [](std::string_view name, FieldType type, int size = 20) {
    return FieldDef::of(name, type, size);
  };
  return {f("CODE", FieldType::Text, 4),  f("AMOUNT", FieldType::Float),
          f("NAME", FieldType::Text, 3),  f("BORN", FieldType::DateTime),
          f("COUNT", FieldType::Integer), f("NOTE", FieldType::Text, 200)};
}

struct Row {
  std::vector<std::string_view> texts;
  std::vector<Value> values;
};

Row sample(int i) {
  Row r{std::vector<std::string_view>(6), std::vector<Value>(6)};
  static const std::string note(70000, 'n');  // one row past 64 KiB of text: wide offsets
  r.texts[0] = i % 2 ? "abcdef" : "";
  r.texts[2] = "Jo\xc3\xa3o";  // cut to 3 characters, 4 bytes
  r.texts[5] = i == 3 ? std::string_view(note) : std::string_view("x");
  r.values[1] = i % 3 ? Value(1.5 * i) : Value();
  r.values[3] = Value(DateTime(100.0 + i));
  r.values[4] = Value("42");  // converted as an assignment would
  return r;
}

void stepwise(Dataset& t, const Row& r, bool atCursor = false) {
  if (atCursor)
    t.insert();
  else
    t.append();
  for (int f = 0; f < t.fieldCount(); ++f) {
    if (t.fieldDef(f).type == FieldType::Text)
      t.setText(f, r.texts[static_cast<std::size_t>(f)]);
    else
      t.setValue(f, r.values[static_cast<std::size_t>(f)]);
  }
  t.post();
}

std::vector<std::string> contents(const Dataset& t) {
  std::vector<std::string> out;
  for (RowId r : t.visibleRows()) {
    std::string line;
    for (int f = 0; f < t.fieldCount(); ++f)
      line += (t.isNullAt(r, f) ? std::string("<null>") : t.valueAt(r, f).asText()) + "|";
    out.push_back(line);
  }
  return out;
}

TEST(DatasetAppendRow, sameTableAsTheSteps) {
  // Plain; with a row deleted first (its id is reused); with an index, a filter and a
  // listener, which make appendRow take the steps. At the end, and before the current row.
  for (const bool atCursor : {false, true})
    for (int variant = 0; variant < 4; ++variant) {
      Dataset direct("t", fields()), steps("t", fields());
      int heard = 0, heardSteps = 0;
      for (Dataset* t : {&direct, &steps}) {
        if (variant == 2) t->setIndexFieldNames("NAME;CODE");
        if (variant == 3) {
          t->setFilter([](const Dataset& d, RowId r) { return !d.textViewAt(r, 0).empty(); });
          t->subscribe([&, t](DatasetChange) { ++(t == &direct ? heard : heardSteps); });
        }
        t->createDataset();
        if (variant == 1) {
          stepwise(*t, sample(1));
          t->remove();
        }
      }
      for (int i = 0; i < 6; ++i) {
        const Row r = sample(i);
        if (i == 4)  // somewhere else than where the last row went
          for (Dataset* t : {&direct, &steps}) t->first(), t->next();
        if (atCursor)
          direct.insertRow(r.texts, r.values);
        else
          direct.appendRow(r.texts, r.values);
        stepwise(steps, r, atCursor);
        EXPECT_EQ(direct.recNo(), steps.recNo()) << variant << " row " << i;
        EXPECT_EQ(direct.eof(), steps.eof());
        EXPECT_EQ(direct.state(), DatasetState::Browse);
      }
      EXPECT_EQ(contents(direct), contents(steps)) << variant << " at cursor " << atCursor;
      EXPECT_EQ(direct.textBytes(), steps.textBytes()) << variant;
      EXPECT_EQ(heard, heardSteps) << variant;
    }
}

TEST(DatasetAppendRow, rowsOfAnotherTableGoInAsIfAppendedOneByOne) {
  // The rows of tables filled elsewhere (on other threads), joined in order: plain, after a
  // deleted row (its id is reused), with an index, and with a filter and a listener; the table
  // keeps taking rows of its own after each join.
  for (int variant = 0; variant < 4; ++variant) {
    Dataset joined("t", fields()), steps("t", fields());
    int heard = 0, heardSteps = 0;
    for (Dataset* t : {&joined, &steps}) {
      if (variant == 2) t->setIndexFieldNames("NAME;CODE");
      if (variant == 3) {
        t->setFilter([](const Dataset& d, RowId r) { return !d.textViewAt(r, 0).empty(); });
        t->subscribe([&, t](DatasetChange) { ++(t == &joined ? heard : heardSteps); });
      }
      t->createDataset();
      if (variant == 1) {
        stepwise(*t, sample(1));
        t->remove();
      }
    }
    int next = 0;
    for (int part = 0; part < 3; ++part) {
      Dataset piece("piece", fields());
      piece.createDataset();
      for (int i = 0; i < 3 + part; ++i, ++next) {
        const Row r = sample(next % 6);
        piece.appendRow(r.texts, r.values);
        if (part != 1 || i != 0) stepwise(steps, r);
      }
      if (part == 1) {  // a row of the piece deleted before the join does not come along
        piece.first();
        piece.remove();
      }
      joined.appendRows(std::move(piece));
      EXPECT_FALSE(piece.active());  // NOLINT(bugprone-use-after-move): what it is left as
      const Row own = sample(3);
      joined.appendRow(own.texts, own.values);
      stepwise(steps, own);
      EXPECT_EQ(joined.recNo(), steps.recNo()) << variant << " part " << part;
    }
    EXPECT_EQ(contents(joined), contents(steps)) << variant;
    EXPECT_EQ(joined.textBytes(), steps.textBytes()) << variant;
    EXPECT_EQ(heard > 0, heardSteps > 0) << variant;
  }
}

TEST(DatasetAppendRow, rowsOfATableWithOtherFieldsAreRefused) {
  Dataset t("t", fields());
  t.createDataset();
  std::vector<FieldDef> other = fields();
  other[2].size = 9;
  Dataset piece("piece", other);
  piece.createDataset();
  try {
    t.appendRows(std::move(piece));
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "As linhas de 'piece' não cabem nos campos de 't'");
  }
  EXPECT_EQ(t.recordCount(), 0);
}

TEST(DatasetAppendRow, everyCellLengthIsCopiedWhole) {
  // The direct road copies short cells its own way by length: every length from empty to past
  // the widest short copy, next to neighbours of other lengths, cut or not, must read back as
  // the steps store it.
  const std::vector<FieldDef> defs = {FieldDef::text("A", 40), FieldDef::text("B", 9),
                                      FieldDef::text("C", 40)};
  Dataset direct("t", defs), steps("t", defs);
  direct.createDataset();
  steps.createDataset();
  std::string text;
  for (int i = 0; i < 80; ++i) text += static_cast<char>('a' + i % 26);
  const std::string_view all = text;
  for (std::size_t n = 0; n <= 40; ++n) {
    const Row r{{all.substr(0, n), all.substr(n % 7, (n * 5) % 13), all.substr(3, 40 - n)},
                std::vector<Value>(3)};
    direct.appendRow(r.texts, r.values);
    stepwise(steps, r);
  }
  const std::vector<std::string> got = contents(direct);
  EXPECT_EQ(got, contents(steps));
  ASSERT_EQ(got.size(), 41u);
  EXPECT_EQ(got[17], text.substr(0, 17) + "|" + text.substr(3, 7) + "|" + text.substr(3, 23) + "|");
}

TEST(DatasetAppendRow, aValueThatDoesNotConvertAddsNothing) {
  for (const bool atCursor : {false, true}) {
    for (bool withEvent : {false, true}) {
      Dataset t("t", fields());
      if (withEvent) t.afterPost = [](Dataset&) {};
      t.createDataset();
      Row r = sample(1);
      t.appendRow(r.texts, r.values);
      r.values[4] = Value("not a number");
      if (atCursor)
        EXPECT_THROW(t.insertRow(r.texts, r.values), ConversionError);
      else
        EXPECT_THROW(t.appendRow(r.texts, r.values), ConversionError);
      EXPECT_EQ(t.recordCount(), 1) << withEvent;
      EXPECT_EQ(t.state(), DatasetState::Browse);
      EXPECT_EQ(t.text("CODE"), "abcd") << "the row before stays current";
    }
  }
}

TEST(DatasetAppendRow, severalCellsOfARowReadAtOnceAreThoseReadOneByOne) {
  Dataset t("t", fields());
  t.createDataset();
  for (int i = 0; i < 4; ++i) {
    const Row r = sample(i);
    t.appendRow(r.texts, r.values);
  }
  const std::vector<int> wanted{5, 0, 1, 2};  // a number field reads as an empty text
  std::vector<std::string_view> got(wanted.size());
  for (RowId r : t.rowsInDefaultOrder()) {
    t.textViewsAt(r, wanted, got);
    for (std::size_t i = 0; i < wanted.size(); ++i)
      EXPECT_EQ(got[i], t.textViewAt(r, wanted[i])) << "row " << r << " field " << wanted[i];
  }
  std::vector<std::string_view> tooFew(2);
  EXPECT_THROW(t.textViewsAt(0, wanted, tooFew), Error);
}

TEST(DatasetAppendRow, anEditInProgressIsPostedFirst) {
  Dataset t("t", fields());
  t.createDataset();
  t.append();
  t.setText(0, "edit");
  const Row r = sample(1);
  t.appendRow(r.texts, r.values);
  ASSERT_EQ(t.recordCount(), 2);
  t.first();
  EXPECT_EQ(t.text("CODE"), "edit");
  t.last();
  EXPECT_EQ(t.text("CODE"), "abcd");
}

}  // namespace
}  // namespace ci
