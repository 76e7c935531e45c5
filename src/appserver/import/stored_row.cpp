#include "appserver/import/stored_row.hpp"

#include <algorithm>

#include "appserver/text_util.hpp"
#include "platform/decimal.hpp"
#include "platform/error.hpp"

namespace ci::server::import_run {

namespace {

std::optional<std::string> amountOfText(std::string_view text, int scale, bool& bad) {
  bad = false;
  if (text.empty()) return std::nullopt;
  auto d = parseDecimal(text);
  if (!d) {
    bad = true;
    return std::nullopt;
  }
  std::string out = formatDecimal(*d, scale);
  std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

std::optional<std::string> dateOfValue(const Value& v, bool& bad) {
  bad = false;
  try {
    switch (v.kind()) {
      case ValueKind::Empty:
        return std::nullopt;
      case ValueKind::DateTime:
        return v.asDateTime().toIso().substr(0, 10);
      case ValueKind::Text: {
        const std::string t = trimmed(v.textRef());
        if (t.empty()) return std::nullopt;
        return DateTime::parse(t).toIso().substr(0, 10);
      }
      default:
        return v.asDateTime().toIso().substr(0, 10);
    }
  } catch (const ConversionError&) {
    bad = true;
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> storedAmount(const PacketReader& packet, RowId row, int column,
                                        int scale, bool& bad) {
  const int f = packet.field(column);
  if (f >= 0 && packet.isText(f)) {
    return amountOfText(trimView(packet.raw(row, column)), scale, bad);
  }
  const Value v = packet.value(row, column);
  bad = false;
  if (v.isEmpty()) return std::nullopt;
  return amountOfText(trimView(v.asText()), scale, bad);
}

std::optional<std::string> storedDate(const PacketReader& packet, RowId row, int column,
                                      bool& bad) {
  const int f = packet.field(column);
  if (f < 0 || (packet.isText(f) && trimView(packet.raw(row, column)).empty())) {
    bad = false;
    return std::nullopt;
  }
  return dateOfValue(packet.value(row, column), bad);
}

bool isCodeColumn(std::size_t column, std::string_view name) {
  return column <= 1 || name == "CDTIPOCONS" || name == "CDCCUSCLIE" || name == "CDIDCONSUMID" ||
         name == "IDVERSALDCON";
}

}  // namespace ci::server::import_run
