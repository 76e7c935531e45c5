#pragma once
// Fills a new consumer row from the row buffer: client and consumer type resolved, codes fitted
// and upper-cased, defaults for the flags, the negative-limit rule and the fallbacks, in the
// fixed order of the import's row rules.
//
// Call sequence: construct once per load on the consumer table (its field positions are looked
// up once), then for every line either append(slots, ...) (the row is built and appended in one
// step) or append() on the table, fill(buffer, ...), post().
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "consumer_import/loading/client_resolution.hpp"
#include "consumer_import/loading/column_rules.hpp"
#include "consumer_import/loading/record_model.hpp"
#include "platform/dataset.hpp"

namespace ci::import::loading {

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
  // Builds the row from one line's slots and appends it to the table, posted; on an
  // ImportValueError nothing is appended.
  void append(const LineSlots& slots, const RowSource& source);
  // How the client of the row last built was resolved.
  ClientTrace clientTrace() const { return clientTrace_; }

 private:
  template <class Slots>
  void build(const Slots& slots, const RowSource& source);
  // An empty text leaves the field as it is. Called for every field of every row, so the text
  // case is inline.
  void put(int field, std::string_view text) {
    if (text.empty()) return;
    if (isText_[field])
      texts_[static_cast<std::size_t>(field_[field])] = text;
    else
      putNonText(field, text);
  }
  void putNonText(int field, std::string_view text);
  void putValue(int field, const Value& value);
  std::string& own(int field) { return own_[static_cast<std::size_t>(field)]; }

  Dataset& table_;
  ClientResolver& resolver_;
  RowSettings settings_;
  int field_[kConsumerFieldCount];    // position in the table of each ConsumerField
  bool isText_[kConsumerFieldCount];  // whether the table holds that field as text
  int size_[kConsumerFieldCount];     // its size in characters, when text
  // The row being built, by table field: texts of text fields, values of the others. The texts
  // are views of the slots, of the answers of the look-ups or of own_, all stable until the
  // row is written.
  std::vector<std::string_view> texts_;
  std::vector<Value> values_;
  std::vector<char> valueSet_;
  std::vector<std::size_t>
      valueFields_;  // the table's fields that are not text: only they hold values
  std::array<std::string, kConsumerFieldCount> own_;  // texts computed for a field
  std::array<std::string, kFieldSlots> slotText_;     // non-text slots read as text
  std::string codePadded_;                            // the consumer code with its zeros
  // The rows' file and its name without the folders, found once per file.
  std::string namedPath_;
  std::size_t nameAt_ = 0;  // where the name starts in namedPath_
  ClientTrace clientTrace_ = ClientTrace::Informed;
};

}  // namespace ci::import::loading
