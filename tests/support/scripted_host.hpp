#pragma once
// A host for tests: answers dialogs, lookups and file dialogs from queues that the test fills,
// and records everything the module asks of the host, in order. A question (a Yes/No dialog),
// a lookup list or a file dialog with nothing queued fails the test where it happens and is
// answered No / nothing, so an unexpected question never passes unnoticed.
//
// Constructing a ScriptedHost registers it as the running host; destroying it restores the
// host registered before.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/host.hpp"

namespace ci::test {

struct ShownDialog {
  DialogKind kind;
  std::string text;
  DialogButtons buttons;
};

struct ModuleCall {
  std::string code;
  std::vector<hostlib::ModuleArg> args;
};

class ScriptedHost : public hostlib::Host {
 public:
  ScriptedHost();
  ~ScriptedHost() override;
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  // ---- Scripting ----
  // The answer to the next question (Yes/No or Ok/Cancel dialog). Notices answer Ok themselves.
  void answer(DialogAnswer next) { answers_.push_back(next); }
  void answerYes() { answer(DialogAnswer::Yes); }
  void answerNo() { answer(DialogAnswer::No); }
  // The next lookup pick: a 0-based row of the list, or nothing (closed without a pick).
  void pick(std::optional<int> row) { picks_.push_back(row); }
  // The next open-file dialog's answer: a path, or nothing (cancelled).
  void chooseFile(std::optional<std::string> path) { files_.push_back(std::move(path)); }
  // The next folder dialog's answer: a path, or nothing (cancelled).
  void chooseFolder(std::optional<std::string> path) { folders_.push_back(std::move(path)); }
  std::size_t pendingAnswers() const {
    return answers_.size() + picks_.size() + files_.size() + folders_.size();
  }

  hostlib::HostSettings& mutableSettings() { return settings_; }
  void setDatabase(Database* db) { database_ = db; }
  using ConnectionFactory = std::function<std::unique_ptr<RemoteConnection>(std::string_view)>;
  void setConnectionFactory(ConnectionFactory factory) { factory_ = std::move(factory); }
  // Run at every processEvents() (a test can act at a repaint point).
  std::function<void()> onProcessEvents;
  // Run at every pickFromList() after it is recorded, before the queued pick is answered (a
  // test changes the database while the list is open).
  std::function<void(const LookupRequest&)> onPickFromList;
  // Run at every loadModule() after it is recorded (a test plays the opened module).
  std::function<void(const ModuleCall&)> onLoadModule;

  // ---- Records ----
  const std::vector<ShownDialog>& dialogs() const { return dialogs_; }
  std::vector<std::string> dialogTexts() const;
  // The event loop's error reports.
  const std::vector<std::string>& errors() const { return errors_; }
  const std::vector<LookupRequest>& lookups() const { return lookups_; }
  const std::vector<OpenFileRequest>& fileDialogs() const { return fileDialogs_; }
  const std::vector<int>& busyKinds() const { return busyKinds_; }  // one per showBusy
  int busyShown() const { return static_cast<int>(busyKinds_.size()); }
  int busyHidden() const { return busyHidden_; }
  int busyDepth() const { return busyShown() - busyHidden_; }
  int processEventsCount() const { return processEvents_; }
  const std::vector<ModuleCall>& moduleCalls() const { return moduleCalls_; }
  const std::vector<std::string>& cacheRefreshes() const { return cacheRefreshes_; }
  const std::vector<std::string>& statuses() const { return statuses_; }  // showStatus lines
  bool hourglass() const { return hourglass_; }
  // Forgets every record (not the queues).
  void clearRecords();

  // ---- Host ----
  DialogAnswer messageDialog(DialogKind kind, const std::string& text,
                             DialogButtons buttons) override;
  void reportError(const std::string& message) override;
  std::optional<int> pickFromList(const LookupRequest& request) override;
  std::optional<std::string> openFileDialog(const OpenFileRequest& request) override;
  std::optional<std::string> folderDialog(const FolderRequest& request) override;
  const hostlib::HostSettings& settings() const override { return settings_; }
  Database* database() override { return database_; }
  std::unique_ptr<RemoteConnection> createServerConnection(std::string_view serverName) override;
  void showBusy(int kind) override { busyKinds_.push_back(kind); }
  void hideBusy() override;
  void setHourglass(bool on) override { hourglass_ = on; }
  void processEvents() override;
  void loadModule(std::string_view code, const std::vector<hostlib::ModuleArg>& args) override;
  void refreshCache(std::string_view table) override { cacheRefreshes_.emplace_back(table); }
  void showStatus(const std::string& text) override { statuses_.push_back(text); }

 private:
  hostlib::Host* previous_;
  std::deque<DialogAnswer> answers_;
  std::deque<std::optional<int>> picks_;
  std::deque<std::optional<std::string>> files_;
  std::deque<std::optional<std::string>> folders_;
  hostlib::HostSettings settings_;
  Database* database_ = nullptr;
  ConnectionFactory factory_;

  std::vector<ShownDialog> dialogs_;
  std::vector<std::string> errors_;
  std::vector<LookupRequest> lookups_;
  std::vector<OpenFileRequest> fileDialogs_;
  std::vector<int> busyKinds_;
  int busyHidden_ = 0;
  int processEvents_ = 0;
  std::vector<ModuleCall> moduleCalls_;
  std::vector<std::string> cacheRefreshes_;
  std::vector<std::string> statuses_;
  bool hourglass_ = false;
};

}  // namespace ci::test
