#pragma once
// The situacao command: what became of the import of a key, as the application server tells it
// (getSituacaoImportacao), for an import whose answer was lost.
#include <iosfwd>
#include <string>

#include "cli/exit_code.hpp"
#include "platform/remote.hpp"

namespace ci::cli {

// Asks on a connection that is not yet connected; prints the state (as JSON with `json`).
// Done when the server answered, whatever the state; Failure when it could not be asked.
ExitCode printImportStatus(RemoteConnection& connection, const std::string& key, bool json,
                           std::ostream& out, std::ostream& err);

}  // namespace ci::cli
