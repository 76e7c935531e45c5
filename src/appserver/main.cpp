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
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "appserver/demo_seed.hpp"
#include "appserver/dispatcher.hpp"
#include "appserver/import_service.hpp"
#include "appserver/import_undo.hpp"
#include "appserver/layout_file.hpp"
#include "appserver/rpc_server.hpp"
#include "appserver/schema.hpp"
#include "platform/database.hpp"
#include "platform/error.hpp"
#include "platform/token_file.hpp"

namespace {

// Turns one command line into either a single administrative command or, with no command, a server
// that runs until SIGTERM or SIGINT. main() declares the options, lets describe() put parse errors
// into Portuguese, checks the options against each other, then tests the commands one by one and
// falls through to serve(). Paths that use the database run migrate() on it before anything else.
// Exceptions that reach the end of main() become exit status 1, while a command line that cannot
// be used gives 2. Results go to stdout; warnings, errors and the server's own messages go to
// stderr.
std::string readToken(const std::string& path) {
  std::string t = ci::readTokenFile(path);
  struct stat st {};
  // Any permission bit for group or others draws the warning: 0644 leaves 044 under the mask, 0600
  // leaves 0. It is only a warning, and the token is still returned. A stat that fails is passed
  // over in silence, since the file was already read above.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    fmt::print(stderr,
               "consumer-import-server: aviso: o arquivo de token '{}' pode ser lido por outros "
               "usuários (faça chmod 600 nele)\n",
               path);
  return t;
}

// Written beside the file and renamed over it, so that a file already there is either kept or
// replaced whole.
void writeWholeFile(const std::string& path, const std::string& text) {
  // The name keeps the target's directory, so the rename below stays within one file system, where
  // it replaces the target in one step.
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed by hand because buffered text may reach the disk only now. The destructor would close
    // it too, but the failure of that last write would go unseen.
    out.close();
    if (!out) {
      std::remove(part.c_str());
      throw ci::Error(fmt::format("Não foi possível escrever o arquivo '{}'.", part));
    }
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    // Saved before std::remove, which may overwrite errno and so change the reason shown to the
    // user.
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
  // Without --force an existing file stops the command before any random bytes are drawn. The
  // rename at the end would otherwise replace it without asking.
  if (!replace && fs::exists(path))
    throw ci::Error(fmt::format(
        "O arquivo '{}' já existe: apague-o antes ou use --force para trocar o token", path));
  std::array<unsigned char, 32> random{};
  // getrandom may return fewer bytes than asked for, so each round asks only for the rest,
  // starting where the last one ended. An interrupted call is retried; any other failure throws,
  // so a partly filled array never becomes a token.
  for (std::size_t got = 0; got < random.size();) {
    const ssize_t n = ::getrandom(random.data() + got, random.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ci::Error("Não foi possível obter bytes aleatórios do sistema");
    got += static_cast<std::size_t>(n);
  }
  std::string token;
  // Two digits per byte with a leading zero (10 becomes "0a"), so that 32 bytes give 64 digits
  // whatever their values.
  for (const unsigned char b : random) token += fmt::format("{:02x}", b);
  token += '\n';

  const std::string temp = path + ".new";
  // O_EXCL makes the open fail when the '.new' file already exists, so the token is never written
  // into a file with someone else's owner or mode. The mode 0600 is given at creation, which
  // leaves no moment when others could read it.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    throw ci::Error(fmt::format("Não foi possível criar '{}': {}", temp, std::strerror(errno)));
  // A short write counts as a failure: all 65 bytes, the digits and the newline, must go in one
  // call.
  bool ok = ::write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size());
  // The call stands to the left of && so that it runs even when ok is already false. For close
  // this matters most: the descriptor is released on the failure path too.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // The rename is tried only when write, fsync and close all succeeded, so the target is never
  // replaced by a token that did not reach the disk.
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    // The text is taken before unlink, which may set errno itself.
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    throw ci::Error(fmt::format("Não foi possível gravar o token em '{}': {}", path, why));
  }
}

