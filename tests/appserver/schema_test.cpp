// Migration: versioned and idempotent; seeding twice replaces rows by key.
#include <gtest/gtest.h>

#include "appserver/demo_seed.hpp"
#include "appserver/schema.hpp"
#include "server_db_fixture.hpp"

namespace ci::server::testing {
namespace {

class Schema : public ServerDbTest {
 protected:
  // Back to the schema before the before-images kept only the changed columns.
  void dropChangeMask() { db_->execute("ALTER TABLE HISTIMPCONSANT DROP COLUMN NRMASCCOLALT"); }
  // Back to the schema before the history kept the line account.
  void dropLineAccount() {
    dropChangeMask();
    for (const char* c : {"NRLINHASLIDAS", "NRLINHASCARREG", "NRLINHASFILTR"})
      db_->execute(std::string("ALTER TABLE HISTIMPCONS DROP COLUMN ") + c);
  }
  // Back to the schema before imports kept what undoing them needs.
  void dropUndo() {
    dropLineAccount();
    db_->execute("DROP TABLE HISTIMPCONSANT");
    db_->execute("DROP TABLE HISTIMPCRIADO");
    db_->execute("ALTER TABLE HISTIMPCONS DROP COLUMN IDDESFAZIVEL");
    db_->execute("ALTER TABLE HISTIMPCONS DROP COLUMN DTDESFEITA");
  }
  // Back to the schema before import keys.
  void dropImportKeys() {
    dropUndo();
    db_->execute("DROP INDEX HISTIMPCONS_CDCHAVEIMP");
    db_->execute("ALTER TABLE HISTIMPCONS DROP COLUMN CDCHAVEIMP");
    db_->execute("ALTER TABLE HISTIMPCONS DROP COLUMN NRAJUSTES");
  }
};

// SetUp has already migrated and seeded the database, so the calls here are the second pass over
// the same tables.
TEST_P(Schema, migrateAndSeedAgainChangeNothing) {
  EXPECT_EQ(schemaVersion(*db_), latestSchemaVersion());
  const std::string consumers = scalar("SELECT COUNT(*) FROM CONSUMIDOR");
  migrate(*db_);
  seedDemo(*db_, std::string(CI_SOURCE_DIR) + "/data/demo");
  EXPECT_EQ(schemaVersion(*db_), latestSchemaVersion());
  // SCHEMAVERSION holds one row per applied version: the count equals the latest number only if
  // the second migrate added no row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM SCHEMAVERSION"), std::to_string(latestSchemaVersion()));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CONSUMIDOR"), consumers);
}

TEST_P(Schema, layoutsStoredBeforeFilesHadAnEncodingReadWindows1252) {
  // The database as the first version of the schema left it.
  dropImportKeys();
  db_->execute("ALTER TABLE LAYOUTIMP DROP COLUMN IDCODIFARQ");
  db_->execute("DELETE FROM SCHEMAVERSION WHERE NRVERSAO > 1");
  ASSERT_EQ(schemaVersion(*db_), 1);
  const std::string layouts = scalar("SELECT COUNT(*) FROM LAYOUTIMP");
  ASSERT_NE(layouts, "0");
  migrate(*db_);
  EXPECT_EQ(schemaVersion(*db_), latestSchemaVersion());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM LAYOUTIMP WHERE IDCODIFARQ = '1252'"), layouts);
  std::string all = "T";
  EXPECT_EQ(service_->getLayoutImp("0000000001", "", all).text("IDCODIFARQ"), "1252");
}

TEST_P(Schema, importsStoredBeforeImportKeysKeepTheirHistory) {
  dropImportKeys();
  db_->execute("DELETE FROM SCHEMAVERSION WHERE NRVERSAO > 2");
  db_->execute(
      "INSERT INTO HISTIMPCONS (NMOPERADOR, DTIMPORTACAO, CDLAYOUTIMP, NRINSERIDOS, NRATUALIZADOS,"
      " NRINATIVADOS, NRIGNORADOS) VALUES ('ana', '2026-05-01 10:00:00', '0000000001', 3, 2, 1, "
      "0)");
  migrate(*db_);
  EXPECT_EQ(schemaVersion(*db_), latestSchemaVersion());
  EXPECT_EQ(scalar("SELECT NRINSERIDOS FROM HISTIMPCONS"), "3");
  EXPECT_EQ(scalar("SELECT NRAJUSTES FROM HISTIMPCONS"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM HISTIMPCONS WHERE CDCHAVEIMP IS NULL"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM HISTIMPCONS WHERE NRLINHASLIDAS IS NULL"), "1");
}

INSTANTIATE_TEST_SUITE_P(Engines, Schema, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         engineName);

}  // namespace
}  // namespace ci::server::testing
