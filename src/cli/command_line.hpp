#pragma once
// The batch front end's command line: its options and their help in Portuguese, and every
// mistake refused before anything is opened, with a sentence that names the option and says
// what it takes.
#include <iosfwd>
#include <optional>

#include "cli/batch_options.hpp"
#include "cli/exit_code.hpp"

namespace ci::cli {

struct CommandLine {
  HostOptions host;
  ImportOptions import;
  bool listLayouts = false;  // the layouts command
  std::string statusKey;     // the situacao command: the import key asked about
  bool history = false;      // the history command
  long long undoNumber = 0;  // the undo command: the import to undo (0: no undo)
  bool undoForce = false;
};

struct ParsedCommandLine {
  std::optional<CommandLine> line;  // empty: nothing to run, exit with `exit`
  ExitCode exit = ExitCode::Done;
};

// Parses argv. --help and --version print to out and end with Done; a mistake is one line
// "erro: ..." on err, then a hint at --help, and ends with Usage.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                   std::ostream& err);

}  // namespace ci::cli
