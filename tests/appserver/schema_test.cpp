// Migration: versioned and idempotent; seeding twice replaces rows by key.
#include <gtest/gtest.h>

#include "appserver/demo_seed.hpp"
#include "appserver/schema.hpp"
#include "server_db_fixture.hpp"

namespace ci::server::testing {
namespace {

using Schema = ServerDbTest;

TEST_P(Schema, migrateAndSeedAgainChangeNothing) {
  EXPECT_EQ(schemaVersion(*db_), latestSchemaVersion());
  const std::string consumers = scalar("SELECT COUNT(*) FROM CONSUMIDOR");
  migrate(*db_);
  seedDemo(*db_, std::string(CI_SOURCE_DIR) + "/data/demo");
  EXPECT_EQ(schemaVersion(*db_), latestSchemaVersion());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM SCHEMAVERSION"), std::to_string(latestSchemaVersion()));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CONSUMIDOR"), consumers);
}

INSTANTIATE_TEST_SUITE_P(Engines, Schema, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         engineName);

}  // namespace
}  // namespace ci::server::testing
