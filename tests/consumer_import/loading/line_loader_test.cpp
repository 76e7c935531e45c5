/*
 * Runs LineLoader over fixture files and files written on the spot, then checks the stored rows,
 * the error texts and the progress reports. The Loader fixture holds what loads share: fake
 * lookups, a row buffer and a consumer table. A load test builds a LoadSetup from a list of
 * columns, gives it to a LineLoader and reads fields back from the table's current row, so the
 * table has to stand on the wanted row first. Rows leaves files out and hands RowFiller a
 * hand-made buffer between append and post. The closing test builds the LoadSetup from layout
 * tables instead.
 */
#include "consumer_import/loading/line_loader.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "consumer_import/loading/import_value_error.hpp"
#include "consumer_import/loading/load_setup.hpp"
#include "platform/error.hpp"

namespace ci::import::loading {
namespace {

// Error messages quote the path exactly as it was passed to loadFile, so tests that compare
// messages keep this result in a variable and build the expected text from it.
std::string fixture(std::string_view name) {
  return std::string(CI_TEST_DATA_DIR) + "/loading/" + std::string(name);
}

// Answers from a few fixed facts, for the loads whose clients come from the file.
class FakeLookups final : public ResolutionLookups {
 public:
  // The answer differs from the code asked for, so a test can tell a resolved client (77 becomes
  // C77) from a file value that was merely copied.
  std::optional<std::string> clientByBranchCode(std::string_view c, std::string_view) override {
    if (c == "77") return "C77";
    return std::nullopt;
  }
  std::optional<std::string> clientByCodeOrRegistration(std::string_view,
                                                        std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::string> clientByExternalCode(std::string_view, std::string_view) override {
    return std::nullopt;
  }
  // 88 exists as a client although no lookup above resolves it. That separates the two failures in
  // clientFromTheFileIsResolvedAndMarked: 88 is marked CLI_FIL, while 99, unknown everywhere, is
  // marked NAO_ENC.
  bool clientExists(std::string_view c) override { return c == "88"; }
  // Turns FUNC into 01, so a stored CDTIPOCONS of 01 proves that the layout's fixed text went
  // through this lookup and was not stored as written.
  std::optional<std::string> consumerType(std::string_view, std::string_view,
                                          std::string_view t) override {
    if (t == "FUNC") return "01";
    return std::nullopt;
  }
};

// What pos means depends on the split mode given to setup. With "F" it is the first byte of the
// column, counted from 1, and width is its length in bytes. With "D" it is the number of the
// field, also counted from 1, and these tests pass a width of 0.
ColumnDescriptor col(double pos, double width, std::string target, std::string type = "T",
                     double decimals = 0, std::string fixed = {}) {
  ColumnDescriptor d;
  d.position = pos;
  d.width = width;
  d.targetName = std::move(target);
  d.dataType = std::move(type);
  d.decimals = decimals;
  d.fixedValue = std::move(fixed);
  return d;
}

// The layout of fixed_two.txt / fixed_one.txt.
std::vector<ColumnDescriptor> fixedColumns() {
  return {col(1, 4, "CDCONSUMIDOR"),
          col(5, 6, "CDIDCONSUMID"),
          col(11, 15, "NMCONSUMIDOR"),
          col(26, 8, "DTNASCCONS", "D"),
          col(35, 5, "VRLIMDEBCONS", "N", 2),
          col(40, 1, "IDTPSELMANHA"),
          col(0, 0, "CDTIPOCONS", "T", 0, "FUNC")};
}

// The members outlive the loaders that tests create, so what one load leaves in the buffer or the
// table is still there for the next. Tests that load twice rely on this and empty the table
// themselves where rows must not add up.
class Loader : public ::testing::Test {
 protected:
  // The dataset has to be created before a row can be appended, so it is done here for each test.
  Loader() : table_("cdsConsumidor", cdsConsumidorFields()) { table_.createDataset(); }

  // The client is given in the setup, so CDCLIENTE is 12345 whatever the file holds and the client
  // lookups have no part in the result. Tests change the returned setup, for instance its filter
  // or line limit, before they build a loader from it.
  LoadSetup setup(const std::vector<ColumnDescriptor>& columns, const std::string& sep = "F",
                  const std::string& delim = {}) {
    LoadSetup s;
    s.layout = compileLayout(sep, delim, columns);
    s.client.clientInformed = true;
    s.client.informedClient = "12345";
    s.client.filiProc = s.client.stFiliProc = "0001";
    return s;
  }

  // Reads the row the table stands on. After a load, call first, next or last before using it.
  std::string field(std::string_view name) { return table_.value(name).asText(); }

