#pragma once
// The log report's entry: opens the single report window on the log a module hands over. A
// second opening while the window is shown refreshes it with the new log.
#include <string>
#include <vector>

#include "hostlib/host.hpp"
#include "hostlib/import_log_view.hpp"

namespace ci {
class Dataset;
}

namespace ci::logreport {

class LogReportWindow;

// Opens (or refreshes) the report on a log and its client parameter.
void openLogReport(const Dataset& log, std::string clientParameter);
// The same, with what the server's simulation of the import said.
void openLogReport(const Dataset& log, std::string clientParameter,
                   const hostlib::ServerVerdict& server);
// The open report window; null when none is open.
LogReportWindow* reportWindow();
// Releases the window (module unload).
void closeLogReport();

}  // namespace ci::logreport
