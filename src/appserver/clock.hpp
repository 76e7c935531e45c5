#pragma once
// The server's local time in the forms its tables store: timestamps as "YYYY-MM-DD HH:MM:SS"
// and dates as "YYYY-MM-DD", which both database engines read the same way.
#include <string>

namespace ci::server {

std::string nowTimestamp();
// The day after today.
std::string tomorrowDate();

}  // namespace ci::server
