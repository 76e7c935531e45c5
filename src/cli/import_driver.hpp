#pragma once
// Drives the import window headless, triggering the same handlers in the same order as a person
// at the screen: client mode and client, layout, the adjust-balance box, leaving the filter
// panel, a file name per table, then the load, check and confirm commands. The window's own
// messages are the output; how the last command ended is the exit code.
//
// Protocol: construct with a registered BatchHost, then run() or listLayouts() once.
#include <iosfwd>
#include <optional>
#include <string>

#include "cli/batch_host.hpp"
#include "cli/batch_options.hpp"
#include "cli/exit_code.hpp"

namespace ci::import {
class TfrmImportConsu;
}

namespace ci::cli {

class ImportDriver {
 public:
  ImportDriver(BatchHost& host, ImportOptions options, std::ostream& out, std::ostream& err,
               bool interactive, bool progressOnTerminal);
  ~ImportDriver();

  ExitCode run();
  // With --json: the report of the last run(), one JSON object.
  const std::string& report() const { return report_; }
  // Prints the layouts on offer as the layout lookup lists them.
  ExitCode listLayouts();

 private:
  // Files named that are there but cannot be read as text files; a missing one is the
  // screen's to report.
  ExitCode checkFiles() const;
  ExitCode openWindow();
  ExitCode selectClientAndLayout();
  ExitCode nameFiles();
  ExitCode load();
  ExitCode check();
  ExitCode confirm();
  void printLog() const;
  // How the log header names the client: as the screen shows it, or the file's clients.
  std::string clientNamed() const;
  // Writes the log of --log; the run's code, or Failure when the file cannot be written.
  ExitCode writeLogFile(ExitCode code) const;
  // --dry-run, after the check: the simulation's counts and the first changes, and the file of
  // --changes; the run's code, or Failure when the file cannot be written.
  ExitCode reportSimulation(ExitCode code) const;
  ExitCode writeRejectFiles(ExitCode code) const;
  void printPreview() const;
  void printCounts() const;
  void repaint(bool final);
  DialogAnswer answer(const std::string& question);
  // How an action that did not run to its end ended, from what the window showed since mark.
  ExitCode endingSince(std::size_t dialogMark, std::size_t failureMark) const;
  void closeWindow();

  BatchHost& host_;
  ImportOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  bool interactive_;
  bool progressOnTerminal_;
  bool progressShown_ = false;
  import::TfrmImportConsu* window_ = nullptr;
  std::optional<int> loaded_;  // Reg. Carregados once a load ran
  std::string report_;
};

}  // namespace ci::cli