  FakeLookups lookups_;
  RowBuffer values_;
  Dataset table_;
};

TEST_F(Loader, fixedPositionFileBecomesRowsByTheRowRules) {
  const auto s = setup(fixedColumns());
  LineLoader loader(s, lookups_, table_, values_);
  EXPECT_EQ(loader.loadFile(fixture("fixed_two.txt")), 2u);
  ASSERT_EQ(table_.recordCount(), 2);
  table_.first();
  EXPECT_EQ(field("CDCLIENTE"), "12345");
  EXPECT_EQ(field("NMARQLAYIMP"), "fixed_two.txt");
  EXPECT_EQ(field("CDCONSUMIDOR"), "000000000000000000001");  // the host fits codes to 21
  EXPECT_EQ(field("CDIDCONSUMID"), "000123");
  EXPECT_EQ(field("NMCONSUMIDOR"), "Maria Silva");
  EXPECT_EQ(field("DTNASCCONS"), "25/12/1980");
  EXPECT_EQ(field("VRLIMDEBCONS"), "150,00");
  EXPECT_EQ(field("IDTPSELMANHA"), "S");
  // The layout has no column for this field or for IDTPVENDACONS, IDVERSALDCON and VRMESUBCONS
  // below. Their values are the defaults of the row rules, so a changed default shows up here.
  EXPECT_EQ(field("IDTPSELTARDE"), "N");
  EXPECT_EQ(field("CDTIPOCONS"), "01");
  EXPECT_EQ(field("IDTPVENDACONS"), "7");
  EXPECT_EQ(field("IDVERSALDCON"), "N");
  EXPECT_EQ(field("VRMESUBCONS"), "0");
  EXPECT_EQ(field("IDVALIDO"), "");
  table_.next();
  EXPECT_EQ(field("NMCONSUMIDOR"), "José Souza");  // decoded from Windows-1252
  EXPECT_EQ(field("VRLIMDEBCONS"), "0,00");
  EXPECT_EQ(field("IDTPSELMANHA"), "N");  // "s" is not "S"
  // The client was informed: no row carries a trace of its resolution.
  const RowOrigins origins = loader.takeOrigins(table_.rowsInDefaultOrder());
  EXPECT_TRUE(origins.clientByRow.empty());
  EXPECT_FALSE(origins.clientOf(0).has_value());
}

TEST_F(Loader, emptyFileAndEndMarkAddNoRows) {
  const auto s = setup(fixedColumns());
  LineLoader loader(s, lookups_, table_, values_);
  EXPECT_EQ(loader.loadFile(fixture("empty.txt")), 0u);
  // The 0x1A that ends this file is not a line of its own, so the count is 2 and not 3. Its lines
  // are 8 bytes long, far short of the 40 the layout describes, and still become rows: columns
  // past the end of a line read as empty.
  EXPECT_EQ(loader.loadFile(fixture("eof_mark.txt")), 2u);
  // rowCount adds up over the files of one loader, here 0 + 2, while loadFile returns the rows of
  // its own file.
  EXPECT_EQ(loader.rowCount(), 2u);
}

TEST_F(Loader, emptyLineGivesARowWithOnlyFixedValues) {
  const auto s = setup(fixedColumns());
  LineLoader loader(s, lookups_, table_, values_);
  EXPECT_EQ(loader.loadFile(fixture("empty_line.txt")), 3u);
  table_.first();
  // The empty line is the second of three, so the row to look at is the second.
  table_.next();
  EXPECT_EQ(field("NMCONSUMIDOR"), "");
  EXPECT_EQ(field("CDTIPOCONS"), "01");
  // A column that read nothing is not the same as a field without a column: the latter gets
  // 01/01/1900, as codesAreFittedCutAndUpperCased expects.
  EXPECT_EQ(field("DTNASCCONS"), "30/12/1899");  // an empty date column is day 0
}

TEST_F(Loader, twoFilesCountTogetherAndNameTheirOwnFile) {
  const auto s = setup(fixedColumns());
  LineLoader loader(s, lookups_, table_, values_);
  loader.loadFile(fixture("fixed_two.txt"));
  loader.loadFile(fixture("fixed_one.txt"));
  EXPECT_EQ(loader.rowCount(), 3u);
  table_.last();
  // The stored name is the file's own, without its directory, and is taken per file: the two
  // earlier rows keep fixed_two.txt.
  EXPECT_EQ(field("NMARQLAYIMP"), "fixed_one.txt");
  EXPECT_EQ(field("NMCONSUMIDOR"), "Ana");
}

// Here the column has type N, so the text is converted by the column's own rule. The next test
// reads the same file with a text column, where the same value fails later, while the row is being
// filled. Both paths must give the same message and leave the same table.
TEST_F(Loader, badValueStopsWithFileLineColumnAndValueKeepingEarlierRows) {
  const auto s =
      setup({col(1, 0, "CDCONSUMIDOR"), col(2, 0, "NMCONSUMIDOR"), col(3, 0, "VRMESUBCONS", "N")},
            "D", ";");
  LineLoader loader(s, lookups_, table_, values_);
  const std::string path = fixture("delimited_bad_number.txt");
  try {
    loader.loadFile(path);
    // Reached only if loadFile returns normally. Without it the test would pass when no error is
    // raised, because the checks stand in the catch block.
    FAIL() << "no error";
  } catch (const ImportValueError& e) {
    EXPECT_EQ(e.line(), 2u);
    EXPECT_EQ(e.column(), "VRMESUBCONS");
    EXPECT_EQ(e.value(), "abc");
    EXPECT_EQ(std::string(e.what()),
              "Arquivo '" + path + "', linha 2, coluna VRMESUBCONS: valor 'abc' inválido");
  }
  EXPECT_EQ(table_.recordCount(), 1);
  EXPECT_EQ(table_.state(), DatasetState::Browse);
}

TEST_F(Loader, rowRuleErrorCancelsTheRowBeingFilled) {
  // A text column read as the number VRMESUBCONS fails only while the row is being filled.
  const auto s = setup(
      {col(1, 0, "CDCONSUMIDOR"), col(2, 0, "NMCONSUMIDOR"), col(3, 0, "VRMESUBCONS")}, "D", ";");
  LineLoader loader(s, lookups_, table_, values_);
  const std::string path = fixture("delimited_bad_number.txt");
  EXPECT_THAT([&] { loader.loadFile(path); },
              ::testing::ThrowsMessage<ImportValueError>(::testing::HasSubstr(
                  "Arquivo '" + path + "', linha 2, coluna VRMESUBCONS: valor 'abc' inválido")));
  EXPECT_EQ(table_.recordCount(), 1);
  EXPECT_EQ(table_.state(), DatasetState::Browse);
}

// Giving the password field type N forces abc to fail, which is the case where a message would
// normally quote the value.
TEST_F(Loader, passwordValuesStayOutOfMessages) {
  const auto s =
      setup({col(1, 0, "CDCONSUMIDOR"), col(2, 0, "NMCONSUMIDOR"), col(3, 0, "CDSENHACONS", "N")},
            "D", ";");
  LineLoader loader(s, lookups_, table_, values_);
  try {
    loader.loadFile(fixture("delimited_bad_number.txt"));
    FAIL();
  } catch (const ImportValueError& e) {
    EXPECT_EQ(std::string(e.what()).find("abc"), std::string::npos);
    // The value is also withheld from the error object, so code that builds its own message from
    // value() cannot show it either.
    EXPECT_EQ(e.value(), "");
  }
}

TEST_F(Loader, filteredLinesYieldNoRowAndNoProgress) {
  auto s = setup(fixedColumns());
  // A condition is a start, a width and a list of accepted values separated by semicolons: bytes 1
  // to 4 must be 0002 or 0003. One of the file's two lines passes.
  s.filter = LineFilter({{"1", "4", "0002;0003"}});
  LineLoader loader(s, lookups_, table_, values_);
  std::vector<LoadProgress> seen;
  EXPECT_EQ(
      loader.loadFile(fixture("fixed_two.txt"), [&](const LoadProgress& p) { seen.push_back(p); }),
      1u);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().rows, 1u);
  // The filtered line adds nothing to the position, so the last report stands at 42 of 84,
  // although the reader went through the whole file.
  EXPECT_EQ(seen.back().position, 42u);  // 40 bytes of line plus 2
  EXPECT_EQ(seen.back().maximum, 84u);
}

// The last accepted line's values stay in the row buffer after the load even when the lines
// after it are filtered out and reuse the reader's memory (here: carriage returns inside them,
// stripped into a buffer of the reader's, the later line longer than the accepted one).
TEST_F(Loader, theRowBufferKeepsTheLastAcceptedLineWhenLaterFilteredLinesReuseTheReader) {
  auto s = setup(fixedColumns());
  s.filter = LineFilter({{"1", "4", "0001"}});
  const std::string path =
      (std::filesystem::temp_directory_path() / "filtered_after_last.txt").string();
  {
    // The inner block closes the stream, so the bytes are on disk before the loader opens the
    // file.
    std::ofstream out(path, std::ios::binary);
    // Once the carriage return is dropped, the name's 11 bytes and the four spaces fill the 15
    // bytes of column 11, and the date starts at byte 26 as the layout expects. The second line
    // has more than 600 bytes, so stripping it overwrites the memory the first line used.
    out << "0001000123Maria Silva\r    25121980 15000S\n"
        << "0002000456" << std::string(300, 'x') << "\r" << std::string(300, 'y') << "\n";
  }
  LineLoader loader(s, lookups_, table_, values_);
  EXPECT_EQ(loader.loadFile(path), 1u);
  // Looks at the buffer and not at the table: the stored row would be right even if the buffer's
  // values pointed into memory that has since been reused.
  EXPECT_EQ(values_[fieldSlot("CDIDCONSUMID")].asText(), "000123");
  // Compares the 11 letters of the name alone, which leaves open whether the buffer still holds
  // the column's padding.
  EXPECT_EQ(values_[fieldSlot("NMCONSUMIDOR")].asText().substr(0, 11), "Maria Silva");
  std::filesystem::remove(path);
}

TEST_F(Loader, progressNeverPassesTheFileSize) {
  const auto s = setup(fixedColumns());
  LineLoader loader(s, lookups_, table_, values_);
  LoadProgress last;
  loader.loadFile(fixture("lf.txt"), [&](const LoadProgress& p) {
    EXPECT_LE(p.position, p.maximum);
    last = p;
  });
  // The file has two lines of 8 bytes, each with a one-byte break: 18 bytes. Counting two bytes
  // per break gives 2 x 10 = 20, so the position has to be held at the file size.
  EXPECT_EQ(last.position, 18u);  // LF-only lines would count 20
}

TEST_F(Loader, everyLoadStartsFromAnEmptyBuffer) {
  {
    const auto s = setup(fixedColumns());
    LineLoader loader(s, lookups_, table_, values_);
    loader.loadFile(fixture("fixed_one.txt"));
  }
  // Removes the first load's row but does not touch values_, which is what the test needs: if the
  // second loader did not clear the buffer, its row would show Ana.
  table_.emptyDataset();
  // The second layout has no name column: the earlier "Ana" must not come back.
  const auto s = setup({col(1, 4, "CDCONSUMIDOR")});
  LineLoader loader(s, lookups_, table_, values_);
  loader.loadFile(fixture("fixed_one.txt"));
  table_.first();
  EXPECT_EQ(field("NMCONSUMIDOR"), "");
}

TEST_F(Loader, missingFileIsAnError) {
  const auto s = setup(fixedColumns());
  LineLoader loader(s, lookups_, table_, values_);
  const std::string path = fixture("no_such_file.txt");
  EXPECT_THAT([&] { loader.loadFile(path); },
              ::testing::ThrowsMessage<Error>(
                  ::testing::HasSubstr("Não foi possível abrir o arquivo '" + path + "'")));
}

// ---- The file's encoding and the limits of a file ----

// utf8_names.txt and cp1252_names.txt hold the same text, each in its encoding.
std::vector<ColumnDescriptor> namesColumns() {
  // Meant for the "D" mode, where 1 to 4 are field numbers and the width stays 0.
  return {col(1, 0, "CDCONSUMIDOR"), col(2, 0, "NMCONSUMIDOR"), col(3, 0, "CDIDCONSUMID"),
          col(4, 0, "SGESTADO")};
}

// Flattens the table to four strings per row, in row order, so two loads can be compared with one
// equality. It leaves the table past its last row; call first before reading a field again.
std::vector<std::string> namesOf(Dataset& t) {
  std::vector<std::string> out;
  for (t.first(); !t.eof(); t.next())
    for (const char* f : {"CDCONSUMIDOR", "NMCONSUMIDOR", "CDIDCONSUMID", "SGESTADO"})
      out.push_back(t.value(f).asText());
  return out;
}

TEST_F(Loader, aUtf8FileLoadsAsTheSameTextAsItsWindows1252Twin) {
  const auto s = setup(namesColumns(), "D", ";");
  {
    LineLoader loader(s, lookups_, table_, values_);
    EXPECT_EQ(loader.loadFile(fixture("utf8_names.txt"), {}, FileEncoding::Utf8), 2u);
  }
  const std::vector<std::string> utf8 = namesOf(table_);
  // Sizes count characters and upper-casing changes a to z only, whatever the file's encoding.
  EXPECT_EQ(utf8,
            (std::vector<std::string>{"000000000000000000001", "José da Conceição", "JOãO", "SÃ",
                                      "000000000000000000002", "Zoë – 10 €", "ANA", "RJ"}));
  table_.emptyDataset();
  {
    LineLoader loader(s, lookups_, table_, values_);
    loader.loadFile(fixture("cp1252_names.txt"), {}, FileEncoding::Windows1252);
  }
  EXPECT_EQ(namesOf(table_), utf8);
  // What the warning is about: the UTF-8 file read as Windows-1252.
  table_.emptyDataset();
  {
    LineLoader loader(s, lookups_, table_, values_);
    // No encoding is passed, so the file is read as Windows-1252. The é, bytes C3 A9 in UTF-8,
    // then becomes the two characters Ã and ©.
    loader.loadFile(fixture("utf8_names.txt"));
  }
  table_.first();
  EXPECT_EQ(field("NMCONSUMIDOR"), "JosÃ© da ConceiÃ§Ã£o");
}

TEST_F(Loader, aByteOrderMarkIsNotPartOfTheFirstFieldOfAUtf8File) {
  const auto s = setup(namesColumns(), "D", ";");
  LineLoader loader(s, lookups_, table_, values_);
  loader.loadFile(fixture("utf8_bom.txt"), {}, FileEncoding::Utf8);
  table_.first();
  // If the mark stayed in the field, its bytes would stand before the 01 and the code would not be
  // zeros followed by 1.
  EXPECT_EQ(field("CDCONSUMIDOR"), "000000000000000000001");
  EXPECT_EQ(field("NMCONSUMIDOR"), "José");
}

TEST_F(Loader, aValueThatIsNotUtf8NamesFileLineColumnByteAndShowsTheValue) {
  {
    const auto s = setup(namesColumns(), "D", ";");
    LineLoader loader(s, lookups_, table_, values_);
    const std::string path = fixture("cp1252_names.txt");
    try {
      loader.loadFile(path, {}, FileEncoding::Utf8);
      FAIL() << "no error";
    } catch (const ImportValueError& e) {
      EXPECT_EQ(e.line(), 1u);
      EXPECT_EQ(e.column(), "NMCONSUMIDOR");
      // The value is shown as Windows-1252 text, since its bytes are not valid UTF-8 and could not
      // go into the message as they are. The position counts bytes of the line and not of the
      // field: three bytes for the code and its delimiter, three for Jos, so the é is byte 7.
      EXPECT_EQ(std::string(e.what()),
                "Arquivo '" + path +
                    "', linha 1, coluna NMCONSUMIDOR: valor 'José da Conceição' inválido: não é "
                    "texto UTF-8 (byte 0xE9 na posição 7 da linha); o arquivo não está em UTF-8, "
                    "ou a coluna corta um caractere ao meio");
    }
    EXPECT_EQ(table_.recordCount(), 0);
  }
  // Fixed positions count bytes: a width that ends inside a character cuts it.
  const std::string path = (std::filesystem::temp_directory_path() / "cut_utf8.txt").string();
  std::ofstream(path, std::ios::binary) << "Jo\xC3\xA3o\n";
  // Bytes 1 to 3 are J, o and 0xC3, the first half of ã. The error must point at that lead byte,
  // position 3, and not at the missing second half.
  const auto s = setup({col(1, 3, "NMCONSUMIDOR")});
  LineLoader loader(s, lookups_, table_, values_);
  try {
    loader.loadFile(path, {}, FileEncoding::Utf8);
    FAIL() << "no error";
  } catch (const ImportValueError& e) {
    EXPECT_NE(std::string(e.what()).find("(byte 0xC3 na posição 3 da linha)"), std::string::npos)
        << e.what();
  }
  std::filesystem::remove(path);
}

TEST_F(Loader, utf8FilesAreSplitAndFilteredOnTheirOwnBytes) {
  // A delimiter beyond ASCII is several bytes in UTF-8: the fields could not be cut at it.
  const auto section = setup(namesColumns(), "D", "§");
  LineLoader loader(section, lookups_, table_, values_);
  EXPECT_EQ(loader.loadFile(fixture("cp1252_names.txt")), 2u) << "one byte in Windows-1252";
  try {
    loader.loadFile(fixture("utf8_names.txt"), {}, FileEncoding::Utf8);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("o delimitador '§' do layout não é um caractere ASCII"),
              std::string::npos)
        << e.what();
  }
  // A condition value is compared with the file's bytes: "Ã" is the first byte of "é" in
  // Windows-1252, never a character of a UTF-8 line that starts with "é".
  const std::string path = (std::filesystem::temp_directory_path() / "filter_utf8.txt").string();
  std::ofstream(path, std::ios::binary) << "\xC3\xA9;x\nA;y\n";
  auto s = setup(namesColumns(), "D", ";");
  // In Windows-1252 Ã is the byte C3 and would accept the line starting with é, giving two rows.
  // In UTF-8 it is C3 83, which the one byte compared cannot equal, so just the line starting with
  // A passes. The setup carries both filters because the encoding is chosen per loadFile call.
  s.filter = LineFilter({{"1", "1", "Ã;A;"}}, FileEncoding::Windows1252);
  s.utf8Filter = LineFilter({{"1", "1", "Ã;A;"}}, FileEncoding::Utf8);
  table_.emptyDataset();
  LineLoader filtered(s, lookups_, table_, values_);
  EXPECT_EQ(filtered.loadFile(path, {}, FileEncoding::Utf8), 1u);
  std::filesystem::remove(path);
}

TEST_F(Loader, aFileTruncatedWhileItLoadsEndsTheLoadWithoutAHalfRow) {
  const std::string path = (std::filesystem::temp_directory_path() / "truncated.txt").string();
  std::string bytes;
  constexpr int kLines = 60000;  // more than the reader's first chunk
  // A line has 24 bytes, so the file has 1,440,000. Name and code carry the same number, which
  // lets the end of the test spot a row put together from two lines.
  for (int i = 1; i <= kLines; ++i) bytes += fmt::format("{:06};Nome {:06};x;SP\n", i, i);
  std::ofstream(path, std::ios::binary) << bytes;
  const auto s = setup(namesColumns(), "D", ";");
  LineLoader loader(s, lookups_, table_, values_);
  bool cut = false;
  try {
    // The progress hook runs after the first row: the file is cut in the middle of a line.
    loader.loadFile(path, [&](const LoadProgress&) {
      if (!cut) std::filesystem::resize_file(path, bytes.size() / 2 + 7);
      cut = true;
    });
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("o arquivo mudou enquanto era lido"), std::string::npos)
        << e.what();
  }
  // The lines of the reader's first chunk were read before the change; nothing after it.
  EXPECT_GT(table_.recordCount(), 0);
  EXPECT_LT(table_.recordCount(), kLines);
  EXPECT_EQ(table_.state(), DatasetState::Browse);
  // The code is fitted to 21 characters, so substr(15) is its last six digits, the number that
  // also stands in the name.
  for (table_.first(); !table_.eof(); table_.next())
    ASSERT_EQ(field("NMCONSUMIDOR"), "Nome " + field("CDCONSUMIDOR").substr(15));
  std::filesystem::remove(path);
}

