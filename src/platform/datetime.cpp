/*
 * Converts between calendar fields, text and a serial, a double counting days from 30/12/1899 with
 * the time of day as its fraction. Both parsers fill a CivilDateTime through small readers that
 * share one advancing position, check it and hand it to fromCivil, which builds the serial. In the
 * other direction, civil() rounds the serial to whole seconds and splits them into fields, which
 * both text writers then format. Malformed text, impossible dates and serials out of range end in
 * a ConversionError.
 */
#include "platform/datetime.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "platform/error.hpp"
#include "platform/text.hpp"

namespace ci {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Days since 01/01/1970 of a proleptic Gregorian date (H. Hinnant's algorithm), so that the
// day number needs no table and works on either side of the epoch.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // The year is counted from March, so the leap day falls last and January and February belong to
  // the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // March counts as month 0: 30/12/1899 gives (153 * 9 + 2) / 5 + 29 = 304 days since 1 March.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 days lie between 01/03/0000 and 01/01/1970; 30/12/1899 gives 4 * 146097 + 109511 -
  // 719468 = -25569.
  return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, CivilDateTime& c) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing, so the last day of a leap year stays in it: day 1460
  // gives (1460 - 1) / 365 = 3, not 4.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = static_cast<int>(yoe + era * 400 + (m <= 2));
  c.month = m;
  c.day = d;
}

const std::int64_t kEpochDays = daysFromCivil(1899, 12, 30);

// The serial's whole seconds since 30/12/1899; the time of day of a negative serial counts
// forward from the start of its day, like that of a positive one (the day number is the floor).
std::int64_t totalSeconds(double serial) {
  // About ±290 million years; beyond that the value is no date at all.
  if (!std::isfinite(serial) || std::fabs(serial) > 1e11) {
    // Thrown before the rounding below, as llround has no defined result for NaN or a value too
    // large; within the limit the product stays under 8.7e15, which fits 64 bits.
    throw ConversionError(fmt::format("{} não é um valor de data e hora válido", serial));
  }
  return std::llround(serial * static_cast<double>(kSecondsPerDay));
}

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Reads between minDigits and maxDigits decimal digits at pos.
bool readNumber(std::string_view s, std::size_t& pos, int minDigits, int maxDigits, int& out) {
  int n = 0;
  int value = 0;
  while (pos < s.size() && n < maxDigits && s[pos] >= '0' && s[pos] <= '9') {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++n;
  }
  // Written even on failure, with pos left after the digits read, so a caller must give up on
  // false.
  out = value;
  return n >= minDigits;
}

bool expect(std::string_view s, std::size_t& pos, char ch) {
  if (pos < s.size() && s[pos] == ch) {
    ++pos;
    return true;
  }
  return false;
}

bool validCivil(const CivilDateTime& c) {
  // The month is tested before the day because daysInMonth indexes its table with it.
  return c.year >= 1 && c.year <= 9999 && c.month >= 1 && c.month <= 12 && c.day >= 1 &&
         c.day <= daysInMonth(c.year, c.month) && c.hour >= 0 && c.hour <= 23 && c.minute >= 0 &&
         c.minute <= 59 && c.second >= 0 && c.second <= 59;
}

// HH:MM or HH:MM:SS at pos, up to the end of the text.
bool readTime(std::string_view s, std::size_t& pos, CivilDateTime& c) {
  if (!readNumber(s, pos, 1, 2, c.hour) || !expect(s, pos, ':') ||
      !readNumber(s, pos, 2, 2, c.minute)) {
    return false;
  }
  // Without a second colon the seconds keep their default 0; a colon not followed by two digits
  // fails.
  if (expect(s, pos, ':') && !readNumber(s, pos, 2, 2, c.second)) return false;
  return pos == s.size();
}

}  // namespace

DateTime DateTime::fromCivil(const CivilDateTime& c) {
  if (!validCivil(c)) {
    throw ConversionError(fmt::format("'{:02}/{:02}/{:04} {:02}:{:02}:{:02}' não é uma data válida",
                                      c.day, c.month, c.year, c.hour, c.minute, c.second));
  }
  const auto days = static_cast<double>(daysFromCivil(c.year, c.month, c.day) - kEpochDays);
  const auto seconds = static_cast<double>(c.hour * 3600 + c.minute * 60 + c.second);
  // The fraction is added even before the epoch: 29/12/1899 18:00 is -1 + 0.75 = -0.25.
  return DateTime(days + seconds / static_cast<double>(kSecondsPerDay));
}

DateTime DateTime::parse(std::string_view text) {
  const std::string_view s = trim(text, kBlanks);
  CivilDateTime c;
  std::size_t pos = 0;
  bool ok = readNumber(s, pos, 1, 2, c.day) && expect(s, pos, '/') &&
            readNumber(s, pos, 1, 2, c.month) && expect(s, pos, '/') &&
            readNumber(s, pos, 4, 4, c.year);
  bool withTime = false;
  if (ok && pos < s.size()) {
    // Set before the separator is checked, so the error message speaks of date and time for any
    // trailing text.
    withTime = true;
    ok = isBlank(s[pos]);
    while (pos < s.size() && isBlank(s[pos])) ++pos;
    ok = ok && readTime(s, pos, c);
  }
  if (!ok || !validCivil(c)) {
    throw ConversionError(
        fmt::format("'{}' não é uma {} válida", text, withTime ? "data e hora" : "data"));
  }
  return fromCivil(c);
}

DateTime DateTime::parseIso(std::string_view text) {
  // Not trimmed as in parse, so blanks around the text are rejected.
  const std::string_view s = text;
  CivilDateTime c;
  std::size_t pos = 0;
  bool ok = readNumber(s, pos, 4, 4, c.year) && expect(s, pos, '-') &&
            readNumber(s, pos, 2, 2, c.month) && expect(s, pos, '-') &&
            readNumber(s, pos, 2, 2, c.day);
  if (ok && pos < s.size()) ok = expect(s, pos, 'T') && readTime(s, pos, c);
  if (!ok || !validCivil(c)) {
    throw ConversionError(fmt::format("'{}' não é uma data e hora válida", text));
  }
  return fromCivil(c);
}

CivilDateTime DateTime::civil() const {
  // Rounding comes before the split so that it can carry into the day: 0.999999 becomes 86400
  // seconds, midnight of day 1.
  const std::int64_t total = totalSeconds(serial_);
  std::int64_t days = total / kSecondsPerDay;
  std::int64_t secs = total % kSecondsPerDay;
  // The remainder takes the sign of the total: serial -0.25 is -21600 seconds, which becomes day
  // -1 and 64800 seconds, 18:00.
  if (secs < 0) {
    secs += kSecondsPerDay;
    --days;
  }
  CivilDateTime c;
  civilFromDays(days + kEpochDays, c);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

bool DateTime::hasTime() const {
  // A negative remainder needs no adjusting here, since only zero means midnight.
  std::int64_t secs = totalSeconds(serial_) % kSecondsPerDay;
  return secs != 0;
}

std::string DateTime::toText() const {
  const CivilDateTime c = civil();
  if (c.hour == 0 && c.minute == 0 && c.second == 0) {
    return fmt::format("{:02}/{:02}/{:04}", c.day, c.month, c.year);
  }
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", c.day, c.month, c.year, c.hour,
                     c.minute, c.second);
}

std::string DateTime::toIso() const {
  const CivilDateTime c = civil();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

}  // namespace ci
