/*
 * Checks the Dataset in-memory table: typed and size-limited cells, cursor movement, the
 * insert/edit/post/cancel cycle, indexes, filters, change notices and bulk copying. Most tests use
 * a fixture that opens one consumer table, fills it through append, setText and post, then
 * compares the whole row order by walking from first() to eof(). The walk moves the shared cursor,
 * so position checks come before it, or the test repositions afterwards. The closing storage tests
 * use thousands of rows, one against a byte count and one against a plain vector.
 */
#include "platform/dataset.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace ci {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

IndexDef indexOn(std::string name, std::vector<std::string> fields, bool caseInsensitive,
                 bool descending = false) {
  IndexDef d;
  d.name = std::move(name);
  d.fields = std::move(fields);
  d.caseInsensitive = caseInsensitive;
  d.descending = descending;
  return d;
}

// The order matters: the tests address these columns by position, so 0 is the client, 1 the
// consumer, 2 the name and 3 the valid flag. The width of 21 is also relied on when rows are
// copied in from a wider field.
std::vector<FieldDef> consumerFields() {
  return {FieldDef::text("CDCLIENTE", 21),
          FieldDef::text("CDCONSUMIDOR", 21),
          FieldDef::text("NMCONSUMIDOR", 50),
          FieldDef::text("IDVALIDO", 1),
          FieldDef::of("VRMESUBCONS", FieldType::Float),
          FieldDef::of("DTNASCCONS", FieldType::DateTime)};
}

// A small consumer table; rows are (client, consumer) pairs in the order given.
class ConsumerTable : public ::testing::Test {
 protected:
  // The table has to be opened here, because append() on a closed one throws.
  ConsumerTable() : t("cdsConsumidor", consumerFields()) { t.createDataset(); }

  // Appends and posts one row. The post is what makes it a record, and it also settles the row's
  // place when an index is selected. Without a name the third cell gets empty text, which is
  // stored as an empty cell.
  void add(std::string_view client, std::string_view consumer, std::string_view name = {}) {
    t.append();
    t.setText(0, client);
    t.setText(1, consumer);
    t.setText(2, name);
    t.post();
  }
  // The consumer codes in the order the cursor walks them.
  std::vector<std::string> walk(int field = 1) {
    // Leaves the cursor on the last row with eof set, so a caller that needs a position afterwards
    // has to set it again.
    std::vector<std::string> out;
    for (t.first(); !t.eof(); t.next()) out.emplace_back(t.textView(field));
    return out;
  }
  // Joins client and consumer with a slash so that an empty part stays visible: client 2 without a
  // consumer gives "2/", and consumer 9 without a client gives "/9".
  std::vector<std::string> pairs() {
    std::vector<std::string> out;
    for (t.first(); !t.eof(); t.next())
      out.push_back(std::string(t.textView(0)) + "/" + std::string(t.textView(1)));
    return out;
  }

  Dataset t;
};

// ---- fields and cutting --------------------------------------------------------------------

struct CutCase {
  // Becomes the suffix of the generated test name, so it has to be unique among the cases and hold
  // only letters, digits or underscores.
  const char* name;
  int size;
  std::string in;
  std::string out;
};

class CutToSize : public ::testing::TestWithParam<CutCase> {};

