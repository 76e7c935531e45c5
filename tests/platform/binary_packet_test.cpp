/*
 * Sends tables through the binary packet form and back, then feeds the reader damaged bytes. A
 * packet is a magic prefix, the field list, blocks of rows and a zero byte as the end marker.
 * toBinaryPacket writes it, readBinaryPacket rebuilds the table and reports its progress block by
 * block, and binaryPacketExtent tells where a packet ends. The helpers build a table of every
 * type, print cells for comparison and assemble a packet of one field by hand, so that a test can
 * append a faulty block to a valid header.
 */
#include "platform/binary_packet.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/packet.hpp"

namespace ci {
namespace {

using ::testing::HasSubstr;
using namespace std::string_literals;

// Every type, with the field properties, a row of nulls, empty and non-ASCII texts and the
// extremes of the numbers.
Dataset everyType() {
  FieldDef name = FieldDef::of("NMCONSUMIDOR", FieldType::Text, 50);
  name.title = "Nome do consumidor";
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
  // Mixes characters that JSON has to escape with characters of two, three and four bytes in
  // UTF-8, since the same table also goes through the JSON form.
  t.setText(0, "João \"Zé\" D'Ávila\\\n\t€ 😀");
  t.setValue(1, Value(std::numeric_limits<std::int64_t>::min()));
  t.setValue(2, Value(-150.25));
  t.setValue(3, Value(DateTime::fromCivil({1987, 12, 31, 23, 59, 58})));
  t.setValue(4, Value(true));
  t.setText(5, "N");
  t.post();
  t.append();  // a row of empty cells
  t.post();
  t.append();
  t.setText(0, "Ana");
  // A double cannot hold this integer exactly, so a detour through floating point would show up
  // here.
  t.setValue(1, Value(std::numeric_limits<std::int64_t>::max()));
  t.setValue(2, Value(0.1));
  t.setValue(3, Value(DateTime::fromCivil({1, 1, 1, 0, 0, 0})));
  t.setValue(4, Value(false));
  t.post();
  return t;
}

// Cell by cell, with the value's kind: an empty text and a null read the same in a table.
std::string cells(const Dataset& t) {
  std::string s;
  for (RowId r : t.rowsInDefaultOrder()) {
    for (int f = 0; f < t.fieldCount(); ++f) {
      const Value v = t.valueAt(r, f);
      // fmt writes a double in the shortest form that reads back as the same number, so even a
      // difference in the last bit changes the string. The kind in front tells a null from a zero
      // or a false.
      s += std::to_string(static_cast<int>(v.kind())) + ":" +
           (v.kind() == ValueKind::Float ? fmt::format("{}", v.asNumber()) : v.asText()) + "|";
    }
    s += "\n";
  }
  return s;
}

TEST(BinaryPacket, roundTripKeepsEveryTypeNullsNonAsciiTextAndFieldProperties) {
  const Dataset src = everyType();
  const Dataset back = readBinaryPacket(toBinaryPacket(src), "cdsCopy");
  // The name is the one passed to the reader, not the source's "cdsT".
  EXPECT_EQ(back.name(), "cdsCopy");
  ASSERT_EQ(back.fieldCount(), src.fieldCount());
  for (int f = 0; f < src.fieldCount(); ++f) {
    const FieldDef& a = src.fieldDef(f);
    const FieldDef& b = back.fieldDef(f);
    EXPECT_EQ(
        std::tie(a.name, a.type, a.size, a.title, a.displayWidth, a.displayFormat, a.visible),
        std::tie(b.name, b.type, b.size, b.title, b.displayWidth, b.displayFormat, b.visible));
  }
  EXPECT_EQ(cells(back), cells(src));
  EXPECT_EQ(back.recNo(), 1);  // the first row is current, as after a JSON packet
  // Both forms carry the same table.
  EXPECT_EQ(toPacket(back), toPacket(src));
  // Going through JSON first must give the same bytes, so nothing the binary writer uses may get
  // lost on that way.
  EXPECT_EQ(toBinaryPacket(readPacket(toPacket(src))), toBinaryPacket(src));
}

TEST(BinaryPacket, aDateTimeKeepsItsFractionOfASecondThatJsonRoundsAway) {
  Dataset t("t", {FieldDef::of("DT", FieldType::DateTime)});
  t.createDataset();
  t.append();
  // The fraction is 10666.67 seconds of a day, or 02:57:46.67, so rounding to whole seconds would
  // change the serial.
  t.setValue(0, Value(DateTime(36525.123456789)));
  t.post();
  EXPECT_EQ(readBinaryPacket(toBinaryPacket(t)).valueAt(0, 0).asDateTime().serial(),
            36525.123456789);
}

TEST(BinaryPacket, manyRowsTravelInBlocksAndTheReaderSaysHowFarItGot) {
  Dataset t("t",
            {FieldDef::of("CODE", FieldType::Text, 10), FieldDef::of("N", FieldType::Integer)});
  t.createDataset();
  // Two full blocks and a short one of 7 rows, which is why three reports are expected below.
  const int rows = static_cast<int>(kBinaryBlockRows) * 2 + 7;
  for (int i = 0; i < rows; ++i) {
    t.append();
    // Every third row, from the first on, leaves CODE null, so nulls fall in all the blocks.
    if (i % 3 != 0) t.setText(0, fmt::format("C{}", i));
    t.setValue(1, Value(std::int64_t{i}));
    t.post();
  }
  const std::string bytes = toBinaryPacket(t);
  // The extent stops at the end marker and ignores what follows, whereas readBinaryPacket refuses
  // trailing bytes.
  EXPECT_EQ(binaryPacketExtent(bytes + "more"), bytes.size());
  std::vector<std::size_t> reported;
  const Dataset back = readBinaryPacket(bytes, {}, [&](std::size_t n) { reported.push_back(n); });
  EXPECT_EQ(cells(back), cells(t));
  ASSERT_EQ(reported.size(), 3u);  // after each block
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_EQ(reported.back(), bytes.size() - 1);  // all but the end marker
}

// A large packet's next block is read while the last goes into the table: the same table, and
// a fault in a late block named as in a small one.
TEST(BinaryPacket, aLargePacketReadsWholeAndAFaultInALateBlockIsNamed) {
  Dataset t("t", {FieldDef::of("CODE", FieldType::Text, 40), FieldDef::of("VR", FieldType::Float)});
  t.createDataset();
  const int rows = 60000;  // some 2 MiB
  for (int i = 0; i < rows; ++i) {
    t.append();
    t.setText(0, fmt::format("CONSUMIDOR-{:012}-ÇÃO", i));
    if (i % 5 != 0) t.setValue(1, Value(i * 0.5));
    t.post();
  }
  std::string bytes = toBinaryPacket(t);
  // A text takes 30 bytes with its length byte, and a number takes 9, or 1 when null. That
  // averages 37.4 bytes a row, some 2.24 million for 60000 rows, just above the 2097152 required
  // here.
  ASSERT_GT(bytes.size(), std::size_t{1} << 21);
  std::size_t last = 0;
  const Dataset back = readBinaryPacket(bytes, {}, [&](std::size_t n) { last = n; });
  EXPECT_EQ(cells(back), cells(t));
  EXPECT_EQ(last, bytes.size() - 1);

  const std::size_t at = bytes.rfind("CONSUMIDOR-000000059000");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 3] = '\xff';
  EXPECT_THAT([&] { readBinaryPacket(bytes); },
              ::testing::ThrowsMessage<Error>(
                  HasSubstr(fmt::format("no byte {}: linha 59001, coluna 1 (CODE): o texto não é "
                                        "UTF-8 válido",
                                        at - 1))));
}

TEST(BinaryPacket, textsLongerThanTheirFieldAreCutToItsCharacters) {
  Dataset wide("t", {FieldDef::of("NM", FieldType::Text, 10)});
  wide.createDataset();
  wide.append();
  wide.setText(0, "ÇÃOÇÃOÇÃOÇÃO");
  wide.post();
  std::string bytes = toBinaryPacket(wide);
  // The same packet claiming a size of 4 characters.
  const std::size_t sizeAt = kBinaryPacketMagic.size() + 1 + 1 + 2 + 1;
  // The offset skips the magic, the field count, the name's length, its two letters and the type
  // code. Checking for 10 first makes sure that the byte patched next really is the size.
  ASSERT_EQ(bytes[sizeAt], 10);
  bytes[sizeAt] = 4;
  // Four characters are seven bytes here. Cutting at four bytes would leave only "ÇÃ".
  EXPECT_EQ(readBinaryPacket(bytes).valueAt(0, 0).asText(), "ÇÃOÇ");
}

TEST(BinaryPacket, everyTruncationIsRefusedWithTheByteWhereItEnds) {
  const std::string bytes = toBinaryPacket(everyType());
  // Covers every shorter prefix, from no bytes at all to a packet that lacks just its end marker.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_THAT(
        [&] { readBinaryPacket(std::string_view(bytes).substr(0, n)); },
        ::testing::ThrowsMessage<Error>(HasSubstr("Pacote de dados binário inválido no byte")));
    EXPECT_THROW(binaryPacketExtent(std::string_view(bytes).substr(0, n)), Error);
  }
}

