/*
 * Gives a test its own database and takes it away again. SetUp opens it for the engine in the
 * test's parameter, then migrates, seeds and builds the service on it, in that order, since
 * seeding needs the tables. The filled-in dir_ or schema_ tells TearDown what there is to remove.
 */
#include "server_db_fixture.hpp"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>

#include "appserver/demo_seed.hpp"
#include "appserver/password_hasher.hpp"
#include "appserver/schema.hpp"
#include "appserver/soci_include.hpp"

namespace ci::server::testing {

std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

ImportSettings fastSettings() {
  ImportSettings s;
  s.passwordOpsLimit = minimumPasswordCost().opsLimit;
  s.passwordMemLimit = minimumPasswordCost().memLimit;
  s.hashThreads = 2;
  return s;
}

namespace {
std::string uniqueSuffix() {
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}
}  // namespace

void ServerDbTest::SetUp() {
  if (GetParam() == Engine::SQLite) {
    dir_ = (std::filesystem::temp_directory_path() / ("ci_appserver_" + uniqueSuffix())).string();
    std::filesystem::create_directories(dir_);
    db_ = Database::open("sqlite:" + dir_ + "/test.sqlite");
  } else {
    const char* url = std::getenv("CONSUMER_IMPORT_PG");
    // The skip leaves SetUp at once, but TearDown still runs, with db_ null and schema_ empty.
    if (!url || !*url) GTEST_SKIP() << "CONSUMER_IMPORT_PG is not set";
    db_ = Database::open(url);
    schema_ = "t" + uniqueSuffix();
    db_->execute("CREATE SCHEMA " + schema_);
    // The setting belongs to the connection; unqualified table names then resolve inside this
    // schema.
    db_->execute("SET search_path TO " + schema_);
  }
  migrate(*db_);
  seedDemo(*db_, std::string(CI_SOURCE_DIR) + "/data/demo");
  service_ = std::make_unique<ImportService>(*db_, fastSettings());
}

void ServerDbTest::TearDown() {
  // The service was built on *db_, so it goes first; the file is deleted after the connection
  // closes.
  service_.reset();
  if (db_ && !schema_.empty()) db_->execute("DROP SCHEMA " + schema_ + " CASCADE");
  db_.reset();
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::string ServerDbTest::scalar(const std::string& sql) {
  soci::row r;
  db_->session() << sql, soci::into(r);
  if (!db_->session().got_data() || r.size() == 0 || r.get_indicator(0) == soci::i_null) return {};
  // The type of a column depends on the engine, so COUNT(*) may arrive as any of the integer
  // types.
  switch (r.get_properties(0).get_data_type()) {
    case soci::dt_string:
      return r.get<std::string>(0);
    case soci::dt_double:
      return std::to_string(r.get<double>(0));
    case soci::dt_integer:
      return std::to_string(r.get<int>(0));
    case soci::dt_long_long:
      return std::to_string(r.get<long long>(0));
    case soci::dt_unsigned_long_long:
      return std::to_string(r.get<unsigned long long>(0));
    case soci::dt_date: {
      const std::tm t = r.get<std::tm>(0);
      char buf[32];
      // tm counts years from 1900 and months from 0: 124, 0, 5 gives 2024-01-05.
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
      return buf;
    }
    default:
      return "?";
  }
}

}  // namespace ci::server::testing
