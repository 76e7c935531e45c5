/*
 * Checks the JSON form of a Dataset in both directions: toPacket and writePacket write it,
 * readPacket builds a new table from it, and loadPacket fills a table that already exists. The
 * round-trip tests write a table, read it back and compare the cells or the text of a second
 * write, so a loss on either side shows up. Malformed input goes through two parameterized suites,
 * one for whole packets and one for rows placed behind a shared field list. Both expect an Error
 * with a given message fragment and a target that keeps its old structure.
 */
#include "platform/packet.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "platform/error.hpp"

namespace ci {
namespace {

using ::testing::HasSubstr;

Dataset everyType() {
  FieldDef name = FieldDef::of("NMCONSUMIDOR", FieldType::Text, 50);
  name.title = "Nome consumidor";
  name.displayWidth = 30;
  FieldDef amount = FieldDef::of("VRMESUBCONS", FieldType::Float);
  amount.displayFormat = "0.00";
  FieldDef hidden = FieldDef::of("IDVALIDO", FieldType::Text, 1);
  hidden.visible = false;
  Dataset t("cdsT", {name, FieldDef::of("NRACESSOSITE", FieldType::Integer), amount,
                     FieldDef::of("DTNASCCONS", FieldType::DateTime),
                     FieldDef::of("IDATIVO", FieldType::Boolean), hidden});
  t.createDataset();
  t.append();
  // Quotes, backslash, newline and tab need JSON escapes; the euro sign takes three UTF-8 bytes
  // and the emoji four.
  t.setText(0, "João \"Zé\" D'Ávila\\\n\t€ 😀");
  // This is -(2^53 + 1), which a double cannot hold: a reader that passed whole numbers through
  // double would return -9007199254740992.
  t.setValue(1, Value(std::int64_t{-9007199254740993}));
  t.setValue(2, Value(-150.25));
  t.setValue(3, Value(DateTime::fromCivil({1987, 12, 31, 23, 59, 58})));
  t.setValue(4, Value(true));
  t.setText(5, "N");
  t.post();
  t.append();  // a row of empty cells
  t.post();
  t.append();
  t.setText(0, "Ana");
  // 0.1 has no exact binary form, so the packet must carry enough digits to give the same double
  // back. Fields 1, 3 and 5 stay empty in this row, which puts nulls between filled cells.
  t.setValue(2, Value(0.1));
  t.setValue(4, Value(false));
  t.post();
  return t;
}

TEST(Packet, roundTripKeepsEveryTypeNullsNonAsciiTextAndFieldProperties) {
  const Dataset src = everyType();
  const std::string json = toPacket(src);
  // A separate parser judges the text first, since a writer and reader that shared a mistake would
  // still agree with each other.
  ASSERT_TRUE(nlohmann::json::accept(json));
  const Dataset back = readPacket(json, "cdsCopy");
  EXPECT_EQ(back.name(), "cdsCopy");
  ASSERT_EQ(back.fieldCount(), src.fieldCount());
  for (int f = 0; f < src.fieldCount(); ++f) {
    const FieldDef& a = src.fieldDef(f);
    const FieldDef& b = back.fieldDef(f);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.displayWidth, b.displayWidth);
    EXPECT_EQ(a.displayFormat, b.displayFormat);
    EXPECT_EQ(a.visible, b.visible);
    // Size is compared for Text alone; a Float field's entry, spelled out in the next test, has no
    // size key.
    if (a.type == FieldType::Text) {
      EXPECT_EQ(a.size, b.size);
    }
  }
  // Rows are paired by position, and each table is asked with the row taken from its own list.
  const auto rowsA = src.rowsInDefaultOrder();
  const auto rowsB = back.rowsInDefaultOrder();
  ASSERT_EQ(rowsA.size(), rowsB.size());
  for (std::size_t r = 0; r < rowsA.size(); ++r)
    for (int f = 0; f < src.fieldCount(); ++f)
      EXPECT_EQ(src.valueAt(rowsA[r], f), back.valueAt(rowsB[r], f))
          << "row " << r << " field " << f;
  EXPECT_EQ(back.recNo(), 1);
  // The same table writes the same packet.
  EXPECT_EQ(toPacket(back), json);
}

TEST(Packet, emptyTableAndStreamsRoundTrip) {
  Dataset t("cdsT", {FieldDef::of("A", FieldType::Text, 3), FieldDef::of("B", FieldType::Float)});
  t.createDataset();
  std::stringstream io;
  writePacket(t, io);
  // The exact text pins the key order, the absence of spaces, and that properties left unset are
  // not written.
  EXPECT_EQ(
      io.str(),
      R"({"fields":[{"name":"A","type":"text","size":3},{"name":"B","type":"float"}],"rows":[]})");
  const Dataset back = readPacket(io);
  EXPECT_TRUE(back.active());
  EXPECT_TRUE(back.isEmpty());
  EXPECT_EQ(back.fieldCount(), 2);
}

TEST(Packet, bytesThatAreNotUtf8StillMakeValidJson) {
  Dataset t("cdsT", {FieldDef::of("A", FieldType::Text, 20)});
  t.createDataset();
  t.append();
  t.setText(0, std::string("S\xE3o \xC3\xA9 \xED\xA0\x80 \x01"));  // Latin-1 ã, é, a surrogate
  t.post();
  const std::string json = toPacket(t);
  const auto doc = nlohmann::json::parse(json);
  // E3 opens a three-byte sequence but "o" follows, so that byte alone is replaced and the "o"
  // survives. The surrogate's three bytes become three replacement characters, one per byte. The
  // control character is valid UTF-8 and comes back unchanged, though JSON only allows it escaped.
  EXPECT_EQ(doc["rows"][0][0], "S\uFFFDo é \uFFFD\uFFFD\uFFFD \u0001");
}

// Written as "-0" it would read back as the whole number 0, and the next packet would differ.
TEST(Packet, negativeZeroKeepsItsSignThroughJson) {
  Dataset t("cdsT", {FieldDef::of("VR", FieldType::Float)});
  t.createDataset();
  t.append();
  t.setValue(0, Value(-0.0));
  t.post();
  const std::string json = toPacket(t);
  // The sign bit is tested because -0.0 == 0.0 is true, so an equality check would miss a lost
  // sign.
  EXPECT_TRUE(std::signbit(readPacket(json).valueAt(0, 0).asNumber()));
  EXPECT_EQ(toPacket(readPacket(json)), json);
}

TEST(Packet, readCutsLongTextsAcceptsWholeNumbersAsFloatsAndSkipsUnknownKeys) {
  // Size 2 counts characters, not bytes: "ÀÉÍ" keeps "ÀÉ", which is four bytes. The 3 becomes 3.0
  // in the float column and 4.0 becomes 4 in the int column. The unknown "version" holds an object
  // with an array inside, so skipping it means skipping the whole nested value.
  const Dataset t = readPacket(
      R"({"version":{"x":[1,2]},"fields":[{"name":"A","type":"text","size":2,"extra":[1]},)"
      R"({"name":"B","type":"float"},{"name":"C","type":"int"}],"rows":[["ÀÉÍ",3,4.0]]})");
  EXPECT_EQ(t.text("A"), "ÀÉ");
  EXPECT_EQ(t.value("B"), Value(3.0));
  EXPECT_EQ(t.value("C"), Value(std::int64_t{4}));
}

struct BadPacket {
  const char* name;
  // The whole packet; BadRows below holds only the part after "rows":.
  const char* json;
  const char* message;
};

class MalformedPacket : public ::testing::TestWithParam<BadPacket> {};

TEST_P(MalformedPacket, isAnErrorSayingWhatAndWhereAndLeavesTheTargetUntouched) {
  // The field appears in none of the bad packets, so a load that stopped halfway would show in the
  // checks after the catch.
  Dataset target("cdsConsumidor", {FieldDef::of("CDCLIENTE", FieldType::Text, 21)});
  target.createDataset();
  target.append();
  target.setText(0, "kept");
  target.post();
  try {
    loadPacket(target, GetParam().json);
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
    EXPECT_THAT(e.what(), HasSubstr("byte"));
  }
  EXPECT_EQ(target.fieldCount(), 1);
  EXPECT_EQ(target.recordCount(), 1);
  EXPECT_EQ(target.text("CDCLIENTE"), "kept");
}

// Ends right after "rows":, so the text is not valid JSON until the test adds the rows and the
// closing brace. A, N and D are the column names the row messages quote.
const char* const kFields = R"({"fields":[{"name":"A","type":"text"},{"name":"N","type":"int"},)"
                            R"({"name":"D","type":"datetime"}],"rows":)";

// Fields are numbered from 1 in the messages. The "twice" case uses "A" and "a", so names that
// differ only in case count as the same field. The lambda makes each case's name part of the test
// name, so it must be unique within the suite and use only characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedPacket,
    ::testing::Values(
        BadPacket{"notJson", R"({"fields":[)", "Pacote de dados inválido no byte"},
        BadPacket{"trailing", R"({"fields":[]} x)", "Pacote de dados inválido no byte"},
        BadPacket{"notAnObject", R"([1,2])", "um pacote de dados é um objeto JSON"},
        BadPacket{"noFields", R"({"rows":[]})", "\"rows\" vem antes de \"fields\""},
        BadPacket{"emptyObject", R"({})", "falta \"fields\""},
        BadPacket{"unknownType", R"({"fields":[{"name":"A","type":"money"}]})",
                  "campo 1: tipo desconhecido 'money'"},
        BadPacket{"noName", R"({"fields":[{"type":"int"}]})", "o campo 1 não tem \"name\""},
        BadPacket{"twice", R"({"fields":[{"name":"A","type":"int"},{"name":"a","type":"int"}]})",
                  "O campo 'a' aparece duas vezes"}),
    [](const auto& info) { return std::string(info.param.name); });

