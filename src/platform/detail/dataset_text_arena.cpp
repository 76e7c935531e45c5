#include "platform/detail/dataset_text_arena.hpp"

#include <sys/mman.h>

#include <algorithm>

namespace ci::detail {

namespace {
// Small tables stay small (first chunk 4 KiB); big ones end up in 1 MiB chunks, where the
// tail left unused when an entry does not fit is a negligible share.
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kLargeChunk = std::size_t{1} << 20;

// A large chunk is mapped with its pages in place: a big table fills every byte of it anyway,
// and one call that brings in all its pages costs far less than a page fault every 4 KiB.
std::unique_ptr<char, TextArena::Release> newChunk(std::size_t capacity) {
  if (capacity >= kLargeChunk) {
    void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p != MAP_FAILED)
      return std::unique_ptr<char, TextArena::Release>(static_cast<char*>(p), {capacity});
  }
  return std::unique_ptr<char, TextArena::Release>(new char[capacity], {0});
}
}  // namespace

void TextArena::Release::operator()(char* p) const {
  if (mapped > 0)
    munmap(p, mapped);
  else
    delete[] p;
}

char* TextArena::allocate(std::size_t n, std::uint64_t& address) {
  if (chunks_.empty() || chunks_.back().capacity - chunks_.back().size < n) {
    std::size_t capacity =
        chunks_.empty() ? kFirstChunk : std::min(kLargeChunk, chunks_.back().capacity * 2);
    capacity = std::max(capacity, n);
    chunks_.push_back({newChunk(capacity), 0, capacity});
  }
  Chunk& chunk = chunks_.back();
  address = (static_cast<std::uint64_t>(chunks_.size() - 1) << 32) | chunk.size;
  char* p = chunk.data.get() + chunk.size;
  chunk.size += n;
  used_ += n;
  return p;
}

std::uint64_t TextArena::adopt(TextArena&& other) {
  const auto shift = static_cast<std::uint64_t>(chunks_.size()) << 32;
  for (Chunk& c : other.chunks_) chunks_.push_back(std::move(c));
  used_ += other.used_;
  garbage_ += other.garbage_;
  other.clear();
  return shift;
}

std::size_t TextArena::reserved() const {
  std::size_t n = 0;
  for (const Chunk& c : chunks_) n += c.capacity;
  return n;
}

void TextArena::clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  used_ = garbage_ = 0;
}

}  // namespace ci::detail
