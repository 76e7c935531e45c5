// consumer-import-server: the application server program. Serves the remote methods over
// JSON-RPC on HTTP, and administers its database (schema, layouts, demo data).
#include <fmt/format.h>
#include <pthread.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "appserver/demo_seed.hpp"
#include "appserver/dispatcher.hpp"
#include "appserver/layout_file.hpp"
#include "appserver/rpc_server.hpp"
#include "appserver/schema.hpp"
#include "platform/database.hpp"
#include "platform/error.hpp"

namespace {

std::string readToken(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ci::Error(fmt::format("Cannot read the token file '{}'", path));
  std::stringstream all;
  all << in.rdbuf();
  std::string t = all.str();
  while (!t.empty() &&
         (t.back() == '\n' || t.back() == '\r' || t.back() == ' ' || t.back() == '\t'))
    t.pop_back();
  if (t.empty()) throw ci::Error(fmt::format("The token file '{}' is empty", path));
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    fmt::print(stderr,
               "consumer-import-server: warning: the token file '{}' can be read by other users "
               "(chmod 600 it)\n",
               path);
  return t;
}

// Written beside the file and renamed over it, so that a file already there is either kept or
// replaced whole.
void writeWholeFile(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::remove(part.c_str());
      throw ci::Error(fmt::format("Não foi possível escrever o arquivo '{}'.", part));
    }
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    const int err = errno;
    std::remove(part.c_str());
    throw ci::Error(
        fmt::format("Não foi possível gravar o arquivo '{}': {}", path, std::strerror(err)));
  }
}

// "HOST:PORT", ":PORT" or "PORT".
void parseListen(const std::string& text, std::string& host, int& port) {
  const auto colon = text.rfind(':');
  std::string h = colon == std::string::npos ? std::string() : text.substr(0, colon);
  const std::string p = colon == std::string::npos ? text : text.substr(colon + 1);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  try {
    std::size_t used = 0;
    port = std::stoi(p, &used);
    if (used != p.size() || port < 0 || port > 65535) throw std::out_of_range(p);
  } catch (const std::exception&) {
    throw ci::Error(fmt::format("--listen '{}': the port must be a number from 0 to 65535", text));
  }
  if (!h.empty()) host = h;
}

