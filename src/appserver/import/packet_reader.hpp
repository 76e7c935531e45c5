#pragma once
// Reads the consumer table that the caller sends by the consumer columns' names; a field the
// packet lacks reads empty. Texts come as views of the table's own storage, which stays put
// while the import reads it; the text form of a field that is not text is kept aside, per
// column or for good.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset.hpp"

namespace ci::server::import_run {

class PacketReader {
 public:
  explicit PacketReader(const Dataset& table);

  // The raw text of a column of a row (the text form of a non-text field), valid until the
  // same column of another row is read.
  std::string_view raw(RowId row, int column) const {
    return fieldText(row, fieldOfColumn_[static_cast<std::size_t>(column)],
                     static_cast<std::size_t>(column));
  }
  // Codes are compared and stored without the blanks a fixed-width file pads them with. The view
  // stays valid for the whole import.
  std::string_view code(RowId row, int column) const;
  std::string_view client(RowId row) const { return code(row, clientColumn_); }
  std::string_view consumer(RowId row) const { return code(row, consumerColumn_); }
  std::string_view badge(RowId row) const { return code(row, badgeColumn_); }

  bool isText(int field) const { return table_.fieldDef(field).type == FieldType::Text; }
  // The packet's field of a consumer column, or -1.
  int field(int column) const { return fieldOfColumn_[static_cast<std::size_t>(column)]; }
  Value value(RowId row, int column) const {
    const int f = field(column);
    return f < 0 ? Value() : table_.valueAt(row, f);
  }
  // A row that the caller's own check marked invalid (IDVALIDO "N").
  bool invalid(RowId row) const;
  // NMCCUSCLIE: the name of the row's cost centre, which is no consumer column.
  std::string_view costCentreName(RowId row) const;

 private:
  std::string_view fieldText(RowId row, int field, std::size_t slot) const {
    if (field < 0) return {};
    if (isText(field)) return table_.textViewAt(row, field);
    textOfSlot_[slot] = table_.valueAt(row, field).asText();
    return textOfSlot_[slot];
  }

  const Dataset& table_;
  std::vector<int> fieldOfColumn_;
  int validField_ = -1;
  int costCentreNameField_ = -1;
  int clientColumn_ = 0, consumerColumn_ = 0, badgeColumn_ = 0;
  // The text forms of non-text fields: one slot per column, then IDVALIDO and NMCCUSCLIE.
  mutable std::vector<std::string> textOfSlot_;
  mutable std::deque<std::string> keptCodes_;
};

}  // namespace ci::server::import_run
