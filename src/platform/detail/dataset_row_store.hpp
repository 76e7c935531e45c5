#pragma once
// The rows of a table by RowId, whatever their order: each row's texts packed together in one
// entry of a chunked arena, every other field in a column of 8-byte cells with a null flag.
//
// A row's life: newRow() hands out an id with every cell empty; packTexts() writes its texts
// (dropTexts() first when it had some; rewriteTexts() instead where the new ones fit in its
// entry) and setNumber() its other cells; freeRow() deletes it.
// A deleted row's id is reused by a later newRow(), except while some order still lists it:
// then it waits until releaseDeferred(). compactIfWorthIt() after a change copies the live
// texts into a fresh arena once most of the old one is garbage.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/dataset.hpp"
#include "platform/detail/dataset_text_arena.hpp"
#include "platform/value.hpp"

namespace ci::detail {

// Copies a cell's bytes. Cells are mostly a few bytes long, where a call to memcpy costs more
// than the copy: up to 16 bytes are two overlapping loads and stores, inside both ranges.
inline void copyCell(char* to, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}

// The stored form of a value assigned to a field that is not text: the int64, the double's
// bits or 0/1; null for an empty value or an empty text. Throws what the value's conversion
// throws when it does not convert. Inline: the bulk append converts every number cell of a
// row through it.
inline void encodeNumber(FieldType type, const Value& v, std::uint64_t& raw, bool& null) {
  null = v.isEmpty() || (v.kind() == ValueKind::Text && v.textRef().empty());
  raw = 0;
  if (null) return;
  switch (type) {
    case FieldType::Integer:
      raw = static_cast<std::uint64_t>(v.asInteger());
      break;
    case FieldType::Float:
      raw = std::bit_cast<std::uint64_t>(v.asNumber());
      break;
    case FieldType::DateTime:
      raw = std::bit_cast<std::uint64_t>(v.asDateTime().serial());
      break;
    case FieldType::Boolean:
      raw = v.asBool() ? 1 : 0;
      break;
    case FieldType::Text:
      break;
  }
}

// The value of a stored cell of a field that is not text (not null).
inline Value decodeNumber(FieldType type, std::uint64_t raw) {
  switch (type) {
    case FieldType::Integer:
      return Value(static_cast<std::int64_t>(raw));
    case FieldType::Float:
      return Value(std::bit_cast<double>(raw));
    case FieldType::DateTime:
      return Value(DateTime(std::bit_cast<double>(raw)));
    case FieldType::Boolean:
      return Value(raw != 0);
    case FieldType::Text:
      break;
  }
  return {};
}

class RowStore {
 public:
  // The most text bytes one row may hold: its cells' ends are 32-bit offsets.
  static constexpr std::size_t kMaxRowTextBytes = 0xFFFFFFFFu;

  // No rows; room for rows of `textSlots` text cells and `numberColumns` other cells.
  void reset(std::size_t textSlots, std::size_t numberColumns);
  // Room for this many rows without regrowing.
  void reserve(std::size_t rows);

  // A row with every cell empty; kNoRow when every id is taken.
  RowId newRow() {
    if (!freeRows_.empty()) {
      ++liveRows_;
      const RowId r = freeRows_.back();
      freeRows_.pop_back();
      alive_[r] = true;
      return r;
    }
    if (textAddress_.size() >= kNoRow) [[unlikely]]
      return kNoRow;
    ++liveRows_;
    const auto r = static_cast<RowId>(textAddress_.size());
    textAddress_.push_back(kNoText);
    textSize_.push_back(0);
    alive_.push_back(true);
    for (NumberColumn& c : numbers_) {
      c.raw.push_back(0);
      c.null.push_back(true);
    }
    return r;
  }
  // Deletes a row. `stillListed`: an order that is not purged yet lists it, so its id waits for
  // releaseDeferred() before it is handed out again.
  void freeRow(RowId r, bool stillListed);
  // The ids of rows deleted while still listed may be handed out again.
  void releaseDeferred();

