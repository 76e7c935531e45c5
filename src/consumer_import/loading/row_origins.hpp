#pragma once
// Where each loaded row came from (its file and line) and how the load accounted for the lines
// it read, kept beside the consumer table rather than in a field of it: what travels and what
// the grid shows stays the same, and a later finding or reject file can still name the line.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dataset.hpp"

namespace ci::import::loading {

struct RowOrigin {
  std::uint32_t file = 0;  // index into RowOrigins::files
  std::uint64_t line = 0;  // 1-based line of that file; 0: not from a file
};

struct RowOrigins {
  std::vector<std::string> files;   // paths as the file list names them, in load order
  std::vector<RowOrigin> byRow;     // by RowId of the consumer table
  std::uint64_t linesRead = 0;      // every line read, filtered ones included
  std::uint64_t linesFiltered = 0;  // lines the layout's line conditions rejected
  std::uint64_t rowsLoaded = 0;     // rows appended

  void clear() { *this = RowOrigins(); }
  // The origin of a row; line 0 when the row did not come from this load.
  RowOrigin of(RowId row) const { return row < byRow.size() ? byRow[row] : RowOrigin{}; }
};

// A finding of a consistency run with the consumer row it was written for.
struct RowFinding {
  RowId row = kNoRow;
  std::string text;
  bool blocking = true;  // false: a note, which refuses nothing
};

// "lidas N = carregadas L + filtradas F": every line read is a row or was filtered out.
inline std::string loadAccountLine(const RowOrigins& o) {
  return "lidas " + std::to_string(o.linesRead) + " = carregadas " + std::to_string(o.rowsLoaded) +
         " + filtradas " + std::to_string(o.linesFiltered);
}

}  // namespace ci::import::loading
