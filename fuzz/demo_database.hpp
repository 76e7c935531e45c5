#pragma once
// The demo database that the fuzz targets run against: SQLite in memory, migrated and seeded
// from data/demo once per process, so that no target writes a file. What an input changes is
// put back before the next one, so that a finding can be replayed from its input alone.
//
// Call sequence: DemoDatabase::instance() on the first input (it builds and snapshots the
// database), db() for the calls (or lend() and takeBack() around them), restore() after each
// input.
#include <memory>
#include <vector>

#include "platform/database.hpp"

namespace ci::fuzz {

class DemoDatabase {
 public:
  static DemoDatabase& instance();

  Database& db() { return *db_; }
  // The connection itself, for a pool that serves the calls of one input; restore() needs it
  // back.
  std::unique_ptr<Database> lend() { return std::move(db_); }
  void takeBack(std::unique_ptr<Database> db) { db_ = std::move(db); }
  bool lent() const { return db_ == nullptr; }
  // Puts the seeded content back when the last input changed anything.
  void restore();

 private:
  DemoDatabase();

  std::unique_ptr<Database> db_;
  std::vector<unsigned char> snapshot_;
  long long changesAtSnapshot_ = 0;
};

}  // namespace ci::fuzz