// The size counts characters, not bytes: size 3 keeps "ÁÉÍ", which takes six bytes in UTF-8. A cut
// by bytes would stop in the middle of the second letter.
TEST_P(CutToSize, keepsAtMostSizeCharactersNeverSplittingOne) {
  const CutCase& c = GetParam();
  Dataset t("cdsT", {FieldDef::text("F", c.size)});
  t.createDataset();
  t.append();
  t.setText(0, c.in);
  t.post();
  EXPECT_EQ(t.text("F"), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CutToSize,
    ::testing::Values(
        CutCase{"longerIsCut", 21, "1234567890123456789012345", "123456789012345678901"},
        CutCase{"exactSizeKept", 21, "123456789012345678901", "123456789012345678901"},
        CutCase{"twoByteCharacters", 3, "ÁÉÍÓÚ", "ÁÉÍ"},          // two bytes each
        CutCase{"oneToFourByteCharacters", 4, "aé€😀bc", "aé€😀"},  // one to four bytes
        CutCase{"cutBeforeAccents", 5, "Conceição", "Conce"},
        CutCase{"cutAfterAnAccent", 7, "Conceição", "Conceiç"},
        CutCase{"oneCharacter", 1, "ção", "ç"}, CutCase{"empty", 10, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsumerTable, fieldLookupIgnoresCaseAndNamesTheTableWhenMissing) {
  EXPECT_EQ(t.findField("cdConsumidor"), 1);
  EXPECT_EQ(t.findField("NOPE"), -1);
  // Caught by hand because the message is checked too; it has to name both the field and the
  // table.
  try {
    t.fieldIndex("CDXYZ");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Campo 'CDXYZ' não encontrado em 'cdsConsumidor'");
  }
}

TEST(DatasetFields, typedCellsRoundTripAndEmptyTextIsAnEmptyCell) {
  Dataset t("cdsT", {FieldDef::text("T", 10), FieldDef::of("I", FieldType::Integer),
                     FieldDef::of("F", FieldType::Float), FieldDef::of("D", FieldType::DateTime),
                     FieldDef::of("B", FieldType::Boolean)});
  t.createDataset();
  t.append();
  t.setValue("I", Value(std::int64_t{-42}));
  // Text is converted to the field's type on assignment, with a decimal comma: "1,5" is read back
  // as 1.5.
  t.setValue("F", Value("1,5"));
  t.setValue("D", Value(DateTime::fromDate(2020, 2, 29)));
  t.setValue("B", Value(true));
  t.setText(0, "");
  t.post();
  EXPECT_TRUE(t.isNull(0));
  EXPECT_TRUE(t.value("T").isEmpty());
  EXPECT_EQ(t.value("I"), Value(std::int64_t{-42}));
  EXPECT_EQ(t.value("F"), Value(1.5));
  EXPECT_EQ(t.value("D").asDateTime(), DateTime::fromDate(2020, 2, 29));
  EXPECT_EQ(t.value("B"), Value(true));
  // A value that does not convert changes nothing.
  EXPECT_THROW(t.setValue("F", Value("abc")), ConversionError);
  // The conversion fails before the table enters edit state, so no half-begun edit is left to post
  // or cancel.
  EXPECT_EQ(t.state(), DatasetState::Browse);
  EXPECT_EQ(t.value("F"), Value(1.5));
  t.setNull(1);
  t.post();
  EXPECT_TRUE(t.isNull(1));
}

// ---- cursor, insert, remove, cancel --------------------------------------------------------

TEST_F(ConsumerTable, emptyTableIsAtBothEnds) {
  t.first();
  EXPECT_TRUE(t.eof());
  EXPECT_TRUE(t.bof());
  EXPECT_TRUE(t.isEmpty());
  EXPECT_EQ(t.recordCount(), 0);
  EXPECT_EQ(t.recNo(), 0);
  EXPECT_EQ(t.currentRow(), kNoRow);
  // Reading without a current row gives an empty value, while remove() needs a row and throws.
  EXPECT_TRUE(t.value(0).isEmpty());
  EXPECT_THROW(t.remove(), Error);
}

TEST_F(ConsumerTable, navigationSetsEofAfterTheLastRowAndBofAtTheFirst) {
  add("1", "A");
  add("1", "B");
  t.first();
  EXPECT_TRUE(t.bof());
  EXPECT_FALSE(t.eof());
  t.next();
  EXPECT_FALSE(t.eof());
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "B");
  // Stepping past the end only raises eof and leaves the cursor on B. That is why the following
  // prior() lands on A and not on B again.
  t.next();
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "B");  // stays on the last row
  t.prior();
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "A");
  t.prior();
  EXPECT_TRUE(t.bof());
}

