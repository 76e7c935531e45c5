// Import keys on a seeded database, both engines, through the dispatcher as a caller sends
// them: a key imports once, its outcome is answered to a repeated call and to the status
// method, before and after the server forgets what it held in memory.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "appserver/dispatcher.hpp"
#include "appserver/import_journal.hpp"
#include "server_db_fixture.hpp"

namespace ci::server::testing {
namespace {

constexpr const char* kKey = "0123456789abcdef0123456789ABCDEF";

Dataset consumers(std::initializer_list<std::pair<const char*, const char*>> codesAndClients) {
  std::vector<FieldDef> defs;
  for (const char* f : {"CDCLIENTE", "CDCONSUMIDOR", "NMCONSUMIDOR", "CDTIPOCONS", "CDCCUSCLIE",
                        "IDVERSALDCON", "VRMESUBCONS"}) {
    FieldDef d;
    d.name = f;
    d.size = 40;
    defs.push_back(d);
  }
  Dataset t("cdsConsumidor", defs);
  t.createDataset();
  for (const auto& [code, client] : codesAndClients) {
    t.append();
    t.setValue("CDCLIENTE", Value(client));
    t.setValue("CDCONSUMIDOR", Value(code));
    t.setValue("NMCONSUMIDOR", Value("Pessoa"));
    t.setValue("CDTIPOCONS", Value("01"));
    t.setValue("CDCCUSCLIE", Value("ADM"));
    t.setValue("IDVERSALDCON", Value("S"));
    t.setValue("VRMESUBCONS", Value("10"));
    t.post();
  }
  return t;
}

class ImportKey : public ServerDbTest {
 protected:
  // setConsumidor as a caller sends it: 19 arguments, the key as the 20th when given.
  CallResult send(const Dataset& file, std::optional<std::string> key, ImportJournal& journal) {
    ImportService service(*db_, fastSettings(), &journal);
    std::vector<RemoteArg> args = {file, "0000000002", "f.txt", "C001", "a",  "b", "c",
                                   "d",  "e",          "f",     "g",    "h",  "i", "0001",
                                   "S",  "1",          "S",     false,  "ana"};
    if (key) args.emplace_back(*key);
    return Dispatcher(service).call("setConsumidor", args);
  }
  Dataset status(const std::string& key, ImportJournal& journal) {
    ImportService service(*db_, fastSettings(), &journal);
    CallResult r = Dispatcher(service).call("getSituacaoImportacao", {RemoteArg(key)});
    EXPECT_TRUE(r.answer.ok) << r.answer.error;
    return std::move(r.answer.table);
  }
  std::string count(const std::string& table) { return scalar("SELECT COUNT(*) FROM " + table); }

