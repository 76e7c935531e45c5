/*
 * Turns the conditions into byte offsets, widths and accepted values once, so that testing a line
 * only compares slices of its bytes. An unreadable number is kept by the constructor and raised by
 * accepts() only if the earlier conditions pass.
 */
#include "consumer_import/loading/line_filter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "consumer_import/loading/text_encoding.hpp"
#include "platform/error.hpp"

namespace ci::import::loading {
namespace {

// Surrounding spaces are dropped; empty text, trailing characters or overflow give false.
bool parseWhole(std::string_view s, long long& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // std::from_chars does not accept a leading plus sign.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

}  // namespace

LineFilter::LineFilter(const std::vector<LineCondition>& conditions, FileEncoding encoding) {
  for (const auto& c : conditions) {
    Compiled k;
    long long pos = 0, width = 0;
    if (!parseWhole(c.position, pos)) {
      k.badText = c.position;
    } else if (!parseWhole(c.width, width)) {
      k.badText = c.width;
    } else {
      k.valid = true;
      // Positions count from 1, so 5 becomes offset 4; zero or a negative position means the first
      // byte.
      k.from = static_cast<std::size_t>(std::max(pos, 1LL) - 1);
      k.width = static_cast<std::size_t>(std::max(width, 0LL));
      // Walk the list as the rule reads it: a value of `width` characters, then one separator.
      // With a width of 0 the first value is empty and matches the (empty) piece at once.
      const std::size_t chars = utf8Length(c.values);
      // With width 2, 'AB;CD' yields AB at 0 and CD at 3; the separator can be any character.
      for (std::size_t at = 0; at < chars; at += k.width + 1) {
        const std::string_view value = utf8Substr(c.values, at, k.width);
        if (encoding == FileEncoding::Utf8) {
          k.accepted.emplace_back(value);
        } else if (const auto bytes = utf8ToCp1252(value)) {
          k.accepted.push_back(*bytes);
        }
        if (k.width == 0) break;
      }
    }
    conditions_.push_back(std::move(k));
  }
}

bool LineFilter::accepts(std::string_view line) const {
  for (const auto& c : conditions_) {
    if (!c.valid)
      throw ConversionError(fmt::format("'{}' não é um número inteiro válido", c.badText));
    // substr throws for an offset past the end, so a line that short gives an empty piece instead.
    const std::string_view piece =
        c.from >= line.size() ? std::string_view() : line.substr(c.from, c.width);
    if (std::find(c.accepted.begin(), c.accepted.end(), piece) == c.accepted.end()) return false;
  }
  return true;
}

}  // namespace ci::import::loading
