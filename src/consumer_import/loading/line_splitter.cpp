/*
 * Each constructor reduces the compiled layout to the columns that read the line, so split() only
 * walks that list and skips fixed values without testing for them. Every listed column gets its
 * entry written on every call, empty if need be, so nothing of an earlier line stays in a reused
 * raw.
 */
#include "consumer_import/loading/line_splitter.hpp"

#include <algorithm>

#include "platform/text.hpp"

namespace ci::import::loading {
FixedWidthSplitter::FixedWidthSplitter(const CompiledLayout& layout) {
  for (std::size_t i = 0; i < layout.columns.size(); ++i) {
    const CompiledColumn& c = layout.columns[i];
    if (c.hasFixedValue) continue;
    // Clamping comes before the cast, as a negative number would wrap to a huge unsigned one:
    // position 0 gives from 0, width -3 gives 0.
    pieces_.push_back({i, static_cast<std::size_t>(std::max(c.position, 1) - 1),
                       static_cast<std::size_t>(std::max(c.width, 0))});
  }
}

void FixedWidthSplitter::split(std::string_view line, std::span<std::string_view> raw) {
  for (const Piece& p : pieces_) {
    // substr throws when its start lies beyond the end of the line, so short lines are caught
    // here.
    if (p.width == 0 || p.from >= line.size()) {
      raw[p.column] = {};
      continue;
    }
    raw[p.column] = trimControls(line.substr(p.from, p.width));
  }
}

DelimitedSplitter::DelimitedSplitter(const CompiledLayout& layout)
    : layout_(layout), remaining_(layout.groupSizes) {
  for (std::size_t i = 0; i < layout.columns.size(); ++i) {
    const CompiledColumn& c = layout.columns[i];
    if (!c.hasFixedValue) pieces_.push_back({i, static_cast<std::size_t>(c.group)});
  }
}

void DelimitedSplitter::split(std::string_view line, std::span<std::string_view> raw) {
  std::copy(layout_.groupSizes.begin(), layout_.groupSizes.end(), remaining_.begin());
  const char* const begin = line.data();
  const std::size_t size = line.size();
  const bool hasDelimiter = layout_.delimiter.has_value();
  const char delimiter = hasDelimiter ? *layout_.delimiter : '\0';
  std::size_t start = 0;  // where the current field begins
  std::size_t k = 0;
  for (; k < pieces_.size(); ++k) {
    const Piece& piece = pieces_[k];
    // Fields are a few bytes long: a plain scan beats a call to memchr.
    std::size_t p = start;
    if (hasDelimiter)
      while (p < size && begin[p] != delimiter) ++p;
    else
      p = size;
    raw[piece.column] = std::string_view(begin + start, p - start);
    // With group sizes {2, 1} and the line "A;B", the first two columns both read "A"; only then
    // does start move to 2, and the third reads "B".
    if (--remaining_[piece.group] == 0) {
      if (p == size) {
        // The break skips the loop's own increment; without this one the loop below would blank
        // the value just read.
        ++k;
        break;  // the last field of the line has been used up
      }
      start = p + 1;
    }
  }
  for (; k < pieces_.size(); ++k) raw[pieces_[k].column] = {};
}

std::unique_ptr<LineSplitter> makeSplitter(const CompiledLayout& layout) {
  if (layout.mode == SplitMode::Delimited) return std::make_unique<DelimitedSplitter>(layout);
  return std::make_unique<FixedWidthSplitter>(layout);
}

}  // namespace ci::import::loading
