/*
 * Turns one packet row into texts or nulls, one for each consumer column, ready to be written.
 * fillStoredRow chooses the conversion by the column's kind. Text amounts go to plainAmount first,
 * and what it refuses goes through storedAmount to the general decimal reader; dates go through
 * storedDate. A result built here is put in the row's `owned` string before its view is taken,
 * while other views point straight into the packet or the password hashes, so both must outlive
 * the row.
 */
#include "appserver/import/stored_row.hpp"

#include <algorithm>

#include "appserver/consumer_columns.hpp"
#include "appserver/cpf.hpp"
#include "appserver/text_util.hpp"
#include "platform/decimal.hpp"
#include "platform/error.hpp"

namespace ci::server::import_run {

namespace {

// Empty and unreadable text both give nullopt, and only `bad` tells them apart.
std::optional<std::string> amountOfText(std::string_view text, int scale, bool& bad) {
  bad = false;
  if (text.empty()) return std::nullopt;
  if (std::string out; plainAmount(text, scale, out)) return out;
  auto d = parseDecimal(text);
  if (!d) {
    bad = true;
    return std::nullopt;
  }
  std::string out = formatDecimal(*d, scale);
  std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

// The first ten characters of the ISO form are YYYY-MM-DD, so a time of day is dropped. A
// ConversionError from any branch ends as `bad`, not as an exception.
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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Works on characters alone, so no digit is lost to a binary number. With scale 2, "-0012,345"
// becomes the digits 0 12 34; the dropped 5 rounds them to 0 12 35, and the result is "-12.35". On
// false, `out` is left untouched.
bool plainAmount(std::string_view text, int scale, std::string& out) {
  // The carry slot, 40 digits and 18 places need at most 59 of the 64 characters in `digits`; a
  // scale limit above 23 could overrun it.
  constexpr std::size_t kLongest = 40;
  if (text.empty() || text.size() > kLongest || scale < 0 || scale > 18) return false;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  const std::size_t intBegin = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  const std::size_t intEnd = i;
  std::size_t fracBegin = i, fracEnd = i;
  if (i < text.size() && text[i] == ',') {
    fracBegin = ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    fracEnd = i;
  }
  // A point, a blank or a second comma stops the scan early and is refused here. "5," and ",5"
  // pass, but a lone sign or comma has no digit and does not.
  if (i != text.size() || (intEnd == intBegin && fracEnd == fracBegin)) return false;
  // The whole part without its leading zeros behind a slot for a carry, then the kept places.
  char digits[kLongest + 24];
  std::size_t n = 0;
  digits[n++] = '0';
  std::size_t k = intBegin;
  while (k < intEnd && text[k] == '0') ++k;
  for (; k < intEnd; ++k) digits[n++] = text[k];
  const std::size_t wholeEnd = n;
  for (std::size_t d = 0; d < static_cast<std::size_t>(scale); ++d) {
    digits[n++] = fracBegin + d < fracEnd ? text[fracBegin + d] : '0';
  }
  // Half away from zero: the first dropped digit alone decides, every digit being exact.
  const std::size_t dropped = fracBegin + static_cast<std::size_t>(scale);
  if (dropped < fracEnd && text[dropped] >= '5') {
    // The carry may cross into the whole part: "9,995" with scale 2 is held as 0999, turns into
    // 1000 and is written "10.00". The leading slot is 0 beforehand, so the loop always finds a
    // digit to raise.
    for (std::size_t p = n; p-- > 0;) {
      if (digits[p] != '9') {
        ++digits[p];
        break;
      }
      digits[p] = '0';
    }
  }
  std::size_t from = 0;
  while (from + 1 < wholeEnd && digits[from] == '0') ++from;
  // Tested after rounding, so that "-0,004" with scale 2 gives "0.00" without a sign.
  bool zero = true;
  for (std::size_t p = from; p < n && zero; ++p) zero = digits[p] == '0';
  out.clear();
  if (negative && !zero) out += '-';
  out.append(digits + from, wholeEnd - from);
  if (scale > 0) {
    out += '.';
    out.append(digits + wholeEnd, static_cast<std::size_t>(scale));
  }
  return true;
}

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

// The first two columns are recognised by place and the others by name, so reordering
// consumerColumns() can change the answer.
bool isCodeColumn(std::size_t column, std::string_view name) {
  return column <= 1 || name == "CDTIPOCONS" || name == "CDCCUSCLIE" || name == "CDIDCONSUMID" ||
         name == "IDVERSALDCON";
}

// `position` indexes both file.rows and the password hashes, and `out` must have been built with
// at least as many columns as consumerColumns(). An unreadable amount or date becomes null like an
// empty one, since `bad` goes no further; a caller that must tell them apart asks storedAmount or
// storedDate.
void fillStoredRow(const ImportFile& file, const PasswordHashes& passwords, std::uint32_t position,
                   StoredRow& out) {
  const PacketReader& packet = file.packet;
  const auto cols = consumerColumns();
  const RowId r = file.rows[position];
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const int column = static_cast<int>(c);
    // Set first, so each branch that finds no value can simply leave. The view in `text` may then
    // still be an earlier row's, so `null` must be read before it.
    out.null[c] = 1;
    if (packet.field(column) < 0) continue;
    bool bad = false;
    std::optional<std::string> computed;
    switch (cols[c].kind) {
      case ColumnKind::Text: {
        const bool code = isCodeColumn(c, cols[c].name);
        const std::string_view t = code ? packet.code(r, column) : packet.raw(r, column);
        if (!t.empty()) {
          out.text[c] = utf8Prefix(t, static_cast<std::size_t>(cols[c].size));
          out.null[c] = 0;
          // The text form of a field that is not text lives only until the next row is read.
          if (!code && !packet.isText(packet.field(column))) {
            out.owned[c].assign(out.text[c]);
            out.text[c] = out.owned[c];
          }
        }
        break;
      }
      case ColumnKind::Amount: {
        const int f = packet.field(column);
        if (f >= 0 && packet.isText(f)) {
          const std::string_view t = trim(packet.raw(r, column));
          if (t.empty()) break;
          if (plainAmount(t, cols[c].scale, out.owned[c])) {
            out.text[c] = out.owned[c];
            out.null[c] = 0;
            break;
          }
        }
        computed = storedAmount(packet, r, column, cols[c].scale, bad);
        break;
      }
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
      // The view is taken after the move, because the move can replace the buffer it would point
      // into.
      out.owned[c] = std::move(*computed);
      out.text[c] = out.owned[c];
      out.null[c] = 0;
    }
  }
}

}  // namespace ci::server::import_run
