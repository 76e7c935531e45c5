/*
 * Gives the tests a seeded SQLite database, a server inside the test process or in a process of
 * its own, and raw sockets that can misbehave as a real client library would not. A test usually
 * makes a ServerDatabase, passes its settings to RunningServer and sends requests to the port the
 * system chose. The database must outlive the server, because its destructor deletes the folder
 * the server works in. Raw requests are written by hand and read until the server closes, while
 * RawConnection keeps its socket open and remembers when the other side has gone.
 */
#include "rpc_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace ci::server::testing {

namespace {

// Returns a connected blocking socket that the caller must close; on failure it throws and leaves
// nothing open.
int connectLoopback(int port) {
  // Close-on-exec keeps the socket out of a server program started by ServerProcess, which would
  // otherwise hold the connection open after the test closed it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect");
  }
  // Turns off the gathering of small writes, so single bytes sent by the slow-client tests leave
  // at once.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// A file that doesn't exist yet gives an empty string, which the wait for the server's log relies
// on.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The tests count on these rows: branch 0001, its 'S' in PARAVEND, client C1 and layout 1. Rows
// that others refer to, such as FILIAL and CLIENTE, go in first.
void seedSmallRegistry(Database& db) {
  for (const char* sql : {
           "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz')",
           "INSERT INTO LAYOUTIMP (CDLAYOUTIMP, NMLAYOUTIMP, IDSEPARCAMPO, IDCARACDELIM,"
           " IDINACONSARQIMP, CDFILIAL, IDPARALISAIMPARQ, IDREMOVEZEROESQ)"
           " VALUES ('1', 'Consumidores', 'N', NULL, 'N', '0001', 'N', 'N')",
           "INSERT INTO TABLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NMARQLAYIMP)"
           " VALUES ('1', 1, 'consumidores.txt')",
           "INSERT INTO COLLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NRSEQCOLULAY, NRPOSICOLLAY,"
           " NRTAMCOLLAY, NRCASASDECIM, IDTDADCOLLAY, NMCOLUNAIMP)"
           " VALUES ('1', 1, 1, 1, 10, 0, 'A', 'CDCONSUMIDOR')",
           "INSERT INTO PARAFILIAL (CDFILIAL, DSDEFACOLLAY, CDLAYOUTIMP)"
           " VALUES ('0001', '12345678000190', '1')",
           "INSERT INTO PARAVEND (CDFILIAL, IDAJUSALDIMPCON, IDIMPBLOLANCNEG) VALUES ('0001', 'S', "
           "'N')",
           "INSERT INTO CLIENTE (CDCLIENTE, NRINSJURCLIE, IDTPIJURCLIE, NMFANTCLIE)"
           " VALUES ('C1', '12345678000190', 'J', 'Cliente Um')",
           "INSERT INTO CLIENFILIAL (CDCLIENTE, CDFILIAL) VALUES ('C1', '0001')",
           "INSERT INTO TIPOCONS (CDTIPOCONS, NMTIPOCONS) VALUES ('01', 'Funcionario')",
           "INSERT INTO CCUSCLIE (CDCLIENTE, CDCCUSCLIE, NMCCUSCLIE) VALUES ('C1', 'CC1', 'Geral')",
           "INSERT INTO CONSUMIDOR (CDCLIENTE, CDCONSUMIDOR, NMCONSUMIDOR, CDTIPOCONS, CDCCUSCLIE,"
           " CDIDCONSUMID, DTINCLUSAO, DTALTERACAO)"
           " VALUES ('C1', '000001', 'Ana', '01', 'CC1', 'B100', '2024-01-02 00:00:00',"
           " '2024-01-02 00:00:00')",
       })
    db.execute(sql);
}

RawReply rawRequest(int port, const std::string& method, const std::string& path,
                    const std::string& body, const std::optional<std::string>& auth) {
  const int fd = connectLoopback(port);
  // Asks the server to close after the answer, since the end of the reply is recognised by the
  // close and not by its length.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (auth) req += "Authorization: " + *auth + "\r\n";
  req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
  // One send may take only part of the request. If the server refuses early and closes, the loop
  // ends quietly, as MSG_NOSIGNAL prevents SIGPIPE, and whatever reply arrived is still read.
  for (std::size_t sent = 0; sent < req.size();) {
    const auto n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string all;
  char buf[8192];
  for (;;) {
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    all.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  RawReply r;
  // In "HTTP/1.1 200 OK" the code starts at position 9 and has 3 digits. A shorter reply leaves
  // the status as RawReply sets it.
  if (all.size() > 12) r.status = std::stoi(all.substr(9, 3));
  if (const auto p = all.find("\r\n\r\n"); p != std::string::npos) r.body = all.substr(p + 4);
  return r;
}

RawConnection::RawConnection(int port) : fd_(connectLoopback(port)) {}

RawConnection::~RawConnection() { ::close(fd_); }

// True means the system took the bytes, not that the server read them, so a close may show only at
// a later send. Once closed_ is set it stays set and nothing more is sent.
bool RawConnection::send(std::string_view bytes) {
  while (!closed_ && !bytes.empty()) {
    const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      closed_ = true;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return !closed_;
}

// Reads until the wanted text appears, the time is up or the connection ends, and returns what
// came. With no text to wait for, an open connection takes the full time.
std::string RawConnection::receive(std::chrono::milliseconds timeout, std::string_view until) {
  std::string all;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!closed_ && (until.empty() || all.find(until) == std::string::npos)) {
    // Worked out anew in each round, so a server that sends a little at a time can't stretch the
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[16384];
    const auto n = ::recv(fd_, buf, sizeof buf, 0);
    // Zero is an orderly close and a negative result an error such as a reset; both count as
    // closed. Running out of time in poll does not.
    if (n <= 0) {
      closed_ = true;
      break;
    }
    all.append(buf, static_cast<std::size_t>(n));
  }
  return all;
}

// Data that arrives meanwhile is thrown away. It returns early on a close.
bool RawConnection::closedWithin(std::chrono::milliseconds timeout) {
  receive(timeout);
  return closed_;
}

// Announces a length without sending any body, so the caller can stall or send less than promised.
std::string postHead(std::size_t contentLength, bool withToken) {
  std::string h = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
  if (withToken) h += std::string("Authorization: Bearer ") + kToken + "\r\n";
  return h + "Content-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

// Finds a line such as "VmRSS:   1234 kB" and returns 1234: stol skips the blanks and stops at the
// unit. An absent key gives -1. A RunningServer shares this process, so its memory is included.
long statusKib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// The time covers connecting, sending and reading up to the close. Any status but 200 gives
// nullopt.
std::optional<std::chrono::milliseconds> timedCall(int port) {
  const auto start = std::chrono::steady_clock::now();
  RawReply r =
      rawPost(port, R"({"jsonrpc":"2.0","id":1,"method":"getParaVend","params":["0001"]})");
  if (r.status != 200) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

ServerProcess::ServerProcess(const std::string& dbUrl, const std::filesystem::path& tokenFile,
                             const std::vector<std::string>& extra)
    : log_(tokenFile.parent_path() / "server.log") {
  // Port 0 lets the system choose, and the number is then read from the log. The strings are built
  // before the fork and must stay alive while argv points into them.
  std::vector<std::string> args = {
      CI_SERVER_BIN, "--db", dbUrl, "--listen", "127.0.0.1:0", "--token-file", tokenFile.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = ::fork();
  if (pid_ == 0) {
    FILE* f = std::freopen(log_.c_str(), "w", stderr);
    (void)f;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(CI_SERVER_BIN, argv.data());
    // Reached only if exec failed. _exit leaves without running the test program's exit handlers
    // or flushing its buffers a second time.
    _exit(127);
  }
  for (int i = 0; i < 400 && port_ == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const std::string text = slurp(log_);
    if (const auto at = text.find("://127.0.0.1:"); at != std::string::npos)
      port_ = std::atoi(text.c_str() + at + 13);
    int status = 0;
    // The server ended by itself and has now been reaped, so pid_ is cleared to keep the
    // destructor from signalling a number that may belong to another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string ServerProcess::log() const { return slurp(log_); }

// SIGKILL can't be handled, so the server gets no chance to finish its work. Clearing pid_ makes a
// second call and the destructor do nothing.
void ServerProcess::killNow() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

RunningServer::RunningServer(RpcServerSettings settings)
    : server_(std::make_unique<RpcServer>(std::move(settings))) {
  // Bound here, before the thread starts, so port() is valid as soon as the constructor returns.
  port_ = server_->bind();
  thread_ = std::thread([this] { server_->serve(); });
}

RunningServer::~RunningServer() {
  // Must come before the join, which waits for serve to return.
  server_->stop();
  thread_.join();
}

ServerDatabase::ServerDatabase() {
  // A folder of its own every time: one left behind by a process that had the same pid (on a
  // machine that runs many test programs) would hand over a database already seeded.
  std::string name = (std::filesystem::temp_directory_path() / "ci_rpc_XXXXXX").string();
  // mkdtemp creates the folder and writes the chosen name over the X's in place.
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + name);
  dir_ = name;
  url_ = (dir_ / "server.sqlite").string();
  db_ = Database::open(url_);
  migrate(*db_);
  seedSmallRegistry(*db_);
}

ServerDatabase::~ServerDatabase() {
  // Closes the database before its files are deleted. The error_code form of remove_all keeps a
  // failed removal from throwing out of a destructor.
  db_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Settings a test can copy and change: a system-chosen port, a short keep-alive and a log that
// drops its lines.
RpcServerSettings ServerDatabase::serverSettings() const {
  RpcServerSettings s;
  s.databaseUrl = url_;
  s.port = 0;
  s.token = kToken;
  s.threads = 4;
  s.keepAliveSeconds = 1;
  s.importSettings = cheapSettings();
  s.log = [](const std::string&) {};
  return s;
}

// Returns a connection already in use with the server; the setters must come before connect, which
// throws if the token or the name is refused.
std::unique_ptr<NetConnection> ServerDatabase::connectTo(int port, const std::string& token) {
  auto c = std::make_unique<NetConnection>();
  c->setServerName("Ptq36516.rdmImportConsu");
  c->setHost("127.0.0.1");
  c->setPort(port);
  c->setToken(token);
  c->connect();
  return c;
}

}  // namespace ci::server::testing
