/*
 * Copies the consumer fields of a finding into a log row. Reader and writer both resolve their
 * field positions in kLogConsumerFields order, so value i of one belongs to field i of the other.
 */
#include "consumer_import/checking/log_table.hpp"

namespace ci::import {

LogFieldReader::LogFieldReader(const Dataset& consumers) : consumers_(consumers) {
  for (std::size_t i = 0; i < kLogConsumerFieldCount; ++i)
    fields_[i] = consumers.fieldIndex(kLogConsumerFields[i]);
}

LogConsumerValues LogFieldReader::at(RowId row) const {
  LogConsumerValues v;
  for (std::size_t i = 0; i < kLogConsumerFieldCount; ++i)
    v[i] = consumers_.textViewAt(row, fields_[i]);
  return v;
}

LogConsumerValues LogFieldReader::current() const {
  LogConsumerValues v;
  for (std::size_t i = 0; i < kLogConsumerFieldCount; ++i) v[i] = consumers_.textView(fields_[i]);
  return v;
}

LogWriter::LogWriter(Dataset& log) : log_(log), description_(log.fieldIndex("DSLOGIMP")) {
  for (std::size_t i = 0; i < kLogConsumerFieldCount; ++i)
    fields_[i] = log.fieldIndex(kLogConsumerFields[i]);
}

void LogWriter::write(std::string_view description, const LogConsumerValues& consumer) {
  log_.insert();
  try {
    log_.setText(description_, description);
    for (std::size_t i = 0; i < kLogConsumerFieldCount; ++i) log_.setText(fields_[i], consumer[i]);
    log_.post();
  } catch (...) {
    // A row that could not be completed is not left half-written in the log.
    log_.cancel();
    // The failure still goes to the caller after the cancel, so the run stops rather than going on
    // with a finding missing from the log.
    throw;
  }
}

}  // namespace ci::import