// A packet of one field "A" of the given type code, then `rest` (blocks and the end).
std::string oneField(char type, const std::string& rest) {
  std::string s(kBinaryPacketMagic);
  s += '\x01';  // one field
  // The literal is split because "\x01A" would be read as the single escape 0x1A. The length is
  // given as a count, as it is for the properties below, where the zeros would otherwise end the
  // string early.
  s += std::string(
      "\x01"
      "A",
      2);  // its name
  s += type;
  s += std::string("\x05\x00\x00\x00\x00", 5);  // size 5, no title, width 0, no format, flags 0
  return s + rest;
}

struct BadBytes {
  const char* name;
  // Numbers in these bytes are stored seven bits at a time, low bits first, with the high bit set
  // while more follow: 0x81 0x40 is 1 + 64 * 128 = 8193. A block gives its row count, its length
  // in bytes and then its rows.
  std::string bytes;
  const char* message;
};

class MalformedBinaryPacket : public ::testing::TestWithParam<BadBytes> {};

TEST_P(MalformedBinaryPacket, isAnErrorSayingWhatAndWhere) {
  EXPECT_THAT([&] { readBinaryPacket(GetParam().bytes); },
              ::testing::ThrowsMessage<Error>(HasSubstr(GetParam().message)));
}

// Built by count because a std::string made from the literal "\0" would be empty. kText and kEnd
// are the same byte; its place tells them apart, as a type code in the field list or as the end
// where a block's row count would stand.
const std::string kText = std::string(1, '\0');
const std::string kInt = std::string(1, '\x01');
const std::string kDate = std::string(1, '\x03');
const std::string kBool = std::string(1, '\x04');
const std::string kEnd = std::string(1, '\0');

