/*
 * Reads the system clock, converts it to local time and formats the result as fixed-width,
 * zero-padded text.
 */
#include "appserver/clock.hpp"

#include <fmt/format.h>

#include <ctime>

namespace ci::server {

namespace {

std::tm localNow(int daysAhead) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(daysAhead) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

std::string nowTimestamp() {
  const std::tm tm = localNow(0);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string tomorrowDate() {
  const std::tm tm = localNow(1);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace ci::server
