// consumer-import: the batch front end of the consumer import. It opens the import window
// headless and works it as a person would, so its results are the window's results.
#include <unistd.h>

#include <iostream>

#include "appserver/in_process_connection.hpp"
#include "appserver/schema.hpp"
#include "cli/batch_host.hpp"
#include "cli/command_line.hpp"
#include "cli/import_driver.hpp"
#include "hostlib/host.hpp"
#include "hostlib/host_database.hpp"
#include "platform/database.hpp"
#include "platform/net_connection.hpp"
#include "platform/query.hpp"

int main(int argc, char** argv) {
  using ci::cli::ExitCode;
  const ci::cli::ParsedCommandLine parsed =
      ci::cli::parseCommandLine(argc, argv, std::cout, std::cerr);
  if (!parsed.line) return ci::cli::toInt(parsed.exit);
  const ci::cli::HostOptions& hostOptions = parsed.line->host;
  const ci::cli::ImportOptions& importOptions = parsed.line->import;
  const bool listing = parsed.line->listLayouts;
  const bool inProcess = hostOptions.serverUrl.empty();

  // The messages of the database and the schema say what failed, on which database.
  auto fail = [](const std::exception& e) {
    std::cerr << "erro: " << e.what() << '\n';
    return ci::cli::toInt(ExitCode::Failure);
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

  ci::hostlib::HostSettings settings;
  settings.branch = hostOptions.branch;
  try {
    // The branch's name is part of what the screen shows; an unknown branch is a typing error.
    ci::Query branch("qryFilial", db.get());
    branch.SQL = "SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL";
    branch.ParamByName("P_CDFILIAL") = hostOptions.branch;
    branch.Open();
    if (branch.IsEmpty()) {
      std::cerr << "erro: a filial '" << hostOptions.branch << "' não está cadastrada em "
                << db->displayUrl() << "\n";
      return ci::cli::toInt(ExitCode::Usage);
    }
    settings.branchName = branch.FieldByName("NMFILIAL").AsString();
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
    auto net = std::make_unique<ci::NetConnection>();
    net->setServerName(std::string(serverName));
    net->setTokenFile(hostOptions.tokenFile);
    net->setCaFile(hostOptions.serverCaFile);
    return net;
  };

  ci::cli::BatchHost host(settings, db.get(), factory, std::cout, std::cerr);
  ci::hostlib::ScopedHost registered(host);
  ExitCode code;
  {
    ci::cli::ImportDriver driver(host, importOptions, std::cout, std::cerr, isatty(0) != 0,
                                 isatty(2) != 0);
    code = listing ? driver.listLayouts() : driver.run();
  }
  return ci::cli::toInt(code);
}