// The row cases share the field list; their rows are filled in here to keep the table short.
struct BadRows {
  const char* name;
  const char* rows;
  const char* message;
};

class MalformedRows : public ::testing::TestWithParam<BadRows> {};

TEST_P(MalformedRows, nameTheRowAndColumn) {
  Dataset target("cdsT", {FieldDef::of("X", FieldType::Text, 3)});
  target.createDataset();
  // For the rows [5] this gives {"fields":[...],"rows":[5]}.
  const std::string json = std::string(kFields) + GetParam().rows + "}";
  try {
    loadPacket(target, json);
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
    EXPECT_THAT(e.what(), HasSubstr("perto do byte"));
  }
  // The field list is valid and comes before the bad row, so this fails if the new structure is
  // applied before the rows have been read.
  EXPECT_EQ(target.fieldDef(0).name, "X");
}

// Rows and columns also count from 1. In "fewerCells" the first row is good, so the message must
// name row 2. "noSuchDate" has the right shape but names 30 February, so checking the pattern
// alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedRows,
    ::testing::Values(
        BadRows{"fewerCells", R"([["a",1,null],["b",2]])",
                "a linha 2 tem 2 células; o pacote tem 3 campos"},
        BadRows{"moreCells", R"([["a",1,null,4]])", "a linha 1 tem mais de 3 células"},
        BadRows{"textForANumber", R"([["a","1",null]])",
                "linha 1, coluna 2 (N): esperava um número inteiro, veio um texto"},
        BadRows{"noSuchDate", R"([["a",1,"2020-02-30T00:00:00"]])",
                "linha 1, coluna 3 (D): '2020-02-30T00:00:00' não é uma data e hora"},
        BadRows{"arrayForACell", R"([[["a"],1,null]])",
                "linha 1, coluna 1 (A): uma lista não é valor de célula"},
        BadRows{"rowNotAnArray", R"([5])", "a linha 1 é um número inteiro, não uma lista"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Packet, readingALargePacketSaysHowMuchOfTheTextItIsDoneWith) {
  Dataset t("cdsT", {FieldDef::of("A", FieldType::Text, 30), FieldDef::of("N", FieldType::Float)});
  t.createDataset();
  for (int i = 0; i < 100000; ++i) {
    t.append();
    t.setText(0, "consumidor " + std::to_string(i));
    t.setValue(1, Value(i * 0.5));
    t.post();
  }
  const std::string json = toPacket(t);
  // At least 2 MiB (2,097,152 bytes) of text, to give the reader cause to report more than once.
  ASSERT_GT(json.size(), std::size_t{2} << 20);
  // What the reader says it is done with it never reads again: a text whose front is wiped as
  // soon as it is reported still gives the whole table.
  std::string text = json;
  std::vector<std::size_t> reports;
  const Dataset back = readPacket(text, "cdsT", [&](std::size_t done) {
    ASSERT_LE(done, text.size());
    // Each report is a total counted from the start of the text and must be larger than the last.
    // A failed ASSERT here leaves only the lambda, and the read goes on.
    ASSERT_TRUE(reports.empty() || done > reports.back());
    std::fill(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(done), '\0');
    reports.push_back(done);
  });
  // A single report could come at the very end, when wiping the text would prove nothing.
  EXPECT_GE(reports.size(), 2u);
  EXPECT_EQ(toPacket(back), json);
}

TEST(Packet, loadReplacesStructureKeepsNameAndMakesTheFirstRowCurrent) {
  Dataset target("cdsLayout", {FieldDef::of("OLD", FieldType::Text, 3)});
  target.createDataset();
  int changes = 0;
  // Subscribed after createDataset, so only changes made by the load are counted.
  target.subscribe([&](DatasetChange) { ++changes; });
  loadPacket(target, R"({"fields":[{"name":"CDLAYOUTIMP","type":"text","size":10}],)"
                     R"("rows":[["L1"],["L2"]]})");
  EXPECT_EQ(target.name(), "cdsLayout");
  EXPECT_EQ(target.findField("OLD"), -1);
  EXPECT_EQ(target.recordCount(), 2);
  // text() reads the current row, so "L1" shows that the load went back to the first row after
  // adding the second.
  EXPECT_EQ(target.text("CDLAYOUTIMP"), "L1");
  EXPECT_GT(changes, 0);
}

}  // namespace
}  // namespace ci
