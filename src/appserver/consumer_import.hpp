#pragma once
// The import of a consumer table into the registry: the checks that stop it, and the writes
// that it makes in one transaction (rules in docs/server.md). ImportService::setConsumidor is
// its remote face.
#include <string>

#include "appserver/import_service.hpp"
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
};

// Throws Error listing the findings (nothing stored) or DatabaseError (rolled back).
ImportCounts importConsumers(Database& db, const ImportSettings& settings, const Dataset& consumers,
                             const ImportRequest& request);

}  // namespace ci::server
