// The whole road on the demo data: load a fixed-width file by the demo layout, check it, confirm
// it, and read the consumers back from the registry.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "../module/window_fixture.hpp"
#include "appserver/demo_seed.hpp"
#include "consumer_import/module/module_state.hpp"

namespace ci::import::test {
namespace {

using WholeImport = WindowTest;

std::string fixedLine(const char* code, const char* name, const char* badge, const char* type,
                      const char* centre, const char* limit) {
  return fmt::format("{:<10}{:<30}{:<10}{:<2}{:<10}{:>10}{:<1}{:<10}", code, name, badge, type,
                     centre, limit, "S", "01/02/1990");
}

TEST_F(WholeImport, loadCheckConfirmStoresTheConsumers) {
  server::seedDemo(*db_, std::string(CI_SOURCE_DIR) + "/data/demo");
  ASSERT_NE(open(), nullptr);
  selectClientAndLayout();
  ASSERT_TRUE(w().cdsArquivo.active());
  ASSERT_EQ(w().cdsArquivo.recordCount(), 1);

  const std::string file = (dir_ / "consumidores_fixo.txt").string();
  {
    std::ofstream out(file, std::ios::binary);
    out << fixedLine("0000000001", "Ana Souza", "1001", "01", "ADM", "180,00") << "\r\n";
    out << fixedLine("0000000077", "Pedro Nunes", "1077", "02", "PROD", "90,50") << "\r\n";
    out << fixedLine("0000000078", "Lia Reis", "1078", "01", "NOVO", "10,00") << "\r\n";
  }
  Dataset& files = w().cdsArquivo;
  files.edit();
  files.setText(files.fieldIndex("NMARQLAYIMP"), file);
  files.post();

  ASSERT_EQ(person().click(w().btfCarregar), EventOutcome::Done)
      << fmt::format("{}", fmt::join(host_.errors(), " | "));
  ASSERT_EQ(w().cdsConsumidor.recordCount(), 3);

  host_.answerYes();  // Conf_Log
  ASSERT_EQ(person().click(w().btfGeraLog), EventOutcome::Done);
  // Only the new cost centre is noted; the import creates it.
  ASSERT_EQ(w().cdsLogImp.recordCount(), 1);
  EXPECT_EQ(w().cdsLogImp.text("DSLOGIMP"), w().msgPadrao.Msg("CdCCusClie1"));
  EXPECT_EQ(w().edtRegImp.text(), "3");

  host_.answerYes();  // Conf_Aju_Novos
  host_.answerYes();  // Conf_Imp
  host_.answerNo();   // Conf_Imp_Log: import anyway, the finding is a note
  ASSERT_EQ(person().click(w().sbtConfirma), EventOutcome::Done)
      << fmt::format("{}", fmt::join(host_.errors(), " | "));
  EXPECT_EQ(host_.dialogTexts().back(), w().msgPadrao.Msg("ImpSuces"));
  EXPECT_TRUE(w().cdsConsumidor.isEmpty());

  Query q("read", db_.get());
  q.SQL =
      "SELECT CDCONSUMIDOR, NMCONSUMIDOR, CDIDCONSUMID, CDCCUSCLIE, VRLIMDEBCONS"
      " FROM CONSUMIDOR WHERE CDCLIENTE = 'C001' AND IDATIVOCONS = 'S'"
      " ORDER BY CDCONSUMIDOR";
  q.Open();
  std::vector<std::string> got;
  for (q.First(); !q.Eof(); q.Next())
    got.push_back(
        q.FieldByName("CDCONSUMIDOR").AsString() + " " + q.FieldByName("NMCONSUMIDOR").AsString() +
        " " + q.FieldByName("CDIDCONSUMID").AsString() + " " +
        q.FieldByName("CDCCUSCLIE").AsString() + " " + q.FieldByName("VRLIMDEBCONS").AsString());
  // Numeric consumer codes are fitted to the field's 21 digits by the loader; the consumers of
  // C001 absent from the file were inactivated by the layout.
  EXPECT_EQ(got, (std::vector<std::string>{"000000000000000000001 Ana Souza 1001 ADM 180",
                                           "000000000000000000077 Pedro Nunes 1077 PROD 90,5",
                                           "000000000000000000078 Lia Reis 1078 NOVO 10"}));
}

}  // namespace
}  // namespace ci::import::test
