/*
 * Holds the body in one private anonymous mapping whose pages the kernel supplies when first
 * written. A reader asks room() for space, writes into it and reports the count through filled();
 * releaseFront() then drops pages already decoded, and clear() unmaps everything. A later room()
 * may move the mapping, so earlier spans and views must not be kept across it.
 */
#include "appserver/request_body.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

namespace ci::server {

namespace {

std::size_t pageSize() {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// Integer division drops the remainder: 5000 rounded to 4096 is 9095 / 4096 * 4096 = 8192.
std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

RequestBody::~RequestBody() { clear(); }

RequestBody::RequestBody(RequestBody&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      released_(std::exchange(other.released_, 0)) {}

RequestBody& RequestBody::operator=(RequestBody&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    released_ = std::exchange(other.released_, 0);
  }
  return *this;
}

std::span<char> RequestBody::room(std::size_t bytes) {
  if (capacity_ - size_ < bytes) {
    // Doubling keeps the number of remaps small; the address space beyond what is filled costs
    // no memory, since untouched pages are never backed.
    const std::size_t wanted = roundUp(std::max(size_ + bytes, capacity_ * 2), pageSize());
    void* p = data_ == nullptr ? ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                               : ::mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
    // Thrown before any member changes, so the old mapping stays owned and readable.
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = wanted;
  }
  return {data_ + size_, capacity_ - size_};
}

void RequestBody::filled(std::size_t bytes) { size_ += std::min(bytes, capacity_ - size_); }

void RequestBody::releaseFront(std::size_t bytes) {
  // Rounded down, since the last partial page may hold unread bytes: with 4096-byte pages, 10000
  // gives 8192.
  const std::size_t upTo = std::min(bytes, size_) / pageSize() * pageSize();
  if (upTo <= released_) return;
  ::madvise(data_ + released_, upTo - released_, MADV_DONTNEED);
  released_ = upTo;
}

void RequestBody::clear() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = released_ = 0;
}

}  // namespace ci::server
