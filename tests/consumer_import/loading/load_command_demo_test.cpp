// Each shipped demo layout loads its sample file through the window into exactly the expected
// consumer table: every field of every row, as text, compared with a table kept beside the
// sample (tests/data/loading/window/<sample>.expected.tsv: a header of the 59 field names, then
// one line per row, tab-separated).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../module/window_fixture.hpp"
#include "appserver/demo_seed.hpp"

namespace ci::import::test {
namespace {

struct DemoCase {
  const char* layout;  // the layout code as a person types it
  const char* branch;  // the processing branch the host runs in
  const char* client;  // the client typed in; empty: the client comes from every line
  const char* sample;  // the sample file, also the name of its expected table
};

std::string dataDir() { return std::string(CI_TEST_DATA_DIR) + "/loading/window/"; }

std::vector<std::vector<std::string>> readTsv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream split(line);
    while (std::getline(split, cell, '\t')) cells.push_back(cell);
    if (!line.empty() && line.back() == '\t') cells.emplace_back();
    rows.push_back(std::move(cells));
  }
  return rows;
}

std::vector<std::vector<std::string>> tableAsText(const Dataset& t) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header;
  for (const FieldDef& f : t.fields()) header.push_back(f.name);
  rows.push_back(header);
  for (RowId row : t.rowsInDefaultOrder()) {
    std::vector<std::string> cells;
    for (int f = 0; f < t.fieldCount(); ++f) cells.push_back(t.valueAt(row, f).asText());
    rows.push_back(std::move(cells));
  }
  return rows;
}

std::string asTsv(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& cells : rows) {
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "\t" : "") + cells[i];
    out += "\n";
  }
  return out;
}

class DemoLoadTest : public WindowTest, public ::testing::WithParamInterface<DemoCase> {
 protected:
  // The demo's branch associations replace the window fixture's own, so that which client
  // belongs to which branch is the demo's alone.
  DemoLoadTest() {
    exec("DELETE FROM CLIENFILIAL");
    server::seedDemo(*db_, std::string(CI_SOURCE_DIR) + "/data/demo");
  }
};

TEST_P(DemoLoadTest, sampleFileLoadsIntoTheExpectedTable) {
  const DemoCase& c = GetParam();
  host_.mutableSettings().branch = c.branch;
  ASSERT_NE(open(), nullptr);
  TfrmImportConsu& f = w();
  Person p = person();
  if (*c.client) {
    ASSERT_EQ(p.type(f.medCdCliente, c.client), EventOutcome::Done);
  } else {
    ASSERT_EQ(p.click(f.rdbClienteTxt), EventOutcome::Done);
  }
  ASSERT_EQ(p.focus(f.edtCdLayout), EventOutcome::Done);
  ASSERT_EQ(p.type(f.edtCdLayout, c.layout), EventOutcome::Done);
  ASSERT_EQ(p.focus(f.dbgTabela), EventOutcome::Done)
      << ::testing::PrintToString(host_.dialogTexts());
  ASSERT_EQ(f.cdsArquivo.recordCount(), 1);
  f.cdsArquivo.edit();
  f.cdsArquivo.setText(f.cdsArquivo.fieldIndex("NMARQLAYIMP"), dataDir() + c.sample);
  f.cdsArquivo.post();

  ASSERT_EQ(p.click(f.btfCarregar), EventOutcome::Done)
      << (host_.errors().empty() ? std::string() : host_.errors().front());
  EXPECT_TRUE(host_.dialogs().empty());

  const auto actual = tableAsText(f.cdsConsumidor);
  const auto expected = readTsv(dataDir() + c.sample + ".expected.tsv");
  ASSERT_FALSE(expected.empty()) << "actual table:\n" << asTsv(actual);
  EXPECT_EQ(actual.front(), expected.front()) << "the table's fields";
  ASSERT_EQ(actual.size(), expected.size()) << asTsv(actual);
  for (std::size_t r = 1; r < actual.size(); ++r) {
    for (std::size_t i = 0; i < actual[r].size(); ++i) {
      const std::string want = i < expected[r].size() ? expected[r][i] : std::string("<missing>");
      EXPECT_EQ(actual[r][i], want) << "row " << r << ", field " << actual.front()[i];
    }
  }
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "actual table:\n" << asTsv(actual);
  EXPECT_EQ(f.edtNrReg.text(), std::to_string(actual.size() - 1));
}

INSTANTIATE_TEST_SUITE_P(
    DemoLayouts, DemoLoadTest,
    ::testing::Values(DemoCase{"1", "0001", "12345678000190", "consumidores_fixo.txt"},
                      DemoCase{"2", "0001", "12345678000190", "consumidores.csv"},
                      DemoCase{"3", "0002", "", "consumidores_clientes.txt"}),
    [](const auto& info) { return std::string("layout") + info.param.layout; });

}  // namespace
}  // namespace ci::import::test
