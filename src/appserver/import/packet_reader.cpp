/*
 * Resolves the packet's field for each consumer column once, at construction, so that later reads
 * go by index instead of by name.
 */
#include "appserver/import/packet_reader.hpp"

#include "appserver/consumer_columns.hpp"
#include "appserver/text_util.hpp"

namespace ci::server::import_run {

PacketReader::PacketReader(const Dataset& table)
    : table_(table),
      clientColumn_(consumerColumnIndex("CDCLIENTE")),
      consumerColumn_(consumerColumnIndex("CDCONSUMIDOR")),
      badgeColumn_(consumerColumnIndex("CDIDCONSUMID")) {
  const auto cols = consumerColumns();
  fieldOfColumn_.resize(cols.size());
  for (std::size_t i = 0; i < cols.size(); ++i) fieldOfColumn_[i] = table.findField(cols[i].name);
  validField_ = table.findField("IDVALIDO");
  costCentreNameField_ = table.findField("NMCCUSCLIE");
  // The two extra slots at the end serve IDVALIDO and NMCCUSCLIE, which have no column index of
  // their own.
  textOfSlot_.resize(cols.size() + 2);
}

std::string_view PacketReader::code(RowId row, int column) const {
  const int f = field(column);
  if (f < 0) return {};
  if (isText(f)) return codeView(table_.textViewAt(row, f));
  // The text form is a string of its own, which must live until the code is kept.
  const std::string text = table_.valueAt(row, f).asText();
  const std::string_view t = codeView(text);
  if (t.empty()) return {};
  // A deque leaves its elements in place when it grows at the end, so views handed out earlier
  // stay valid; a vector would move the strings. Each call for a non-text field keeps another
  // copy.
  return keptCodes_.emplace_back(t);
}

bool PacketReader::invalid(RowId row) const {
  // A packet without IDVALIDO reads empty here, so none of its rows is invalid.
  return trim(fieldText(row, validField_, textOfSlot_.size() - 2)) == "N";
}

std::string_view PacketReader::costCentreName(RowId row) const {
  return trim(fieldText(row, costCentreNameField_, textOfSlot_.size() - 1));
}

}  // namespace ci::server::import_run