// "HOST:PORT", ":PORT" or "PORT".
void parseListen(const std::string& text, std::string& host, int& port) {
  // The last colon divides host from port, so an IPv6 host keeps its own: "[::1]:8761" gives
  // "[::1]" and "8761". With no colon the whole text is the port.
  const auto colon = text.rfind(':');
  std::string h = colon == std::string::npos ? std::string() : text.substr(0, colon);
  const std::string p = colon == std::string::npos ? text : text.substr(colon + 1);
  // Brackets only mark off an IPv6 address on the command line; the host is kept without them, and
  // serve() puts them back for display.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  try {
    std::size_t used = 0;
    port = std::stoi(p, &used);
    // stoi stops at the first character that is no digit, so "8761x" gives 8761 with used at 4 of
    // 5 and is refused here. The throw goes to the handler just below, which gives empty,
    // non-numeric and out-of-range ports the same message.
    if (used != p.size() || port < 0 || port > 65535) throw std::out_of_range(p);
  } catch (const std::exception&) {
    throw ci::Error(fmt::format("--listen '{}': a porta deve ser um número de 0 a 65535", text));
  }
  // With ":PORT" or "PORT" the caller's host is left untouched, so whatever host was already in
  // place stays in force.
  if (!h.empty()) host = h;
}

// The values of the serving options as the parser fills them. The initial values are the defaults,
// and those marked capture_default_str in main() also appear in the help, so a change here changes
// both.
struct ServeOptions {
  std::string listen = "127.0.0.1:8761";
  std::string tokenFile;
  std::string tlsCert;
  std::string tlsKey;
  bool insecureListen = false;
  unsigned threads = 8;
  std::size_t maxRequestMb = 1024;
  std::size_t maxTotalRequestMb = 0;        // 0: twice maxRequestMb
  std::optional<unsigned> lockWaitSeconds;  // default: the stored setting, or 300 s
};

// Runs the server and returns only after it has stopped. The order matters: settings and token are
// read first, the schema is migrated before any call can arrive, and the signals are blocked
// before the server object exists.
int serve(const std::string& dbUrl, const ServeOptions& o) {
  ci::server::RpcServerSettings s;
  s.databaseUrl = dbUrl;
  parseListen(o.listen, s.host, s.port);
  s.token = readToken(o.tokenFile);
  s.tlsCertFile = o.tlsCert;
  s.tlsKeyFile = o.tlsKey;
  s.insecureListen = o.insecureListen;
  s.threads = o.threads;
  // MiB to bytes. The validator in main() caps the option at 2^20 MiB, so the product is at most
  // 2^40 and fits a 64-bit size.
  s.maxRequestBytes = o.maxRequestMb * 1024 * 1024;
  s.maxTotalRequestBytes = o.maxTotalRequestMb * 1024 * 1024;
  s.lockWaitSeconds = o.lockWaitSeconds;
  // Taken for the start message while s still holds its values, since s is moved into the server
  // below. A host with a colon is an IPv6 address and gets brackets, so that the port can be told
  // apart from it.
  const std::string host = s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host;

  {
    // The inner scope drops this connection as soon as the schema is migrated, before the server
    // starts.
    auto db = ci::Database::open(dbUrl);
    ci::server::migrate(*db);
  }

  // SIGTERM and SIGINT are taken by one thread that stops the server; every other thread
  // (the server's workers are created after this) has them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // A new thread inherits the signal mask of the one that creates it, so this must come before the
  // server and the stopper are created. A thread started earlier could take the signal with its
  // default action and end the process at once.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  ci::server::RpcServer server(std::move(s));
  // The port comes from bind() and not from the option, because port 0 lets the system choose and
  // the message must show the real one.
  const int port = server.bind();
  const std::string display = ci::Database::open(dbUrl)->displayUrl();
  fmt::print(stderr,
             "consumer-import-server: servindo {} em {}://{}:{} (banco de dados {}, {} threads, "
             "requisições de até {} MiB)\n",
             ci::server::kServerModuleName, server.scheme(), host, port, display, o.threads,
             o.maxRequestMb);

  // Waits in sigwait and not in a signal handler, so it may print and call server.stop() as
  // ordinary code. It also goes through here when serve() ends on its own and the signal is sent
  // below, so stop() must bear being called after serve() has returned.
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    if (sig == SIGTERM || sig == SIGINT) {
      fmt::print(stderr, "consumer-import-server: parando (as chamadas em curso terminam antes)\n");
      server.stop();
    }
  });
  server.serve();
  // Wakes the stopper if the server ended on its own. The signal is blocked in every thread and
  // taken by the stopper's sigwait: it ends no thread.
  pthread_kill(stopper.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
  // Must come before the function returns: the thread uses server and signals by reference, and
  // destroying a thread that is still joinable terminates the program.
  stopper.join();
  fmt::print(stderr, "consumer-import-server: parado\n");
  return 0;
}