TEST_F(Loader, theLineLimitAndTheRowReservationHoldForAnyFile) {
  auto s = setup(namesColumns(), "D", ";");
  s.maxLineBytes = 28;
  {
    LineLoader loader(s, lookups_, table_, values_);
    // The inner catch checks the text and throws again, so that EXPECT_THROW still sees the error.
    // The third line has 29 bytes, one more than the limit.
    EXPECT_THROW(
        {
          try {
            loader.loadFile(fixture("long_line.txt"));
          } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("linha 3: a linha tem mais de 28 bytes"),
                      std::string::npos)
                << e.what();
            throw;
          }
        },
        Error);
    EXPECT_EQ(table_.recordCount(), 2) << "the rows before the long line stay";
  }
  // A file whose size promises billions of rows (a sparse one: a short line, then nothing but
  // zeros) is read up to its second line's limit, not into memory, and its rows reserved are
  // capped.
  table_.emptyDataset();
  const std::string path = (std::filesystem::temp_directory_path() / "sparse.txt").string();
  std::ofstream(path, std::ios::binary) << "01;Ana;x;SP\n";
  std::filesystem::resize_file(path, 100'000'000'000ULL);
  // Puts the usual limit back; the loader built next must not inherit the 28 bytes from the first
  // part.
  s.maxLineBytes = kDefaultMaxLineBytes;
  LineLoader loader(s, lookups_, table_, values_);
  EXPECT_THROW(loader.loadFile(path), Error);
  EXPECT_EQ(table_.recordCount(), 1);
  std::filesystem::remove(path);
}

