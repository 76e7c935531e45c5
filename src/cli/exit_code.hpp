#pragma once
// The batch front end's exit codes, as --help and the README document them.
namespace ci::cli {

enum class ExitCode : int {
  Done = 0,      // every step asked for ran to its end
  Stopped = 1,   // a check refused the selection, a question was answered No, or the blocking rule
  Usage = 2,     // the command line is wrong
  Failure = 3,   // a file, conversion, database or server failure
  Findings = 4,  // done, but the check wrote findings into the log (--check without --confirm)
};

inline int toInt(ExitCode code) { return static_cast<int>(code); }

}  // namespace ci::cli
