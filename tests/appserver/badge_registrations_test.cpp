// getVrIdentificadorLote on the demo seed, on both engines: every row answers what
// getVrIdentificador answers for it, in the order of the rows; its face in the dispatcher and
// over the network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appserver/badge_registrations.hpp"
#include "appserver/dispatcher.hpp"
#include "platform/error.hpp"
#include "rpc_fixture.hpp"
#include "server_db_fixture.hpp"

namespace ci::server::testing {
namespace {

struct Triple {
  std::string badge, client, consumer;
};

Dataset packetOf(const std::vector<Triple>& rows, bool withConsumer = true) {
  std::vector<FieldDef> fields;
  for (const char* name : {"CDIDCONSUMID", "CDCLIENTE", "CDCONSUMIDOR", "NMCONSUMIDOR"}) {
    if (!withConsumer && std::string(name) == "CDCONSUMIDOR") continue;
    // room for blanks around a code of the consumer table's 21 characters
    fields.push_back(FieldDef::text(name, 30));
  }
  Dataset t("", fields);
  t.createDataset();
  for (const Triple& r : rows) {
    t.append();
    t.setText(0, r.badge);
    t.setText(1, r.client);
    if (withConsumer) t.setText(2, r.consumer);
    t.post();
  }
  return t;
}

std::vector<double> counts(const Dataset& answer) {
  std::vector<double> out;
  const int f = answer.fieldIndex("NRREGISTROS");
  for (RowId r : answer.rowsInDefaultOrder()) out.push_back(answer.valueAt(r, f).asNumber());
  return out;
}

using BadgeRegistrations = ServerDbTest;

TEST_P(BadgeRegistrations, eachRowAnswersAsItsOwnCallInTheRowsOrder) {
  // More holders of one badge, letter case that the registry does not fold, blanks around the
  // codes asked about (taken off, as the import takes them off), a consumer of another client
  // with the same code.
  for (const char* sql : {
           "INSERT INTO CONSUMIDOR (CDCLIENTE, CDCONSUMIDOR, NMCONSUMIDOR, CDTIPOCONS, CDCCUSCLIE,"
           " CDIDCONSUMID, DTINCLUSAO, DTALTERACAO) VALUES ('C002', '000000000000000000011',"
           " 'Eva', '01', 'GERAL', '1001', '2024-01-02 00:00:00', '2024-01-02 00:00:00')",
           "INSERT INTO CONSUMIDOR (CDCLIENTE, CDCONSUMIDOR, NMCONSUMIDOR, CDTIPOCONS, CDCCUSCLIE,"
           " CDIDCONSUMID, DTINCLUSAO, DTALTERACAO) VALUES ('C002', '000000000000000000001',"
           " 'Ivo', '01', 'GERAL', 'ab7', '2024-01-02 00:00:00', '2024-01-02 00:00:00')",
           "INSERT INTO CONSUMIDOR (CDCLIENTE, CDCONSUMIDOR, NMCONSUMIDOR, CDTIPOCONS, CDCCUSCLIE,"
           " CDIDCONSUMID, DTINCLUSAO, DTALTERACAO) VALUES ('C002', '000000000000000000012',"
           " 'Lia', '01', 'GERAL', ' ', '2024-01-02 00:00:00', '2024-01-02 00:00:00')",
       })
    db_->execute(sql);
  const std::vector<Triple> rows = {
      {"1001", "C001", "000000000000000000001"},  // its own holder and one of another client
      {"1001", "C001", "000000000000000000009"},  // both holders are others
      {"2001", "C002", "000000000000000000010"},
      {"2001", "C001", "000000000000000000010"},  // same code, another client
      {"1003", "C002", "000000000000000000001"},  // held by an inactive consumer only
      {"ab7", "C002", "000000000000000000002"},
      {"AB7", "C002", "000000000000000000002"},     // case counts
      {" ab7\t", "C002", "000000000000000000002"},  // blanks do not
      {"1001", " C001", "000000000000000000001 "},  // nor around the holder
      {" ", "C001", "000000000000000000001"},       // a blank badge, although one holds it
      {"", "C001", "000000000000000000001"},
      {"7777", "C001", "1"},
      {"1001", "C001", "000000000000000000001"},  // asked twice
  };
  const std::vector<double> got = counts(badgeRegistrationCounts(*db_, packetOf(rows)));
  std::vector<double> perRow;
  for (const Triple& r : rows)
    perRow.push_back(service_->getVrIdentificador(r.badge, r.client, r.consumer)
                         .value("NRREGISTROS")
                         .asNumber());
  EXPECT_EQ(got, perRow);
  EXPECT_EQ(got, (std::vector<double>{1, 2, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 1})) << "the cases hold";
}

// The check asks the counts whether a badge is taken; the import refuses a badge that is: for
// the same codes, however blank-padded, both must give the same answer, or the check lets a row
// through that the import then refuses.
TEST_P(BadgeRegistrations, theCountsAndTheImportAgreeOnWhichBadgeIsTaken) {
  struct Case {
    Triple asked;
    bool taken;
  };
  // 1001 is held by C001/...001, 2001 by C002/...010 (the demo's registry).
  const std::vector<Case> cases = {
      {{" 1001", "C001", "000000000000000000009"}, true},
      {{"1001\t", " C001", "000000000000000000009 "}, true},
      {{" 2001 ", "C001", "000000000000000000009"}, true},
      {{"2001", "C002 ", " 000000000000000000010"}, false},  // its own holder
      {{"1001 ", "C001", "000000000000000000001\t"}, false},
      {{" 7777 ", "C001", "000000000000000000009"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.asked.badge + "' '" + c.asked.client + "' '" + c.asked.consumer + "'");
    const double one = service_->getVrIdentificador(c.asked.badge, c.asked.client, c.asked.consumer)
                           .value("NRREGISTROS")
                           .asNumber();
    const std::vector<double> batch = counts(badgeRegistrationCounts(*db_, packetOf({c.asked})));
    EXPECT_EQ(one > 0, c.taken);
    EXPECT_EQ(batch, std::vector<double>{one});

    // The import of that row by the delimited demo layout, which keeps absent consumers.
    std::vector<FieldDef> fields;
    for (const char* name : {"CDCLIENTE", "CDCONSUMIDOR", "NMCONSUMIDOR", "CDTIPOCONS",
                             "CDCCUSCLIE", "CDIDCONSUMID", "IDVERSALDCON"}) {
      fields.push_back(FieldDef::text(name, 30));
    }
    Dataset row("cdsConsumidor", fields);
    row.createDataset();
    row.append();
    row.setText(0, c.asked.client);
    row.setText(1, c.asked.consumer);
    row.setText(2, "Pessoa");
    row.setText(3, "01");
    row.setText(4, c.asked.client.find("C002") != std::string::npos ? "GERAL" : "ADM");
    row.setText(5, c.asked.badge);
    row.setText(6, "S");
    row.post();
    std::string client = "C001", mode = "S";
    bool refused = false;
    try {
      service_->setConsumidor(row, "0000000002", "c.csv", client, "t5", "t6", "t7", "t8", "t9",
                              "t10", "t11", "crachá %s já existe no cadastro", "t13", "0001", mode,
                              "1", "N", false, "ana");
    } catch (const Error& e) {
      refused = std::string(e.what()).find("já existe no cadastro") != std::string::npos;
      EXPECT_TRUE(refused) << e.what();
    }
    EXPECT_EQ(refused, c.taken);
  }
}

TEST_P(BadgeRegistrations, anEmptyPacketAndAnEmptyRegistry) {
  EXPECT_TRUE(badgeRegistrationCounts(*db_, packetOf({})).isEmpty());
  db_->execute("DELETE FROM CONSUMIDOR");
  EXPECT_EQ(counts(badgeRegistrationCounts(*db_, packetOf({{"1001", "C002", "9"}}))),
            std::vector<double>{0});
}

TEST_P(BadgeRegistrations, servedByTheDispatcherWithItsPacketChecked) {
  Dispatcher d(*service_);
  const Dataset rows = packetOf({{"1001", "C002", "9"}, {"2001", "C002", "000000000000000000010"}});
  CallResult r = d.call("getVrIdentificadorLote", {RemoteArg(rows)});
  ASSERT_TRUE(r.answer.ok) << r.answer.error;
  ASSERT_TRUE(r.answer.hasTable);
  EXPECT_EQ(counts(r.answer.table), (std::vector<double>{1, 0}));
  EXPECT_TRUE(knowsMethod("getVrIdentificadorLote"));

  r = d.call("getVrIdentificadorLote", {RemoteArg("1001")});
  EXPECT_EQ(r.failure, CallFailure::BadArguments);
  EXPECT_FALSE(r.answer.unknownMethod);
  r = d.call("getVrIdentificadorLoteX", {RemoteArg(rows)});
  EXPECT_TRUE(r.answer.unknownMethod) << "in process as over the network";

  const Dataset lacking = packetOf({{"1001", "C002", ""}}, false);
  r = d.call("getVrIdentificadorLote", {RemoteArg(lacking)});
  EXPECT_EQ(r.failure, CallFailure::Service);
  EXPECT_NE(r.answer.error.find("CDCONSUMIDOR"), std::string::npos) << r.answer.error;
}

class BadgeRegistrationsOverRpc : public ::testing::Test {
 protected:
  ServerDatabase data;
  RunningServer server{data.serverSettings()};
};

TEST_F(BadgeRegistrationsOverRpc, thePacketTravelsBothWaysAndAnUnknownMethodIsAnAnswer) {
  auto net = ServerDatabase::connectTo(server.port());
  // The small registry: C1/000001 holds B100.
  const Dataset rows =
      packetOf({{"B100", "C9", "000001"}, {"B100", "C1", "000001"}, {"", "C1", "x"}});
  const RemoteAnswer a = net->call("getVrIdentificadorLote", {RemoteArg(rows)});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(counts(a.table), (std::vector<double>{1, 0, 0}));
  // What a server without the method says: a failure answer on a connection that goes on
  // serving, so the check can fall back to the per-row method.
  const RemoteAnswer missing = net->call("getVrIdentificadorLoteX", {RemoteArg(rows)});
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.unknownMethod);
  // A method that is there and fails is no reason to fall back.
  const RemoteAnswer refused = net->call("getVrIdentificadorLote", {RemoteArg("1001")});
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(refused.unknownMethod);
  EXPECT_TRUE(net->call("getVrIdentificador", {"B100", "C9", "000001"}).ok);
}

INSTANTIATE_TEST_SUITE_P(Engines, BadgeRegistrations,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

}  // namespace
}  // namespace ci::server::testing