// ---- Row rules on single buffers ----

class Rows : public Loader {
 protected:
  // Fills one row from v and leaves the table on it, so field reads the row just made even when a
  // test calls this in a loop. With fromFile the client comes from the buffer, otherwise it is
  // 12345. If the filler throws, post is not reached and the row stays open: the caller has to
  // cancel it.
  Dataset& fill(RowBuffer& v, RowSettings settings = {}, bool fromFile = false) {
    ClientSettings cs;
    cs.clientInformed = !fromFile;
    cs.informedClient = "12345";
    resolver_ = std::make_unique<ClientResolver>(cs, lookups_);
    RowFiller filler(table_, *resolver_, settings);
    table_.append();
    filler.fill(v, {"/in/f.txt", 1});
    table_.post();
    return table_;
  }
  std::unique_ptr<ClientResolver> resolver_;
};

TEST_F(Rows, codesAreFittedCutAndUpperCased) {
  RowBuffer v;
  v[sCDIDCONSUMID] = Value("abc12");
  v[sCDEXCONSUMID] = Value("778");
  v[sCDPAIS] = Value("55");
  v[sNMCONSUMIDOR] = Value(std::string(60, 'x'));
  v[sIDBLOQSALDFS] = Value("s");
  v[sIDTPVENDACONS] = Value("a");
  v[sIDTPSEALMOCO] = Value("");
  fill(v);
  EXPECT_EQ(field("CDIDCONSUMID"), "ABC12");
  // It is stored as 778, without the leading zeros that a CDCONSUMIDOR column gets in the file
  // tests.
  EXPECT_EQ(field("CDCONSUMIDOR"), "778");  // the external code stands in
  EXPECT_EQ(field("CDPAIS"), "0055");
  EXPECT_EQ(field("NMCONSUMIDOR"), std::string(50, 'x'));
  EXPECT_EQ(field("IDBLOQSALDFS"), "S");
  EXPECT_EQ(field("IDTPVENDACONS"), "A");
  EXPECT_EQ(field("IDTPSEALMOCO"), "N");
  EXPECT_EQ(field("DTNASCCONS"), "01/01/1900");
  EXPECT_EQ(field("NRACESSOSITE"), "0");
}

