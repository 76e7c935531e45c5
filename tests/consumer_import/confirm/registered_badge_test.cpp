// A badge that a delimited file brings with blanks around it, held in the registry by an active
// consumer of another client: the check finds it taken (the server compares codes as its import
// does), logs it, and a layout that stops on findings stops the confirmation before any import
// is tried.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "../module/window_fixture.hpp"
#include "appserver/demo_seed.hpp"
#include "appserver/layout_file.hpp"

namespace ci::import::test {
namespace {

using RegisteredBadge = WindowTest;

// Delimited, keeps the consumers absent from the file (so the check asks the server about every
// badge) and stops on findings.
constexpr const char* kLayout = R"({
  "code": "0000000004", "name": "Delimitado que para", "branch": "0001",
  "split": "delimited", "delimiter": ";",
  "inactivateAbsent": false, "stopOnFindings": true, "removeLeadingZeros": false,
  "tables": [{"sequence": 1, "file": "consumidores.csv", "columns": [
    {"field": "CDCONSUMIDOR", "position": 1}, {"field": "NMCONSUMIDOR", "position": 2},
    {"field": "CDIDCONSUMID", "position": 3}, {"field": "CDTIPOCONS", "position": 4},
    {"field": "CDCCUSCLIE", "position": 5}, {"field": "IDVERSALDCON", "fixed": "S"}]}]})";

TEST_F(RegisteredBadge, aBadgeWithBlanksHeldByAnotherClientIsLoggedAndStopsTheImport) {
  server::seedDemo(*db_, std::string(CI_SOURCE_DIR) + "/data/demo");
  server::importLayoutJson(*db_, kLayout, "para.json");
  ASSERT_NE(open(), nullptr);
  Person p = person();
  ASSERT_EQ(p.type(w().medCdCliente, "12345678000190"), EventOutcome::Done);
  ASSERT_EQ(p.focus(w().edtCdLayout), EventOutcome::Done);
  ASSERT_EQ(p.type(w().edtCdLayout, "4"), EventOutcome::Done);
  ASSERT_EQ(p.focus(w().dbgTabela), EventOutcome::Done)
      << ::testing::PrintToString(host_.dialogTexts());

  // 2001 belongs to Carla Dias, an active consumer of C002 (a client of the same branch).
  const std::string file = (dir_ / "consumidores.csv").string();
  {
    std::ofstream out(file, std::ios::binary);
    out << "55;Rui Alves; 2001 ;01;ADM\r\n";
    out << "56;Eva Lima;1056;01;ADM\r\n";
  }
  Dataset& files = w().cdsArquivo;
  files.edit();
  files.setText(files.fieldIndex("NMARQLAYIMP"), file);
  files.post();
  ASSERT_EQ(p.click(w().btfCarregar), EventOutcome::Done)
      << fmt::format("{}", fmt::join(host_.errors(), " | "));
  ASSERT_EQ(w().cdsConsumidor.recordCount(), 2);

  host_.answerYes();  // Conf_Log
  ASSERT_EQ(p.click(w().btfGeraLog), EventOutcome::Done);
  Dataset& log = w().cdsLogImp;
  std::vector<std::string> found;
  for (RowId r : log.rowsInDefaultOrder())
    found.push_back(log.valueAt(r, log.fieldIndex("CDCONSUMIDOR")).asText() + " " +
                    log.valueAt(r, log.fieldIndex("CDIDCONSUMID")).asText() + " " +
                    log.valueAt(r, log.fieldIndex("DSLOGIMP")).asText());
  EXPECT_EQ(found, (std::vector<std::string>{"000000000000000000055  2001  " +
                                             w().msgPadrao.Msg("CdIdJaCad_log")}));
  EXPECT_TRUE(boParaImp);

  host_.answerYes();  // Conf_Aju_Todos
  host_.answerYes();  // Conf_Inativa
  host_.answerNo();   // Conf_Imp_Log: go on, and meet the blocking rule
  ASSERT_EQ(p.click(w().sbtConfirma), EventOutcome::Done)
      << fmt::format("{}", fmt::join(host_.errors(), " | "));
  EXPECT_EQ(host_.dialogTexts().back(), w().msgPadrao.Msg("ImpCanc"));
  EXPECT_EQ(callCount("setConsumidor"), 0);
  EXPECT_EQ(w().cdsConsumidor.recordCount(), 2) << "the rows stay for the user to look at";

  Query q("read", db_.get());
  q.SQL =
      "SELECT COUNT(*) AS N FROM CONSUMIDOR WHERE CDCLIENTE = 'C001'"
      " AND CDCONSUMIDOR IN ('000000000000000000055', '000000000000000000056')";
  q.Open();
  EXPECT_EQ(q.FieldByName("N").AsString(), "0");
}

}  // namespace
}  // namespace ci::import::test
