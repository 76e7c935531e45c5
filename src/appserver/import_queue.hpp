#pragma once
// The imports of one server process, one at a time, in the order they arrived: each takes a
// ticket and runs when every earlier ticket has finished. A plain mutex would let a late import
// overtake one that has waited for minutes; here nobody is overtaken, and an import never
// fails on the write lock of another import of the same server. Calls that only read never
// enter the queue.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace ci::server {

class ImportQueue {
 public:
  // The right to run, held until it goes. Making one blocks until every import that took its
  // ticket before has finished.
  class Turn {
   public:
    explicit Turn(ImportQueue& queue);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    ImportQueue& queue_;
  };

  // Imports that hold a ticket: the one running and those waiting behind it.
  std::size_t size() const;

 private:
  void enter();
  void leave();

  mutable std::mutex m_;
  std::condition_variable turn_;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace ci::server
