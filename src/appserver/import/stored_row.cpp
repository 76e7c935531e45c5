#include "appserver/import/stored_row.hpp"

#include <algorithm>

#include "appserver/consumer_columns.hpp"
#include "appserver/cpf.hpp"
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
        const std::string t(trim(v.textRef()));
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
    return amountOfText(trim(packet.raw(row, column)), scale, bad);
  }
  const Value v = packet.value(row, column);
  bad = false;
  if (v.isEmpty()) return std::nullopt;
  return amountOfText(trim(v.asText()), scale, bad);
}

std::optional<std::string> storedDate(const PacketReader& packet, RowId row, int column,
                                      bool& bad) {
  const int f = packet.field(column);
  if (f < 0 || (packet.isText(f) && trim(packet.raw(row, column)).empty())) {
    bad = false;
    return std::nullopt;
  }
  return dateOfValue(packet.value(row, column), bad);
}

bool isCodeColumn(std::size_t column, std::string_view name) {
  return column <= 1 || name == "CDTIPOCONS" || name == "CDCCUSCLIE" || name == "CDIDCONSUMID" ||
         name == "IDVERSALDCON";
}

void fillStoredRow(const ImportFile& file, const PasswordHashes& passwords, std::uint32_t position,
                   StoredRow& out) {
  const PacketReader& packet = file.packet;
  const auto cols = consumerColumns();
  const RowId r = file.rows[position];
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const int column = static_cast<int>(c);
    out.null[c] = 1;
    if (packet.field(column) < 0) continue;
    bool bad = false;
    std::optional<std::string> computed;
    switch (cols[c].kind) {
      case ColumnKind::Text: {
        const std::string_view t =
            isCodeColumn(c, cols[c].name) ? packet.code(r, column) : packet.raw(r, column);
        if (!t.empty()) {
          out.text[c] = utf8Prefix(t, static_cast<std::size_t>(cols[c].size));
          out.null[c] = 0;
        }
        break;
      }
      case ColumnKind::Amount:
        computed = storedAmount(packet, r, column, cols[c].scale, bad);
        break;
      case ColumnKind::Date:
        computed = storedDate(packet, r, column, bad);
        break;
      case ColumnKind::Cpf: {
        const std::string_view t = packet.code(r, column);
        if (isValidCpf(t)) {  // an invalid CPF is stored empty
          out.text[c] = t;
          out.null[c] = 0;
        }
        break;
      }
      case ColumnKind::Password: {
        const std::string_view hash = passwords.hash(c, position);
        if (!hash.empty()) {
          out.text[c] = hash;
          out.null[c] = 0;
        }
        break;
      }
    }
    if (computed) {
      out.owned[c] = std::move(*computed);
      out.text[c] = out.owned[c];
      out.null[c] = 0;
    }
  }
}

}  // namespace ci::server::import_run
