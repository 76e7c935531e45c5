#include "platform/database.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/database_url.hpp"
#include "platform/error.hpp"
#include "platform/query.hpp"

namespace ci {
namespace {

namespace fs = std::filesystem;

class SqliteDatabaseTest : public testing::Test {
 protected:
  void SetUp() override {
    // A blank in the folder name: paths go to the driver whole.
    dir_ =
        fs::temp_directory_path() / ("ci db test " + std::to_string(::getpid()) + " " +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(SqliteDatabaseTest, opensEveryFormOfSqliteUrl) {
  for (const std::string prefix : {"", "sqlite:", "sqlite://"}) {
    const fs::path file = dir_ / ("f" + std::to_string(prefix.size()) + ".sqlite");
    auto db = Database::open(prefix + file.string());
    EXPECT_EQ(db->dialect(), SqlDialect::SQLite);
    EXPECT_EQ(db->displayUrl(), prefix + file.string());
    db->execute("CREATE TABLE T (A INTEGER)");
    EXPECT_TRUE(fs::exists(file)) << prefix;
  }
}

TEST_F(SqliteDatabaseTest, pathWithEqualsSignIsAFileNotOptions) {
  const fs::path file =
      dir_.parent_path() / ("ci_db_a=b_" + std::to_string(::getpid()) + ".sqlite");
  if (file.string().find(' ') != std::string::npos) GTEST_SKIP() << "temp path has blanks";
  {
    auto db = Database::open(file.string());
    db->execute("CREATE TABLE T (A INTEGER)");
  }
  EXPECT_TRUE(fs::exists(file));
  fs::remove(file);
  fs::remove(file.string() + "-wal");
  fs::remove(file.string() + "-shm");
}

TEST_F(SqliteDatabaseTest, walModeAndForeignKeysAreOn) {
  auto db = Database::open((dir_ / "w.sqlite").string());
  Query mode("q", db.get());
  mode.SQL = "PRAGMA journal_mode";
  mode.Open();
  EXPECT_EQ(mode.FieldByName("journal_mode").AsString(), "wal");
  Query fk("q", db.get());
  fk.SQL = "PRAGMA foreign_keys";
  fk.Open();
  EXPECT_EQ(fk.FieldByName("foreign_keys").AsInteger(), 1);

  db->execute(
      "CREATE TABLE P (ID INTEGER PRIMARY KEY); "
      "CREATE TABLE C (P_ID INTEGER REFERENCES P(ID))");
  EXPECT_THROW(db->execute("INSERT INTO C VALUES (7)"), DatabaseError);
}

TEST_F(SqliteDatabaseTest, executeRunsEveryStatementOfTheText) {
  auto db = Database::open((dir_ / "m.sqlite").string());
  db->execute("CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1); INSERT INTO T VALUES (2);");
  Query q("q", db.get());
  q.SQL = "SELECT COUNT(*) AS V FROM T";
  q.Open();
  EXPECT_EQ(q.FieldByName("V").AsInteger(), 2);
}

TEST_F(SqliteDatabaseTest, failuresSayWhatFailedThenGiveTheDriversMessage) {
  const std::string file = (dir_ / "e.sqlite").string();
  auto db = Database::open(file);
  try {
    db->execute("SELECT * FROM NOSUCHTABLE");
    FAIL();
  } catch (const DatabaseError& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("falha ao executar um comando no banco de dados " + file + ": ", 0), 0u) << m;
    EXPECT_NE(m.find("NOSUCHTABLE"), std::string::npos) << m;
  }
  const std::string nowhere = (dir_ / "no such dir" / "x.sqlite").string();
  try {
    Database::open(nowhere);
    FAIL();
  } catch (const DatabaseError& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("falha ao abrir o banco de dados " + nowhere + ": ", 0), 0u) << m;
    EXPECT_GT(m.size(), ("falha ao abrir o banco de dados " + nowhere + ": ").size()) << m;
  }
}

TEST(DatabaseUrl, unknownOrEmptyUrlIsRefused) {
  using ::testing::StrEq;
  using ::testing::ThrowsMessage;
  const char* const noDatabase = "a URL do banco de dados não indica nenhum banco";
  EXPECT_THAT([&] { Database::open(""); }, ThrowsMessage<DatabaseError>(StrEq(noDatabase)));
  EXPECT_THAT([&] { Database::open("sqlite:"); }, ThrowsMessage<DatabaseError>(StrEq(noDatabase)));
  EXPECT_THAT([&] { Database::open("mysql://host/db"); },
              ThrowsMessage<DatabaseError>(
                  StrEq("'mysql://' não é um tipo de banco de dados que este programa conheça (use "
                        "um arquivo SQLite, CAMINHO ou sqlite:CAMINHO, ou postgresql://...)")));
  // A path the driver would read as options is refused before the driver sees it.
  EXPECT_THAT([&] { Database::open("sqlite:a=b c.sqlite"); },
              ThrowsMessage<DatabaseError>(StrEq(
                  "falha ao abrir o banco de dados sqlite:a=b c.sqlite: o caminho "
                  "'a=b c.sqlite' tem '=' e, por isso, não pode ter também espaços nem aspas")));
}

struct MaskCase {
  const char* name;
  const char* url;
  const char* display;
  const char* password;
};

class PostgresUrlTest : public testing::TestWithParam<MaskCase> {};

TEST_P(PostgresUrlTest, displayFormHidesThePassword) {
  const auto u = parseDatabaseUrl(GetParam().url);
  EXPECT_EQ(u.dialect, SqlDialect::PostgreSQL);
  EXPECT_EQ(u.target, GetParam().url);  // libpq gets the URL as it is
  EXPECT_EQ(u.display, GetParam().display);
  EXPECT_EQ(u.password, GetParam().password);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PostgresUrlTest,
    testing::Values(
        MaskCase{"passwordInUserInfo", "postgresql://ana:s3cret@db.local:5432/canteen",
                 "postgresql://ana:***@db.local:5432/canteen", "s3cret"},
        MaskCase{"atSignInPassword", "postgres://ana:p@ss@db/x", "postgres://ana:***@db/x", "p@ss"},
        MaskCase{"noPassword", "postgresql://ana@/x?host=/run/pg",
                 "postgresql://ana@/x?host=/run/pg", ""},
        MaskCase{"passwordInQuery", "postgresql://db/x?sslmode=require&password=hush&user=ana",
                 "postgresql://db/x?sslmode=require&password=***&user=ana", "hush"},
        MaskCase{"upperCaseSchemeAndBothPlaces", "POSTGRESQL://u:pw@h/x?password=pw",
                 "POSTGRESQL://u:***@h/x?password=***", "pw"},
        MaskCase{"noUser", "postgresql://db:5432", "postgresql://db:5432", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DatabaseUrl, secretIsScrubbedFromMessages) {
  EXPECT_EQ(withoutSecret("bad pw for pw", "pw"), "bad *** for ***");
  EXPECT_EQ(withoutSecret("nothing here", ""), "nothing here");
}

TEST(PostgresDatabase, failedConnectionNamesNoPassword) {
  try {
    Database::open("postgresql://ana:topsecret@/nodb?host=/nonexistent-ci-socket-dir");
    FAIL();
  } catch (const DatabaseError& e) {
    const std::string m = e.what();
    EXPECT_EQ(m.find("topsecret"), std::string::npos) << m;
    EXPECT_NE(m.find("postgresql://ana:***@/nodb"), std::string::npos) << m;
  }
}

TEST(PostgresDatabase, opensTheTestServer) {
  const char* url = std::getenv("CONSUMER_IMPORT_PG");
  if (!url || !*url) GTEST_SKIP() << "CONSUMER_IMPORT_PG not set";
  auto db = Database::open(url);
  EXPECT_EQ(db->dialect(), SqlDialect::PostgreSQL);
  db->execute("DROP TABLE IF EXISTS ci_db_probe");
  db->execute("CREATE TABLE ci_db_probe (a INTEGER)");
  // The driver's own message is kept after the sentence that says what failed.
  EXPECT_THAT([&] { db->execute("INSERT INTO nosuchtable VALUES (1)"); },
              ::testing::ThrowsMessage<DatabaseError>(::testing::AllOf(
                  ::testing::StartsWith("falha ao executar um comando no banco de dados "),
                  ::testing::HasSubstr("relation \"nosuchtable\" does not exist"))));
  db->execute("DROP TABLE ci_db_probe");
}

}  // namespace
}  // namespace ci
