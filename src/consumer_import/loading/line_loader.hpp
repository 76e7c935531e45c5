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
#include "consumer_import/loading/text_encoding.hpp"
#include "platform/dataset.hpp"

namespace ci::import::loading {

// Everything a load needs from the window, read once before the first line.
struct LoadSetup {
  CompiledLayout layout;
  LineFilter filter;      // for Windows-1252 files
  LineFilter utf8Filter;  // the same conditions, for UTF-8 files
  RowSettings rows;
  ClientSettings client;
  EncodingSetting encoding = EncodingSetting::Windows1252;  // IDCODIFARQ, or the host's choice
  std::size_t maxLineBytes = kDefaultMaxLineBytes;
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
  std::uint64_t loadFile(const std::string& path, const ProgressCallback& progress = {},
                         FileEncoding encoding = FileEncoding::Windows1252);

  // Rows appended by every loadFile of this load.
  std::uint64_t rowCount() const { return rowCount_; }

 private:
  bool acceptedByFilter(std::string_view line, const std::string& path, std::uint64_t lineNo) const;
  // The column pass of a Windows-1252 line and of a UTF-8 line: one body, two functions, so
  // that a Windows-1252 line pays nothing for UTF-8.
  void convertColumns(std::string_view line, const std::string& path, std::uint64_t lineNo);
  void convertUtf8Columns(std::string_view line, const std::string& path, std::uint64_t lineNo);
  template <bool Utf8>
  void convertColumnsAs(std::string_view line, const std::string& path, std::uint64_t lineNo);
  // A UTF-8 value of the line as it is; ImportValueError when it is not well-formed.
  std::string_view checkedUtf8(std::string_view raw, std::string_view line,
                               const CompiledColumn& column, const std::string& path,
                               std::uint64_t lineNo) const;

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
  bool utf8_ = false;  // the file being read is UTF-8
};

}  // namespace ci::import::loading
