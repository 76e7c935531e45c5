#pragma once
// The log report's entry: opens the single report window on the log a module hands over. A
// second opening while the window is shown refreshes it with the new log.
#include <string>
#include <vector>

#include "hostlib/host.hpp"

namespace ci {
class Dataset;
}

namespace ci::logreport {

class LogReportWindow;

// Opens (or refreshes) the report on a log and its client parameter.
void openLogReport(const Dataset& log, std::string clientParameter);
// The open report window; null when none is open.
LogReportWindow* reportWindow();
// Releases the window (module unload).
void closeLogReport();

}  // namespace ci::logreport
