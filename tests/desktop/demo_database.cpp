/*
 * Builds the test database on disk: opens a file in the temporary folder, then migrates it before
 * seeding it.
 */
#include "demo_database.hpp"

#include "appserver/demo_seed.hpp"
#include "appserver/schema.hpp"
#include "platform/database.hpp"

namespace ci::desktop::test {

DemoDatabase::DemoDatabase() {
  path_ = dir_.filePath(QStringLiteral("demo.sqlite")).toStdString();
  auto db = Database::open(path_);
  server::migrate(*db);
  server::seedDemo(*db, std::string(CI_SOURCE_DIR) + "/data/demo");
}

}  // namespace ci::desktop::test