TEST_F(ConsumerTable, insertPutsTheNewRowBeforeTheCurrentOneAndMakesItCurrent) {
  add("1", "A");
  add("1", "B");
  add("1", "C");
  // With the cursor on B, the pending row takes place 2 and pushes B to 3 once posted. append()
  // ignores the cursor and goes to the end, which gives place 5 below.
  t.setRecNo(2);
  t.insert();
  t.setText(1, "X");
  EXPECT_EQ(t.recordCount(), 3);  // not a record until posted
  t.post();
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "X");
  EXPECT_EQ(t.recNo(), 2);
  EXPECT_THAT(walk(), ElementsAre("A", "X", "B", "C"));
  t.append();
  t.setText(1, "Z");
  t.post();
  EXPECT_EQ(t.recNo(), 5);
  EXPECT_THAT(walk(), ElementsAre("A", "X", "B", "C", "Z"));
}

TEST_F(ConsumerTable, removeMakesTheNextRowCurrentAndTheLastEndsTheWalk) {
  for (auto c : {"A", "B", "C"}) add("1", c);
  t.setRecNo(2);
  t.remove();
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "C");
  // C is the last row, so there is no next one to make current: the cursor falls back to A and eof
  // is raised, which is what ends a deleting loop.
  t.remove();
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "A");
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recordCount(), 1);

  // Deleting while walking visits every row once.
  t.emptyDataset();
  for (auto c : {"A", "B", "C", "D"}) add("1", c);
  std::vector<std::string> seen;
  // The loop header has no step because remove() already brings up the next row; an extra next()
  // would skip one. Here A goes and B is current, B is kept and passed by next(), then C and D go,
  // and removing D raises eof.
  for (t.first(); !t.eof();) {
    seen.emplace_back(t.textView(1));
    if (seen.back() != "B")
      t.remove();
    else
      t.next();
  }
  EXPECT_THAT(seen, ElementsAre("A", "B", "C", "D"));
  EXPECT_THAT(walk(), ElementsAre("B"));
}

TEST_F(ConsumerTable, cancelDropsAnInsertAndRestoresAnEdit) {
  add("1", "A", "Ana");
  add("1", "B", "Bia");
  t.first();
  t.insert();
  t.setText(1, "X");
  t.cancel();
  EXPECT_THAT(walk(), ElementsAre("A", "B"));
  // Needed because walk() left the cursor at the end.
  t.first();
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "A");

  t.next();
  t.setText(2, "Changed");  // puts the table in edit state
  EXPECT_EQ(t.state(), DatasetState::Edit);
  EXPECT_EQ(t.text("NMCONSUMIDOR"), "Changed");
  t.cancel();
  EXPECT_EQ(t.text("NMCONSUMIDOR"), "Bia");
  EXPECT_EQ(t.state(), DatasetState::Browse);
}

TEST_F(ConsumerTable, anEditMayAssignFromItsOwnPendingTextsAndRewriteACellOften) {
  add("12345", "A", "Maria da Silva");
  t.first();
  t.edit();
  // Skips the six characters of "Maria " and leaves "da Silva". The source text belongs to the
  // cell being overwritten, so setText must not destroy it before it has been copied.
  t.setText(2, t.textView(2).substr(6));  // a view of the pending row itself
  // The last pass has i = 19999, and 19999 % 26 is 5, so the cell ends as twenty times 'f'. The
  // untouched client cell must survive all the rewriting.
  for (int i = 0; i < 20000; ++i) t.setText(1, std::string(20, static_cast<char>('a' + i % 26)));
  t.setText(0, t.textView(0));
  t.post();
  EXPECT_EQ(t.text("NMCONSUMIDOR"), "da Silva");
  EXPECT_EQ(t.text("CDCONSUMIDOR"), std::string(20, 'a' + 19999 % 26));
  EXPECT_EQ(t.text("CDCLIENTE"), "12345");
}

TEST_F(ConsumerTable, postInBrowseIsANoOpAndEditRunsAfterEdit) {
  add("1", "A");
  int afterEdits = 0;
  int afterPosts = 0;
  t.afterEdit = [&](Dataset& d) {
    ++afterEdits;
    EXPECT_EQ(d.state(), DatasetState::Edit);
  };
  // Both handlers are attached after add(), so its own post is not counted.
  t.afterPost = [&](Dataset&) { ++afterPosts; };
  t.post();
  EXPECT_EQ(afterPosts, 0);
  // The first assignment in browse state opens the edit and runs afterEdit, by which time the
  // state is already Edit.
  t.setText(3, "N");
  t.setText(2, "Ana");  // already editing: no second afterEdit
  t.post();
  EXPECT_EQ(afterEdits, 1);
  EXPECT_EQ(afterPosts, 1);
  EXPECT_EQ(t.text("IDVALIDO"), "N");
}