// A whole number from `min` to `max` in an option's value, said in the user's words otherwise.
CLI::Validator wholeNumberFrom(std::size_t min, std::size_t max) {
  // A CLI11 validator returns an empty string to accept the value and the error text to refuse it.
  // min and max are captured by value because the validator outlives this call.
  return CLI::Validator(
      [=](const std::string& text) -> std::string {
        std::size_t n = 0;
        const char* end = text.data() + text.size();
        const auto [at, ec] = std::from_chars(text.data(), end, n);
        // The whole text must be digits: from_chars takes no sign or leading blank for an unsigned
        // type, and at != end refuses a tail, as in "8x". A number too large for size_t comes back
        // in ec and is refused as well.
        if (text.empty() || ec != std::errc() || at != end || n < min || n > max)
          return fmt::format("espera um número inteiro de {} a {}, não '{}'", min, max, text);
        return {};
      },
      "");
}

CLI::Validator existingFile() {
  return CLI::Validator(
      [](const std::string& path) -> std::string {
        // With an error_code, status() reports a missing or unreachable path in its result and
        // does not throw, so both end in the "não existe" message.
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        if (!std::filesystem::exists(status)) return fmt::format("o arquivo '{}' não existe", path);
        if (std::filesystem::is_directory(status))
          return fmt::format("'{}' é uma pasta, não um arquivo", path);
        return {};
      },
      "");
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined with "ou" and those before it with commas: "a, b ou c" for three
    // names, "import ou export" for two. One name stands alone and an empty list gives empty text.
    if (i > 0) text += i + 1 == names.size() ? " ou " : ", ";
    text += names[i];
  }
  return text;
}

// The innermost command given ("layout import"), and the words of it on the command line.
const CLI::App& givenCommand(const CLI::App& app, std::string& path) {
  const CLI::App* at = &app;
  // Called without a filter, get_subcommands() gives only the subcommands that were parsed, so the
  // loop goes down one level per word given and stops where none follows. For "layout import" path
  // grows from "layout" to "layout import"; with no command it stays as it was and the result is
  // app itself.
  for (std::vector<CLI::App*> given = at->get_subcommands(); !given.empty();
       given = at->get_subcommands()) {
    at = given.front();
    path += (path.empty() ? "" : " ") + at->get_name();
  }
  return *at;
}

// The command that was given without the word that must follow it ("layout" without import or
// export), and the words it takes.
std::string missingCommand(const CLI::App& app) {
  std::string path;
  const CLI::App* at = &givenCommand(app, path);
  std::vector<std::string> words;
  // The filter that accepts everything makes get_subcommands() list the declared subcommands;
  // without it only those given would come, and here there are none.
  for (const CLI::App* sub : at->get_subcommands([](const CLI::App*) { return true; }))
    words.push_back(sub->get_name());
  if (path.empty()) return fmt::format("falta um comando: {}", joined(words));
  return fmt::format("{} pede um comando: {}", path, joined(words));
}

// The parser's errors in the user's language; the parser's own text stays at the end of a case
// not foreseen.
std::string describe(const CLI::App& app, const CLI::ParseError& e) {
  // The cases below are told apart partly by the wording of CLI11's English messages. Should that
  // wording differ, the search finds nothing and the error falls through to the general message at
  // the end.
  std::string message = e.what();
  const auto before = [&](std::string_view tail) {
    const auto at = message.find(tail);
    return at == std::string::npos ? std::string() : message.substr(0, at);
  };
  // "OPTION: what is wrong", in the validators' own words.
  if (dynamic_cast<const CLI::ValidationError*>(&e) != nullptr) return message;
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
    // This one names no option, so it is told apart before the " is required" search, which would
    // otherwise take "A subcommand" for an option's name.
    if (message.rfind("A subcommand", 0) == 0) return missingCommand(app);
    if (const std::string what = before(" is required"); !what.empty()) {
      std::string path;
      // The name is looked up in the innermost command given, because ARQUIVO belongs to several
      // commands with different descriptions. The no-throw form returns null for an unknown name,
      // and then the name alone is shown.
      const CLI::Option* o = givenCommand(app, path).get_option_no_throw(what);
      return o != nullptr ? fmt::format("falta {}: {}", what, o->get_description())
                          : fmt::format("falta {}", what);
    }
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
    // The option's name is what stands before the first colon. An empty result means there was no
    // colon, and both cases below are skipped.
    const std::string option = before(":");
    if (!option.empty() && message.find("At Most") != std::string::npos)
      return fmt::format("a opção {} foi dada mais de uma vez; dê-a uma vez só", option);
    if (!option.empty() && message.find("missing") != std::string::npos)
      return fmt::format("a opção {} precisa de um valor", option);
  }
  // The first word not understood, as the batch front end names it.
  if (const std::vector<std::string> extra = app.remaining(true);
      dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && !extra.empty()) {
    const std::string& first = extra.front();
    // A lone "-" counts as an argument; a longer word that starts with a dash is called an unknown
    // option.
    return fmt::format(
        "{}: {}",
        first.size() > 1 && first[0] == '-' ? "opção desconhecida" : "argumento inesperado", first);
  }
  return "linha de comando inválida: " + message;
}

}  // namespace

