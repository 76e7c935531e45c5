#pragma once
// The embedded application server: a RemoteConnection that calls the server's methods directly
// on a Database of the same process, tables passed as they are (no encoding). It answers
// exactly as the network endpoint does, so the module cannot tell the two apart.
//
// Protocol: construct on an open, migrated Database; connect() (reads the server's settings);
// call(); disconnect(). One call at a time, as on any single Database connection.
#include <optional>

#include "appserver/import_journal.hpp"
#include "appserver/import_service.hpp"
#include "appserver/wal_checkpointer.hpp"
#include "platform/database.hpp"
#include "platform/remote.hpp"

namespace ci::server {

class InProcessConnection : public RemoteConnection {
 public:
  // Without settings, connect() reads them from the database as the server does.
  explicit InProcessConnection(Database& db, std::optional<ImportSettings> settings = {})
      : db_(db), fixed_(settings) {}

  void connect() override;
  void disconnect() override;
  bool connected() const override { return service_.has_value(); }
  RemoteAnswer call(std::string_view method, const std::vector<RemoteArg>& args,
                    const std::vector<int>& byrefPositions = {}) override;

 private:
  Database& db_;
  std::optional<ImportSettings> fixed_;
  WalCheckpointer checkpointer_;  // outlives the service
  std::optional<ImportService> service_;
  ImportJournal journal_;
};

}  // namespace ci::server