TEST_F(ConsumerTable, refusedInsertLeavesTheTableUnchanged) {
  add("1", "A");
  add("1", "B");
  t.first();
  // Set only after the two rows are in, since append() runs this handler as well. The exception
  // passes through to the caller, and the cursor must still be on A.
  t.beforeInsert = [](Dataset&) { throw Abort(); };
  EXPECT_THROW(t.insert(), Abort);
  EXPECT_THROW(t.append(), Abort);
  EXPECT_EQ(t.state(), DatasetState::Browse);
  EXPECT_EQ(t.recordCount(), 2);
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "A");
  EXPECT_THAT(walk(), ElementsAre("A", "B"));
}

TEST_F(ConsumerTable, closedTableHoldsNothingAndRefusesWork) {
  add("1", "A");
  t.close();
  EXPECT_FALSE(t.active());
  // State queries such as recordCount() and eof() still answer on a closed table; moving,
  // appending and reading cells throw. Opening it again with createDataset() starts empty, so row
  // A does not come back.
  EXPECT_EQ(t.recordCount(), 0);
  EXPECT_TRUE(t.isEmpty());
  EXPECT_TRUE(t.eof());
  try {
    t.first();
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "A tabela 'cdsConsumidor' não está aberta");
  }
  EXPECT_THROW(t.append(), Error);
  EXPECT_THROW(t.value(0), Error);
  t.createDataset();
  EXPECT_TRUE(t.active());
  EXPECT_TRUE(t.isEmpty());
}

// ---- orders --------------------------------------------------------------------------------

TEST_F(ConsumerTable, caseInsensitiveIndexKeepsEqualKeysInArrivalOrderExactIndexDoesNot) {
  // The client is the same in each row, so the consumer code alone decides. Ignoring case, "A" and
  // "a" are equal and keep their arrival order, as do "b" and "B". Accented letters are not folded
  // onto plain ones: "á" sorts after "B".
  for (auto c : {"b", "A", "a", "B", "á", "Á"}) add("1", c);
  t.addIndex(indexOn("IndiceCd", {"CDCLIENTE", "CDCONSUMIDOR"}, true));
  t.setIndexName("IndiceCd");
  EXPECT_THAT(walk(), ElementsAre("A", "a", "b", "B", "á", "Á"));
  t.setIndexFieldNames("CDCONSUMIDOR");  // letter case counts
  EXPECT_THAT(walk(), ElementsAre("A", "B", "a", "b", "Á", "á"));
  t.setIndexName("");
  EXPECT_THAT(walk(), ElementsAre("b", "A", "a", "B", "á", "Á"));
}

TEST_F(ConsumerTable, twoFieldIndexOrdersByClientThenConsumerEmptyFirst) {
  // Keys compare as text, not as numbers, so client "12" comes before "2" and "09" before "10". An
  // empty cell sorts first, and the descending index turns the whole order round, which puts it
  // last.
  add("2", "10");
  add("12", "1");
  add("2", "");
  add("", "9");
  add("2", "09");
  t.addIndex(indexOn("IndiceCd", {"CDCLIENTE", "CDCONSUMIDOR"}, true));
  // The index is found although the letter case differs from its definition.
  t.setIndexName("indicecd");
  EXPECT_THAT(pairs(), ElementsAre("/9", "12/1", "2/", "2/09", "2/10"));
  t.addIndex(indexOn("Desc", {"CDCLIENTE", "CDCONSUMIDOR"}, false, true));
  t.setIndexName("Desc");
  EXPECT_THAT(pairs(), ElementsAre("2/10", "2/09", "2/", "12/1", "/9"));
  EXPECT_THROW(t.setIndexName("Nope"), Error);
}

