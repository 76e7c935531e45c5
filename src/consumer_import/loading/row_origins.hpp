#pragma once
// Where each loaded row came from (its file and line) and how the load accounted for the lines
// it read, kept beside the consumer table rather than in a field of it: what travels and what
// the grid shows stays the same, and a later finding or reject file can still name the line.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "consumer_import/loading/client_resolution.hpp"
#include "platform/dataset.hpp"

namespace ci::import::loading {

struct RowOrigin {
  std::uint32_t file = 0;  // index into RowOrigins::files
  std::uint64_t line = 0;  // 1-based line of that file; 0: not from a file
};

struct RowOrigins {
  std::vector<std::string> files;  // paths as the file list names them, in load order
  // The line of each row by its RowId (0: not from this load). The file of a row is found by
  // fileEnds when the rows are numbered in load order (as a load into an empty table numbers
  // them): ids below fileEnds[k] and not below fileEnds[k - 1] are file k's; otherwise by
  // fileByRow.
  std::vector<std::uint64_t> lineByRow;
  std::vector<std::uint64_t> fileEnds;
  std::vector<std::uint32_t> fileByRow;
  // How the client of each row was resolved, by RowId, when the client came from the file;
  // empty when the user informed it (every row then has that client).
  std::vector<ClientTrace> clientByRow;
  std::uint64_t linesRead = 0;      // every line read, filtered ones included
  std::uint64_t linesFiltered = 0;  // lines the layout's line conditions rejected
  std::uint64_t rowsLoaded = 0;     // rows appended

  void clear() { *this = RowOrigins(); }
  // The origin of a row; line 0 when the row did not come from this load.
  RowOrigin of(RowId row) const {
    if (row >= lineByRow.size() || lineByRow[row] == 0) return {};
    if (!fileByRow.empty()) return {fileByRow[row], lineByRow[row]};
    const auto end = std::upper_bound(fileEnds.begin(), fileEnds.end(), std::uint64_t{row});
    return {static_cast<std::uint32_t>(end - fileEnds.begin()), lineByRow[row]};
  }
  // How a row's client was resolved; nothing when the client was informed or the row did not
  // come from this load.
  std::optional<ClientTrace> clientOf(RowId row) const {
    if (row >= clientByRow.size() || row >= lineByRow.size() || lineByRow[row] == 0) return {};
    return clientByRow[row];
  }
};

// Where a row of the packet sent to the server came from. The server numbers the packet's rows
// from 1 in the table's default order, which is the order the packet carries them in; the user
// knows the rows by their files' lines.
struct PacketPlace {
  std::string file;        // the file's name when the load read several files, else empty
  std::uint64_t line = 0;  // the file's line; the packet position for a row not from the load

  // "Linha N", or "Arquivo NAME, linha N" when the load read several files.
  std::string text() const;
};

// A line of the server's refusal that lists a finding, "Linha R, ...": R, a packet position, and
// the rest of the line from the comma on; nothing for any other line.
struct ListedFinding {
  std::int64_t position = 0;
  std::string_view rest;
};
std::optional<ListedFinding> listedFinding(std::string_view line);

class PacketLines {
 public:
  PacketLines(const RowOrigins& origins, std::vector<RowId> order)
      : origins_(origins), order_(std::move(order)) {}

  PacketPlace at(std::int64_t position) const;
  // The row at a packet position; kNoRow for a position outside the packet.
  RowId rowAt(std::int64_t position) const {
    if (position < 1 || static_cast<std::uint64_t>(position) > order_.size()) return kNoRow;
    return order_[static_cast<std::size_t>(position - 1)];
  }
  // The text with each line that starts "Linha R," (R a packet position, as the server's
  // refusal lists its findings) starting with the row's place in its file instead.
  std::string rewrite(std::string_view text) const;

 private:
  const RowOrigins& origins_;
  std::vector<RowId> order_;
};

// The findings of a consistency run with the consumer row each was written for. A run writes
// few texts many times over: each is kept once.
struct RowFindings {
  struct Entry {
    RowId row = kNoRow;
    std::uint32_t text = 0;  // index into texts
    bool blocking = true;    // false: a note, which refuses nothing
  };
  std::vector<std::string> texts;
  std::vector<Entry> entries;  // in the order written

  void clear() {
    texts.clear();
    entries.clear();
  }
};

// The findings for which the server would refuse, or refused, the whole import, each with the
// consumer row it names (kNoRow: a finding of the whole file). Kept, like RowFindings, past the
// rows.
struct ServerRowFinding {
  RowId row = kNoRow;
  std::string text;
};

// "lidas N = carregadas L + filtradas F": every line read is a row or was filtered out.
inline std::string loadAccountLine(const RowOrigins& o) {
  return "lidas " + std::to_string(o.linesRead) + " = carregadas " + std::to_string(o.rowsLoaded) +
         " + filtradas " + std::to_string(o.linesFiltered);
}

}  // namespace ci::import::loading
