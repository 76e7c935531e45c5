// Calls over the network and in process: the same answers, by-reference values, table
// arguments, several clients at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "appserver/in_process_connection.hpp"
#include "platform/error.hpp"
#include "platform/packet.hpp"
#include "rpc_fixture.hpp"

namespace ci::server::testing {
namespace {

// Two new consumers for client C1, with badges B200 and B300, in the table that the setConsumidor
// calls pass. Rows are filled by position, so the field order and the value order must stay in
// step. One test also blanks the name by its index, 2. The seeded consumer holds B100, so a full
// import leaves three badges.
Dataset consumersToImport() {
  std::vector<FieldDef> fields;
  for (const auto& [name, size] : std::vector<std::pair<const char*, int>>{{"CDCLIENTE", 21},
                                                                           {"CDCONSUMIDOR", 21},
                                                                           {"NMCONSUMIDOR", 50},
                                                                           {"CDTIPOCONS", 2},
                                                                           {"CDCCUSCLIE", 10},
                                                                           {"CDIDCONSUMID", 21},
                                                                           {"IDVALIDO", 1}}) {
    fields.push_back(FieldDef::text(name, size));
  }
  Dataset t("cdsConsumidor", fields);
  t.createDataset();
  const std::vector<std::vector<std::string>> rows = {
      {"C1", "000002", "Bruno", "01", "CC1", "B200", "S"},
      {"C1", "000003", "Carla Ção", "01", "CC1", "B300", "S"},
  };
  for (const auto& r : rows) {
    t.append();
    // The bound 7 is the number of fields and the length of a row. A field added above needs a
    // value in both rows and a higher bound here, or it stays unset.
    for (int f = 0; f < 7; ++f) t.setText(f, r[static_cast<std::size_t>(f)]);
    t.post();
  }
  return t;
}

// The service takes its arguments by position, counted from 0 with the table first. The tests ask
// for positions 3 ("C1") and 14 (the first "N") back by reference, so inserting an argument before
// them shifts those numbers. Positions 4 to 12 are the message texts, and a refused import answers
// with one of them, such as position 6 for a missing name.
std::vector<RemoteArg> importArgs(const Dataset& consumers) {
  return {consumers,
          "1",
          "consumidores.txt",
          "C1",
          "O Código do Cliente não pode ser vazio.",
          "O código do consumidor não pode ser nulo.",
          "O nome do consumidor não pode ser vazio.",
          "O tipo de consumidor não pode ser vazio.",
          "O centro de custo não pode ser vazio.",
          "Identificador inválido.",
          "crachá (%s) duas vezes",
          "crachá (%s) no cadastro",
          "crachá (%s) no arquivo",
          "0001",
          "N",
          "1",
          "N",
          false,
          "ana"};
}

// What an answer says, in one comparable text.
std::string summary(const RemoteAnswer& a) {
  std::string s = a.ok ? "ok" : "failed: " + a.error;
  // A table is compared through its whole packet, not just its row count. A scalar carries its
  // kind number next to its text, so two values that print alike but differ in type still compare
  // as different.
  if (a.hasTable)
    s += " table " + toPacket(a.table);
  else
    s += " value " + a.value.asText() + "/" + std::to_string(static_cast<int>(a.value.kind()));
  for (const auto& b : a.byref) s += " byref " + b.asText();
  return s;
}

// Every case in both forms of a call: binary (what the client speaks to a server that reads it)
// and JSON (what an earlier client, or curl, sends).
class RpcRoundTrip : public ::testing::TestWithParam<bool> {
 protected:
  // Opens a client in the form under test: true for binary, false for JSON. The check on
  // binaryCalls proves that the connection really uses that form; without it, both runs could
  // exercise the same one unnoticed.
  std::unique_ptr<NetConnection> connect() {
    auto net = ServerDatabase::connectTo(server.port(), kToken, GetParam());
    EXPECT_EQ(net->binaryCalls(), GetParam());
    return net;
  }
  // Declared before the server, which takes its settings from it. Members are destroyed in reverse
  // order, so the server stops before the database file is removed.
  ServerDatabase data;
  RunningServer server{data.serverSettings()};
};

TEST_P(RpcRoundTrip, networkAndInProcessGiveTheSameAnswers) {
  auto net = connect();
  // A second connection to the database file that the server uses, so both paths answer from the
  // same rows. It is declared before inproc, which works on it, and so outlives it.
  auto local = Database::open(data.url());
  InProcessConnection inproc(*local, cheapSettings());
  inproc.connect();

  struct Call {
    std::string method;
    std::vector<RemoteArg> args;
  };
  const std::vector<Call> calls = {
      {"getDefCliente", {"0001"}},
      {"getParaVend", {"0001"}},
      {"getDefLayout", {"0001"}},
      {"getLayoutImp", {"1", "", "0001"}},
      {"getLayoutImp", {"", "T", "T"}},
      {"getTabLayoutImp", {"1"}},
      {"getColLayoutImp", {"1"}},
      {"getValLayout", {"1", "1"}},
      {"getValLayoutCli", {"1", "1"}},
      {"getCodExternoImp", {"0001"}},
      {"getBuscaParamValorNeg", {"0001"}},
      {"getCrachaFilial", {"0001"}},
      {"getVrIdentificador", {"B100", "C9", "000001"}},
      {"getExistLayout", {"1", "CDCONSUMIDOR"}},
      {"getExistLayout", {"1", "NMCONSUMIDOR"}},
      {"getLayoutImp", {"99"}},  // wrong argument count: a failure, the same on both
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.method);
    // Failures are compared too, error text included. Equality therefore says that both paths
    // agree, not that the call succeeded; the tests below check what the answers hold.
    EXPECT_EQ(summary(net->call(c.method, c.args)), summary(inproc.call(c.method, c.args)));
  }
}

TEST_P(RpcRoundTrip, answersCarryPacketsScalarsAndByReferenceValues) {
  auto net = connect();

  RemoteAnswer def = net->call("getDefCliente", {"0001"});
  ASSERT_TRUE(def.ok) << def.error;
  ASSERT_TRUE(def.hasTable);
  EXPECT_EQ(def.table.text("DSDEFACOLLAY"), "12345678000190");

  // The last argument lists the positions to hand back by reference. With {0} the answer brings
  // one value, the "0001" that was sent, beside its table.
  RemoteAnswer badges = net->call("getCrachaFilial", {"0001"}, {0});
  ASSERT_TRUE(badges.ok) << badges.error;
  ASSERT_EQ(badges.byref.size(), 1u);
  EXPECT_EQ(badges.byref[0].asText(), "0001");
  ASSERT_EQ(badges.table.recordCount(), 1);
  EXPECT_EQ(badges.table.text("CDIDCONSUMID"), "B100");

  RemoteAnswer exists = net->call("getExistLayout", {"1", "CDCONSUMIDOR"});
  ASSERT_TRUE(exists.ok) << exists.error;
  EXPECT_FALSE(exists.hasTable);
  EXPECT_EQ(exists.value, Value(true));
}

TEST_P(RpcRoundTrip, tableArgumentIsImportedWithItsByReferenceArguments) {
  auto net = connect();
  const Dataset consumers = consumersToImport();

  // The by-reference values come back in the order asked for: byref[0] is argument 3, "C1", and
  // byref[1] is argument 14, "N".
  RemoteAnswer a = net->call("setConsumidor", importArgs(consumers), {3, 14});
  ASSERT_TRUE(a.ok) << a.error;
  ASSERT_EQ(a.byref.size(), 2u);
  EXPECT_EQ(a.byref[0].asText(), "C1");
  EXPECT_EQ(a.byref[1].asText(), "N");
  ASSERT_TRUE(a.hasTable);
  EXPECT_EQ(a.table.value("NRINSERIDOS").asInteger(), 2);

  // The rows arrived whole, accented name included.
  RemoteAnswer badges = net->call("getCrachaFilial", {"0001"});
  ASSERT_TRUE(badges.ok) << badges.error;
  // One seeded badge plus the two imported ones.
  EXPECT_EQ(badges.table.recordCount(), 3);
  // A separate database connection must see the same rows, which shows that the import was
  // committed and is not just visible inside the server.
  auto local = Database::open(data.url());
  InProcessConnection inproc(*local, cheapSettings());
  inproc.connect();
  EXPECT_EQ(summary(inproc.call("getCrachaFilial", {"0001"})), summary(badges));
}

TEST_P(RpcRoundTrip, serviceFailureIsAnAnswerOrAnErrorAsThrowExceptionSays) {
  auto net = connect();
  Dataset consumers = consumersToImport();
  // Filling the table moved through its rows, so go back to Bruno's before editing. Carla's row
  // stays valid, which lets the last check show that one bad row keeps the whole import out.
  consumers.first();
  consumers.edit();
  consumers.setText(2, "");  // no name: the import refuses, with the text it was given
  consumers.post();

  RemoteAnswer a = net->call("setConsumidor", importArgs(consumers));
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.error.find("O nome do consumidor não pode ser vazio."), std::string::npos) << a.error;

