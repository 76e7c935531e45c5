/*
 * Turns a layout's descriptor rows into the CompiledLayout that drives the conversion of each
 * line. compileLayout makes one pass in descriptor order and keeps that order, which decides the
 * column that wins when two feed the same slot. Unknown type and separator codes fall back to text
 * and fixed positions instead of failing.
 */
#include "consumer_import/loading/compiled_layout.hpp"

#include <cmath>
#include <limits>
#include <map>

#include "consumer_import/loading/record_model.hpp"
#include "consumer_import/loading/text_encoding.hpp"
#include "consumer_import/loading/text_rules.hpp"
#include "hostlib/text_routines.hpp"

namespace ci::import::loading {
namespace {

// Descriptor numbers are whole numbers, rounded half away from zero; a value beyond the int
// range cannot describe a line and is clamped rather than wrapped.
int wholeNumber(double d) {
  // NaN would fail both range checks below and reach the cast, which is undefined for it.
  if (std::isnan(d)) return 0;
  const double r = std::round(d);
  if (r >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (r <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(r);
}

}  // namespace

bool isMoneyField(std::string_view name) {
  static constexpr std::string_view kMoney[] = {
      "VRAVIDEBCONS",    "VRLIMDEBCONS",  "VRMAXDEBCONS",  "VRSUBSBASICO",
      "VRMAXCONSMENSAL", "VRAVICREDCONS", "VRLIMCREDCONS", "VRMAXCREDCONS",
  };
  for (auto m : kMoney) {
    if (m == name) return true;
  }
  return false;
}

CompiledLayout compileLayout(std::string_view idSeparCampo, std::string_view idCaracDelim,
                             const std::vector<ColumnDescriptor>& descriptors) {
  CompiledLayout layout;
  layout.mode = idSeparCampo == "D" ? SplitMode::Delimited : SplitMode::FixedPositions;
  // Only the first byte is kept, so a delimiter text "||" becomes a single "|".
  if (const auto bytes = utf8ToCp1252(idCaracDelim); bytes && !bytes->empty()) {
    layout.delimiter = bytes->front();
  }
  std::map<int, int> groupOfPosition;
  layout.columns.reserve(descriptors.size());
  for (const auto& d : descriptors) {
    CompiledColumn c;
    c.position = wholeNumber(d.position);
    c.width = wholeNumber(d.width);
    c.decimals = wholeNumber(d.decimals);
    c.hasFixedValue = !hostlib::EmptyString(d.fixedValue);
    c.fixedValue = d.fixedValue;
    c.type = d.dataType == "N"   ? ColumnType::Number
             : d.dataType == "D" ? ColumnType::Date
                                 : ColumnType::Text;
    c.slot = fieldSlot(d.targetName);
    // Set from the name alone; applyColumnRule tests it before the type, so a money target
    // declared as a date is still formatted as an amount.
    c.money = isMoneyField(d.targetName);
    c.clientCode = d.targetName == "CDCLIENTE";
    c.concatLeft = d.concatLeft;
    c.concatRight = d.concatRight;
    c.targetName = d.targetName;
    // Groups are numbered by first appearance: positions 3, 1, 3 give groups 0, 1, 0 and
    // groupSizes {2, 1}.
    const auto [it, added] =
        groupOfPosition.try_emplace(c.position, static_cast<int>(layout.groupSizes.size()));
    if (added) layout.groupSizes.push_back(0);
    c.group = it->second;
    ++layout.groupSizes[static_cast<std::size_t>(c.group)];
    layout.columns.push_back(std::move(c));
  }
  return layout;
}

}  // namespace ci::import::loading
