#include "platform/detail/dataset_staged_row.hpp"

#include <algorithm>

namespace ci::detail {

void StagedRow::define(std::size_t fields) {
  cells_.assign(fields, {});
  bytes_.clear();
}

// The cells are plain values, so resetting the whole row is one block fill.
void StagedRow::clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{});
  bytes_.clear();
}

void StagedRow::restart() {
  bytes_.clear();
  for (Cell& c : cells_) c.changed = false;
}

// A rewritten text is appended and its old bytes stay until the buffer is repacked, once it is
// mostly garbage.
void StagedRow::setText(int f, std::string_view text) {
  const char* base = bytes_.data();
  if (text.data() >= base && text.data() < base + bytes_.size()) {
    const std::string copy(text);  // the text is a view of this very buffer
    setText(f, copy);
    return;
  }
  if (bytes_.size() > 65536 && bytes_.size() > 4 * liveBytes()) repack();
  Cell& c = cells_[static_cast<std::size_t>(f)];
  c.offset = static_cast<std::uint32_t>(bytes_.size());
  c.length = static_cast<std::uint32_t>(text.size());
  c.null = text.empty();
  bytes_.append(text);
}

// Cells of fields that are not text hold no bytes, so every cell can be summed and moved.
std::size_t StagedRow::liveBytes() const {
  std::size_t n = 0;
  for (const Cell& c : cells_) n += c.length;
  return n;
}

void StagedRow::repack() {
  std::string packed;
  packed.reserve(liveBytes());
  for (Cell& c : cells_) {
    const auto offset = static_cast<std::uint32_t>(packed.size());
    packed.append(bytes_, c.offset, c.length);
    c.offset = offset;
  }
  bytes_.swap(packed);
}

}  // namespace ci::detail
