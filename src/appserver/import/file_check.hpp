#pragma once
// The checks that need nothing but the file: empty codes and name, the balance check flag,
// amounts and dates that cannot be read, a consumer twice. On the way it enters every row's key
// and every imported row's badge, and chooses the rows to import: all but those the caller
// marked invalid, which are counted as skipped.
#include "appserver/import/findings.hpp"
#include "appserver/import/import_file.hpp"
#include "appserver/import/import_layout.hpp"

namespace ci::server::import_run {

void checkFile(ImportFile& file, const ImportLayout& layout, Findings& findings);

}  // namespace ci::server::import_run