  ImportJournal journal_;
};

TEST_P(ImportKey, aKeyImportsOnceAndARepeatedCallGetsTheFirstOutcome) {
  CallResult first = send(consumers({{"0000000070", "C001"}}), kKey, journal_);
  ASSERT_TRUE(first.answer.ok) << first.answer.error;
  const ImportCounts c = countsFromPacket(first.answer.table);
  EXPECT_EQ(c.inserted, 1);
  EXPECT_EQ(c.adjustments, 1);
  EXPECT_EQ(std::to_string(c.importNumber), scalar("SELECT NRIMPORTACAO FROM HISTIMPCONS"));
  EXPECT_EQ(scalar("SELECT CDCHAVEIMP FROM HISTIMPCONS"), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(scalar("SELECT NRAJUSTES FROM HISTIMPCONS"), "1");

  // The same key again, with another file, from this server and from one that has restarted
  // (a journal of its own): the answer is the first import's, and nothing more is stored.
  ImportJournal restarted;
  for (ImportJournal* j : {&journal_, &restarted}) {
    CallResult again = send(consumers({{"0000000071", "C001"}}), kKey, *j);
    ASSERT_TRUE(again.answer.ok) << again.answer.error;
    const ImportCounts a = countsFromPacket(again.answer.table);
    EXPECT_EQ(a.importNumber, c.importNumber);
    EXPECT_EQ(a.inserted, 1);
    Dataset s = status(kKey, *j);
    EXPECT_EQ(s.text("IDSITUACAO"), "CONCLUIDA");
    EXPECT_EQ(s.value("NRIMPORTACAO").asInteger(), c.importNumber);
    EXPECT_EQ(s.value("NRINATIVADOS").asInteger(), c.inactivated);
    EXPECT_EQ(s.value("NRAJUSTES").asInteger(), 1);
  }
  EXPECT_EQ(count("HISTIMPCONS"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCONSUMIDOR = '0000000071'"), "0");

  // A caller of an earlier version sends no key and imports each time.
  ASSERT_TRUE(send(consumers({{"0000000072", "C001"}}), std::nullopt, journal_).answer.ok);
  ASSERT_TRUE(send(consumers({{"0000000072", "C001"}}), std::nullopt, journal_).answer.ok);
  EXPECT_EQ(count("HISTIMPCONS"), "3");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM HISTIMPCONS WHERE CDCHAVEIMP IS NULL"), "2");
}

TEST_P(ImportKey, aRefusedImportIsRolledBackForThisServerAndUnknownAfterARestart) {
  CallResult refused = send(consumers({{"0000000070", "C777"}}), kKey, journal_);
  ASSERT_FALSE(refused.answer.ok);
  EXPECT_EQ(refused.failure, CallFailure::Service);
  Dataset s = status(kKey, journal_);
  EXPECT_EQ(s.text("IDSITUACAO"), "DESFEITA");
  EXPECT_EQ(s.text("DSERRO"), refused.answer.error);

  // Repeated: the same refusal, not a second try (which would now find C777 unchanged anyway).
  CallResult again = send(consumers({{"0000000070", "C001"}}), kKey, journal_);
  EXPECT_FALSE(again.answer.ok);
  EXPECT_EQ(again.answer.error, refused.answer.error);
  EXPECT_EQ(count("HISTIMPCONS"), "0");

  ImportJournal restarted;
  EXPECT_EQ(status(kKey, restarted).text("IDSITUACAO"), "DESCONHECIDA");
  EXPECT_EQ(status("ffffffffffffffffffffffffffffffff", journal_).text("IDSITUACAO"),
            "DESCONHECIDA");
}

TEST_P(ImportKey, aKeyThatIsNot128BitsOfHexIsRefusedAndNothingIsImported) {
  for (const char* bad :
       {"0123", "0123456789abcdef0123456789abcdeg", " 0123456789abcdef0123456789abcde"}) {
    CallResult r = send(consumers({{"0000000070", "C001"}}), std::string(bad), journal_);
    EXPECT_FALSE(r.answer.ok) << bad;
    EXPECT_NE(r.answer.error.find("32 dígitos hexadecimais"), std::string::npos) << r.answer.error;
  }
  EXPECT_EQ(count("HISTIMPCONS"), "0");
  ImportService service(*db_, fastSettings(), &journal_);
  std::vector<RemoteArg> tooMany(22, RemoteArg(""));
  EXPECT_EQ(Dispatcher(service).call("setConsumidor", tooMany).answer.error,
            "O método 'setConsumidor' recebe 19 ou 21 argumentos, não 22");
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportKey, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         engineName);

// The journal on its own: a running import is told as running, and a second claim of its key
// waits for it and gets its outcome.
TEST(ImportJournalTest, aSecondClaimWaitsForTheRunningImportAndGetsItsOutcome) {
  ImportJournal journal;
  ASSERT_FALSE(journal.claim(kKey).has_value());
  EXPECT_EQ(journal.status(kKey).state, ImportState::Running);
  auto second = std::async(std::launch::async, [&] { return journal.claim(kKey); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  ImportCounts c;
  c.importNumber = 7;
  journal.committed(kKey, c);
  const std::optional<ImportStatus> outcome = second.get();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->state, ImportState::Committed);
  EXPECT_EQ(outcome->counts.importNumber, 7);
}

// Asked while it waits for the imports before it, a keyed import is running, not unknown: the
// client would otherwise report "nothing imported" and the clerk import again.
TEST(ImportJournalTest, anImportWaitingForItsTurnIsRunningToWhoeverAsks) {
  ImportJournal journal;
  {
    ImportJournal::Queued waiting(journal, kKey);
    EXPECT_EQ(journal.status(kKey).state, ImportState::Running);
    {
      ImportJournal::Queued again(journal, kKey);  // the same key sent twice, both waiting
    }
    EXPECT_EQ(journal.status(kKey).state, ImportState::Running);
    ASSERT_FALSE(journal.claim(kKey).has_value());  // its turn: the import itself takes the key
    journal.rolledBack(kKey, "falhou", false);
    EXPECT_EQ(journal.status(kKey).state, ImportState::RolledBack);
  }
  EXPECT_EQ(journal.status(kKey).state, ImportState::RolledBack);
  ImportJournal other;
  { ImportJournal::Queued waiting(other, kKey); }
  EXPECT_EQ(other.status(kKey).state, ImportState::Unknown);  // gone with its call
}

TEST(ImportJournalTest, forgetsTheOldestFinishedImportsBeyondItsBound) {
  ImportJournal journal(2);
  for (const char* k : {"a", "b", "c"}) {
    ASSERT_FALSE(journal.claim(k).has_value());
    journal.rolledBack(k, "falhou", false);
  }
  EXPECT_EQ(journal.status("a").state, ImportState::Unknown);
  EXPECT_EQ(journal.status("c").state, ImportState::RolledBack);
}

}  // namespace
}  // namespace ci::server::testing
