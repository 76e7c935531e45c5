#pragma once
// CSV as spreadsheet programs open it, for every table the programs save: UTF-8 with a byte-order
// mark (so that accented names show as written), ";" between cells (the list separator where the
// comma is the decimal separator), lines ending in CRLF, and cells quoted as RFC 4180 has it.
// A cell that a spreadsheet would take for a formula is neutralised: names and codes come from
// import files, and a file must never run something on the machine of whoever opens its log.
//
// Protocol of CsvWriter: cell() for each cell of a row, endRow() after it; the mark goes out
// before the first cell.
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace ci {

class Dataset;

inline constexpr char kCsvSeparator = ';';

// One cell as it is written: a text that starts with "=", "+", "-", "@", a tab or a carriage
// return gets a leading apostrophe (a plain negative number such as "-12,50" stays a number);
// then the cell is quoted when it holds the separator, a quote or a line break, with its quotes
// doubled.
std::string csvCell(std::string_view text);

class CsvWriter {
 public:
  explicit CsvWriter(std::ostream& out) : out_(out) {}
  void cell(std::string_view text);
  void endRow();

 private:
  void start();
  std::ostream& out_;
  bool started_ = false;
  bool inRow_ = false;
};

// The visible fields of the table under their display labels, then its visible rows in its
// current order, read straight from the table: a log of a million findings is never held twice.
void writeCsv(const Dataset& table, std::ostream& out);

// writeCsv into a file. The file is written beside its final place under a temporary name and
// renamed over it only once complete, so a write that fails (a full disk) neither leaves half a
// file nor loses the one that was there. Throws Error naming the file and the system's reason.
void saveCsv(const Dataset& table, const std::string& path);

// A file of rows that the caller writes through a CsvWriter, saved as saveCsv saves a table.
void saveCsvRows(const std::string& path, const std::function<void(CsvWriter&)>& rows);

// Throws the Error that saveCsv would throw for a file that cannot be created there (a folder,
// a folder that does not exist, no permission), without touching the file. For a caller that
// must know before it does work that the file is meant to record.
void checkCsvTarget(const std::string& path);

}  // namespace ci
