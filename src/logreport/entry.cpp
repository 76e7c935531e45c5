/*
 * Keeps at most one report window, owned by a file-level pointer. A released window stays owned
 * until the next opening or closeLogReport destroys it, and reportWindow answers null for it
 * meanwhile.
 */
#include "logreport/entry.hpp"

#include <memory>

#include "logreport/log_report_window.hpp"

namespace ci::logreport {

namespace {
std::unique_ptr<LogReportWindow> window;
}

void openLogReport(const Dataset& log, std::string clientParameter) {
  openLogReport(log, std::move(clientParameter), hostlib::ServerVerdict{});
}

void openLogReport(const Dataset& log, std::string clientParameter,
                   const hostlib::ServerVerdict& server) {
  // A window closed earlier is released here, outside its own events.
  if (window && window->released()) window.reset();
  if (!window) {
    window = std::make_unique<LogReportWindow>();
    window->create();
  }
  // Loading comes before showing, so when load throws on a table that is no log, a new window is
  // not shown.
  window->load(log, std::move(clientParameter), server);
  window->show();
  window->setWindowState(WindowState::Normal);
}

LogReportWindow* reportWindow() { return window && !window->released() ? window.get() : nullptr; }

void closeLogReport() { window.reset(); }

}  // namespace ci::logreport
