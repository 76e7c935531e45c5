#pragma once
// The reject file of an import file: the lines the import would not take (rows the loader or
// the consistency run marked invalid, and rows for which the server would refuse, or refused,
// the whole import), copied byte for byte from the file, in its own encoding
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
  // 1-based line of the file; 0 for the server's findings that name no row, which concern every
  // file: they have a reason in the CSV, with the line empty, and no line to copy.
  std::uint64_t line = 0;
  // The findings that refuse its row, in the order written (its notes when there are none),
  // then the server's.
  std::vector<std::string> reasons;
};

// Per file of origins.files, its rejected lines in line order (those of line 0 first).
std::vector<std::vector<RejectedLine>> rejectedLines(
    const loading::RowOrigins& origins, const std::vector<RowId>& invalidRows,
    const loading::RowFindings& findings,
    const std::vector<loading::ServerRowFinding>& serverFindings);

// How many of `lines` are lines of the file (not line 0).
std::size_t fileLineCount(const std::vector<RejectedLine>& lines);

// The names of the two files for an import file: DIR/NAME.rejeitadas and
// DIR/NAME.rejeitadas.csv, NAME the file's name without its folders.
struct RejectFileNames {
  std::string lines, reasons;
};
RejectFileNames rejectFileNames(const std::string& sourcePath, const std::string& dir);

// Why the reject files of `files` cannot all go into `dir`: two files of one name (one would
// replace the other's) or a reject file that would replace one of the files; empty when they
// can.
std::string rejectTargetConflict(const std::vector<std::string>& files, const std::string& dir);

// Writes both files for one import file, `lines` in line order. Each is written under a temporary
// name and renamed into place once complete. Throws Error naming the file and the system's reason;
// a line that is not in the file any more (it changed since the load) is an Error too.
void writeRejects(const std::string& sourcePath, const std::vector<RejectedLine>& lines,
                  const std::string& dir);

}  // namespace ci::import
