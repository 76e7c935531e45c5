// The one CSV writer of the programs: cells quoted and neutralised, the mark and the line ends,
// and a file replaced only by a complete one.
#include "platform/csv_writer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/dataset.hpp"
#include "platform/error.hpp"

namespace ci {
namespace {

struct CellCase {
  std::string name, in, out;
};
class CsvCellTest : public testing::TestWithParam<CellCase> {};
TEST_P(CsvCellTest, isQuotedOrNeutralised) { EXPECT_EQ(csvCell(GetParam().in), GetParam().out); }
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvCellTest,
    testing::Values(
        CellCase{"plain", "plain", "plain"}, CellCase{"empty", "", ""},
        CellCase{"accents", "Conceição", "Conceição"},
        CellCase{"quoteDoubled", "a\"b", "\"a\"\"b\""},
        CellCase{"semicolonQuoted", "a;b", "\"a;b\""}, CellCase{"commaAsIs", "a,b", "a,b"},
        CellCase{"lineFeedQuoted", "linha\nnova", "\"linha\nnova\""},
        CellCase{"equalsFormula", "=1+1", "'=1+1"}, CellCase{"plusFormula", "+1", "'+1"},
        CellCase{"atFormula", "@SUM(A1)", "'@SUM(A1)"}, CellCase{"leadingTab", "\tx", "'\tx"},
        CellCase{"leadingCarriageReturn", "\rx", "\"'\rx\""}, CellCase{"minusText", "-x", "'-x"},
        CellCase{"minusAlone", "-", "'-"}, CellCase{"minusFormula", "-1+2", "'-1+2"},
        CellCase{"negativeAmount", "-12,50", "-12,50"}, CellCase{"negativeWhole", "-5", "-5"},
        CellCase{"negativeWithoutFraction", "-1,", "'-1,"},
        CellCase{"formulaWithQuotes", "=HYPERLINK(\"http://x\";\"y\")",
                 "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""},
        CellCase{"equalsInside", "a=1", "a=1"}),
    [](const auto& info) { return info.param.name; });

Dataset sample() {
  Dataset t("cdsAmostra",
            {FieldDef::text("NMCONSUMIDOR", 50).titled("Nome"), FieldDef::integer("NRREG").sized(0),
             FieldDef::text("OCULTO", 5).hidden()});
  t.createDataset();
  t.append();
  t.setText(0, "João");
  t.setValue(1, Value(7));
  t.setText(2, "x");
  t.post();
  return t;
}

TEST(CsvWriter, writesTheMarkTheVisibleFieldsUnderTheirLabelsAndCrlf) {
  std::ostringstream out;
  writeCsv(sample(), out);
  EXPECT_EQ(out.str(), "\xEF\xBB\xBFNome;NRREG\r\nJoão;7\r\n");

  std::ostringstream rows;
  CsvWriter csv(rows);
  csv.cell("a");
  csv.cell("");
  csv.endRow();
  csv.endRow();
  EXPECT_EQ(rows.str(),
            "\xEF\xBB\xBF"
            "a;\r\n\r\n");
}

class CsvFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("csv-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::size_t entries() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }
  std::filesystem::path dir_;
};

TEST_F(CsvFile, replacesTheOldFileAndKeepsItsPermissions) {
  const auto path = dir_ / "log.csv";
  std::ofstream(path) << "antigo";
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  saveCsv(sample(), path.string());
  EXPECT_EQ(read(path), "\xEF\xBB\xBFNome;NRREG\r\nJoão;7\r\n");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  EXPECT_EQ(entries(), 1u);  // no temporary file left
}

TEST_F(CsvFile, aPlaceThatCannotHoldTheFileIsRefusedWithItsNameAndReason) {
  const auto missingFolder = dir_ / "nao-existe" / "log.csv";
  for (const std::string& path : {missingFolder.string(), dir_.string()}) {
    for (auto attempt : {+[](const std::string& p) { checkCsvTarget(p); },
                         +[](const std::string& p) { saveCsv(sample(), p); }}) {
      try {
        attempt(path);
        ADD_FAILURE() << "no error for " << path;
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("não foi possível gravar o arquivo '" + path + "'"),
                  std::string::npos)
            << e.what();
      }
    }
  }
  EXPECT_EQ(entries(), 0u);

  // The probe leaves nothing behind, and a file already there stays as it was.
  const auto existing = dir_ / "log.csv";
  std::ofstream(existing) << "antigo";
  checkCsvTarget(existing.string());
  EXPECT_EQ(read(existing), "antigo");
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace ci
