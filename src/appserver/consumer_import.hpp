#pragma once
// The import of a consumer table into the registry: the checks that stop it, and the writes
// that it makes in one transaction (rules in docs/server.md). ImportService::setConsumidor is
// its remote face.
//
// A run goes through these steps, each in a file of appserver/import/, all of them sharing the
// ImportFile (the caller's table read by PacketReader, its keys in FileKeys):
//
//   before the write lock
//   1. readImportLayout       import_layout     whether absent consumers are inactivated; the
//                                               fields the layout's columns feed
//   2. checkFile              file_check        the checks that need only the file; enters its
//                                               keys and badges, chooses the rows to import
//   3. PasswordHashes         password_hashes   every password hashed at once, on every core
//                                               (skipped when step 2 found anything)
//   in one transaction, its write lock taken first (WriteTransaction, write_transaction)
//   4. readRegistry           registry_read     one streamed pass over the registry
//   5. checkAgainstRegistry   registry_check    unknown clients and badges; any finding of
//                                               steps 2 and 5 stops the import (Findings)
//   6. writeHistory           history           the history row, its counts still zero
//   7. createTypesAndCostCentres  types_and_cost_centres   each one created kept for the undo
//   8. BeforeImages           before_images     what step 9 changes of the consumers it
//                                               updates or inactivates, the keys of those it
//                                               inserts (unless the settings turn the undo off)
//   9. writeConsumers         consumer_writer   inactivations, inserts and updates, each row in
//                                               its stored form (stored_row); one writer per
//                                               engine: sqlite_ and postgres_consumer_writer
//  10. finishHistory          history           the counts
//  11. recordAdjustments      balance_adjustments   when the caller asks for them
//   then the commit. Any failure on the way rolls the whole import back.
//
// A simulation (simulateImport) runs steps 1, 2, 4 and 5, decides step 6 without writing it, and
// instead of the writes reads the stored values the updates would change (simulation); then it
// rolls back.
#include <optional>
#include <string>

#include "appserver/import_service.hpp"
#include "appserver/wal_checkpointer.hpp"
#include "platform/database.hpp"
#include "platform/dataset.hpp"

namespace ci::server {

// The finding texts that the caller sends, "%s" standing for the badge.
struct ImportTexts {
  std::string clientEmpty, consumerEmpty, nameEmpty, typeEmpty, costCentreEmpty;
  std::string balanceCheckFlag;
  std::string badgeTwiceInBranch;  // two consumers of the file, clients of the same branch
  std::string badgeInRegistry;     // held by another consumer of the registry
  std::string badgeInFile;         // held by another consumer of the file
};

// How the caller's load accounted for the lines of its files: every line read is a row loaded
// or was filtered out by the layout's line conditions.
struct LineAccount {
  long long read = 0, loaded = 0, filtered = 0;
};

struct ImportRequest {
  std::string layout;
  std::string file;
  std::string clientParam;
  ImportTexts texts;
  std::string layoutBranch;
  std::string branchMode;
  std::string tableSeq;
  bool adjustBalance = false;  // record the monthly balance adjustment for the next day
  bool adjustNewOnly = false;  // ... only for consumers that the import creates
  std::string operatorName;
  std::string importKey;             // the caller's key of this import (importKeyFrom); empty: none
  std::optional<LineAccount> lines;  // none: a caller that does not send it
};

// Throws Error listing the findings (nothing stored) or DatabaseError (rolled back). With a
// checkpointer, an SQLite commit leaves the log's checkpoint to it, after the call.
ImportCounts importConsumers(Database& db, const ImportSettings& settings, const Dataset& consumers,
                             const ImportRequest& request, WalCheckpointer* checkpointer = nullptr);

// What importConsumers would do with the same arguments, by the same steps, writing nothing:
// the answer packet of simulaConsumidor (import/simulation.hpp). Findings are part of the
// answer, not an error; an unknown layout or a database failure is thrown as by the import.
Dataset simulateImport(Database& db, const ImportSettings& settings, const Dataset& consumers,
                       const ImportRequest& request);

}  // namespace ci::server