TEST_F(ConsumerTable, selectedIndexFollowsPostsInsertsAndDeletes) {
  for (auto c : {"C", "A", "E"}) add("1", c);
  t.addIndex(indexOn("IndiceCd", {"CDCLIENTE", "CDCONSUMIDOR"}, true));
  t.setIndexName("IndiceCd");
  t.first();  // A
  t.next();   // C
  // Marking the row and the one before it, as the duplicate passes do, keeps positions.
  t.setText(3, "N");
  t.post();
  t.prior();
  t.setText(3, "N");
  t.post();
  t.next();
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "C");
  EXPECT_EQ(t.recNo(), 2);

  // A changed key moves the row and the cursor with it.
  t.setText(1, "F");
  t.post();
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "F");
  EXPECT_EQ(t.recNo(), 3);
  EXPECT_THAT(walk(), ElementsAre("A", "E", "F"));

  t.first();
  // Inserted in front of A, but with an index selected the key decides: "B" ends at place 2 when
  // posted.
  t.insert();
  t.setText(0, "1");
  t.setText(1, "B");
  t.post();
  EXPECT_EQ(t.recNo(), 2);
  EXPECT_THAT(walk(), ElementsAre("A", "B", "E", "F"));

  t.setRecNo(3);  // E
  t.remove();
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "F");
  EXPECT_THAT(walk(), ElementsAre("A", "B", "F"));
  t.setIndexName("");
  EXPECT_THAT(walk(), ElementsAre("F", "A", "B"));  // arrival order; C became F
}

TEST_F(ConsumerTable, deleteIndexesFallsBackToTheDefaultOrder) {
  for (auto c : {"C", "A", "B"}) add("1", c);
  t.addIndex(indexOn("IndiceCd", {"CDCONSUMIDOR"}, true));
  t.setIndexName("IndiceCd");
  t.first();
  t.remove();  // A
  t.deleteIndexes();
  EXPECT_EQ(t.indexName(), "");
  EXPECT_TRUE(t.indexes().empty());
  EXPECT_THAT(walk(), ElementsAre("C", "B"));
}

// ---- filter, locate ------------------------------------------------------------------------

TEST_F(ConsumerTable, filterShowsOnlyAcceptedRowsAndDropsARowThatStopsMatching) {
  for (auto c : {"A", "B", "C", "D"}) add("1", c);
  t.first();
  t.next();
  t.setText(3, "N");  // B
  t.post();
  t.setRecNo(4);
  t.setText(3, "N");  // D
  t.post();
  // Looked up once and captured by value, so the filter need not search for the name on each row
  // it tests.
  const int valid = t.fieldIndex("IDVALIDO");
  // Reads by row id instead of through the cursor, because the row being tested need not be the
  // current one.
  t.setFilter([valid](const Dataset& d, RowId r) { return d.textViewAt(r, valid) == "N"; });
  EXPECT_TRUE(t.filtered());
  EXPECT_EQ(t.recordCount(), 2);
  EXPECT_THAT(walk(), ElementsAre("B", "D"));
  t.first();
  // Clearing the flag makes B fail the filter as soon as it is posted, so D becomes current. B is
  // only hidden: the count is back to 4 after clearFilter().
  t.setText(3, "");
  t.post();
  EXPECT_EQ(t.recordCount(), 1);
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "D");
  t.clearFilter();
  EXPECT_EQ(t.recordCount(), 4);
}

TEST_F(ConsumerTable, locateFindsByValuesAndLeavesTheCursorWhenNothingMatches) {
  add("1", "A", "Ana Maria");
  add("2", "B", "José");
  add("2", "C", "JOSÉ DA SILVA");
  // Field names are separated by semicolons and pair up with the values in order; a differing
  // number of values throws, as the last check shows.
  EXPECT_TRUE(t.locate("CDCLIENTE;CDCONSUMIDOR", {Value("2"), Value("C")}));
  EXPECT_EQ(t.recNo(), 3);
  EXPECT_FALSE(t.locate("NMCONSUMIDOR", {Value("josé")}));
  EXPECT_EQ(t.recNo(), 3);
  // Without the second option the whole text has to match, so this finds "José" and not the longer
  // name. With both options set, "josé d" matches the beginning of "JOSÉ DA SILVA". Case folding
  // covers the accented letter too.
  EXPECT_TRUE(t.locate("NMCONSUMIDOR", {Value("josé")}, {.caseInsensitive = true}));
  EXPECT_EQ(t.recNo(), 2);
  EXPECT_TRUE(t.locate("NMCONSUMIDOR", {Value("josé d")}, {true, true}));
  EXPECT_EQ(t.recNo(), 3);
  EXPECT_THROW(t.locate("CDCLIENTE", {Value("1"), Value("2")}), Error);
}

