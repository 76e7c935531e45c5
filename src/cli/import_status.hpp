#pragma once
// The situacao command: what became of the import of a key, as the application server tells it
// (getSituacaoImportacao), for an import whose answer was lost; the history and undo commands.
#include <iosfwd>
#include <string>

#include "cli/exit_code.hpp"
#include "platform/remote.hpp"

namespace ci::cli {

// Asks on a connection that is not yet connected; prints the state (as JSON with `json`).
// Done when the server answered, whatever the state; Failure when it could not be asked.
ExitCode printImportStatus(RemoteConnection& connection, const std::string& key, bool json,
                           std::ostream& out, std::ostream& err);

// The history and undo commands, on the server's methods getHistoricoImportacao and
// desfazImportacao: the history, or the undo of import `undoNumber` when it is not 0. Failure
// with the server's message when it refuses.
ExitCode runHistoryOrUndo(RemoteConnection& connection, long long undoNumber, bool force,
                          std::ostream& out, std::ostream& err);

}  // namespace ci::cli
