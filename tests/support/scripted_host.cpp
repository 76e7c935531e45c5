/*
 * Plays the host's part in a test. Dialogs, lookups and file requests each take the front entry of
 * their own queue, so answers come back in the order the test queued them. An empty queue adds a
 * non-fatal failure and still returns an answer, which lets the code under test run on.
 */
#include "support/scripted_host.hpp"

#include <gtest/gtest.h>

#include "platform/error.hpp"
#include "platform/remote.hpp"

namespace ci::test {

namespace {

hostlib::Host* current() { return hostlib::hasHost() ? &hostlib::host() : nullptr; }

}  // namespace

// previous_ is set before the body runs; read after setHost(this), it would point to this object
// itself.
ScriptedHost::ScriptedHost() : previous_(current()) {
  settings_.branch = "0001";
  settings_.branchName = "MATRIZ";
  settings_.operatorId = "operador";
  settings_.webUrl = "127.0.0.1";
  settings_.webPort = 8761;
  hostlib::setHost(this);
}

ScriptedHost::~ScriptedHost() {
  // A host registered later and still in place is left alone.
  if (current() == this) hostlib::setHost(previous_);
}

std::vector<std::string> ScriptedHost::dialogTexts() const {
  std::vector<std::string> out;
  for (const ShownDialog& d : dialogs_) out.push_back(d.text);
  return out;
}

// Both busy records are cleared together because busyDepth() is their difference. If an animation
// is still showing, its later hideBusy() finds depth 0 and fails the test.
void ScriptedHost::clearRecords() {
  dialogs_.clear();
  errors_.clear();
  lookups_.clear();
  fileDialogs_.clear();
  busyKinds_.clear();
  busyHidden_ = 0;
  processEvents_ = 0;
  moduleCalls_.clear();
  cacheRefreshes_.clear();
  statuses_.clear();
}

DialogAnswer ScriptedHost::messageDialog(DialogKind kind, const std::string& text,
                                         DialogButtons buttons) {
  dialogs_.push_back({kind, text, buttons});
  // Notices return before the queue is touched, so a queued answer waits for the next real
  // question.
  if (buttons == DialogButtons::Ok) return DialogAnswer::Ok;
  if (answers_.empty()) {
    ADD_FAILURE() << "unanswered question: \"" << text << "\"";
    return buttons == DialogButtons::YesNo ? DialogAnswer::No : DialogAnswer::Cancel;
  }
  const DialogAnswer a = answers_.front();
  answers_.pop_front();
  return a;
}

void ScriptedHost::reportError(const std::string& message) { errors_.push_back(message); }

std::optional<int> ScriptedHost::pickFromList(const LookupRequest& request) {
  lookups_.push_back(request);
  // Runs before the queue is checked, so the hook may itself queue the pick.
  if (onPickFromList) onPickFromList(request);
  if (picks_.empty()) {
    ADD_FAILURE() << "lookup list \"" << request.title << "\" opened with no pick queued";
    return std::nullopt;
  }
  const std::optional<int> p = picks_.front();
  picks_.pop_front();
  return p;
}

std::optional<std::string> ScriptedHost::openFileDialog(const OpenFileRequest& request) {
  fileDialogs_.push_back(request);
  if (files_.empty()) {
    ADD_FAILURE() << "file dialog \"" << request.title << "\" opened with no answer queued";
    return std::nullopt;
  }
  // A queued nullopt is a cancelled dialog and adds no failure, unlike an empty queue.
  std::optional<std::string> f = files_.front();
  files_.pop_front();
  return f;
}

std::optional<std::string> ScriptedHost::folderDialog(const FolderRequest& request) {
  if (folders_.empty()) {
    ADD_FAILURE() << "folder dialog \"" << request.title << "\" opened with no answer queued";
    return std::nullopt;
  }
  std::optional<std::string> f = folders_.front();
  folders_.pop_front();
  return f;
}

std::unique_ptr<RemoteConnection> ScriptedHost::createServerConnection(
    std::string_view serverName) {
  if (!factory_)
    throw Error("the scripted host has no server connection for " + std::string(serverName));
  return factory_(serverName);
}

void ScriptedHost::hideBusy() {
  EXPECT_GT(busyDepth(), 0) << "busy animation removed more often than shown";
  ++busyHidden_;
}

void ScriptedHost::processEvents() {
  ++processEvents_;
  if (onProcessEvents) onProcessEvents();
}

void ScriptedHost::loadModule(std::string_view code, const std::vector<hostlib::ModuleArg>& args) {
  moduleCalls_.push_back({std::string(code), args});
  // The hook receives a reference into moduleCalls_, which a nested loadModule() or clearRecords()
  // can invalidate.
  if (onLoadModule) onLoadModule(moduleCalls_.back());
}

}  // namespace ci::test
