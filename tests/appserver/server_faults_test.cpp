// The server program under faults and load, as a site runs it, on each engine: large imports
// that arrive together, a write lock held outside the server past the wait, the server killed
// in the middle of an import, readers while imports run. Every server listens on loopback.
//
// CI_FAULT_SEED replays the kill points of a run (each run prints its seed).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "appserver/schema.hpp"
#include "appserver/soci_include.hpp"
#include "platform/database.hpp"
#include "platform/error.hpp"
#include "rpc_fixture.hpp"
#include "server_db_fixture.hpp"

namespace ci::server::testing {
namespace {

using Clock = std::chrono::steady_clock;

// `rows` consumers of one client, codes 1 to rows, every one named `name`: an import of the
// table is told apart from the one before it by the name alone.
Dataset consumers(const std::string& client, int rows, const std::string& name) {
  std::vector<FieldDef> fields;
  for (const auto& [field, size] : std::vector<std::pair<const char*, int>>{{"CDCLIENTE", 21},
                                                                            {"CDCONSUMIDOR", 21},
                                                                            {"NMCONSUMIDOR", 50},
                                                                            {"CDTIPOCONS", 2},
                                                                            {"CDCCUSCLIE", 10}}) {
    FieldDef f;
    f.name = field;
    f.size = size;
    fields.push_back(f);
  }
  Dataset t("cdsConsumidor", fields);
  t.createDataset();
  const std::string costCentre = client == "C1" ? "CC1" : "CC2";
  for (int i = 1; i <= rows; ++i) {
    t.append();
    t.setText(0, client);
    t.setText(1, fmt::format("{:010}", i));
    t.setText(2, name);
    t.setText(3, "01");
    t.setText(4, costCentre);
    t.post();
  }
  return t;
}

std::vector<RemoteArg> importArgs(const Dataset& consumers, const std::string& file) {
  return {consumers, "1",   file,  "C1",   "t5", "t6", "t7", "t8",  "t9", "t10",
          "t11",     "t12", "t13", "0001", "N",  "1",  "N",  false, "ana"};
}

// One import over its own connection; a connection that breaks is an answer that failed.
RemoteAnswer importOver(int port, const Dataset& table, const std::string& file) {
  try {
    auto net = ServerDatabase::connectTo(port);
    return net->call("setConsumidor", importArgs(table, file), {3, 14});
  } catch (const std::exception& e) {
    RemoteAnswer a;
    a.ok = false;
    a.error = e.what();
    return a;
  }
}

std::int64_t inserted(const RemoteAnswer& a) {
  return a.ok && a.hasTable ? a.table.value("NRINSERIDOS").asInteger() : -1;
}

// A fresh database for the server program, migrated and seeded with two clients of branch
// 0001: on SQLite a file in a folder of its own, on PostgreSQL a database of its own on the
// server CONSUMER_IMPORT_PG names (its URL must end in /postgres), dropped afterwards.
class ServerUnderLoad : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "ci_fault_XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    dir_ = name;
    if (GetParam() == Engine::SQLite) {
      url_ = (dir_ / "server.sqlite").string();
    } else {
      const char* pg = std::getenv("CONSUMER_IMPORT_PG");
      if (!pg || !*pg) GTEST_SKIP() << "CONSUMER_IMPORT_PG is not set";
      adminUrl_ = pg;
      const auto at = adminUrl_.find("/postgres");
      if (at == std::string::npos) GTEST_SKIP() << "CONSUMER_IMPORT_PG is not a .../postgres URL";
      pgName_ = "ci_fault_" + dir_.filename().string().substr(9);
      for (char& c : pgName_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      Database::open(adminUrl_)->execute("CREATE DATABASE " + pgName_);
      url_ = adminUrl_.substr(0, at) + "/" + pgName_ + adminUrl_.substr(at + 9);
    }
    auto db = Database::open(url_);
    migrate(*db);
    seedSmallRegistry(*db);
    for (const char* sql : {
             "INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, IDTPIJURCLIE, NMFANTCLIE)"
             " VALUES ('C2', '98765432000110', 'J', 'Cliente Dois')",
             "INSERT INTO CLIENFILIAL (CDCLIENTE, CDFILIAL) VALUES ('C2', '0001')",
             "INSERT INTO CCUSCLIE (CDCLIENTE, CDCCUSCLIE, NMCCUSCLIE) VALUES ('C2', 'CC2', "
             "'Geral')",
         })
      db->execute(sql);
    tokenFile_ = dir_ / "server.token";
    std::ofstream(tokenFile_) << kToken << "\n";
    std::filesystem::permissions(
        tokenFile_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  void TearDown() override {
    if (!pgName_.empty()) {
      try {
        Database::open(adminUrl_)->execute("DROP DATABASE IF EXISTS " + pgName_ + " WITH (FORCE)");
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // The server program on the test's database; the test fails when it does not come up (the
  // program migrates the schema before it listens).
  std::unique_ptr<ServerProcess> start(const std::vector<std::string>& extra = {}) {
    auto server = std::make_unique<ServerProcess>(url_, tokenFile_, extra);
    EXPECT_NE(server->port(), 0) << server->log();
    return server;
  }

  std::string scalar(const std::string& sql) {
    auto db = Database::open(url_);
    std::string value;
    soci::indicator ind = soci::i_ok;
    db->session() << sql, soci::into(value, ind);
    return ind == soci::i_ok ? value : std::string();
  }
  long long count(const std::string& sqlWhat) {
    return std::stoll(scalar("SELECT CAST(COUNT(*) AS VARCHAR(20)) FROM " + sqlWhat));
  }

  std::filesystem::path dir_;
  std::filesystem::path tokenFile_;
  std::string url_;
  std::string adminUrl_;
  std::string pgName_;
};

// Without any wait at the database, so that only the server's own turns keep the second import
// from failing on the first one's lock.
TEST_P(ServerUnderLoad, twoLargeImportsOfDifferentClientsStartedTogetherBothSucceed) {
  constexpr int kRows = 200000;
  const auto server = start({"--lock-wait", "0"});
  ASSERT_NE(server->port(), 0);
  const Dataset first = consumers("C1", kRows, "Primeira");
  const Dataset second = consumers("C2", kRows, "Segunda");
  RemoteAnswer a, b;
  std::thread one([&] { a = importOver(server->port(), first, "c1.txt"); });
  std::thread two([&] { b = importOver(server->port(), second, "c2.txt"); });
  one.join();
  two.join();
  EXPECT_TRUE(a.ok) << a.error;
  EXPECT_TRUE(b.ok) << b.error;
  // C1's code 0000000001 is new: the seeded consumer's code is 000001.
  EXPECT_EQ(inserted(a), kRows);
  EXPECT_EQ(inserted(b), kRows);
  EXPECT_EQ(count("CONSUMIDOR WHERE NMCONSUMIDOR = 'Primeira' AND CDCLIENTE = 'C1'"), kRows);
  EXPECT_EQ(count("CONSUMIDOR WHERE NMCONSUMIDOR = 'Segunda' AND CDCLIENTE = 'C2'"), kRows);
  EXPECT_EQ(count("HISTIMPCONS"), 2);
}

// Another process (this test) holds the write lock past the server's wait: the import gives
// up with the message, stores nothing, and the next import, once the lock is free, runs.
TEST_P(ServerUnderLoad, aWriteLockHeldElsewherePastTheWaitFailsTheImportAndStoresNothing) {
  const bool sqlite = GetParam() == Engine::SQLite;
  const auto server = start({"--lock-wait", "1"});
  ASSERT_NE(server->port(), 0);
  const Dataset table = consumers("C1", 1000, "Bloqueada");
  {
    auto holder = Database::open(url_);
    holder->execute(sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!sqlite) holder->execute("LOCK TABLE CONSUMIDOR IN EXCLUSIVE MODE");
    const RemoteAnswer refused = importOver(server->port(), table, "bloqueada.txt");
    EXPECT_FALSE(refused.ok);
    EXPECT_THAT(refused.error, ::testing::HasSubstr("a base de dados está ocupada por outra "
                                                    "importação há 1 s; tente novamente"));
    holder->execute("ROLLBACK");
  }
  EXPECT_EQ(count("CONSUMIDOR WHERE NMCONSUMIDOR = 'Bloqueada'"), 0);
  EXPECT_EQ(count("HISTIMPCONS"), 0);
  EXPECT_EQ(inserted(importOver(server->port(), table, "bloqueada.txt")), 1000);
}

// SIGKILL at random points of an import over RPC (upload, checks, writes, commit): after each
// kill the database holds all of that import or none of it, the server comes up again on it
// (migrating first), and a SQLite file passes its integrity check.
TEST_P(ServerUnderLoad, killedAtRandomPointsOfAnImportTheDatabaseHoldsAllOrNone) {
  constexpr int kRows = 100000;
  constexpr int kKills = 10;
  const bool sqlite = GetParam() == Engine::SQLite;
  const char* given = std::getenv("CI_FAULT_SEED");
  const std::uint64_t seed = given && *given ? std::stoull(given) : std::random_device{}();
  std::cout << "kill points: CI_FAULT_SEED=" << seed << "\n";
  RecordProperty("CI_FAULT_SEED", std::to_string(seed));
  std::mt19937_64 random(seed);

  // The rows go in first; then an import of them all again, as each round makes it (on a
  // server just started), left to finish, says how long one takes: the kills fall within that.
  {
    const auto server = start();
    ASSERT_NE(server->port(), 0);
    ASSERT_EQ(inserted(importOver(server->port(), consumers("C1", kRows, "Novos"), "novos.txt")),
              kRows);
  }
  Clock::duration length{};
  {
    const Dataset table = consumers("C1", kRows, "Rodada 0");
    const auto server = start();
    ASSERT_NE(server->port(), 0);
    const Clock::time_point began = Clock::now();
    ASSERT_EQ(inserted(importOver(server->port(), table, "rodada-0.txt")), 0);
    length = Clock::now() - began;
  }

  int whole = 0;
  for (int round = 1; round <= kKills; ++round) {
    SCOPED_TRACE(fmt::format("round {}, CI_FAULT_SEED={}", round, seed));
    const std::string name = fmt::format("Rodada {}", round);
    const std::string file = fmt::format("rodada-{}.txt", round);
    const Dataset table = consumers("C1", kRows, name);
    auto server = start();
    ASSERT_NE(server->port(), 0);
    std::uniform_int_distribution<long long> at(0, std::chrono::nanoseconds(length).count());
    const std::chrono::nanoseconds delay(at(random));
    RemoteAnswer answer;
    std::thread client([&] { answer = importOver(server->port(), table, file); });
    std::this_thread::sleep_for(delay);
    server->kill();
    client.join();

    const long long rows = count(fmt::format("CONSUMIDOR WHERE NMCONSUMIDOR = '{}'", name));
    const long long history = count(fmt::format("HISTIMPCONS WHERE NMARQLAYIMP = '{}'", file));
    EXPECT_TRUE((rows == 0 && history == 0) || (rows == kRows && history == 1))
        << "after a kill " << delay.count() / 1000000 << " ms in: " << rows << " rows and "
        << history << " history rows of the import";
    // What an earlier round left is still there whole: every row carries one round's name.
    EXPECT_EQ(count("CONSUMIDOR WHERE CDCLIENTE = 'C1'"), kRows + 1);
    if (answer.ok) {
      EXPECT_EQ(rows, kRows);
    }
    if (rows == kRows) ++whole;
    if (sqlite) {
      EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
    }
  }
  std::cout << "kills after the commit: " << whole << " of " << kKills << " (an import takes "
            << std::chrono::duration_cast<std::chrono::milliseconds>(length).count() << " ms)\n";
  // The server comes up on what the last kill left (start() fails the test otherwise).
  start();
}

TEST_P(ServerUnderLoad, eightReadersAndTwoImportsAtOnceMeetNoError) {
  constexpr int kRows = 100000;
  constexpr int kReaders = 8;
  constexpr int kCalls = 1000;
  const auto server = start();
  ASSERT_NE(server->port(), 0);
  const Dataset first = consumers("C1", kRows, "Primeira");
  const Dataset second = consumers("C2", kRows, "Segunda");
  RemoteAnswer a, b;
  std::thread one([&] { a = importOver(server->port(), first, "c1.txt"); });
  std::thread two([&] { b = importOver(server->port(), second, "c2.txt"); });

  std::atomic<int> errors{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      try {
        auto net = ServerDatabase::connectTo(server->port());
        for (int k = 0; k < kCalls; ++k) {
          bool good = false;
          switch ((k + r) % 3) {
            case 0: {
              const RemoteAnswer x = net->call("getDefCliente", {"0001"});
              good = x.ok && x.table.recordCount() == 1 &&
                     x.table.value("DSDEFACOLLAY").asText() == "12345678000190";
              break;
            }
            case 1: {
              const RemoteAnswer x = net->call("getTabLayoutImp", {"1"});
              good = x.ok && x.table.recordCount() == 1;
              break;
            }
            default: {
              // The seeded consumer's badge, which neither import touches.
              const RemoteAnswer x = net->call("getVrIdentificador", {"B100", "C1", "000001"});
              good = x.ok && x.table.recordCount() == 1 &&
                     x.table.value("NRREGISTROS").asInteger() == 0;
            }
          }
          ++(good ? answered : errors);
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "reader " << r << ": " << e.what();
        ++errors;
      }
    });
  }
  for (auto& t : readers) t.join();
  one.join();
  two.join();
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(answered.load(), kReaders * kCalls);
  EXPECT_EQ(inserted(a), kRows) << a.error;
  EXPECT_EQ(inserted(b), kRows) << b.error;
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerUnderLoad,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

}  // namespace
}  // namespace ci::server::testing
