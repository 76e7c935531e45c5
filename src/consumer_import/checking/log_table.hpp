#pragma once
// Writing the log of a consistency run (cdsLogImp): the reader of the consumer fields that a log
// row copies, and the writer of one log row. A log row is the finding's text plus eight fields
// copied from the consumer row it is about; a new row goes in at the log's current position, before
// the row written last.
#include <array>
#include <string_view>
#include <vector>

#include "platform/dataset.hpp"

namespace ci::import {

// The consumer fields a log row carries, in the order the writer copies them.
inline constexpr std::size_t kLogConsumerFieldCount = 8;
inline constexpr std::array<std::string_view, kLogConsumerFieldCount> kLogConsumerFields = {
    "CDCLIENTE",    "CDCONSUMIDOR", "CDIDCONSUMID", "CDEXCONSUMID",
    "NMCONSUMIDOR", "CDTIPOCONS",   "CDCCUSCLIE",   "NRCPFRESPCON"};

// The eight values, in kLogConsumerFields order.
using LogConsumerValues = std::array<std::string_view, kLogConsumerFieldCount>;

// Reads the eight log fields of consumer rows; the field positions are found once.
class LogFieldReader {
 public:
  explicit LogFieldReader(const Dataset& consumers);
  // The row as last posted. The views live until the consumer table next changes.
  LogConsumerValues at(RowId row) const;
  // The current row, pending edits included.
  LogConsumerValues current() const;

 private:
  const Dataset& consumers_;
  std::array<int, kLogConsumerFieldCount> fields_{};
};

// Writes rows into an open log table; the field positions are found once.
class LogWriter {
 public:
  explicit LogWriter(Dataset& log);
  // Inserts a row at the log's current position with the description and the consumer values,
  // and posts it. The new row becomes current, so the next one goes in before it.
  void write(std::string_view description, const LogConsumerValues& consumer);

 private:
  Dataset& log_;
  int description_ = -1;
  std::array<int, kLogConsumerFieldCount> fields_{};
  // The cells of the row being written, one per field of the log (all text: the values stay
  // empty); fields the writer does not fill stay empty.
  std::vector<std::string_view> texts_;
  std::vector<Value> values_;
};

}  // namespace ci::import
