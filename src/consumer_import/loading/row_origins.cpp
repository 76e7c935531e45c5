/*
 * Turns the packet positions in a server refusal into places in the loaded files. The rewriting
 * takes the text line by line, parses a leading position, follows it through the packet order to a
 * row and its origin, and words the result.
 */
#include "consumer_import/loading/row_origins.hpp"

#include <fmt/format.h>

#include <charconv>

namespace ci::import::loading {

std::string PacketPlace::text() const {
  if (file.empty()) return fmt::format("Linha {}", line);
  return fmt::format("Arquivo {}, linha {}", file, line);
}

PacketPlace PacketLines::at(std::int64_t position) const {
  PacketPlace place;
  place.line = position > 0 ? static_cast<std::uint64_t>(position) : 0;
  if (position < 1 || static_cast<std::uint64_t>(position) > order_.size()) return place;
  const RowOrigin origin = origins_.of(order_[static_cast<std::size_t>(position - 1)]);
  // A row without an origin keeps the packet position set above as its line.
  if (origin.line == 0) return place;
  place.line = origin.line;
  if (origins_.files.size() > 1 && origin.file < origins_.files.size())
    place.file = origins_.files[origin.file];
  return place;
}

std::optional<ListedFinding> listedFinding(std::string_view line) {
  constexpr std::string_view kLead = "Linha ";
  if (!line.starts_with(kLead)) return std::nullopt;
  const char* digits = line.data() + kLead.size();
  const char* stop = line.data() + line.size();
  std::int64_t position = 0;
  const std::from_chars_result read = std::from_chars(digits, stop, position);
  // The end is tested before the character is read. "Linha 12, x" gives 12 and ", x"; "Linha 12:
  // x" gives nothing.
  if (read.ec != std::errc() || read.ptr == digits || read.ptr == stop || *read.ptr != ',')
    return std::nullopt;
  return ListedFinding{position,
                       std::string_view(read.ptr, static_cast<std::size_t>(stop - read.ptr))};
}

std::string PacketLines::rewrite(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (const auto listed = listedFinding(line)) {
      out += at(listed->position).text();
      out += listed->rest;
    } else {
      out += line;
    }
    // A last line without a newline gains none.
    if (end == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace ci::import::loading