TEST_F(Rows, badgesLoseLeadingZerosWhenTheLayoutSaysSo) {
  struct Case {
    const char* badge;
    bool remove;
    const char* stored;
  };
  // A badge made of zeros alone becomes empty; no single 0 is kept. Upper-casing happens whether
  // or not zeros are removed.
  for (const Case& c : {Case{"000123", true, "123"}, Case{"0000", true, ""},
                        Case{"abc12", true, "ABC12"}, Case{"000123", false, "000123"}}) {
    RowBuffer v;
    v[sCDIDCONSUMID] = Value(c.badge);
    fill(v, RowSettings{c.remove, false});
    EXPECT_EQ(field("CDIDCONSUMID"), c.stored) << c.badge;
  }
}

TEST_F(Rows, negativeLimitRule) {
  struct Case {
    Value slot;
    bool negative;
    const char* stored;
  };
  // With the rule on, a positive amount is negated and written again as a number, so its trailing
  // zeros go: 150,00 becomes -150 and 150,50 becomes -150,5. Negative, zero and empty values keep
  // their text. With the rule off nothing is parsed, so even abc passes through.
  const Case cases[] = {
      {Value("150,00"), true, "-150"},
      {Value("150,50"), true, "-150,5"},
      {Value("-20,00"), true, "-20,00"},
      {Value("0,00"), true, "0,00"},
      {Value(""), true, ""},
      {Value(), true, ""},
      {Value("150,00"), false, "150,00"},
      {Value("abc"), false, "abc"},
  };
  for (const auto& c : cases) {
    RowBuffer v;
    v[sVRLIMDEBCONS] = c.slot;
    fill(v, RowSettings{false, c.negative});
    EXPECT_EQ(field("VRLIMDEBCONS"), c.stored) << c.slot.asText();
  }
}

