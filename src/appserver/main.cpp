// consumer-import-server: the application server program. Serves the remote methods over
// JSON-RPC on HTTP, and administers its database (schema, layouts, demo data).
#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
#include "platform/token_file.hpp"

namespace {

std::string readToken(const std::string& path) {
  std::string t = ci::readTokenFile(path);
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

// A new random token (256 bits, as 64 hexadecimal digits) in a new file that only its owner can
// read; written beside the target and renamed onto it, so that a reader never sees half a token.
void writeNewToken(const std::string& path, bool replace) {
  namespace fs = std::filesystem;
  if (!replace && fs::exists(path))
    throw ci::Error(fmt::format(
        "O arquivo '{}' já existe: apague-o antes ou use --force para trocar o token", path));
  std::array<unsigned char, 32> random{};
  for (std::size_t got = 0; got < random.size();) {
    const ssize_t n = ::getrandom(random.data() + got, random.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ci::Error("Não foi possível obter bytes aleatórios do sistema");
    got += static_cast<std::size_t>(n);
  }
  std::string token;
  for (const unsigned char b : random) token += fmt::format("{:02x}", b);
  token += '\n';

  const std::string temp = path + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    throw ci::Error(fmt::format("Não foi possível criar '{}': {}", temp, std::strerror(errno)));
  bool ok = ::write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    throw ci::Error(fmt::format("Não foi possível gravar o token em '{}': {}", path, why));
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

struct ServeOptions {
  std::string listen = "127.0.0.1:8761";
  std::string tokenFile;
  std::string tlsCert;
  std::string tlsKey;
  bool insecureListen = false;
  unsigned threads = 8;
  std::size_t maxRequestMb = 1024;
  std::size_t maxTotalRequestMb = 0;  // 0: twice maxRequestMb
};

int serve(const std::string& dbUrl, const ServeOptions& o) {
  ci::server::RpcServerSettings s;
  s.databaseUrl = dbUrl;
  parseListen(o.listen, s.host, s.port);
  s.token = readToken(o.tokenFile);
  s.tlsCertFile = o.tlsCert;
  s.tlsKeyFile = o.tlsKey;
  s.insecureListen = o.insecureListen;
  s.threads = o.threads;
  s.maxRequestBytes = o.maxRequestMb * 1024 * 1024;
  s.maxTotalRequestBytes = o.maxTotalRequestMb * 1024 * 1024;
  const std::string host = s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host;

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
             "consumer-import-server: serving {} on {}://{}:{} (database {}, {} threads, "
             "requests up to {} MiB)\n",
             ci::server::kServerModuleName, server.scheme(), host, port, display, o.threads,
             o.maxRequestMb);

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
  ServeOptions o;
  app.add_option("--db", dbUrl,
                 "Database: a SQLite file (PATH or sqlite:PATH) or postgresql://... URL");
  app.add_option("--listen", o.listen,
                 "Endereço onde servir, HOST:PORTA (porta 0 escolhe uma livre). Fora do loopback "
                 "só com TLS (--tls-cert, --tls-key) ou --insecure-listen")
      ->capture_default_str();
  app.add_option("--token-file", o.tokenFile,
                 "Arquivo do token de acesso que toda requisição apresenta (obrigatório para "
                 "servir; ao menos 32 caracteres; legível só pelo dono: veja 'token new')");
  app.add_option("--tls-cert", o.tlsCert,
                 "Certificado do servidor (PEM, com a cadeia depois dele): serve HTTPS")
      ->check(CLI::ExistingFile);
  app.add_option("--tls-key", o.tlsKey, "Chave privada do certificado (PEM)")
      ->check(CLI::ExistingFile);
  app.add_flag("--insecure-listen", o.insecureListen,
               "Aceita escutar fora do loopback sem TLS (o token passa às claras: só numa rede "
               "de confiança)");
  app.add_option("--threads", o.threads,
                 "Chamadas atendidas ao mesmo tempo (cada uma com sua conexão ao banco)")
      ->capture_default_str()
      ->check(CLI::Range(1u, 256u));
  app.add_option("--max-request-mb", o.maxRequestMb,
                 "Maior requisição aceita, em MiB (um milhão de consumidores ocupa uns 300 a 500)")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
  app.add_option("--max-total-request-mb", o.maxTotalRequestMb,
                 "Memória para os corpos de todas as requisições em curso juntas, em MiB; além "
                 "dela a requisição recebe 503 (padrão: o dobro de --max-request-mb)")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 21));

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
  auto* tokenCmd = app.add_subcommand("token", "Tokens de acesso");
  std::string newTokenFile;
  bool replaceToken = false;
  auto* tokenNew = tokenCmd->add_subcommand(
      "new", "Grava um token de acesso aleatório novo num arquivo que só o dono lê (modo 600)");
  tokenNew->add_option("FILE", newTokenFile, "Arquivo do token")->required();
  tokenNew->add_flag("--force", replaceToken, "Troca o token de um arquivo que já existe");
  tokenCmd->require_subcommand(1);

  CLI11_PARSE(app, argc, argv);

  try {
    if (tokenNew->parsed()) {
      writeNewToken(newTokenFile, replaceToken);
      fmt::print("Token novo gravado em {} (modo 600)\n", newTokenFile);
      return 0;
    }
    if (dbUrl.empty()) {
      fmt::print(stderr, "consumer-import-server: --db is required; see --help\n");
      return 2;
    }
    if (o.tlsCert.empty() != o.tlsKey.empty()) {
      fmt::print(stderr,
                 "consumer-import-server: --tls-cert e --tls-key vão juntos; veja --help\n");
      return 2;
    }
    if (o.maxTotalRequestMb != 0 && o.maxTotalRequestMb < o.maxRequestMb) {
      fmt::print(stderr,
                 "consumer-import-server: --max-total-request-mb ({}) não pode ser menor que "
                 "--max-request-mb ({})\n",
                 o.maxTotalRequestMb, o.maxRequestMb);
      return 2;
    }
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
    if (o.tokenFile.empty()) {
      fmt::print(stderr,
                 "consumer-import-server: --token-file is required to serve (no token, no "
                 "service); see --help\n");
      return 2;
    }
    return serve(dbUrl, o);
  } catch (const std::exception& e) {
    fmt::print(stderr, "consumer-import-server: {}\n", e.what());
    return 1;
  }
}