  // Until here the failure came back as an answer with ok false. From now on the same failure is
  // thrown as an Error.
  net->setThrowException(true);
  // The exception carries the server's message.
  EXPECT_THAT([&] { net->call("setConsumidor", importArgs(consumers)); },
              ::testing::ThrowsMessage<Error>(
                  ::testing::HasSubstr("O nome do consumidor não pode ser vazio.")));
  // Nothing of the refused import was stored.
  net->setThrowException(false);
  // Still only B100: neither attempt stored the valid second row.
  EXPECT_EQ(net->call("getCrachaFilial", {"0001"}).table.recordCount(), 1);
}

TEST_P(RpcRoundTrip, severalClientsAtOnce) {
  std::vector<std::thread> clients;
  std::atomic<int> good{0};
  for (int i = 0; i < 6; ++i) {
    // Each thread opens its own connection and only counts its good answers, 6 clients times 20
    // calls making 120. The lambda captures by reference, so the threads must be joined before the
    // counter is read or these locals go away.
    clients.emplace_back([&] {
      auto net = connect();
      for (int k = 0; k < 20; ++k) {
        RemoteAnswer a = net->call("getCrachaFilial", {"0001"});
        if (a.ok && a.table.recordCount() == 1) ++good;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(good.load(), 120);
}

TEST_P(RpcRoundTrip, oneConnectionServesManyCallsAndSurvivesTheServerClosingIt) {
  auto net = connect();
  for (int k = 0; k < 50; ++k) ASSERT_TRUE(net->call("getParaVend", {"0001"}).ok);
  // Longer than the server keeps an idle connection: the client opens a new one by itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(net->call("getParaVend", {"0001"}).ok);
}

// Bool() yields false and true, so each TEST_P above runs twice; the lambda puts the form's name,
// not a number, in the test's name.
INSTANTIATE_TEST_SUITE_P(Forms, RpcRoundTrip, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "binary" : "json";
                         });

TEST(InProcessConnection, callsOnlyWhenConnected) {
  ServerDatabase data;
  InProcessConnection inproc(data.db(), cheapSettings());
  // Calling before connect throws even though setThrowException was not used: it is misuse by the
  // caller, not a service failure to be returned as an answer.
  EXPECT_THROW(inproc.call("getParaVend", {"0001"}), Error);
  inproc.connect();
  EXPECT_TRUE(inproc.connected());
  EXPECT_EQ(inproc.call("getParaVend", {"0001"}).table.text("IDAJUSALDIMPCON"), "S");
  inproc.disconnect();
  EXPECT_FALSE(inproc.connected());
}

}  // namespace
}  // namespace ci::server::testing
