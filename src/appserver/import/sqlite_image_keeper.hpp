#pragma once
// SQLite: what an import keeps for its undo, gathered as the consumers are written and stored in
// HISTIMPCONSANT in bulk. The connection's pre-update hook sees each row of CONSUMIDOR that an
// update is about to change, as it is and as it will be; it compares the columns the update
// writes and keeps, in memory, the key, whether the consumer was active, its change time and the
// columns that change, as they were, with their stored types. The kept images go into
// HISTIMPCONSANT by one INSERT ... SELECT from a table-valued function over them every few
// thousand rows, when the writer says it is between statements: a trigger that inserted each
// image in the update's own step would cost a program, an insert and its statement journal per
// row.
// Protocol: construct (the hook and the table-valued function are set up), keepInserted with the
// keys of the new consumers, let the writer write, calling storePending between its statements
// (the first stores go while the writer's page cache is large), then finish (the rest stored,
// the hook removed). Destroyed without finish(), it removes what it
// set up and stores nothing more; the transaction's rollback follows.
#include <cstddef>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/database.hpp"

namespace ci::server::import_run {

class SqliteImageKeeper {
 public:
  // `compared`: the consumer columns (places in consumerColumns()) the import's update writes;
  // the others keep their value, so they are neither compared nor kept.
  SqliteImageKeeper(Database& db, long long importNumber, std::vector<std::size_t> compared);
  ~SqliteImageKeeper();
  SqliteImageKeeper(const SqliteImageKeeper&) = delete;
  SqliteImageKeeper& operator=(const SqliteImageKeeper&) = delete;

  // The keys of the consumers the import inserts (views that stay valid until finish()),
  // stored by the next stores.
  void keepInserted(std::vector<std::tuple<std::string_view, std::string_view>> keys);
  // Stores the images gathered so far when enough of them wait.
  void storePending();
  // Stores every image gathered so far.
  void store();
  void finish();

  struct Images;  // the gathered images; sqlite_image_keeper.cpp

 private:
  void drop() noexcept;

  Database& db_;
  long long number_;
  std::unique_ptr<Images> images_;
  bool created_ = false;
};

}  // namespace ci::server::import_run
