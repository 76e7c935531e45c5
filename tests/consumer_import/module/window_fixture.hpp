#pragma once
// The import window on a scripted host and the in-process application server over a temporary
// SQLite database with a small seed of its own: two branches, three clients (one per branch and
// one with no branch), two layouts of branch 0001 and one of branch 0002, branch defaults and
// selling parameters. The connection records every method called and can be told to fail one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "consumer_import/module/import_window.hpp"
#include "consumer_import/module/module_state.hpp"
#include "platform/database.hpp"
#include "platform/error.hpp"
#include "platform/form/person.hpp"
#include "support/scripted_host.hpp"

namespace ci::import::test {

// Wraps the in-process server: records the calls and fails the ones it is told to.
class RecordingConnection : public RemoteConnection {
 public:
  struct Script {
    std::vector<std::string> calls;
    std::map<std::string, std::string> failAnswer;  // method -> server's failure message
    std::set<std::string> unknownMethods;           // answered as by a server without them
    // Sees (and may change) every answer the server gave.
    std::function<void(std::string_view method, RemoteAnswer& answer)> alterAnswer;
    std::map<std::string, std::string> byrefValue;  // method -> value its by-ref args return
    bool failConnect = false;
    int connects = 0;
    int disconnects = 0;
  };

  RecordingConnection(std::unique_ptr<RemoteConnection> inner, Script& script)
      : inner_(std::move(inner)), script_(script) {}

  void connect() override;
  void disconnect() override;
  bool connected() const override { return inner_->connected(); }
  RemoteAnswer call(std::string_view method, const std::vector<RemoteArg>& args,
                    const std::vector<int>& byrefPositions) override;

 private:
  std::unique_ptr<RemoteConnection> inner_;
  Script& script_;
};

class WindowTest : public ::testing::Test {
 public:
  WindowTest();
  ~WindowTest() override;

  // IniProc on the scripted host; the window it opened (null when it failed).
  TfrmImportConsu* open();
  TfrmImportConsu& w() { return *frmImportConsu; }
  Person person() { return Person(*frmImportConsu); }
  int callCount(std::string_view method) const;
  void exec(const std::string& sql) { db_->execute(sql); }
  // Fills cdsConsumidor with rows as a load would leave it.
  void fakeLoadedRows(int rows);
  // Selection to the point where the load command is on: client typed, layout 1, panel left.
  void selectClientAndLayout();

  std::filesystem::path dir_;
  std::unique_ptr<Database> db_;
  ci::test::ScriptedHost host_;
  RecordingConnection::Script script_;
};

}  // namespace ci::import::test
