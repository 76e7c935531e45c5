#pragma once
// Fills a new consumer row from the row buffer: client and consumer type resolved, codes fitted
// and upper-cased, defaults for the flags, the negative-limit rule and the fallbacks, in the
// fixed order of the import's row rules.
//
// Call sequence: construct once per load on the consumer table (its field positions are looked
// up once), then for every line: append() on the table, fill(...), post().
#include <cstdint>
#include <string>
#include <string_view>

#include "consumer_import/loading/client_resolution.hpp"
#include "consumer_import/loading/record_model.hpp"
#include "platform/dataset.hpp"

namespace ci::loading {

struct RowSettings {
  bool removeLeadingZeros = false;  // IDREMOVEZEROESQ "S": badges lose their leading zeros
  bool negativeLimits = false;      // IDIMPBLOLANCNEG "S": positive debit limits become negative
};

// Where the row comes from, for its NMARQLAYIMP and for messages.
struct RowSource {
  std::string_view path;  // the file as cdsArquivo names it
  std::uint64_t line = 0;
};

class RowFiller {
 public:
  RowFiller(Dataset& cdsConsumidor, ClientResolver& resolver, RowSettings settings);

  // Writes every field of the table's row being inserted. A slot that must be read as a number
  // and is not one is an ImportValueError naming the source and the field.
  void fill(const RowBuffer& values, const RowSource& source);

 private:
  std::string_view text(const RowBuffer& values, int slot);
  double number(const RowBuffer& values, int slot, const RowSource& source);
  void setText(int field, std::string_view text);

  Dataset& table_;
  ClientResolver& resolver_;
  RowSettings settings_;
  int field_[kConsumerFieldCount];  // position in the table of each ConsumerField
  std::string scratch_, work_;
};

}  // namespace ci::loading
