#pragma once
// The history row of an import (HISTIMPCONS): who imported what, when, from which layout, file
// and table, with its counts. Texts are cut to their columns' sizes.
#include <string>

#include "appserver/consumer_import.hpp"
#include "platform/database.hpp"

namespace ci::server::import_run {

// Returns the row's NRIMPORTACAO.
long long writeHistory(Database& db, const ImportRequest& request, const ImportCounts& counts,
                       const std::string& now);

}  // namespace ci::server::import_run
