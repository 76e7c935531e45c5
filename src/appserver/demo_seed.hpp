#pragma once
// The demo data set: branches, clients, consumer types, cost centres, consumers and layouts,
// read from a folder of CSV files (data/demo/) and the layout files under it. Loaded into a
// migrated database in one transaction; rows already there are replaced by key.
#include <string>

#include "platform/database.hpp"

namespace ci::server {

void seedDemo(Database& db, const std::string& dir);

}  // namespace ci::server
