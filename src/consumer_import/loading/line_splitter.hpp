#pragma once
// Splits one line into the raw values of the layout's columns. One implementation per way a
// layout can split a line, chosen by the layout; the values are views into the line's bytes
// (still Windows-1252) and stay valid as long as the line does.
//
// Call sequence: makeSplitter(layout) once per load, then split(line, raw) for every line; raw
// has one entry per column of the compiled layout. Columns with a fixed value read nothing from the
// line and their entries are left as they are.
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "consumer_import/loading/compiled_layout.hpp"

namespace ci::import::loading {

class LineSplitter {
 public:
  virtual ~LineSplitter() = default;
  virtual void split(std::string_view line, std::span<std::string_view> raw) = 0;
};

// Fixed positions: each column's width bytes from its 1-based position (fewer when the line ends
// sooner, none when it ends before it; a position below 1 counts as 1), blanks and control
// characters removed from both ends.
class FixedWidthSplitter final : public LineSplitter {
 public:
  explicit FixedWidthSplitter(const CompiledLayout& layout);
  void split(std::string_view line, std::span<std::string_view> raw) override;

 private:
  // The columns that read the line, taken from the compiled layout once: where each one's bytes
  // start.
  struct Piece {
    std::size_t column;
    std::size_t from;   // 0-based
    std::size_t width;  // 0: the column reads nothing
  };
  std::vector<Piece> pieces_;
};

// Delimited: fields are taken in column order, whatever their positions; consecutive columns
// that share a position read the same field, and the field is used up once the last column of
// its position has read it. Values are taken unchanged (blanks kept). Columns beyond the last
// field of a line get the empty text.
class DelimitedSplitter final : public LineSplitter {
 public:
  explicit DelimitedSplitter(const CompiledLayout& layout);
  void split(std::string_view line, std::span<std::string_view> raw) override;

 private:
  // The columns that read the line, in order, and the group of each.
  struct Piece {
    std::size_t column;
    std::size_t group;
  };
  const CompiledLayout& layout_;
  std::vector<Piece> pieces_;
  std::vector<int> remaining_;  // per group, descriptors still to read it; reset per line
};

// The layout must outlive the splitter.
std::unique_ptr<LineSplitter> makeSplitter(const CompiledLayout& layout);

}  // namespace ci::import::loading
