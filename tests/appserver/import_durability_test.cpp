// The import's commit on SQLite is durable when the answer says so, although the log's
// checkpoint is left for after the answer: a server killed right after answering keeps every row.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "appserver/bulk_sql.hpp"
#include "appserver/in_process_connection.hpp"
#include "platform/net_connection.hpp"
#include "rpc_fixture.hpp"

namespace ci::server::testing {
namespace {

namespace fs = std::filesystem;

// Builds valid new consumers of client C1, with codes from 00000100 upwards and a badge made from
// the code, so that neither repeats.
Dataset newConsumers(int rows) {
  std::vector<FieldDef> fields;
  for (const char* name : {"CDCLIENTE", "CDCONSUMIDOR", "NMCONSUMIDOR", "CDTIPOCONS", "CDCCUSCLIE",
                           "CDIDCONSUMID", "VRLIMDEBCONS"}) {
    FieldDef f;
    f.name = name;
    f.size = 50;
    fields.push_back(f);
  }
  Dataset t("cdsConsumidor", fields);
  t.createDataset();
  for (int i = 0; i < rows; ++i) {
    t.append();
    const std::string code = fmt::format("{:08}", 100 + i);
    // The numbers are places in the list of names above, so the two must change together. The
    // limit is written with a comma: row 5 gives "5,05" and row 123 gives "123,23".
    for (const auto& [f, v] :
         std::vector<std::pair<int, std::string>>{{0, "C1"},
                                                  {1, code},
                                                  {2, "Pessoa com um nome comprido " + code},
                                                  {3, "01"},
                                                  {4, "CC1"},
                                                  {5, "K" + code},
                                                  {6, fmt::format("{},{:02}", i, i % 100)}})
      t.setText(f, v);
    t.post();
  }
  return t;
}

// The arguments go by position, in the order setConsumidor takes them. The short texts stand where
// the validation messages go; these rows are meant to be valid, so none should be shown.
std::vector<RemoteArg> importArgs(const Dataset& t) {
  return {t,    "1",  "c.txt", "C1",   "t5", "t6", "t7", "t8",  "t9", "t10",
          "%s", "%s", "%s",    "0001", "N",  "1",  "N",  false, "ana"};
}

// Starts at -1, so a query that gives no row is not mistaken for a count of zero.
long long count(Database& db, const std::string& sql) {
  long long n = -1;
  sqliteEachRow(db, sql, [&](const SqlRow& r) { n = std::stoll(std::string(r.text[0])); });
  return n;
}

TEST(ImportDurability, aServerKilledRightAfterTheAnswerKeepsEveryRow) {
  ServerDatabase data;
  const fs::path token = data.dir() / "token";
  // The stream is a temporary and closes at the end of the statement, so the token is on disk
  // before the server starts.
  std::ofstream(token) << kToken << "\n";
  fs::permissions(token, fs::perms::owner_read | fs::perms::owner_write);
  constexpr int kRows = 8000;  // a log of more pages than SQLite checkpoints by itself
  {
    ServerProcess server(data.url(), token);
    ASSERT_GT(server.port(), 0) << server.log();
    auto net = ServerDatabase::connectTo(server.port());
    const RemoteAnswer a = net->call("setConsumidor", importArgs(newConsumers(kRows)));
    // Killed before the answer is even checked, to leave the server as little time as possible for
    // work after the answer.
    server.kill();
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.table.value("NRINSERIDOS").asInteger(), kRows);
  }
  auto db = Database::open(data.url());
  // The rows of the import and the one consumer registered beforehand.
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM CONSUMIDOR"), kRows + 1);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM HISTIMPCONS"), 1);
  std::string integrity;
  sqliteEachRow(*db, "PRAGMA integrity_check",
                [&](const SqlRow& r) { integrity = std::string(r.text[0]); });
  // SQLite answers with the single row "ok"; a damaged file gives descriptions of the damage
  // instead.
  EXPECT_EQ(integrity, "ok");
}

TEST(ImportDurability, theLogIsCheckpointedAfterTheCallAndTheConnectionKeepsItsSetting) {
  ServerDatabase data;
  auto db = Database::open(data.url());
  InProcessConnection conn(*db, cheapSettings());
  conn.connect();
  const RemoteAnswer a = conn.call("setConsumidor", importArgs(newConsumers(3000)));
  ASSERT_TRUE(a.ok) << a.error;
  // 1000 pages is SQLite's default, and it has to be in force after the call.
  EXPECT_EQ(count(*db, "PRAGMA wal_autocheckpoint"), 1000);
  conn.disconnect();  // waits for the checkpoint
  // Every frame of the log is in the database file already: nothing left to copy.
  long long log = -1, copied = -2;
  sqliteEachRow(*db, "PRAGMA wal_checkpoint(PASSIVE)", [&](const SqlRow& r) {
    log = std::stoll(std::string(r.text[1]));
    copied = std::stoll(std::string(r.text[2]));
  });
  // Without a write-ahead log both numbers would be -1 and equal, so equality alone proves
  // nothing.
  EXPECT_GT(log, 0);
  EXPECT_EQ(log, copied);
}

}  // namespace
}  // namespace ci::server::testing
