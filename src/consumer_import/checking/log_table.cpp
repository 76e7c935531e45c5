#include "consumer_import/checking/log_table.hpp"

namespace ci::import {

LogFieldReader::LogFieldReader(const Dataset& consumers) : consumers_(consumers) {
  for (std::size_t i = 0; i < kLogConsumerFieldCount; ++i)
    fields_[i] = consumers.fieldIndex(kLogConsumerFields[i]);
}

LogConsumerValues LogFieldReader::at(RowId row) const {
  LogConsumerValues v;
  consumers_.textViewsAt(row, fields_, v);
  return v;
}

LogConsumerValues LogFieldReader::current() const {
  // A row being edited shows its pending values; a posted one is read in one go.
  if (consumers_.state() == DatasetState::Browse && consumers_.currentRow() != kNoRow)
    return at(consumers_.currentRow());
  LogConsumerValues v;
  for (std::size_t i = 0; i < kLogConsumerFieldCount; ++i) v[i] = consumers_.textView(fields_[i]);
  return v;
}

LogWriter::LogWriter(Dataset& log)
    : log_(log),
      description_(log.fieldIndex("DSLOGIMP")),
      texts_(static_cast<std::size_t>(log.fieldCount())),
      values_(static_cast<std::size_t>(log.fieldCount())) {
  for (std::size_t i = 0; i < kLogConsumerFieldCount; ++i)
    fields_[i] = log.fieldIndex(kLogConsumerFields[i]);
}

void LogWriter::write(std::string_view description, const LogConsumerValues& consumer) {
  // One call puts the whole row in, cut to the fields' sizes; a row that fails is not left
  // half-written in the log.
  texts_[static_cast<std::size_t>(description_)] = description;
  for (std::size_t i = 0; i < kLogConsumerFieldCount; ++i)
    texts_[static_cast<std::size_t>(fields_[i])] = consumer[i];
  log_.insertRow(texts_, values_);
}

}  // namespace ci::import
