#pragma once
// Chunked byte store for the texts of a table's rows. Chunks are never moved, so growing the
// store copies nothing; a rewritten or deleted entry only counts as garbage until the owner
// compacts (copies the live entries into a fresh arena).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ci::detail {

class TextArena {
 public:
  // A chunk is either from the heap (mapped 0) or a mapping of that many bytes.
  struct Release {
    std::size_t mapped = 0;
    void operator()(char* p) const;
  };
  // Room for n bytes; address receives the handle that at() resolves.
  char* allocate(std::size_t n, std::uint64_t& address);
  const char* at(std::uint64_t address) const {
    return chunks_[address >> 32].data.get() + (address & 0xFFFFFFFFu);
  }
  char* at(std::uint64_t address) {
    return chunks_[address >> 32].data.get() + (address & 0xFFFFFFFFu);
  }
  void release(std::size_t n) { garbage_ += n; }
  // Takes over every chunk of `other` (left empty), after this arena's own; returns what to add
  // to an address of `other` to resolve it here. Nothing is copied.
  std::uint64_t adopt(TextArena&& other);

  std::size_t used() const { return used_; }        // bytes handed out, garbage included
  std::size_t garbage() const { return garbage_; }  // bytes of released entries
  std::size_t reserved() const;                     // bytes of all chunks
  void clear();

 private:
  struct Chunk {
    std::unique_ptr<char, Release> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };
  std::vector<Chunk> chunks_;
  std::size_t used_ = 0;
  std::size_t garbage_ = 0;
};

}  // namespace ci::detail
