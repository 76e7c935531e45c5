// consumer-import: the batch front end of the consumer import. It opens the import window
// headless and works it as a person would, so its results are the window's results.
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <regex>

#include "appserver/in_process_connection.hpp"
#include "appserver/schema.hpp"
#include "cli/batch_host.hpp"
#include "cli/import_driver.hpp"
#include "hostlib/host.hpp"
#include "platform/database.hpp"
#include "platform/net_connection.hpp"
#include "platform/query.hpp"

namespace {

using ci::cli::ExitCode;

const char* const kExitCodes =
    "Exit codes:\n"
    "  0  done: every step asked for ran to its end (with --confirm: the import was made)\n"
    "  1  stopped: a check refused the selection, a question was answered No, or the\n"
    "     layout's blocking rule refused the import (\"ImpCanc\")\n"
    "  2  usage error\n"
    "  3  failure: a file, conversion, database or server failure, with its message\n";

struct ServerAddress {
  std::string host;
  int port = 0;
};

// "http://host:port", "https://host:port" or "host:port".
std::optional<ServerAddress> parseServerUrl(const std::string& url) {
  static const std::regex re(R"(^((?:https?://)?[^:/]+):(\d{1,5})/?$)");
  std::smatch m;
  if (!std::regex_match(url, m, re)) return std::nullopt;
  const int port = std::stoi(m[2]);
  if (port <= 0 || port > 65535) return std::nullopt;
  return ServerAddress{m[1], port};
}

std::string defaultOperator() {
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return "batch";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "consumer-import: imports consumers from text files through the import screen, run "
      "headless.\n"
      "It loads the files of a stored layout, optionally checks them (printing the log) and\n"
      "confirms the import, answering the screen's questions from the options."};
  app.footer(kExitCodes);
  app.get_formatter()->column_width(34);

  ci::cli::HostOptions hostOptions;
  ci::cli::ImportOptions importOptions;
  std::string client;
  std::string layout;
  app.add_option("--db", hostOptions.dbUrl,
                 "Host database: a SQLite file (PATH or sqlite:PATH) or a postgresql:// URL")
      ->capture_default_str();
  app.add_option("--server", hostOptions.serverUrl,
                 "Running application server, http://HOST:PORT (default: in process, on --db)");
  app.add_option("--token-file", hostOptions.tokenFile,
                 "File holding the server's access token (with --server)");
  app.add_option("--server-ca", hostOptions.serverCaFile,
                 "Autoridades certificadoras (PEM) que conferem o certificado de um --server "
                 "https:// (padrão: as do sistema)")
      ->check(CLI::ExistingFile);
  app.add_option("--branch", hostOptions.branch, "Processing branch code")->capture_default_str();
  app.add_flag("--per-branch", hostOptions.perBranch,
               "The module works per branch (queries and badges restricted to --branch)");
  app.add_option("--operator", hostOptions.operatorName,
                 "Operator recorded with the import (default: $USER)");
  auto* clientOpt = app.add_option(
      "--client", client, "Client informed by the user: its registration number (CNPJ/CPF)");
  auto* fromFileOpt = app.add_flag("--client-from-file", importOptions.clientFromFile,
                                   "Take the client of each line from the file instead");
  clientOpt->excludes(fromFileOpt);
  app.add_option("--layout", layout, "Import layout code (default: the branch's default layout)");
  app.add_option("--file", importOptions.files,
                 "Text file for a table of the layout; once per table, in table order");
  app.add_flag("--check", importOptions.check,
               "Run the consistency check after the load and print its log");
  app.add_flag("--confirm", importOptions.confirm,
               "Confirm the import after the load (runs the check again, as the screen does)");
  app.add_flag(
      "--yes", importOptions.yes,
      "Answer Yes to the confirmation's questions (otherwise asked on the terminal, or No)");
  app.add_flag("--adjust-new-only", importOptions.adjustNewOnly,
               "Adjust the debit balance of new consumers only (when the branch adjusts balances)");
  app.add_option("--log", importOptions.logFile,
                 "Write the log of the last check to FILE.csv (display labels as header)");
  app.add_option("--preview", importOptions.preview,
                 "Print the first N loaded rows (passwords masked)")
      ->check(CLI::NonNegativeNumber);
  auto* layoutsCmd =
      app.add_subcommand("layouts", "List the layouts on offer, as the lookup shows them");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? 0 : ci::cli::toInt(ExitCode::Usage);
  }
  if (!client.empty()) importOptions.client = client;
  if (!layout.empty()) importOptions.layout = layout;
  if (hostOptions.operatorName.empty()) hostOptions.operatorName = defaultOperator();

  const bool listing = layoutsCmd->parsed();
  if (!listing && importOptions.files.empty()) {
    std::cerr << "erro: informe --file para cada tabela do layout (veja --help)\n";
    return ci::cli::toInt(ExitCode::Usage);
  }
  if (!listing && !importOptions.clientFromFile && !importOptions.client) {
    std::cerr << "erro: informe --client NÚMERO ou --client-from-file\n";
    return ci::cli::toInt(ExitCode::Usage);
  }
  std::optional<ServerAddress> address;
  if (!hostOptions.serverUrl.empty()) {
    address = parseServerUrl(hostOptions.serverUrl);
    if (!address) {
      std::cerr << "erro: --server deve ser http://HOST:PORTA, não '" << hostOptions.serverUrl
                << "'\n";
      return ci::cli::toInt(ExitCode::Usage);
    }
    if (hostOptions.tokenFile.empty()) {
      std::cerr << "erro: --server precisa de --token-file\n";
      return ci::cli::toInt(ExitCode::Usage);
    }
  }

  std::unique_ptr<ci::Database> db;
  try {
    db = ci::Database::open(hostOptions.dbUrl);
    // The embedded server keeps its schema current as the server program does at start.
    if (!address) ci::server::migrate(*db);
  } catch (const std::exception& e) {
    std::cerr << "erro: " << e.what() << '\n';
    return ci::cli::toInt(ExitCode::Failure);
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
      std::cerr << "erro: a filial '" << hostOptions.branch << "' não está cadastrada\n";
      return ci::cli::toInt(ExitCode::Usage);
    }
    settings.branchName = branch.FieldByName("NMFILIAL").AsString();
  } catch (const std::exception& e) {
    std::cerr << "erro: " << e.what() << '\n';
    return ci::cli::toInt(ExitCode::Failure);
  }
  settings.perBranch = hostOptions.perBranch;
  settings.operatorId = hostOptions.operatorName;
  if (address) {
    settings.webUrl = address->host;
    settings.webPort = address->port;
  }
  ci::cli::BatchHost::ConnectionFactory factory =
      [&](std::string_view serverName) -> std::unique_ptr<ci::RemoteConnection> {
    if (!address) return std::make_unique<ci::server::InProcessConnection>(*db);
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
