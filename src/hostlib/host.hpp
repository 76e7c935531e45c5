#pragma once
// The host application as a plug-in sees it: every host program (desktop, batch, the scripted
// test host) implements Host and registers it with setHost() before it loads a module; the
// module's code reaches it through host() and the routines of host_routines.hpp.
//
// Namespace ci::hostlib holds the host library; the module itself lives in ci::import.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/form/form_host.hpp"

namespace ci {
class Database;
class Form;
class RemoteConnection;
}  // namespace ci

namespace ci::hostlib {

// What the host knows of where it runs; set by the host program from its options.
struct HostSettings {
  std::string branch;      // the processing branch code (FiliProc)
  std::string branchName;  // its name (NomeFiliProc)
  bool perBranch = false;  // the module works per branch (ModuFili)
  std::string operatorId;  // the operator's identification (Operador)
  std::string webUrl;      // the application server's host (WebURL)
  int webPort = 0;         // and port (WebPort)
  // Import files: the encoding to read them in over the layout's ("1252", "UTF-8", "AUTO"; empty:
  // the layout's own), and the longest line a load reads, in bytes.
  std::string fileEncoding;
  std::size_t maxLineBytes = std::size_t{1} << 20;
  // Threads a load may use; 0: one per CPU the process may run on.
  unsigned loadThreads = 0;
};

// One argument handed to a module that the host opens: a text, or a window.
using ModuleArg = std::variant<std::string, Form*>;

class Host : public FormHost {
 public:
  virtual const HostSettings& settings() const = 0;
  // The host's database connection (the host data module); null when the host has none.
  virtual Database* database() = 0;
  // A new, not yet connected connection to the application server module serverName
  // ("Ptq36516.rdmImportConsu"): in process, or over the network to WebURL:WebPort.
  virtual std::unique_ptr<RemoteConnection> createServerConnection(std::string_view serverName) = 0;

  // The busy animation over the main window (kind 0 while connecting, 6 for a server call).
  // Shows and hides pair up; they may nest.
  virtual void showBusy(int kind) = 0;
  virtual void hideBusy() = 0;
  // The hourglass cursor over the whole screen.
  virtual void setHourglass(bool on) { (void)on; }
  // Processes pending events: repaints, progress. Long commands call it at their repaint
  // points; the host throttles it.
  virtual void processEvents() = 0;

  // Opens another module by its code ("Ptq36716", the log report) with the arguments.
  virtual void loadModule(std::string_view code, const std::vector<ModuleArg>& args) = 0;
  // Refreshes the host's local cache of a table ("CLIENFILIAL").
  virtual void refreshCache(std::string_view table) = 0;
  // A line that stays in view after a command, such as what an import did (the desktop's
  // status bar, the batch host's output). Nothing by default.
  virtual void showStatus(const std::string& text) { (void)text; }
};

// The one registry of the running host. setHost(nullptr) unregisters.
void setHost(Host* host);
// Throws Error when no host is registered.
Host& host();
bool hasHost();

// Registers a host for a scope and restores the previous one (tests, nested hosts).
class ScopedHost {
 public:
  explicit ScopedHost(Host& host);
  ~ScopedHost();
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;

 private:
  Host* previous_;
};

}  // namespace ci::hostlib
