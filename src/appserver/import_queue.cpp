/*
 * Two counters under one mutex form the line: enter draws a number and sleeps until serving_
 * reaches it, leave advances serving_, and Turn pairs both so that an exception also gives up the
 * place.
 */
#include "appserver/import_queue.hpp"

namespace ci::server {

void ImportQueue::enter() {
  std::unique_lock lock(m_);
  const std::uint64_t ticket = nextTicket_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
}

std::size_t ImportQueue::size() const {
  std::lock_guard lock(m_);
  return static_cast<std::size_t>(nextTicket_ - serving_);
}

void ImportQueue::leave() {
  {
    std::lock_guard lock(m_);
    ++serving_;
  }
  // Every waiter looks: only the next ticket goes on.
  turn_.notify_all();
}

ImportQueue::Turn::Turn(ImportQueue& queue) : queue_(queue) { queue_.enter(); }

ImportQueue::Turn::~Turn() { queue_.leave(); }

}  // namespace ci::server
