#include "platform/detail/dataset_text_arena.hpp"

#include <algorithm>

namespace ci::detail {

namespace {
// Small tables stay small (first chunk 4 KiB); big ones end up in 1 MiB chunks, where the
// tail left unused when an entry does not fit is a negligible share.
constexpr std::size_t kFirstChunk = 4096;
constexpr std::size_t kLargeChunk = std::size_t{1} << 20;
}  // namespace

char* TextArena::allocate(std::size_t n, std::uint64_t& address) {
  if (chunks_.empty() || chunks_.back().capacity - chunks_.back().size < n) {
    std::size_t capacity =
        chunks_.empty() ? kFirstChunk : std::min(kLargeChunk, chunks_.back().capacity * 2);
    capacity = std::max(capacity, n);
    chunks_.push_back({std::make_unique_for_overwrite<char[]>(capacity), 0, capacity});
  }
  Chunk& chunk = chunks_.back();
  address = (static_cast<std::uint64_t>(chunks_.size() - 1) << 32) | chunk.size;
  char* p = chunk.data.get() + chunk.size;
  chunk.size += n;
  used_ += n;
  return p;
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
