#pragma once
// The reject file of an import file: the lines the import would not take (rows the loader or
// the consistency run marked invalid), copied byte for byte from the file, in its own encoding
// and line endings, so that once mended it loads again with the same layout; and beside it a
// CSV that says, per line, why.
//
// Call sequence: rejectedLines() over what the last load and check left, then writeRejects()
// once per input file.
#include <cstdint>
#include <string>
#include <vector>

#include "consumer_import/loading/row_origins.hpp"

namespace ci::import {

struct RejectedLine {
  std::uint64_t line = 0;  // 1-based line of the file
  // The findings that refuse its row, in the order written (its notes when there are none).
  std::vector<std::string> reasons;
};

// Per file of origins.files, its rejected lines in line order.
std::vector<std::vector<RejectedLine>> rejectedLines(const loading::RowOrigins& origins,
                                                     const std::vector<RowId>& invalidRows,
                                                     const loading::RowFindings& findings);

// The names of the two files for an import file: DIR/NAME.rejeitadas and
// DIR/NAME.rejeitadas.csv, NAME the file's name without its folders.
struct RejectFileNames {
  std::string lines, reasons;
};
RejectFileNames rejectFileNames(const std::string& sourcePath, const std::string& dir);

// Writes both files for one import file, `lines` in line order. Each is written under a temporary
// name and renamed into place once complete. Throws Error naming the file and the system's reason;
// a line that is not in the file any more (it changed since the load) is an Error too.
void writeRejects(const std::string& sourcePath, const std::vector<RejectedLine>& lines,
                  const std::string& dir);

}  // namespace ci::import
