#pragma once
// The host that the batch front end implements: dialogs become lines on the terminal (notices
// on stdout, warnings and errors on stderr), questions are answered by a policy that the driver
// sets (from
// --yes, or by asking on the terminal), and the repaint points draw a progress bar.
//
// Register it (hostlib::ScopedHost) before the module opens its window; it records what the
// window told the person so that the driver can tell how a command ended.
#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "hostlib/host.hpp"
#include "platform/remote.hpp"

namespace ci::cli {

class BatchHost : public hostlib::Host {
 public:
  using ConnectionFactory = std::function<std::unique_ptr<RemoteConnection>(std::string_view)>;
  using QuestionPolicy = std::function<DialogAnswer(const std::string& text)>;
  using ListHandler = std::function<void(const LookupRequest&)>;
  using ModuleHandler =
      std::function<void(std::string_view code, const std::vector<hostlib::ModuleArg>&)>;

  BatchHost(hostlib::HostSettings settings, Database* db, ConnectionFactory factory,
            std::ostream& out, std::ostream& err);

  // ---- What the driver sets ----
  QuestionPolicy questionPolicy;  // unset: every question is answered No
  ListHandler listHandler;        // a lookup list: shown, never picked from
  ModuleHandler moduleHandler;    // another module opened with the window
  // What the batch host adds on the line after an error the window shows (empty: nothing):
  // the screen's texts are the screen's, a terminal can say more.
  std::function<std::string(const std::string& text)> errorDetail;
  // Called at the repaint points (throttled to one call every ~30 ms, and always when asked to
  // flush); draws the progress bar.
  std::function<void(bool final)> onRepaint;

  // ---- What the window told the person, in order ----
  struct Shown {
    DialogKind kind;
    std::string text;
    DialogAnswer answer;
  };
  const std::vector<Shown>& shown() const { return shown_; }
  // The failures that reached the event loop's error report.
  const std::vector<std::string>& failures() const { return failures_; }
  std::size_t mark() const { return shown_.size(); }
  std::size_t failureMark() const { return failures_.size(); }

  // ---- Host ----
  DialogAnswer messageDialog(DialogKind kind, const std::string& text,
                             DialogButtons buttons) override;
  void reportError(const std::string& message) override;
  std::optional<int> pickFromList(const LookupRequest& request) override;
  std::optional<std::string> openFileDialog(const OpenFileRequest& request) override;
  const hostlib::HostSettings& settings() const override { return settings_; }
  Database* database() override { return db_; }
  std::unique_ptr<RemoteConnection> createServerConnection(std::string_view serverName) override;
  void showBusy(int) override {}
  void hideBusy() override {}
  void processEvents() override;
  void loadModule(std::string_view code, const std::vector<hostlib::ModuleArg>& args) override;
  void refreshCache(std::string_view) override {}
  // A status line is printed where the notices are, on the line after the last one.
  void showStatus(const std::string& text) override;

 private:
  hostlib::HostSettings settings_;
  Database* db_;
  ConnectionFactory factory_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<Shown> shown_;
  std::vector<std::string> failures_;
  std::chrono::steady_clock::time_point lastRepaint_{};
};

}  // namespace ci::cli
