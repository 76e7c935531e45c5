#pragma once
// The checkpoint of an SQLite database's write-ahead log, moved out of the call that filled it:
// an import turns the connection's automatic checkpoint off while it commits, then hands the
// database here, and the log is copied into the database file on a thread of its own with a
// connection of its own while the answer goes out. The commit was durable before (the log is
// synced when it commits); the checkpoint only moves pages, so a process that dies meanwhile
// loses nothing: the next connection finds the log and reads it.
//
// One checkpoint runs at a time; asking for one while another runs waits for it first. The
// destructor waits for the one under way.
#include <mutex>
#include <string>
#include <thread>

#include "platform/database.hpp"

namespace ci::server {

class WalCheckpointer {
 public:
  WalCheckpointer() = default;
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Checkpoints the log of db's file in the background; nothing for a database without a file
  // (in memory) or not on SQLite.
  void schedule(Database& db);
  // Waits for the checkpoint under way, if any.
  void wait();

 private:
  std::mutex m_;
  std::thread thread_;
};

// While it lives, the connection does not checkpoint its log when it commits; afterwards the
// connection's own setting comes back and, if `later` is given, the checkpoint is handed to it.
// Without `later` the connection checkpoints as it always did.
class DeferredCheckpoint {
 public:
  DeferredCheckpoint(Database& db, WalCheckpointer* later);
  ~DeferredCheckpoint();
  DeferredCheckpoint(const DeferredCheckpoint&) = delete;
  DeferredCheckpoint& operator=(const DeferredCheckpoint&) = delete;

 private:
  Database& db_;
  WalCheckpointer* later_;
  long long before_ = -1;
};

}  // namespace ci::server