int serve(const std::string& dbUrl, const std::string& listen, const std::string& tokenFile,
          unsigned threads, std::size_t maxRequestMb) {
  ci::server::RpcServerSettings s;
  s.databaseUrl = dbUrl;
  parseListen(listen, s.host, s.port);
  s.token = readToken(tokenFile);
  s.threads = threads;
  s.maxRequestBytes = maxRequestMb * 1024 * 1024;
  const std::string host = s.host;

  {
    auto db = ci::Database::open(dbUrl);
    ci::server::migrate(*db);
  }

  // SIGTERM and SIGINT are taken by one thread that stops the server; every other thread
  // (the server's workers are created after this) has them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  ci::server::RpcServer server(std::move(s));
  const int port = server.bind();
  const std::string display = ci::Database::open(dbUrl)->displayUrl();
  fmt::print(stderr,
             "consumer-import-server: serving {} on http://{}:{} (database {}, {} threads, "
             "requests up to {} MiB)\n",
             ci::server::kServerModuleName, host, port, display, threads, maxRequestMb);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    if (sig == SIGTERM || sig == SIGINT) {
      fmt::print(stderr, "consumer-import-server: stopping (the calls under way finish first)\n");
      server.stop();
    }
  });
  server.serve();
  // Wakes the stopper if the server ended on its own.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  fmt::print(stderr, "consumer-import-server: stopped\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "consumer-import-server: the application server of the consumer import (the remote module " +
      std::string(ci::server::kServerModuleName) +
      ").\nWithout a subcommand it serves the remote methods as JSON-RPC 2.0 on HTTP POST /rpc; "
      "every request must carry 'Authorization: Bearer TOKEN'."};
  std::string dbUrl;
  std::string listen = "127.0.0.1:8761";
  std::string tokenFile;
  unsigned threads = 8;
  std::size_t maxRequestMb = 1024;
  app.add_option("--db", dbUrl,
                 "Database: a SQLite file (PATH or sqlite:PATH) or postgresql://... URL")
      ->required();
  app.add_option("--listen", listen,
                 "Address to serve on, HOST:PORT (default 127.0.0.1:8761; port 0 picks a free "
                 "one). Listening beyond this machine exposes the server: only with a strong token")
      ->capture_default_str();
  app.add_option("--token-file", tokenFile,
                 "File holding the access token that every request must present (required to "
                 "serve; keep it readable only by its owner)");
  app.add_option("--threads", threads,
                 "Calls served at once (each with its own database connection)")
      ->capture_default_str()
      ->check(CLI::Range(1u, 256u));
  app.add_option("--max-request-mb", maxRequestMb,
                 "Largest request accepted, in MiB (a million consumer rows take some 300-500)")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));

  auto* migrateCmd =
      app.add_subcommand("migrate", "Create or upgrade the database schema, then exit");
  auto* layoutCmd = app.add_subcommand("layout", "Manage the stored import layouts");
  std::string layoutFile;
  auto* layoutImport = layoutCmd->add_subcommand(
      "import",
      "Grava o layout de um arquivo de layout (JSON), substituindo o gravado com o mesmo código; "
      "avisa o que a carga lerá por regra própria");
  layoutImport->add_option("FILE", layoutFile, "Arquivo de layout (JSON)")
      ->required()
      ->check(CLI::ExistingFile);
  std::string exportCode, exportFile;
  auto* layoutExport = layoutCmd->add_subcommand(
      "export", "Escreve um layout gravado como arquivo de layout (JSON)");
  layoutExport->add_option("CODE", exportCode, "Código do layout")->required();
  layoutExport->add_option("FILE", exportFile, "Arquivo a escrever (sem ele, a saída padrão)");
  layoutCmd->require_subcommand(1);
  std::string seedDir = "data/demo";
  auto* seedCmd = app.add_subcommand("seed-demo", "Migrate, then load the demo data set");
  seedCmd->add_option("DIR", seedDir, "Folder of the demo data")->capture_default_str();

  CLI11_PARSE(app, argc, argv);

  try {
    if (migrateCmd->parsed()) {
      auto db = ci::Database::open(dbUrl);
      ci::server::migrate(*db);
      fmt::print("Schema at version {}\n", ci::server::schemaVersion(*db));
      return 0;
    }
    if (layoutImport->parsed()) {
      auto db = ci::Database::open(dbUrl);
      ci::server::migrate(*db);
      const ci::server::LayoutImport stored = ci::server::importLayoutFile(*db, layoutFile);
      for (const std::string& w : stored.warnings)
        fmt::print(stderr, "consumer-import-server: aviso: {}\n", w);
      fmt::print("Layout {} gravado a partir de {}\n", stored.code, layoutFile);
      return 0;
    }
    if (layoutExport->parsed()) {
      auto db = ci::Database::open(dbUrl);
      ci::server::migrate(*db);
      const std::string text = ci::server::exportLayoutJson(*db, exportCode);
      if (exportFile.empty()) {
        fmt::print("{}", text);
        std::fflush(stdout);
      } else {
        writeWholeFile(exportFile, text);
      }
      return 0;
    }
    if (seedCmd->parsed()) {
      auto db = ci::Database::open(dbUrl);
      ci::server::migrate(*db);
      ci::server::seedDemo(*db, seedDir);
      fmt::print("Demo data loaded from {}\n", seedDir);
      return 0;
    }
    if (tokenFile.empty()) {
      fmt::print(stderr,
                 "consumer-import-server: --token-file is required to serve (no token, no "
                 "service); see --help\n");
      return 2;
    }
    return serve(dbUrl, listen, tokenFile, threads, maxRequestMb);
  } catch (const std::exception& e) {
    fmt::print(stderr, "consumer-import-server: {}\n", e.what());
    return 1;
  }
}