// Each case breaks one rule and leaves the bytes before it valid. Counts are held against the
// bytes that remain, so tooManyFields adds 8200 * 7 zeros to get past that check and reach the
// limit of 4096. In varintBeyond64Bits nine bytes fill 63 bits, and the 2 in the tenth would need
// a 65th. The eight bytes in dateNotANumber are a NaN, low byte first.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedBinaryPacket,
    ::testing::Values(
        BadBytes{"notBinary", R"({"fields":[]})", "no byte 0: não é um pacote de dados binário"},
        BadBytes{"hugeFieldCount", std::string(kBinaryPacketMagic) + "\xff\xff\xff\xff\x0f",
                 "o número de campos: 4294967295 é mais do que cabe"},
        BadBytes{"tooManyFields",
                 std::string(kBinaryPacketMagic) + "\x81\x40" + std::string(8200 * 7, '\0'),
                 "no byte 4: 8193 campos, mais do que os 4096 que um pacote pode ter"},
        BadBytes{"varintBeyond64Bits",
                 std::string(kBinaryPacketMagic) + std::string(9, '\xff') + "\x02",
                 "número grande demais"},
        BadBytes{"unknownType", oneField('\x09', kEnd), "tem um tipo desconhecido (9)"},
        BadBytes{"duplicateField",
                 std::string(kBinaryPacketMagic) + "\x02" +
                     std::string("\x01"
                                 "A",
                                 2) +
                     kText + std::string("\x05\x00\x00\x00\x00", 5) +
                     std::string("\x01"
                                 "a",
                                 2) +
                     kText + std::string("\x05\x00\x00\x00\x00", 5) + kEnd,
                 "aparece duas vezes"},
        BadBytes{"hugeBlock", oneField(kText[0], "\x80\x80\x08\x01" + kText + kEnd),
                 "o bloco 1: 131072 é mais do que cabe (no máximo 65536)"},
        BadBytes{"blockLongerThanWhatIsLeft", oneField(kText[0], "\x01\x10\x00"s),
                 "o bloco 1: 16 é mais do que cabe (no máximo 1)"},
        BadBytes{"rowsWithoutTheirBytes", oneField(kText[0], "\x03\x02\x00\x00"s + kEnd),
                 "o bloco 1 diz ter 3 linhas em 2 bytes"},
        BadBytes{"textLongerThanItsBlock", oneField(kText[0], "\x01\x02\x05x" + kEnd),
                 "um texto de 5 bytes onde restam só 1"},
        BadBytes{"brokenUtf8", oneField(kText[0], "\x01\x02\x01\xc3" + kEnd),
                 "linha 1, coluna 1 (A): o texto não é UTF-8 válido"},
        BadBytes{"bytesLeftInABlock", oneField(kText[0], "\x01\x02\x00\x00"s + kEnd),
                 "o bloco das linhas 1 a 1 tem 1 bytes a mais"},
        BadBytes{"badBoolean", oneField(kBool[0], "\x01\x01\x07" + kEnd),
                 "linha 1, coluna 1 (A): 7 não é um booleano"},
        BadBytes{"badMarker", oneField(kInt[0], "\x01\x01\x05" + kEnd), "marca de célula 5"},
        BadBytes{"dateNotANumber",
                 oneField(kDate[0], "\x01\x09\x01" + std::string("\0\0\0\0\0\0\xf8\x7f", 8) + kEnd),
                 "não é uma data e hora entre os anos 1 e 9999"},
        BadBytes{"rowOfAPacketWithoutFields",
                 std::string(kBinaryPacketMagic) + "\x00\x01\x01\x07"s + kEnd,
                 "uma linha de um pacote sem campos deve ser um byte 0"},
        BadBytes{"noEnd", oneField(kText[0], ""), "termina antes do fim"},
        BadBytes{"trailing", oneField(kText[0], kEnd + "x"), "1 bytes depois do fim do pacote"}),
    [](const auto& info) { return std::string(info.param.name); });