// ---- display suspension --------------------------------------------------------------------

TEST_F(ConsumerTable, nestedSuspensionSendsOneDataChangedWhenTheLastEnds) {
  add("1", "A");
  std::vector<DatasetChange> heard;
  const int token = t.subscribe([&](DatasetChange c) { heard.push_back(c); });
  t.disableControls();
  t.disableControls();
  add("1", "B");
  t.first();
  t.next();
  // Suspensions are counted, so the first of the two calls must not release any notice. The post
  // and the moves made meanwhile are merged into one DataChanged.
  t.enableControls();
  EXPECT_TRUE(t.controlsDisabled());
  EXPECT_TRUE(heard.empty());
  t.enableControls();
  EXPECT_FALSE(t.controlsDisabled());
  EXPECT_THAT(heard, ElementsAre(DatasetChange::DataChanged));
  heard.clear();
  // An extra call must not push the count below zero, or a later suspension would fail to take
  // hold; the next move is announced at once.
  t.enableControls();  // unbalanced: ignored
  t.first();
  EXPECT_THAT(heard, ElementsAre(DatasetChange::Scrolled));
  t.unsubscribe(token);
  t.next();
  EXPECT_EQ(heard.size(), 1u);
}

// ---- whole content -------------------------------------------------------------------------

TEST_F(ConsumerTable, loadFromReplacesStructureAndRowsKeepingNameEventsAndListeners) {
  add("1", "A");
  int notified = 0;
  t.subscribe([&](DatasetChange) { ++notified; });
  // Does nothing by itself; it is there to show that an assigned handler survives the load.
  t.beforeInsert = [](Dataset&) {};
  Dataset other("tmp", {FieldDef::of("X", FieldType::Integer)});
  other.createDataset();
  for (int i : {7, 8}) {
    other.append();
    other.setValue(0, Value(i));
    other.post();
  }
  t.loadFrom(std::move(other));
  EXPECT_EQ(t.name(), "cdsConsumidor");
  EXPECT_EQ(t.fieldCount(), 1);
  // The cursor starts on the first loaded row, although the source was left on its last one.
  EXPECT_EQ(t.recNo(), 1);
  EXPECT_EQ(t.value("X"), Value(7));
  EXPECT_GT(notified, 0);
  EXPECT_TRUE(static_cast<bool>(t.beforeInsert));
  EXPECT_FALSE(other.active());  // NOLINT(bugprone-use-after-move): what the move leaves
}

TEST_F(ConsumerTable, copyRowsFromMatchesFieldsByName) {
  // Names match regardless of case, EXTRA has no counterpart and is dropped, and the text "2,5" is
  // converted to the float field's 2.5. CDCLIENTE has no source column and ends up empty. The
  // earlier row is replaced, not kept.
  Dataset src("cdsDescLayout", {FieldDef::text("cdconsumidor", 30), FieldDef::text("EXTRA", 5),
                                FieldDef::text("VRMESUBCONS", 10)});
  src.createDataset();
  src.append();
  src.setText(0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  src.setText(1, "x");
  src.setText(2, "2,5");
  src.post();
  add("9", "old");
  t.copyRowsFrom(src);
  EXPECT_EQ(t.recordCount(), 1);
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "ABCDEFGHIJKLMNOPQRSTU");  // cut to 21
  EXPECT_TRUE(t.isNull(0));
  EXPECT_EQ(t.value("VRMESUBCONS"), Value(2.5));
}