  bool exists(RowId r) const { return r < alive_.size() && alive_[r]; }
  // Only for ids handed out at some time (a deleted row may still be listed by an order).
  bool alive(RowId r) const { return alive_[r]; }
  std::size_t liveRows() const { return liveRows_; }
  // Bytes of text the rows hold (the cells' own bytes, without bookkeeping).
  std::size_t liveTextBytes() const { return liveTextBytes_; }

  // Row r's texts found once: its cells in slot order as one run of bytes, and where each
  // cell ends in it. Views of the arena, valid until the row or the table changes.
  class RowTexts {
   public:
    RowTexts() = default;
    RowTexts(const char* ends, bool wide, std::string_view bytes)
        : ends_(ends), wide_(wide), bytes_(bytes) {}
    std::string_view bytes() const { return bytes_; }
    std::uint32_t end(std::size_t slot) const {
      if (ends_ == nullptr) return 0;
      if (wide_) {
        std::uint32_t e = 0;
        std::memcpy(&e, ends_ + 4 * slot, 4);
        return e;
      }
      std::uint16_t e = 0;
      std::memcpy(&e, ends_ + 2 * slot, 2);
      return e;
    }
    std::string_view cell(std::size_t slot) const {
      const std::uint32_t begin = slot == 0 ? 0 : end(slot - 1);
      return bytes_.substr(begin, end(slot) - begin);
    }

   private:
    const char* ends_ = nullptr;  // none: every cell empty
    bool wide_ = false;
    std::string_view bytes_;
  };
  RowTexts rowTexts(RowId r) const {
    const std::uint64_t a = textAddress_[r];
    if (a == kNoText) return {};
    const char* p = arena_.at(a);
    const bool wide = p[0] != 0;
    return {p + 1, wide, std::string_view(p + headerBytes(wide), textSize_[r])};
  }

  // A hint that row r's texts are read soon: a sweep over a million rows otherwise waits on a
  // cache miss at every row, in storage order as well as in any other.
  void prefetch(RowId r) const {
    if (r >= textAddress_.size()) return;
    const std::uint64_t a = textAddress_[r];
    if (a != kNoText) __builtin_prefetch(arena_.at(a));
  }

  std::string_view text(RowId r, int slot) const {
    const std::uint64_t a = textAddress_[r];
    if (a == kNoText) return {};
    const char* p = arena_.at(a);
    const bool wide = p[0] != 0;
    const char* ends = p + 1;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    if (wide) {
      if (slot > 0) std::memcpy(&begin, ends + 4 * (slot - 1), 4);
      std::memcpy(&end, ends + 4 * slot, 4);
    } else {
      std::uint16_t b = 0;
      std::uint16_t e = 0;
      if (slot > 0) std::memcpy(&b, ends + 2 * (slot - 1), 2);
      std::memcpy(&e, ends + 2 * slot, 2);
      begin = b;
      end = e;
    }
    return {p + headerBytes(wide) + begin, end - begin};
  }
  bool numberNull(RowId r, int column) const {
    return numbers_[static_cast<std::size_t>(column)].null[r];
  }
  std::uint64_t numberRaw(RowId r, int column) const {
    return numbers_[static_cast<std::size_t>(column)].raw[r];
  }
  void setNumber(RowId r, std::size_t column, std::uint64_t raw, bool null) {
    NumberColumn& c = numbers_[column];
    c.raw[r] = raw;
    c.null[r] = null;
  }

