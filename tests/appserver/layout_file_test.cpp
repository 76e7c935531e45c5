// Layout files: a good file replaces the stored layout; a bad one lists every fault and stores
// nothing.
#include <gtest/gtest.h>

#include "appserver/layout_file.hpp"
#include "platform/error.hpp"
#include "server_db_fixture.hpp"

namespace ci::server::testing {
namespace {

using LayoutFile = ServerDbTest;

TEST_P(LayoutFile, ReplacesTheStoredLayoutOfTheSameCode) {
  const std::string json =
      R"({"code": "0000000001", "name": "Curto", "branch": "0002", "split": "delimited",
    "delimiter": "|", "inactivateAbsent": false,
    "tables": [{"sequence": 1, "columns": [{"field": "CDCONSUMIDOR", "position": 1},
                                           {"field": "nmconsumidor", "position": 2}]}]})";
  EXPECT_EQ(importLayoutJson(*db_, json, "short.json"), "0000000001");
  std::string all = "T";
  Dataset header = service_->getLayoutImp("0000000001", "", all);
  ASSERT_EQ(header.recordCount(), 1);
  EXPECT_EQ(header.text("NMLAYOUTIMP"), "Curto");
  EXPECT_EQ(header.text("IDCARACDELIM"), "|");
  EXPECT_EQ(header.text("IDINACONSARQIMP"), "N");
  Dataset cols = service_->getColLayoutImp("0000000001");
  ASSERT_EQ(cols.recordCount(), 2);
  cols.last();
  EXPECT_EQ(cols.text("NMCOLUNAIMP"), "NMCONSUMIDOR");
  // The branch default that names the layout still does.
  EXPECT_EQ(service_->getDefLayout("0001").text("CDLAYOUTIMP"), "0000000001");
}

TEST_P(LayoutFile, ABadFileListsEveryFaultWithWhereItIsAndStoresNothing) {
  const std::string json =
      R"({"code": "0000000001", "name": "Quebrado", "split": "fixed", "colour": 1,
    "branch": "0009",
    "tables": [{"sequence": 1, "columns": [
        {"field": "CDCONSUMIDOR", "position": 1, "width": 0},
        {"field": "CDNADA", "position": 5, "width": 2},
        {"field": "NMCONSUMIDOR", "position": "x", "width": 3, "type": "money"}],
      "conditions": [{"position": 1, "width": 2, "values": ["A"]}]}]})";
  try {
    importLayoutJson(*db_, json, "broken.json");
    FAIL() << "no error";
  } catch (const Error& e) {
    const std::string msg = e.what();
    for (const char* part :
         {"broken.json: unknown key \"colour\"",
          "broken.json: table 1, column 1 (CDCONSUMIDOR): \"width\" must be a whole number from 1 "
          "up, not 0",
          "table 1, column 2 (CDNADA): \"CDNADA\" is not a field of the consumer record",
          "table 1, column 3 (NMCONSUMIDOR): \"position\" must be a whole number",
          "table 1, column 3 (NMCONSUMIDOR): \"type\" must be",
          "table 1, condition 1: value \"A\" must be exactly 2 characters long",
          "branch \"0009\" is not registered"}) {
      EXPECT_NE(msg.find(part), std::string::npos) << part << "\n" << msg;
    }
  }
  EXPECT_EQ(service_->getColLayoutImp("0000000001").recordCount(), 8);  // the stored one is intact
}

TEST_P(LayoutFile, MalformedJsonNamesTheByte) {
  try {
    importLayoutJson(*db_, "{\"code\": ", "cut.json");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("cut.json: not valid JSON at byte"), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(importLayoutFile(*db_, "/nonexistent/layout.json"), Error);
}

TEST_P(LayoutFile, NumberBeyondADoubleIsAFaultOfTheFile) {
  try {
    importLayoutJson(*db_, R"({"code": "9", "tables": 1E400})", "huge.json");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("huge.json: not valid JSON: "), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("1E400"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, LayoutFile, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         engineName);

}  // namespace
}  // namespace ci::server::testing
