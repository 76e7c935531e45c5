#pragma once
// What a module handed the import window may read of it: the log of the latest consistency
// run, the two flags that the confirmation decides on, and the client parameter of the import.
// The log report and the batch front end read the log through it. It lives in the host
// library, which every module links, so that the log report needs none of the import module's
// headers; header-only, it recognises the window by casting the form it was handed to it.
#include <cstdint>
#include <string>
#include <vector>

namespace ci {
class Dataset;
class Form;
}  // namespace ci

namespace ci::hostlib {

// A finding of the server's simulation of the import: the row's line in its file (the file
// named when the load read several), its consumer code and the text the import would refuse
// it with.
struct ServerFinding {
  std::int64_t line = 0;
  std::string consumer;
  std::string text;
  std::string file;
};

// What the server said of the import at the end of the latest check, when it was asked.
struct ServerVerdict {
  bool ran = false;                     // false: not asked, or a server without the simulation
  std::string counts;                   // what the import would do, in words for the user
  std::vector<ServerFinding> findings;  // empty: the server would import
};

class ImportLogView {
 public:
  virtual ~ImportLogView() = default;
  // cdsLogImp: one row per finding of the latest run.
  virtual const Dataset& logTable() const = 0;
  // At least one log row was written by the current check (boInclui_Log).
  virtual bool logWritten() const = 0;
  // A finding forbids the import (boParaImp).
  virtual bool importForbidden() const = 0;
  // The client code, or the list of client codes, of the current import (stP_CDCLIENTE).
  virtual const std::string& clientParameter() const = 0;
  // The server's simulation of the import after the latest check; not run by default.
  virtual const ServerVerdict& serverVerdict() const {
    static const ServerVerdict none;
    return none;
  }
  // The window itself, as the host hands it on.
  virtual Form& window() = 0;
};

}  // namespace ci::hostlib
