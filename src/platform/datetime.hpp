#pragma once
// A point in time as the day number since 30/12/1899 with the time of day as the fraction,
// the form in which dates travel between the record model, the grid and the server.
#include <compare>
#include <string>
#include <string_view>

namespace ci {

struct CivilDateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
};

class DateTime {
 public:
  constexpr DateTime() = default;
  constexpr explicit DateTime(double serial) : serial_(serial) {}

  // Throws ConversionError for a date that does not exist (31/02/2020) or a time out of range.
  static DateTime fromCivil(const CivilDateTime& c);
  static DateTime fromDate(int year, int month, int day) { return fromCivil({year, month, day}); }

  // DD/MM/YYYY, optionally followed by a blank and HH:MM or HH:MM:SS. Anything else, or a date
  // that does not exist, is a ConversionError that names the text.
  static DateTime parse(std::string_view text);
  // YYYY-MM-DDTHH:MM:SS (the data packet form); a date alone is also accepted.
  static DateTime parseIso(std::string_view text);

  constexpr double serial() const { return serial_; }
  CivilDateTime civil() const;  // time rounded to the nearest second
  bool hasTime() const;         // time of day is not midnight

  // DD/MM/YYYY, plus " HH:MM:SS" when the time is not midnight.
  std::string toText() const;
  // YYYY-MM-DDTHH:MM:SS
  std::string toIso() const;

  // NOLINTNEXTLINE(modernize-use-nullptr): the defaulted comparison has no pointer in it
  friend constexpr auto operator<=>(DateTime, DateTime) = default;

 private:
  double serial_ = 0.0;
};

}  // namespace ci
