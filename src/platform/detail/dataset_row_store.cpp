#include "platform/detail/dataset_row_store.hpp"

namespace ci::detail {

namespace {
// Compaction copies the live texts; below this size the garbage is not worth the copy.
constexpr std::size_t kCompactMinimum = std::size_t{1} << 20;
}  // namespace

void RowStore::reset(std::size_t textSlots, std::size_t numberColumns) {
  textSlots_ = textSlots;
  textAddress_.clear();
  textAddress_.shrink_to_fit();
  textSize_.clear();
  textSize_.shrink_to_fit();
  numbers_.assign(numberColumns, {});
  alive_.clear();
  alive_.shrink_to_fit();
  freeRows_.clear();
  deferredFree_.clear();
  arena_.clear();
  liveTextBytes_ = 0;
  liveRows_ = 0;
}

void RowStore::reserve(std::size_t rows) {
  textAddress_.reserve(rows);
  textSize_.reserve(rows);
  alive_.reserve(rows);
  for (NumberColumn& c : numbers_) {
    c.raw.reserve(rows);
    c.null.reserve(rows);
  }
}

void RowStore::takeRows(RowStore& from, const std::vector<RowId>& rows, std::vector<RowId>& ids) {
  const std::uint64_t shift = arena_.adopt(std::move(from.arena_));
  const std::size_t n = rows.size();
  bool whole = freeRows_.empty() && n == from.textAddress_.size();
  for (std::size_t i = 0; whole && i < n; ++i) whole = rows[i] == i;
  if (whole) {
    // Every row of `from`, in id order, after this store's last id (a table filled by appends
    // only): each column moved over at once.
    const std::size_t base = textAddress_.size();
    textAddress_.resize(base + n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t a = from.textAddress_[i];
      textAddress_[base + i] = a == kNoText ? kNoText : a + shift;
    }
    textSize_.insert(textSize_.end(), from.textSize_.begin(), from.textSize_.end());
    alive_.resize(base + n, true);
    for (std::size_t c = 0; c < numbers_.size(); ++c) {
      numbers_[c].raw.insert(numbers_[c].raw.end(), from.numbers_[c].raw.begin(),
                             from.numbers_[c].raw.end());
      numbers_[c].null.insert(numbers_[c].null.end(), from.numbers_[c].null.begin(),
                              from.numbers_[c].null.end());
    }
    liveRows_ += n;
    liveTextBytes_ += from.liveTextBytes_;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(static_cast<RowId>(base + i));
  } else {
    for (const RowId src : rows) {
      const RowId r = newRow();
      ids.push_back(r);
      if (const std::uint64_t a = from.textAddress_[src]; a != kNoText) {
        textAddress_[r] = a + shift;
        textSize_[r] = from.textSize_[src];
        liveTextBytes_ += from.textSize_[src];
      }
      for (std::size_t c = 0; c < numbers_.size(); ++c)
        setNumber(r, c, from.numbers_[c].raw[src], from.numbers_[c].null[src]);
    }
  }
  from.reset(from.textSlots_, from.numbers_.size());
}

void RowStore::freeRow(RowId r, bool stillListed) {
  dropTexts(r);
  // newRow() reuses an id without touching its number cells, so they must be null already.
  for (NumberColumn& c : numbers_) c.null[r] = true;
  alive_[r] = false;
  --liveRows_;
  (stillListed ? deferredFree_ : freeRows_).push_back(r);
}

void RowStore::releaseDeferred() {
  freeRows_.insert(freeRows_.end(), deferredFree_.begin(), deferredFree_.end());
  deferredFree_.clear();
}

void RowStore::dropTexts(RowId r) {
  if (textAddress_[r] == kNoText) return;
  // entryBytes() derives the header width from textSize_, so the release comes before the size is
  // zeroed.
  arena_.release(entryBytes(r));
  liveTextBytes_ -= textSize_[r];
  textAddress_[r] = kNoText;
  textSize_[r] = 0;
}

void RowStore::compactIfWorthIt() {
  // With 3 MiB used, 1.5 MiB of garbage still stays; one byte more starts the copy.
  if (arena_.used() < kCompactMinimum || arena_.garbage() * 2 <= arena_.used()) return;
  TextArena fresh;
  for (RowId r = 0; r < textAddress_.size(); ++r) {
    if (textAddress_[r] == kNoText) continue;
    const std::size_t n = entryBytes(r);
    std::uint64_t address = 0;
    std::memcpy(fresh.allocate(n, address), arena_.at(textAddress_[r]), n);
    textAddress_[r] = address;
  }
  arena_ = std::move(fresh);
}

}  // namespace ci::detail
