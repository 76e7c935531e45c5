#pragma once
// The demo data set: branches, clients, consumer types, cost centres, consumers and layouts,
// read from DIR/seed.json (data/demo/) and the layout files that it names. Loaded into a
// migrated database; rows already there are replaced by key, so seeding twice is harmless.
#include <string>

#include "platform/database.hpp"

namespace ci::server {

void seedDemo(Database& db, const std::string& dir);

}  // namespace ci::server
