#pragma once
// The history row of an import (HISTIMPCONS): who imported what, when, from which layout, file
// and table, with its counts. Texts are cut to their columns' sizes.
#include <string>

#include "appserver/consumer_import.hpp"
#include "platform/database.hpp"

namespace ci::server::import_run {

// Written before the consumers, so that what the import keeps to be undone carries its
// number; the counts are zero until finishHistory. `undoable`: the import keeps its
// before-images. Returns the row's NRIMPORTACAO.
long long writeHistory(Database& db, const ImportRequest& request, const std::string& now,
                       bool undoable);
// The counts of the import, once the writes are done.
void finishHistory(Database& db, const ImportCounts& counts);

}  // namespace ci::server::import_run
