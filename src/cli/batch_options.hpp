#pragma once
// What one run of the batch front end is asked to do, as parsed from its command line.
#include <optional>
#include <string>
#include <vector>

namespace ci::cli {

struct HostOptions {
  std::string dbUrl = "consumer-import.sqlite";
  std::string serverUrl;   // empty: the application server runs in process
  std::string serverHost;  // its host part (with any scheme) and port, read from serverUrl
  int serverPort = 0;
  std::string tokenFile;
  std::string serverCaFile;  // https:// server: the authorities of its certificate
  std::string branch = "0001";
  bool perBranch = false;
  std::string operatorName;
  // The encoding of the import files over the layout's: "1252", "UTF-8" or "AUTO"; empty: the
  // layout's.
  std::string fileEncoding;
  unsigned loadThreads = 0;  // threads of the load; 0: one per CPU the process may run on
};

struct ImportOptions {
  std::optional<std::string> client;  // the client informed by the user
  bool clientFromFile = false;
  std::optional<std::string> layout;  // empty: the branch's default layout
  std::vector<std::string> files;     // one per table of the layout, in table order
  bool check = false;
  bool confirm = false;
  bool yes = false;
  // The adjust-balance box: true new consumers only, false all of them; empty leaves it as the
  // window's first activation set it.
  std::optional<bool> adjustNewOnly;
  std::string logFile;  // CSV of the log, with its display labels as header
  // Load, check and ask the server what the import would do, importing nothing.
  bool dryRun = false;
  std::string changesFile;  // with dryRun: CSV of every change the import would make
  // Where the lines the import would not take go, per file (NAME.rejeitadas and its .csv).
  std::string rejectsDir;
  int preview = 0;     // print the first N loaded rows
  bool trace = false;  // the preview shows how each row's client from the file was found
  // Scripts: the outcome (and the check's findings) as one JSON object on stdout, every message
  // on stderr.
  bool json = false;
};

}  // namespace ci::cli
