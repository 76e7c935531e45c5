// consumer-import: the batch front end of the consumer import. It opens the import window
// headless and works it as a person would, so its results are the window's results.
#include <unistd.h>

#include <iostream>

#include "appserver/dispatcher.hpp"
#include "appserver/in_process_connection.hpp"
#include "appserver/schema.hpp"
#include "cli/batch_host.hpp"
#include "cli/command_line.hpp"
#include "cli/import_driver.hpp"
#include "cli/import_status.hpp"
#include "cli/json_report.hpp"
#include "hostlib/host.hpp"
#include "hostlib/host_database.hpp"
#include "platform/database.hpp"
#include "platform/net_connection.hpp"

int main(int argc, char** argv) {
  using ci::cli::ExitCode;
  const ci::cli::ParsedCommandLine parsed =
      ci::cli::parseCommandLine(argc, argv, std::cout, std::cerr);
  if (!parsed.line) return ci::cli::toInt(parsed.exit);
  const ci::cli::HostOptions& hostOptions = parsed.line->host;
  const ci::cli::ImportOptions& importOptions = parsed.line->import;
  const bool listing = parsed.line->listLayouts;
  const std::string& statusKey = parsed.line->statusKey;
  const bool inProcess = hostOptions.serverUrl.empty();
  // For scripts, stdout carries the JSON object alone; everything else goes to stderr.
  std::ostream& out = importOptions.json ? std::cerr : std::cout;

  auto netConnection = [&](std::string_view serverName) {
    auto net = std::make_unique<ci::NetConnection>();
    net->setServerName(std::string(serverName));
    net->setHost(hostOptions.serverHost);
    net->setPort(hostOptions.serverPort);
    net->setTokenFile(hostOptions.tokenFile);
    net->setCaFile(hostOptions.serverCaFile);
    return net;
  };
  const bool historyOrUndo = parsed.line->history || parsed.line->undoNumber != 0;
  const auto runHistoryOrUndo = [&](ci::RemoteConnection& connection) {
    return ci::cli::toInt(ci::cli::runHistoryOrUndo(connection, parsed.line->undoNumber,
                                                    parsed.line->undoForce, std::cout, std::cerr));
  };
  if (historyOrUndo && !inProcess) {
    auto net = netConnection(ci::server::kServerModuleName);
    return runHistoryOrUndo(*net);
  }
  // The situacao command over the network needs no host database.
  if (!statusKey.empty() && !inProcess) {
    auto net = netConnection(ci::server::kServerModuleName);
    return ci::cli::toInt(
        ci::cli::printImportStatus(*net, statusKey, importOptions.json, std::cout, std::cerr));
  }

  // The messages of the database and the schema say what failed, on which database.
  // A run that ends before the window opens still gives a script its object.
  auto ended = [&](ExitCode code) {
    if (importOptions.json && !listing && statusKey.empty() && !historyOrUndo) {
      ci::cli::RunReport report;
      report.exitCode = ci::cli::toInt(code);
      std::cout << ci::cli::runReportJson(report) << '\n';
    }
    return ci::cli::toInt(code);
  };
  auto fail = [&](const std::exception& e) {
    std::cerr << "erro: " << e.what() << '\n';
    return ended(ExitCode::Failure);
  };
  std::unique_ptr<ci::Database> db;
  try {
    ci::hostlib::checkDatabaseExists(hostOptions.dbUrl);
    db = ci::Database::open(hostOptions.dbUrl);
    // The embedded server keeps its schema current as the server program does at start.
    if (inProcess) ci::server::migrate(*db);
  } catch (const std::exception& e) {
    return fail(e);
  }

  if (historyOrUndo) {
    ci::server::InProcessConnection local(*db);
    return runHistoryOrUndo(local);
  }
  if (!statusKey.empty()) {
    ci::server::InProcessConnection local(*db);
    return ci::cli::toInt(
        ci::cli::printImportStatus(local, statusKey, importOptions.json, std::cout, std::cerr));
  }

  ci::hostlib::HostSettings settings;
  settings.branch = hostOptions.branch;
  try {
    // The branch's name is part of what the screen shows; an unknown branch is a typing error.
    auto name = ci::hostlib::branchName(*db, hostOptions.branch);
    if (!name) {
      std::cerr << "erro: a filial '" << hostOptions.branch << "' não está cadastrada em "
                << db->displayUrl() << "\n";
      return ended(ExitCode::Usage);
    }
    settings.branchName = std::move(*name);
  } catch (const std::exception& e) {
    return fail(e);
  }
  settings.perBranch = hostOptions.perBranch;
  settings.operatorId = hostOptions.operatorName;
  settings.fileEncoding = hostOptions.fileEncoding;
  settings.loadThreads = hostOptions.loadThreads;
  if (!inProcess) {
    settings.webUrl = hostOptions.serverHost;
    settings.webPort = hostOptions.serverPort;
  }
  ci::cli::BatchHost::ConnectionFactory factory =
      [&](std::string_view serverName) -> std::unique_ptr<ci::RemoteConnection> {
    if (inProcess) return std::make_unique<ci::server::InProcessConnection>(*db);
    return netConnection(serverName);
  };

  ci::cli::BatchHost host(settings, db.get(), factory, out, std::cerr);
  ci::hostlib::ScopedHost registered(host);
  ExitCode code;
  {
    ci::cli::ImportDriver driver(host, importOptions, out, std::cerr, isatty(0) != 0,
                                 isatty(2) != 0);
    code = listing ? driver.listLayouts() : driver.run();
    if (importOptions.json && !listing) std::cout << driver.report() << '\n';
  }
  return ci::cli::toInt(code);
}
