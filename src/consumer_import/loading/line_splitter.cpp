#include "consumer_import/loading/line_splitter.hpp"

#include <algorithm>

namespace ci::loading {
namespace {

std::string_view trimControls(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

void FixedWidthSplitter::split(std::string_view line, std::span<std::string_view> raw) {
  const auto& cols = spec_.columns;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const ColumnSpec& c = cols[i];
    if (c.hasFixedValue) continue;
    const std::size_t from = static_cast<std::size_t>(std::max(c.position, 1) - 1);
    if (c.width <= 0 || from >= line.size()) {
      raw[i] = {};
      continue;
    }
    raw[i] = trimControls(line.substr(from, static_cast<std::size_t>(c.width)));
  }
}

void DelimitedSplitter::split(std::string_view line, std::span<std::string_view> raw) {
  std::copy(spec_.groupSizes.begin(), spec_.groupSizes.end(), remaining_.begin());
  const auto& cols = spec_.columns;
  std::size_t start = 0;  // where the current field begins
  bool exhausted = false;  // the last field of the line has been used up
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const ColumnSpec& c = cols[i];
    if (c.hasFixedValue) continue;
    if (exhausted) {
      raw[i] = {};
      continue;
    }
    const std::size_t p = spec_.delimiter ? line.find(*spec_.delimiter, start) : std::string_view::npos;
    raw[i] = p == std::string_view::npos ? line.substr(start) : line.substr(start, p - start);
    if (--remaining_[static_cast<std::size_t>(c.group)] == 0) {
      if (p == std::string_view::npos) {
        exhausted = true;
      } else {
        start = p + 1;
      }
    }
  }
}

std::unique_ptr<LineSplitter> makeSplitter(const LayoutSpec& spec) {
  if (spec.mode == SplitMode::Delimited) return std::make_unique<DelimitedSplitter>(spec);
  return std::make_unique<FixedWidthSplitter>(spec);
}

}  // namespace ci::loading