// Null numbers take a byte each here and nine in a table: millions of them would make a request
// cost many times its size.
TEST(BinaryPacket, aPacketOfLittleButEmptyCellsIsRefusedBeforeItCostsManyTimesItsSize) {
  std::string bytes(kBinaryPacketMagic);
  bytes += "\x01\x01"s + "A" + "\x02\x14\x00\x00\x00\x00"s;  // one float field
  std::string block = "\x80\x80\x04\x80\x80\x04"s;           // 65536 rows in 65536 bytes
  block += std::string(65536, '\0');                         // every one null
  // The blocks hold 2097152 null cells in about as many bytes. At nine bytes a cell the table
  // would take 18874368, far more than four times the packet.
  for (int i = 0; i < 32; ++i) bytes += block;
  bytes += '\0';
  EXPECT_THAT(
      [&] { readBinaryPacket(bytes); },
      ::testing::ThrowsMessage<Error>(HasSubstr("ocupariam na memória mais de quatro vezes")));
  // A few such blocks are taken: a small packet is never refused for its empty cells.
  const std::string few = bytes.substr(0, bytes.size() - 1 - 28 * block.size()) + '\0';
  // These four blocks grow ninefold too, from 262144 bytes to 2359296, so the ratio alone must not
  // decide; a packet this small is still accepted.
  EXPECT_EQ(readBinaryPacket(few).recordCount(), 4 * 65536);
}

TEST(BinaryPacket, aTableWithoutFieldsKeepsItsRows) {
  Dataset t("t", {});
  t.createDataset();
  // A row without cells travels as a single zero byte, so the rows still take up space in their
  // block and their count can be checked.
  for (int i = 0; i < 3; ++i) {
    t.append();
    t.post();
  }
  EXPECT_EQ(readBinaryPacket(toBinaryPacket(t)).recordCount(), 3);
}

}  // namespace
}  // namespace ci