TEST(DatasetStorage, rewritingTextsKeepsEveryValueAcrossCompaction) {
  Dataset t("cdsT", {FieldDef::text("A", 600), FieldDef::of("N", FieldType::Integer),
                     FieldDef::text("B", 5)});
  t.createDataset();
  const int rows = 3000;
  // The letter shifts with each round and the row number is appended, so text left from an earlier
  // round or taken from another row shows up as a mismatch.
  auto textOf = [](int i, int round) {
    return std::string(400, static_cast<char>('a' + (i + round) % 26)) + std::to_string(i);
  };
  for (int i = 0; i < rows; ++i) {
    t.append();
    t.setText(0, textOf(i, 0));
    t.setValue(1, Value(i));
    t.setText(2, "é");
    t.post();
  }
  for (int round = 1; round <= 3; ++round)
    for (t.first(); !t.eof(); t.next()) {
      t.setText(0, textOf(static_cast<int>(t.value(1).asInteger()), round));
      t.post();
    }
  int i = 0;
  for (t.first(); !t.eof(); t.next(), ++i) {
    ASSERT_EQ(t.textView(0), textOf(i, 3));
    ASSERT_EQ(t.text("B"), "é");
  }
  EXPECT_EQ(i, rows);
  // Only current text counts, not what the three rounds replaced. Each row has 400 letters plus
  // two bytes for "é", and the row numbers 0 to 2999 add 10 + 180 + 2700 + 8000 = 10890 digits.
  EXPECT_EQ(t.textBytes(), static_cast<std::size_t>(rows) * (400 + 2) + 10890);  // + digits
}

// A log writes every new row before its last one: a long run of inserts at one cursor, mixed
// here with moves and deletes, checked against a plain vector.
TEST(DatasetStorage, longInsertAtCursorSequenceMatchesAModel) {
  Dataset t("cdsLogImp", {FieldDef::of("N", FieldType::Integer)});
  t.createDataset();
  std::vector<int> model;
  // Zero-based twin of the table's current row, so recNo() corresponds to cursor + 1.
  std::size_t cursor = 0;
  auto insertAt = [&](bool append, int n) {
    if (append) {
      t.append();
      model.push_back(n);
      cursor = model.size() - 1;
    } else {
      // The new row takes the place of the current one and becomes current itself, so the model's
      // cursor stays as it is.
      t.insert();
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(cursor), n);
    }
    t.setValue(0, Value(n));
    t.post();
  };
  insertAt(true, 0);
  for (int n = 1; n < 50000; ++n) {
    // Returns to the last row before each insert, so row 0 stays at the end: the order grows as 1,
    // 0, then 1, 2, 0, then 1, 2, 3, 0.
    t.last();
    cursor = model.size() - 1;
    insertAt(false, n);
  }
  // The fixed seed makes each run repeat the same steps, so a reported step number can be
  // reproduced.
  std::mt19937 rng(7);
  for (int n = 50000; n < 60000; ++n) {
    // Of ten outcomes, 0 appends, 1 to 5 insert, 6 and 7 remove, and 8 and 9 jump to a random row.
    const int op = static_cast<int>(rng() % 10);
    if (op < 6) {
      insertAt(op == 0, n);
    } else if (op < 8 && !model.empty()) {
      t.remove();
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(cursor));
      // After a removal the next row slides into the same index; only when the last row went does
      // the cursor step back, as remove() does.
      if (cursor >= model.size() && !model.empty()) cursor = model.size() - 1;
    } else if (!model.empty()) {
      cursor = rng() % model.size();
      t.setRecNo(static_cast<int>(cursor) + 1);
    }
    ASSERT_EQ(t.recordCount(), static_cast<int>(model.size()));
    if (!model.empty()) {
      ASSERT_EQ(t.value(0).asInteger(), model[cursor]) << "step " << n;
    }
  }
  std::vector<int> seen;
  for (t.first(); !t.eof(); t.next()) seen.push_back(static_cast<int>(t.value(0).asInteger()));
  EXPECT_THAT(seen, ElementsAreArray(model));
}

}  // namespace
}  // namespace ci
