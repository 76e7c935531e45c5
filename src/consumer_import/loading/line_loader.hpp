#pragma once
// Loads import files into the consumer table: for every line, the line filter, the split into
// the layout's columns, the column rules into the row buffer, and one appended row filled by the
// row rules. The window's load command only loops over its files, shows the progress and ends
// the run.
//
// Call sequence: build a LoadSetup from the window's tables (load_setup.hpp), construct one
// LineLoader per load (it empties the row buffer), call loadFile for each file in order, read
// rowCount. A failure (file, value, database) propagates; rows posted before it stay, the row
// being filled is cancelled.
//
// With more than one thread, a file of several chunks is cut at line boundaries into pieces
// that worker threads read, filter, split, convert and fill into tables of their own, joined
// into the consumer table in file order. Rows, their order, values, the first failure in file
// order and the progress are those of the one-thread load; the look-ups run one at a time, from
// the workers, on the same queries (never while the window's thread reports progress).
//
// Each file is read in its own encoding (the load command decides it per file, see
// file_survey.hpp): Windows-1252 values are decoded, UTF-8 values are checked and kept as they
// are, so the column and row rules see the same UTF-8 text either way.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "consumer_import/loading/client_resolution.hpp"
#include "consumer_import/loading/column_rules.hpp"
#include "consumer_import/loading/compiled_layout.hpp"
#include "consumer_import/loading/line_filter.hpp"
#include "consumer_import/loading/line_reader.hpp"
#include "consumer_import/loading/line_splitter.hpp"
#include "consumer_import/loading/record_model.hpp"
#include "consumer_import/loading/row_filler.hpp"
#include "consumer_import/loading/row_origins.hpp"
#include "consumer_import/loading/text_encoding.hpp"
#include "platform/dataset.hpp"

namespace ci::import::loading {

// Big enough that a piece's fixed costs (a table, a hand-over) vanish beside its lines, small
// enough that every core gets several.
inline constexpr std::size_t kDefaultChunkBytes = std::size_t{4} << 20;
// A file of fewer chunks than this loads on one thread: the threads would not pay for
// themselves.
inline constexpr std::uint64_t kFewestParallelChunks = 3;

// Everything a load needs from the window, read once before the first line.
struct LoadSetup {
  CompiledLayout layout;
  LineFilter filter;      // for Windows-1252 files
  LineFilter utf8Filter;  // the same conditions, for UTF-8 files
  RowSettings rows;
  ClientSettings client;
  EncodingSetting encoding = EncodingSetting::Windows1252;  // IDCODIFARQ, or the host's choice
  std::size_t maxLineBytes = kDefaultMaxLineBytes;
  unsigned threads = 1;                         // threads a file may load on
  std::size_t chunkBytes = kDefaultChunkBytes;  // a parallel load's piece of a file
};

struct LoadProgress {
  std::uint64_t position = 0;  // bytes: line length plus 2 for every appended row, at most maximum
  std::uint64_t maximum = 0;   // the file's size
  std::uint64_t rows = 0;      // rows appended from this file
};
// Called after every appended row and once at the end of each file; the caller decides how
// often to show it. A parallel load calls it after every joined chunk and, while it waits for
// one, every few milliseconds with the position unchanged.
using ProgressCallback = std::function<void(const LoadProgress&)>;

class LineLoader {
 public:
  // The setup must outlive the loader; the table is the consumer table, created and empty.
  LineLoader(const LoadSetup& setup, ResolutionLookups& lookups, Dataset& cdsConsumidor,
             RowBuffer& arValues);
  ~LineLoader();

  // Reads one file to its end; returns the rows appended from it.
  std::uint64_t loadFile(const std::string& path, const ProgressCallback& progress = {},
                         FileEncoding encoding = FileEncoding::Windows1252);

  // Rows appended by every loadFile of this load.
  std::uint64_t rowCount() const { return rowCount_; }
  // The file and line of every row appended (also after a failure), given the table's rows in
  // their default order (the order they were appended in), and the lines read and filtered.
  // Called once, at the end of the load: the lines are handed over.
  RowOrigins takeOrigins(const std::vector<RowId>& rowsInOrder);

 private:
  class LineWork;
  struct ChunkJob;
  class Workers;

  std::uint64_t loadLines(LineReader& reader, const std::string& path,
                          const ProgressCallback& progress, LoadProgress& p);
  std::uint64_t loadChunks(const ChunkedFile& file, const std::string& path,
                           const ProgressCallback& progress, LoadProgress& p);
  void reserveFor(std::uint64_t fileSize, std::size_t bytesPerRow);

  const LoadSetup& setup_;
  ResolutionLookups& lookups_;
  Dataset& table_;
  RowBuffer& values_;
  ClientResolver resolver_;
  RowFiller filler_;
  std::unique_ptr<LineWork> work_;  // the one-thread load's
  std::uint64_t rowCount_ = 0;
  // Beside the rows: the line of each appended row in order, and the rows appended up to the
  // end of each file.
  std::vector<std::string> paths_;
  std::vector<std::uint64_t> lines_;
  std::vector<std::uint64_t> fileEnds_;
  // How each appended row's client was resolved, in order; only when it comes from the file.
  const bool traceClients_;
  std::vector<ClientTrace> traces_;
  std::uint64_t linesRead_ = 0, linesFiltered_ = 0;
  bool utf8_ = false;  // the file being read is UTF-8
};

}  // namespace ci::import::loading