TEST_F(Rows, clientFromTheFileIsResolvedAndMarked) {
  struct Case {
    const char* value;
    const char* client;
    const char* valid;
    const char* reason;
  };
  // In order: a code the branch lookup resolves, no code, a client that exists but is not
  // resolved, and an unknown one. The last two keep the file's value, so the rejected row still
  // shows what was read.
  for (const Case& c : {Case{"77", "C77", "", ""}, Case{"", "VAZIO", "N", ""},
                        Case{"88", "88", "N", "CLI_FIL"}, Case{"99", "99", "N", "NAO_ENC"}}) {
    RowBuffer v;
    v[sCDCLIENTE] = Value(c.value);
    fill(v, {}, true);
    EXPECT_EQ(field("CDCLIENTE"), c.client) << c.value;
    EXPECT_EQ(field("IDVALIDO"), c.valid) << c.value;
    EXPECT_EQ(field("IDMOTIVO"), c.reason) << c.value;
  }
  RowBuffer v;
  v[sCDCLIENTE] = Value(std::string(25, '9'));
  fill(v, {}, true);
  EXPECT_EQ(field("CDCLIENTE"), std::string(21, '9'));  // cut to the field's size
}

TEST_F(Rows, numberFieldsFedByTextAreErrorsNamingTheField) {
  RowBuffer v;
  v[sDTNASCCONS] = Value("25/12/1980");  // a birth date read by a text column
  try {
    fill(v);
    FAIL();
  } catch (const ImportValueError& e) {
    EXPECT_EQ(e.column(), "DTNASCCONS");
    EXPECT_EQ(e.file(), "/in/f.txt");
  }
  // The error came between append and post, so the row is still open and has to be dropped here.
  table_.cancel();
}

