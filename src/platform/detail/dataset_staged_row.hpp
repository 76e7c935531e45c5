#pragma once
// The pending values of the row being edited or inserted, one cell per field, until post()
// writes them into the storage or cancel() drops them. The texts of the row share one buffer;
// any other cell holds the stored form of its value (see encodeNumber).
//
// Use: clear() for a row being inserted (every cell empty), or restart() and then setText() or
// setNumber() on every field for a posted row being edited; after that, each assignment is a
// setText() or setNumber() followed by markChanged(), which tells post() what to write.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ci::detail {

class StagedRow {
 public:
  // One empty cell for each of `fields` fields.
  void define(std::size_t fields);
  // Every cell empty and unchanged.
  void clear();
  // Nothing changed and no text held; the cells are to be set again, every one of them.
  void restart();

  // Texts are for text fields only, numbers for the others.
  std::string_view text(int f) const {
    const Cell& c = cells_[static_cast<std::size_t>(f)];
    return {bytes_.data() + c.offset, c.length};
  }
  bool isNull(int f) const { return cells_[static_cast<std::size_t>(f)].null; }
  std::uint64_t raw(int f) const { return cells_[static_cast<std::size_t>(f)].raw; }
  bool changed(int f) const { return cells_[static_cast<std::size_t>(f)].changed; }

  // An empty text is null. The text may be a view of this row's own text().
  void setText(int f, std::string_view text);
  // Every text cell at once from a posted row, after restart(): `bytes` holds the cells of
  // `fields` one after another, the one of fields[i] ending at endOf(i). One copy for the row
  // rather than one a field, since an edit that sets one flag stages the whole row.
  template <typename EndOf>
  void setTexts(std::string_view bytes, const std::vector<int>& fields, EndOf endOf) {
    bytes_.assign(bytes);
    std::uint32_t begin = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::uint32_t end = endOf(i);
      Cell& c = cells_[static_cast<std::size_t>(fields[i])];
      c.offset = begin;
      c.length = end - begin;
      c.null = end == begin;
      begin = end;
    }
  }
  void setNumber(int f, std::uint64_t raw, bool null) {
    Cell& c = cells_[static_cast<std::size_t>(f)];
    c.raw = raw;
    c.null = null;
  }
  void markChanged(int f) { cells_[static_cast<std::size_t>(f)].changed = true; }

 private:
  struct Cell {
    std::uint32_t offset = 0;  // text: where it sits in bytes_
    std::uint32_t length = 0;  // text: its bytes; 0 for any other field
    std::uint64_t raw = 0;
    bool null = true;
    bool changed = false;
  };

  std::size_t liveBytes() const;
  void repack();

  std::vector<Cell> cells_;
  std::string bytes_;
};

}  // namespace ci::detail