// A fault while the options are still being declared (no memory) ends the program as a crash.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  CLI::App app{
      "consumer-import-server: o servidor de aplicação da importação de consumidores (o módulo "
      "remoto " +
          std::string(ci::server::kServerModuleName) +
          ").\nSem comando, serve os métodos remotos como JSON-RPC 2.0 em HTTP POST /rpc; toda "
          "requisição deve trazer 'Authorization: Bearer TOKEN'.",
      "consumer-import-server"};
  // Set up before the subcommands are added, since they take the formatter over from their parent
  // and so show the same labels.
  auto formatter = app.get_formatter();
  formatter->column_width(34);
  formatter->label("Usage", "Uso");
  formatter->label("OPTIONS", "OPÇÕES");
  formatter->label("SUBCOMMAND", "COMANDO");
  formatter->label("SUBCOMMANDS", "COMANDOS");
  formatter->label("Positionals", "Argumentos");
  // The usage line shows what is required; the word would only put the columns out of line.
  formatter->label("REQUIRED", "");
  constexpr const char* kOptions = "Opções";
  constexpr const char* kCommands = "Comandos";
  // Defaults apply to options added afterwards, so this stands before the first of them.
  app.option_defaults()->group(kOptions);
  app.set_help_flag("-h,--help", "Mostra esta ajuda e sai");

  std::string dbUrl;
  ServeOptions o;
  app.add_option("--db", dbUrl,
                 "Banco de dados: arquivo SQLite (CAMINHO ou sqlite:CAMINHO) ou postgresql://...")
      ->type_name("URL");
  app.add_option("--listen", o.listen,
                 "Endereço onde servir, HOST:PORTA (porta 0 escolhe uma livre). Fora do loopback "
                 "só com TLS (--tls-cert, --tls-key) ou --insecure-listen")
      ->type_name("HOST:PORTA")
      ->capture_default_str();
  app.add_option("--token-file", o.tokenFile,
                 "Arquivo do token de acesso que toda requisição apresenta (obrigatório para "
                 "servir; ao menos 32 caracteres; legível só pelo dono: veja 'token new')")
      ->type_name("ARQUIVO");
  app.add_option("--tls-cert", o.tlsCert,
                 "Certificado do servidor (PEM, com a cadeia depois dele): serve HTTPS")
      ->type_name("ARQUIVO")
      ->check(existingFile());
  app.add_option("--tls-key", o.tlsKey, "Chave privada do certificado (PEM)")
      ->type_name("ARQUIVO")
      ->check(existingFile());
  app.add_flag("--insecure-listen", o.insecureListen,
               "Aceita escutar fora do loopback sem TLS (o token passa às claras: só numa rede "
               "de confiança)");
  app.add_option("--threads", o.threads,
                 "Chamadas atendidas ao mesmo tempo, de 1 a 256 (cada uma com sua conexão ao "
                 "banco)")
      ->type_name("N")
      ->capture_default_str()
      ->check(wholeNumberFrom(1, 256));
  app.add_option("--max-request-mb", o.maxRequestMb,
                 "Maior requisição aceita, em MiB (um milhão de consumidores ocupa uns 300 a 500)")
      ->type_name("MIB")
      ->capture_default_str()
      ->check(wholeNumberFrom(1, std::size_t{1} << 20));
  app.add_option("--max-total-request-mb", o.maxTotalRequestMb,
                 "Memória para os corpos de todas as requisições em curso juntas, em MiB; além "
                 "dela a requisição recebe 503 (padrão: o dobro de --max-request-mb)")
      ->type_name("MIB")
      ->check(wholeNumberFrom(1, std::size_t{1} << 21));
  // The target is an optional, so a given 0 (do not wait) stays distinct from the option being
  // absent, which leaves the stored setting in force.
  app.add_option("--lock-wait", o.lockWaitSeconds,
                 fmt::format("Quanto uma importação espera, em segundos, pela base de dados "
                             "ocupada por outro processo antes de desistir sem gravar nada "
                             "(padrão: a configuração import.lockwait, ou {})",
                             ci::server::ImportSettings::kDefaultLockWaitSeconds))
      ->type_name("S")
      ->check(wholeNumberFrom(0, ci::server::ImportSettings::kMaxLockWaitSeconds));

  auto* migrateCmd =
      app.add_subcommand("migrate", "Cria ou atualiza o esquema do banco de dados e sai");
  auto* layoutCmd = app.add_subcommand("layout", "Layouts de importação gravados");
  std::string layoutFile;
  auto* layoutImport = layoutCmd->add_subcommand(
      "import",
      "Grava o layout de um arquivo de layout (JSON), substituindo o gravado com o mesmo código; "
      "avisa o que a carga lerá por regra própria");
  layoutImport->add_option("ARQUIVO", layoutFile, "Arquivo de layout (JSON)")
      ->type_name("")
      ->required()
      ->check(existingFile());
  std::string exportCode, exportFile;
  auto* layoutExport = layoutCmd->add_subcommand(
      "export", "Escreve um layout gravado como arquivo de layout (JSON)");
  layoutExport->add_option("LAYOUT", exportCode, "Código do layout")->type_name("")->required();
  layoutExport->add_option("ARQUIVO", exportFile, "Arquivo a escrever (sem ele, a saída padrão)")
      ->type_name("");
  // Makes "layout" alone a parse error, which describe() turns into the list of words that may
  // follow.
  layoutCmd->require_subcommand(1);
  // A relative path, so the default is found only when the program runs from the directory that
  // holds data/.
  std::string seedDir = "data/demo";
  auto* seedCmd = app.add_subcommand(
      "seed-demo", "Cria ou atualiza o esquema e carrega os dados de demonstração");
  seedCmd->add_option("PASTA", seedDir, "Pasta dos dados de demonstração")
      ->type_name("")
      ->capture_default_str();
  auto* tokenCmd = app.add_subcommand("token", "Tokens de acesso");
  std::string newTokenFile;
  bool replaceToken = false;
  auto* tokenNew = tokenCmd->add_subcommand(
      "new", "Grava um token de acesso aleatório novo num arquivo que só o dono lê (modo 600)");
  tokenNew->add_option("ARQUIVO", newTokenFile, "Arquivo do token")->type_name("")->required();
  tokenNew->add_flag("--force", replaceToken, "Troca o token de um arquivo que já existe");
  tokenCmd->require_subcommand(1);
  auto* historyCmd = app.add_subcommand(
      "history",
      "Lista as importações de consumidores, da mais recente à mais antiga, com as "
      "contagens de cada uma");
  long long undoNumber = 0;
  bool forceUndo = false;
  auto* undoCmd = app.add_subcommand(
      "undo",
      "Desfaz a importação de número N: remove os consumidores que ela incluiu, devolve "
      "os alterados e inativados ao que eram e remove os ajustes de saldo ainda pendentes");
  // The range keeps the number positive and within a signed 32-bit integer, whose largest value is
  // the upper bound.
  undoCmd->add_option("N", undoNumber, "Número da importação (veja history)")
      ->type_name("")
      ->required()
      ->check(wholeNumberFrom(1, 2147483647));
  undoCmd->add_flag("--force", forceUndo,
                    "Desfaz mesmo que outra importação ou alteração tenha mexido depois nos "
                    "mesmos consumidores");
  // A command added above must be listed here too, or its help falls back to the library's own
  // group headings.
  for (CLI::App* command : {migrateCmd, layoutCmd, layoutImport, layoutExport, seedCmd, tokenCmd,
                            tokenNew, historyCmd, undoCmd}) {
    command->group(kCommands);
    command->get_help_ptr()->group(kOptions);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    fmt::print(stderr, "consumer-import-server: {}; veja --help\n", describe(app, e));
    return 2;
  }

  try {
    // Tested before --db is required, because making a token touches no database.
    if (tokenNew->parsed()) {
      writeNewToken(newTokenFile, replaceToken);
      fmt::print("Token novo gravado em {} (modo 600)\n", newTokenFile);
      return 0;
    }
    if (dbUrl.empty()) {
      fmt::print(stderr, "consumer-import-server: falta --db, o banco de dados; veja --help\n");
      return 2;
    }
    // True when exactly one of the two was given. These checks come before the commands, so
    // "migrate" with only --tls-cert also stops with status 2.
    if (o.tlsCert.empty() != o.tlsKey.empty()) {
      fmt::print(stderr,
                 "consumer-import-server: --tls-cert e --tls-key vão juntos; veja --help\n");
      return 2;
    }
    // 0 means the option was not given, and the validator refuses a typed 0. A total of 512 with a
    // request limit of 1024 is refused, since the largest single request could never fit; equal
    // values pass.
    if (o.maxTotalRequestMb != 0 && o.maxTotalRequestMb < o.maxRequestMb) {
      fmt::print(stderr,
                 "consumer-import-server: --max-total-request-mb ({}) não pode ser menor que "
                 "--max-request-mb ({}); veja --help\n",
                 o.maxTotalRequestMb, o.maxRequestMb);
      return 2;
    }
    if (migrateCmd->parsed()) {
      auto db = ci::Database::open(dbUrl);
      ci::server::migrate(*db);
      fmt::print("Esquema do banco de dados na versão {}\n", ci::server::schemaVersion(*db));
      return 0;
    }
    if (layoutImport->parsed()) {
      auto db = ci::Database::open(dbUrl);
      ci::server::migrate(*db);
      const ci::server::LayoutImport stored = ci::server::importLayoutFile(*db, layoutFile);
      // The layout is already stored at this point, so warnings do not change the exit status.
      // They go to stderr, apart from the result line.
      for (const std::string& w : stored.warnings)
        fmt::print(stderr, "consumer-import-server: aviso: {}\n", w);
      fmt::print("Layout {} gravado a partir de {}\n", stored.code, layoutFile);
      return 0;
    }
    if (layoutExport->parsed()) {
      auto db = ci::Database::open(dbUrl);
      ci::server::migrate(*db);
      // The text is complete before any file is touched, so a failed export leaves an existing
      // ARQUIVO as it was.
      const std::string text = ci::server::exportLayoutJson(*db, exportCode);
      if (exportFile.empty()) {
        // Printed through "{}" because the JSON has braces of its own, which would be read as
        // format fields if it were the format string.
        fmt::print("{}", text);
        std::fflush(stdout);
      } else {
        writeWholeFile(exportFile, text);
      }
      return 0;
    }
    if (historyCmd->parsed()) {
      auto db = ci::Database::open(dbUrl);
      ci::server::migrate(*db);
      ci::Dataset history = ci::server::importHistory(*db);
      fmt::print("{}", ci::server::historyText(history));
      return 0;
    }
    if (undoCmd->parsed()) {
      auto db = ci::Database::open(dbUrl);
      ci::server::migrate(*db);
      ci::server::ImportSettings settings = ci::server::readImportSettings(*db);
      // A wait given on the command line wins over the stored setting, for this run only: the
      // changed copy is passed on and not written back here.
      if (o.lockWaitSeconds) settings.lockWaitSeconds = *o.lockWaitSeconds;
      const ci::server::UndoCounts c = ci::server::undoImport(*db, settings, undoNumber, forceUndo);
      ci::Dataset answer = ci::server::undoPacket(c);
      fmt::print("{}", ci::server::undoText(undoNumber, answer));
      return 0;
    }
    if (seedCmd->parsed()) {
      auto db = ci::Database::open(dbUrl);
      ci::server::migrate(*db);
      ci::server::seedDemo(*db, seedDir);
      fmt::print("Dados de demonstração carregados de {}\n", seedDir);
      return 0;
    }
    // Asked for only here, once no command matched, so the administrative commands run without a
    // token file.
    if (o.tokenFile.empty()) {
      fmt::print(stderr,
                 "consumer-import-server: para servir é preciso --token-file (sem token, sem "
                 "serviço); veja --help\n");
      return 2;
    }
    return serve(dbUrl, o);
  } catch (const std::exception& e) {
    fmt::print(stderr, "consumer-import-server: {}\n", e.what());
    return 1;
  }
}
