// The thirteen look-ups of the server on the demo seed, on both engines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.hpp"
#include "server_db_fixture.hpp"

namespace ci::server::testing {
namespace {

// Walks the rows from first() to eof and keeps their order, so an expected list checks the sort of
// the answer as well as its content. No rows give an empty vector.
std::vector<std::string> column(Dataset t, const char* field) {
  std::vector<std::string> out;
  for (t.first(); !t.eof(); t.next()) out.push_back(t.text(field));
  return out;
}

using ReadMethods = ServerDbTest;

// For 0009 getDefCliente and getParaVend give an empty dataset, not an error, so a caller has to
// test isEmpty() before it reads a field.
TEST_P(ReadMethods, branchDefaultsAndParameters) {
  EXPECT_EQ(column(service_->getDefCliente("0001"), "DSDEFACOLLAY"),
            std::vector<std::string>{"12345678000190"});
  EXPECT_TRUE(service_->getDefCliente("0009").isEmpty());
  EXPECT_EQ(column(service_->getParaVend("0001"), "IDAJUSALDIMPCON"),
            std::vector<std::string>{"S"});
  EXPECT_TRUE(service_->getParaVend("0009").isEmpty());
  EXPECT_EQ(column(service_->getDefLayout("0002"), "CDLAYOUTIMP"),
            std::vector<std::string>{"0000000003"});
  EXPECT_EQ(column(service_->getBuscaParamValorNeg("0002"), "IDIMPBLOLANCNEG"),
            std::vector<std::string>{"S"});
  // A branch without parameters still answers the row the loader needs.
  EXPECT_EQ(column(service_->getBuscaParamValorNeg("0009"), "IDIMPBLOLANCNEG"),
            std::vector<std::string>{"N"});
}

// The arguments are code, list flag and branch. With flag T and an empty code the layouts of the
// branch are listed; with an empty flag the code picks one. T as the branch lifts the branch
// filter, so 0001 gets two layouts and T all three.
TEST_P(ReadMethods, layoutHeadersByListFlagCodeAndBranch) {
  std::string all = "T", b1 = "0001", b2 = "0002";
  EXPECT_EQ(column(service_->getLayoutImp("", "T", all), "CDLAYOUTIMP"),
            (std::vector<std::string>{"0000000001", "0000000002", "0000000003"}));
  EXPECT_EQ(column(service_->getLayoutImp("", "T", b1), "CDLAYOUTIMP"),
            (std::vector<std::string>{"0000000001", "0000000002"}));
  EXPECT_EQ(column(service_->getLayoutImp("0000000003", "", all), "NMLAYOUTIMP").size(), 1u);
  // Layout 0000000003 was found under T just above, so this empty answer shows that the branch
  // filter also holds for a look-up by code.
  EXPECT_TRUE(service_->getLayoutImp("0000000003", "", b1).isEmpty());
  EXPECT_TRUE(service_->getLayoutImp("0000000099", "", all).isEmpty());
  Dataset one = service_->getLayoutImp("0000000002", "", b1);
  EXPECT_EQ(one.text("IDSEPARCAMPO"), "D");
  EXPECT_EQ(one.text("IDCARACDELIM"), ";");
  EXPECT_EQ(one.text("IDINACONSARQIMP"), "N");
  EXPECT_EQ(one.text("IDPARALISAIMPARQ"), "N");
  EXPECT_EQ(one.text("CDFILIAL"), "0001");
  EXPECT_EQ(b1, "0001");  // the branch comes back as it went
  EXPECT_EQ(service_->getLayoutImp("0000000001", "", b2).recordCount(), 0);
}

TEST_P(ReadMethods, layoutTablesColumnsAndConditions) {
  Dataset tables = service_->getTabLayoutImp("0000000003");
  ASSERT_EQ(tables.recordCount(), 1);
  EXPECT_EQ(tables.text("NRSEQTABELAY"), "1");
  EXPECT_EQ(tables.text("NMARQLAYIMP"), "consumidores_clientes.txt");

  Dataset cols = service_->getColLayoutImp("0000000001");
  ASSERT_EQ(cols.recordCount(), 8);
  EXPECT_EQ(cols.text("NMCOLUNAIMP"), "CDCONSUMIDOR");
  EXPECT_EQ(cols.value("NRPOSICOLLAY").asNumber(), 1.0);
  EXPECT_EQ(cols.value("NRTAMCOLLAY").asNumber(), 10.0);
  cols.setRecNo(6);
  EXPECT_EQ(cols.text("NMCOLUNAIMP"), "VRLIMDEBCONS");
  EXPECT_EQ(cols.text("IDTDADCOLLAY"), "N");
  EXPECT_EQ(cols.value("NRCASASDECIM").asNumber(), 2.0);

  Dataset conds = service_->getValLayout("0000000003", "1");
  ASSERT_EQ(conds.recordCount(), 1);
  EXPECT_EQ(conds.text("NRPOSINIVALLAY"), "1");
  EXPECT_EQ(conds.text("NRTAMVALLAY"), "1");
  EXPECT_EQ(conds.text("DSVALVALLAY"), "1;");
  EXPECT_TRUE(service_->getValLayout("0000000001", "1").isEmpty());
  // The table sequence travels as text and has to be a number. A well-formed one without
  // conditions gives an empty dataset, as in the check above; x is an error that quotes the value.
  EXPECT_THAT([&] { service_->getValLayout("0000000001", "x"); },
              ::testing::ThrowsMessage<Error>(
                  ::testing::HasSubstr("Sequência de tabela do layout inválida: 'x'.")));
}

TEST_P(ReadMethods, clientColumnAndFieldPresence) {
  EXPECT_FALSE(service_->getValLayoutCli("0000000003", "1").isEmpty());
  EXPECT_TRUE(service_->getValLayoutCli("0000000001", "1").isEmpty());
  EXPECT_TRUE(service_->getValLayoutCli("0000000003", "2").isEmpty());
  EXPECT_TRUE(service_->getExistLayout("0000000001", "CDCONSUMIDOR"));
  // Column names match in either letter case. The two false answers below differ in cause, a
  // column the layout lacks and a layout that does not exist, and the caller cannot tell them
  // apart.
  EXPECT_TRUE(service_->getExistLayout("0000000001", "cdconsumidor"));
  EXPECT_FALSE(service_->getExistLayout("0000000001", "CDCLIENTE"));
  EXPECT_FALSE(service_->getExistLayout("0000000099", "CDCONSUMIDOR"));
}

TEST_P(ReadMethods, importCodesOfTheBranch) {
  // There is a row per code, not per client: HSC and SANTACLARA both lead to C003, so the client
  // appears twice.
  Dataset codes = service_->getCodExternoImp("0002");
  EXPECT_EQ(column(std::move(codes), "CDEXCLIENTEIMP"),
            (std::vector<std::string>{"HSC", "SANTACLARA"}));
  EXPECT_EQ(column(service_->getCodExternoImp("0002"), "CDCLIENTE"),
            (std::vector<std::string>{"C003", "C003"}));
}

TEST_P(ReadMethods, badgesOfTheBranchHeldByActiveConsumers) {
  std::string b1 = "0001", all = "T";
  // C001 and C002 belong to 0001; 1003 is held by an inactive consumer.
  EXPECT_EQ(column(service_->getCrachaFilial(b1), "CDIDCONSUMID"),
            (std::vector<std::string>{"1001", "1002", "2001"}));
  // T lifts the branch filter but not the one on active consumers: 3001 joins the list and 1003
  // still stays out.
  EXPECT_EQ(column(service_->getCrachaFilial(all), "CDIDCONSUMID"),
            (std::vector<std::string>{"1001", "1002", "2001", "3001"}));
  Dataset t = service_->getCrachaFilial(b1);
  EXPECT_EQ(t.text("CDCLIENTE"), "C001");
  EXPECT_EQ(t.text("CDCONSUMIDOR"), "000000000000000000001");
}

// The answer is a single row even when nothing matches, with the number in NRREGISTROS, so zero is
// a value and not an empty dataset. Badge 1001 gives 0 for its own holder and 1 as soon as either
// the client or the consumer differs, so it takes both to identify the holder.
TEST_P(ReadMethods, badgeCountsOtherHolders) {
  struct Case {
    const char* badge;
    const char* client;
    const char* consumer;
    double count;
  };
  for (const Case& c :
       {Case{"1001", "C001", "000000000000000000001", 0},  // its own holder
        Case{"1001", "C001", "0000000009", 1},             // another consumer
        Case{"1001", "C002", "000000000000000000001", 1},  // another client
        Case{"1003", "C002", "000000000000000000001", 0},  // held by an inactive one
        Case{"", "C001", "000000000000000000001", 0}, Case{"7777", "C001", "1", 0}}) {
    Dataset t = service_->getVrIdentificador(c.badge, c.client, c.consumer);
    ASSERT_EQ(t.recordCount(), 1) << c.badge;
    EXPECT_EQ(t.value("NRREGISTROS").asNumber(), c.count) << c.badge << " " << c.consumer;
  }
}

// Runs each TEST_P above once per engine, so both must give the same rows in the same order.
INSTANTIATE_TEST_SUITE_P(Engines, ReadMethods,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

}  // namespace
}  // namespace ci::server::testing
