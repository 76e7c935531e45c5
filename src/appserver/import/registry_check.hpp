#pragma once
// The checks that need the registry: clients that are not registered, a badge that a registered
// consumer keeps after the import, and a badge that two consumers of the file carry (told apart
// by whether their clients share a branch).
#include "appserver/import/findings.hpp"
#include "appserver/import/import_file.hpp"
#include "appserver/import/registry_read.hpp"

namespace ci::server::import_run {

void checkAgainstRegistry(const ImportFile& file, const RegistryView& registry,
                          bool inactivateAbsent, Findings& findings);

}  // namespace ci::server::import_run
