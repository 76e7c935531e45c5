#pragma once
// Undo of an import and the list of the imports (HISTIMPCONS), on what each import kept in its
// transaction (HISTIMPCONSANT, HISTIMPCRIADO: see docs/server.md, Undo of an import).
#include <cstdint>
#include <string>

#include "appserver/import_service.hpp"
#include "platform/database.hpp"
#include "platform/dataset.hpp"

namespace ci::server {

struct UndoCounts {
  std::int64_t removed = 0;      // inserted consumers deleted
  std::int64_t deactivated = 0;  // inserted consumers kept inactive: an adjustment refers to them
  std::int64_t restored = 0;     // updated or inactivated consumers back to their earlier row
  std::int64_t adjustments = 0;  // pending adjustments of the import removed
  std::int64_t typesAndCostCentres = 0;  // created by the import and used by no one, removed
};

// Restores, in one transaction under the import's write lock, what import `number` changed.
// Throws Error when there is no such import, it was undone already, it kept nothing to undo it
// with, or (without `force`) consumers it touched were changed since, listing them.
UndoCounts undoImport(Database& db, const ImportSettings& settings, long long number, bool force);

// NRREMOVIDOS, NRINATIVADOS, NRRESTAURADOS, NRAJUSTES, NRCRIADOS: one row.
Dataset undoPacket(const UndoCounts& counts);

// One row per import, the latest first: NRIMPORTACAO, DTIMPORTACAO, NMOPERADOR, CDLAYOUTIMP,
// NMARQLAYIMP, NRINSERIDOS, NRATUALIZADOS, NRINATIVADOS, NRIGNORADOS, NRAJUSTES, IDDESFAZIVEL,
// DTDESFEITA (empty while not undone).
Dataset importHistory(Database& db);

// What both programs print: the history as a table, one import a line (a title line first), and
// the outcome of an undo (the answer of desfazImportacao).
std::string historyText(Dataset& history);
std::string undoText(long long number, Dataset& answer);

}  // namespace ci::server
