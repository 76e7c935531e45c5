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
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "consumer_import/loading/client_resolution.hpp"
#include "consumer_import/loading/column_rules.hpp"
#include "consumer_import/loading/compiled_layout.hpp"
#include "consumer_import/loading/line_filter.hpp"
#include "consumer_import/loading/line_splitter.hpp"
#include "consumer_import/loading/record_model.hpp"
#include "consumer_import/loading/row_filler.hpp"
#include "platform/dataset.hpp"

namespace ci::import::loading {

// Everything a load needs from the window, read once before the first line.
struct LoadSetup {
  CompiledLayout layout;
  LineFilter filter;
  RowSettings rows;
  ClientSettings client;
};

struct LoadProgress {
  std::uint64_t position = 0;  // bytes: line length plus 2 for every appended row, at most maximum
  std::uint64_t maximum = 0;   // the file's size
  std::uint64_t rows = 0;      // rows appended from this file
};
// Called after every appended row and once at the end of each file; the caller decides how
// often to show it.
using ProgressCallback = std::function<void(const LoadProgress&)>;

class LineLoader {
 public:
  // The setup must outlive the loader; the table is the consumer table, created and empty.
  LineLoader(const LoadSetup& setup, ResolutionLookups& lookups, Dataset& cdsConsumidor,
             RowBuffer& arValues);
  ~LineLoader();

  // Reads one file to its end; returns the rows appended from it.
  std::uint64_t loadFile(const std::string& path, const ProgressCallback& progress = {});

  // Rows appended by every loadFile of this load.
  std::uint64_t rowCount() const { return rowCount_; }

 private:
  bool acceptedByFilter(std::string_view line, const std::string& path, std::uint64_t lineNo) const;
  void convertColumns(std::string_view line, const std::string& path, std::uint64_t lineNo);

  const LoadSetup& setup_;
  Dataset& table_;
  RowBuffer& values_;
  ClientResolver resolver_;
  RowFiller filler_;
  std::unique_ptr<LineSplitter> splitter_;
  std::vector<std::string_view> raw_;
  std::string decoded_;          // the UTF-8 text of a non-ASCII value
  std::vector<char> plainText_;  // per column: a text read as it is (no rule changes it)
  LineSlots slots_;  // the line's slots; copied into the row buffer at the end of a file
  ColumnScratch scratch_;
  std::uint64_t rowCount_ = 0;
};

}  // namespace ci::import::loading