// ---- The setup read from the window's tables ----

Dataset table(std::string name, std::vector<FieldDef> fields,
              const std::vector<std::vector<Value>>& rows) {
  // A row may have fewer values than the table has fields; the fields after them stay unset. The
  // setup test uses this to build a layout with and without its encoding.
  Dataset t(std::move(name), std::move(fields));
  t.createDataset();
  for (const auto& row : rows) {
    t.append();
    for (std::size_t i = 0; i < row.size(); ++i) t.setValue(static_cast<int>(i), row[i]);
    t.post();
  }
  // Posting leaves the table on its last row, so it is moved back before it is handed over.
  t.first();
  return t;
}

TEST(LoadSetup, readsTheWindowsTables) {
  const auto layout =
      table("cdsLayout", cdsLayoutFields(), {{"1", "L", "D", ";", "S", "0001", "S", "S"}});
  const auto desc =
      table("cdsDescLayout", cdsDescLayoutFields(),
            {{"1", "1", "", "1", 1.0, 0.0, 0.0, "", "", "T", "", "", "", "CDCLIENTE", "", ""},
             {"1", "1", "", "2", 2.0, 0.0, 2.0, "", "", "N", "", "", "", "VRLIMDEBCONS", "", ""}});
  const auto val =
      table("cdsValLayout", cdsValLayoutFields(), {{"1", "1", "1", "1", "2", "01;02"}});
  // Both entries have the external code X. The map keeps the first, 900, so the order of the
  // table's rows decides.
  const auto codes =
      table("cdsCodExternoImp", cdsCodExternoImpFields(), {{"900", "X"}, {"901", "X"}});
  const auto neg = table("cdsBuscaParamValorNeg", {FieldDef::text("IDIMPBLOLANCNEG", 1)}, {{"S"}});
  const auto s = makeLoadSetup({layout, desc, val, codes, neg}, {});
  EXPECT_EQ(s.layout.mode, SplitMode::Delimited);
  ASSERT_EQ(s.layout.columns.size(), 2u);
  EXPECT_EQ(s.layout.columns[1].decimals, 2);
  EXPECT_TRUE(s.layout.columns[1].money);
  EXPECT_TRUE(s.filter.active());
  EXPECT_TRUE(s.rows.removeLeadingZeros);
  EXPECT_TRUE(s.rows.negativeLimits);
  EXPECT_EQ(s.client.importCodes.at("X"), "900");  // the first row of a code

  EXPECT_EQ(s.encoding, EncodingSetting::Windows1252) << "a layout without the field";
  EXPECT_TRUE(s.utf8Filter.active());
  for (const auto& [stored, read] :
       {std::pair{"UTF-8", EncodingSetting::Utf8}, std::pair{"AUTO", EncodingSetting::Auto},
        std::pair{"1252", EncodingSetting::Windows1252}}) {
    // The ninth value is the encoding, which the layout at the top of the test leaves unset.
    const auto withEncoding = table("cdsLayout", cdsLayoutFields(),
                                    {{"1", "L", "D", ";", "S", "0001", "S", "S", stored}});
    EXPECT_EQ(makeLoadSetup({withEncoding, desc, val, codes, neg}, {}).encoding, read) << stored;
  }
  const auto unknown = table("cdsLayout", cdsLayoutFields(),
                             {{"1", "L", "D", ";", "S", "0001", "S", "S", "latin1"}});
  try {
    makeLoadSetup({unknown, desc, val, codes, neg}, {});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "O layout 1 lê os arquivos na codificação 'latin1', que não existe; use 1252, "
                 "UTF-8 ou AUTO.");
  }

  // A parameter table without the expected field must be refused by name. Treating it as "no"
  // would load positive limits without a word.
  const auto noField = table("cdsBuscaParamValorNeg", {FieldDef::text("OTHER", 1)}, {{"S"}});
  EXPECT_THAT(
      [&] {
        makeLoadSetup({layout, desc, val, codes, noField}, {});
      },
      ::testing::ThrowsMessage<Error>(::testing::HasSubstr("'IDIMPBLOLANCNEG'")));
}

}  // namespace
}  // namespace ci::import::loading