  // Writes the texts of row r, which holds none (new, or after dropTexts()), as one arena
  // entry: a width byte, the end offset of every text cell (2 or 4 bytes each), then the bytes.
  // Separate per-cell offsets would cost 4 bytes for every one of a wide table's mostly short
  // cells. cellAt(slot) gives the bytes of each text slot in turn, already cut to its field;
  // `total` is the sum of their lengths, at most kMaxRowTextBytes (the caller checks). A row
  // whose texts are all empty gets no entry.
  template <typename CellAt>
  void packTexts(RowId r, std::size_t total, CellAt cellAt) {
    if (total == 0) return;
    const bool wide = total > 0xFFFF;
    std::uint64_t address = 0;
    char* p = arena_.allocate(headerBytes(wide) + total, address);
    writeEntry(p, wide, cellAt);
    textAddress_[r] = address;
    textSize_[r] = static_cast<std::uint32_t>(total);
    liveTextBytes_ += total;
  }
  // Writes the texts of row r over its own entry when they fit: no more bytes than it holds and
  // the same width of offsets. Rewriting one field of every row then takes no new room. Returns
  // false, having written nothing, when they do not fit (or the row has no entry, or the texts
  // are all empty): the caller then drops the entry and packs a new one.
  template <typename CellAt>
  bool rewriteTexts(RowId r, std::size_t total, CellAt cellAt) {
    const std::uint64_t address = textAddress_[r];
    const std::size_t held = textSize_[r];
    const bool wide = total > 0xFFFF;
    if (address == kNoText || total == 0 || total > held || wide != (held > 0xFFFF)) return false;
    writeEntry(arena_.at(address), wide, cellAt);
    // The entry now ends earlier; the bytes it no longer uses count as garbage, so compaction
    // (which copies only what each entry uses) gives them back.
    arena_.release(held - total);
    liveTextBytes_ -= held - total;
    textSize_[r] = static_cast<std::uint32_t>(total);
    return true;
  }
  // Moves the rows `rows` of `from` (live rows of a store with the same cells), in that order, to
  // new ids of this store, appended to `ids`. Their texts stay where they are: this store takes
  // over from's arena. `from` is left empty.
  void takeRows(RowStore& from, const std::vector<RowId>& rows, std::vector<RowId>& ids);

  // Row r's texts are gone (all empty); their entry becomes garbage.
  void dropTexts(RowId r);
  void compactIfWorthIt();

 private:
  // A row whose text cells are all empty has no entry in the arena.
  static constexpr std::uint64_t kNoText = ~std::uint64_t{0};

  // Non-text fields: 8 bytes a row (int64, double bits, or 0/1) and a null flag.
  struct NumberColumn {
    std::vector<std::uint64_t> raw;
    std::vector<bool> null;
  };

  std::size_t headerBytes(bool wide) const { return 1 + textSlots_ * (wide ? 4 : 2); }

  // Fills an entry at p: the width byte, the end offset of every text cell, then the bytes.
  template <typename CellAt>
  void writeEntry(char* p, bool wide, CellAt cellAt) {
    p[0] = wide ? 1 : 0;
    char* ends = p + 1;
    char* data = p + headerBytes(wide);
    std::uint32_t end = 0;
    // The loop bounds are locals: the byte stores below could alias any member.
    const std::size_t count = textSlots_;
    if (wide) {
      for (std::size_t i = 0; i < count; ++i) {
        const std::string_view cell = cellAt(i);
        const auto n = static_cast<std::uint32_t>(cell.size());
        copyCell(data, cell.data(), n);
        data += n;
        end += n;
        std::memcpy(ends + 4 * i, &end, 4);
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        const std::string_view cell = cellAt(i);
        const auto n = static_cast<std::uint32_t>(cell.size());
        copyCell(data, cell.data(), n);
        data += n;
        end += n;
        const auto e16 = static_cast<std::uint16_t>(end);
        std::memcpy(ends + 2 * i, &e16, 2);
      }
    }
  }
  std::size_t entryBytes(RowId r) const {
    return headerBytes(textSize_[r] > 0xFFFF) + textSize_[r];
  }

  std::size_t textSlots_ = 0;
  std::vector<std::uint64_t> textAddress_;
  std::vector<std::uint32_t> textSize_;  // bytes of the row's texts without the header
  std::vector<NumberColumn> numbers_;
  std::vector<bool> alive_;
  std::vector<RowId> freeRows_;
  std::vector<RowId> deferredFree_;  // deleted, but still listed by an order not yet purged
  TextArena arena_;
  std::size_t liveTextBytes_ = 0;
  std::size_t liveRows_ = 0;
};

}  // namespace ci::detail
