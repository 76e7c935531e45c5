#pragma once
// A migrated, seeded temporary database for the server's tests, on SQLite (a file under the
// test's temporary folder) or on PostgreSQL (its own schema on the server named by
// CONSUMER_IMPORT_PG, dropped afterwards; skipped when the variable is not set).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "appserver/import_service.hpp"
#include "platform/database.hpp"

namespace ci::server::testing {

enum class Engine { SQLite, PostgreSQL };

std::string engineName(const ::testing::TestParamInfo<Engine>& info);

// Cheap hashes: the cost is libsodium's minimum, two threads.
ImportSettings fastSettings();

class ServerDbTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a one-column query and returns its first value as text ("" when no row / null).
  std::string scalar(const std::string& sql);

  std::unique_ptr<Database> db_;
  std::unique_ptr<ImportService> service_;
  std::string schema_;
  std::string dir_;
};

}  // namespace ci::server::testing
