#pragma once
// The settings of the desktop host: from an INI file, then the command line over it.
//   [database] url=demo.sqlite
//   [server]   url=http://127.0.0.1:8761  token_file=/path/to/token
//   [host]     branch=0001  per_branch=true  operator=ana  plugin_path=dir1:dir2
#include <QStringList>
#include <string>
#include <vector>

namespace ci::desktop {

struct HostOptions {
  std::string databaseUrl;
  std::string serverUrl;  // empty: the application server runs in process
  std::string tokenFile;
  std::string serverCaFile;  // https:// server: the authorities of its certificate
  std::string branch;
  bool perBranch = false;
  std::string operatorId;
  std::vector<std::string> pluginPath;
  std::vector<std::string> openAtStart;  // module codes opened once the window is up
};

// Parses the program's arguments (argv[0] first). Throws Error with a message that names the
// option or the file at fault, among them a SQLite database file that does not exist. --help and
// --version are handled by Qt's parser (exit).
HostOptions parseHostOptions(const QStringList& arguments);

// "http://host:port" split into the host part (with its scheme) and the port; throws Error.
void splitServerUrl(const std::string& url, std::string& host, int& port);

}  // namespace ci::desktop
