// An import over the network whose answer never reaches consumer-import, run as a user runs
// it, on both engines: the connection cut after the upload while the server goes on and
// commits, and the server killed (SIGKILL) mid-import and started again. The client's last
// word must be what the database holds. Everything on loopback, bounded in time.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/database.hpp"
#include "platform/query.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shellQuoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A loopback proxy in front of the server. Each connection is forwarded to the server's
// current port; on the first connection whose bytes carry a whole setConsumidor request, once
// its last chunk has been passed on, `uploaded` runs and, with `cutClient`, the client's side
// is closed while the server's side stays open (so the server runs the call and answers into
// the proxy, which drops the answer).
class Proxy {
 public:
  std::atomic<int> backend{0};
  bool cutClient = false;
  std::function<void()> uploaded;

  Proxy() {
    // Every socket of the proxy is close-on-exec: a server the test forks meanwhile must not
    // inherit a connection, or closing it here would never reach the client.
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 16) != 0)
      ADD_FAILURE() << "the proxy cannot listen on loopback: " << std::strerror(errno);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~Proxy() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    acceptor_.join();
    for (auto& t : pairs_) t.join();
  }
  int port() const { return port_; }

 private:
  void acceptLoop() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      pairs_.emplace_back([this, client] { forward(client); });
    }
  }

  static int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void forward(int client) {
    const int server = connectTo(backend.load());
    if (server < 0) {
      ::close(client);  // as a server that is down: the connection is refused
      return;
    }
    std::string seen;  // the client's bytes until its import has gone up
    bool watching = true, clientOpen = true;
    char buf[65536];
    while (!stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(clientOpen ? p : p + 1, clientOpen ? 2 : 1, 100) <= 0) continue;
      if (clientOpen && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        ::send(server, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        if (watching) {
          seen.append(buf, static_cast<std::size_t>(n));
          const auto call = seen.find("setConsumidor");
          if (call != std::string::npos && seen.find("\r\n0\r\n\r\n", call) != std::string::npos) {
            watching = false;
            {
              std::lock_guard lock(m_);
              if (fired_) continue;
              fired_ = true;
            }
            if (uploaded) uploaded();
            if (cutClient) {
              ::shutdown(client, SHUT_RDWR);
              clientOpen = false;
            }
          } else if (call == std::string::npos && seen.size() > (1u << 16)) {
            seen.erase(0, seen.size() - 64);
          }
        }
      }
      if (p[clientOpen ? 1 : 0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(server, buf, sizeof buf, 0);
        if (n <= 0) break;
        if (clientOpen) ::send(client, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
      }
    }
    ::close(server);
    ::close(client);
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  bool fired_ = false;
  std::thread acceptor_;
  std::vector<std::thread> pairs_;  // joined at the end; the acceptor alone adds to it
};

enum class Engine { SQLite, PostgreSQL };

class ImportFault : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    std::random_device rd;
    const std::string suffix = std::to_string(rd()) + std::to_string(getpid());
    dir_ = fs::temp_directory_path() / ("cli-fault-" + suffix);
    fs::create_directories(dir_);
    if (GetParam() == Engine::SQLite) {
      url_ = (dir_ / "demo.sqlite").string();
    } else {
      const char* base = std::getenv("CONSUMER_IMPORT_PG");
      if (!base || !*base) GTEST_SKIP() << "CONSUMER_IMPORT_PG is not set";
      pgBase_ = base;
      pgName_ = "ci_fault_" + suffix;
      ci::Database::open(pgBase_)->execute("CREATE DATABASE " + pgName_);
      // The same server and options, another database.
      url_ = pgBase_;
      const auto path = url_.find('/', url_.find("://") + 3);
      const auto end = url_.find_first_of("?#", path);
      url_.replace(path + 1, (end == std::string::npos ? url_.size() : end) - path - 1, pgName_);
    }
    ASSERT_EQ(
        std::system((shellQuoted(CI_SERVER_BIN) + " --db " + shellQuoted(url_) + " seed-demo " +
                     shellQuoted(std::string(CI_SOURCE_DIR) + "/data/demo") + " > /dev/null")
                        .c_str()),
        0);
    db_ = ci::Database::open(url_);
    // The tests are about what the client is told, not the cost of the hashes.
    db_->execute(
        "INSERT INTO SERVERSETTING (NMSETTING, DSVALOR) VALUES ('pwhash.opslimit', '1'),"
        " ('pwhash.memlimit', '8192')");
    token_ = dir_ / "token";
    std::ofstream(token_) << "t0k3n-fault-5f1c0e7a9b3d2c4e6f8a0b1c3d5e7f9a0b1c\n";
    fs::permissions(token_, fs::perms::owner_read | fs::perms::owner_write);
  }
  void TearDown() override {
    stopServer(SIGTERM);
    db_.reset();
    if (!pgName_.empty()) {
      try {
        ci::Database::open(pgBase_)->execute("DROP DATABASE IF EXISTS " + pgName_ +
                                             " WITH (FORCE)");
      } catch (const std::exception&) {
      }
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The server as a site runs it, on a free loopback port; returns that port.
  int startServer() {
    const fs::path log = dir_ / fmt::format("server{}.log", ++starts_);
    pid_ = ::fork();
    if (pid_ == 0) {
      FILE* f = std::freopen(log.c_str(), "w", stderr);
      (void)f;
      ::execl(CI_SERVER_BIN, CI_SERVER_BIN, "--db", url_.c_str(), "--listen", "127.0.0.1:0",
              "--token-file", token_.c_str(), "--threads", "2", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 400; ++i) {
      std::this_thread::sleep_for(25ms);
      const std::string text = slurp(log);
      if (const auto at = text.find("://127.0.0.1:"); at != std::string::npos)
        return std::atoi(text.c_str() + at + 13);
    }
    ADD_FAILURE() << "the server did not start: " << slurp(log);
    return 0;
  }
  void stopServer(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // A delimited file for layout 2 (client C001): `rows` new consumers with passwords.
  std::string consumersFile(int rows) {
    const fs::path p = dir_ / "consumidores.csv";
    std::ofstream out(p, std::ios::binary);
    for (int i = 0; i < rows; ++i)
      out << fmt::format("{:010};Pessoa {};{};FU;ADM;Adm;p{}@x.com;;Senha-{}\n", 500000 + i, i,
                         700000 + i, i, i);
    return p.string();
  }

  struct Run {
    int exit = -1;
    std::string out, err;
  };
  // consumer-import through the proxy, in the background.
  std::future<Run> importThrough(const Proxy& proxy, const std::string& file) {
    const std::string cmd = fmt::format(
        "{} --db {} --server http://127.0.0.1:{} --token-file {} --branch 0001 --client "
        "12345678000190 --layout 2 --file {} --confirm --yes < /dev/null > {} 2> {}",
        shellQuoted(CI_IMPORT_BIN), shellQuoted(url_), proxy.port(), shellQuoted(token_.string()),
        shellQuoted(file), shellQuoted((dir_ / "out.txt").string()),
        shellQuoted((dir_ / "err.txt").string()));
    return std::async(std::launch::async, [this, cmd] {
      const int status = std::system(cmd.c_str());
      Run r;
      r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      r.out = slurp(dir_ / "out.txt");
      r.err = slurp(dir_ / "err.txt");
      return r;
    });
  }

  std::string scalar(const std::string& sql) {
    ci::Query q("q", db_.get());
    q.SQL = sql;
    q.Open();
    return q.IsEmpty() ? std::string() : q.FieldByName("V").AsString();
  }

  fs::path dir_;
  fs::path token_;
  std::string url_, pgBase_, pgName_;
  std::unique_ptr<ci::Database> db_;
  pid_t pid_ = -1;
  int starts_ = 0;
};

TEST_P(ImportFault, aConnectionCutAfterTheUploadStillEndsInTheSuccessWithTheCounts) {
  Proxy proxy;
  proxy.backend = startServer();
  proxy.cutClient = true;
  std::atomic<bool> cut{false};
  proxy.uploaded = [&] { cut = true; };
  std::future<Run> run = importThrough(proxy, consumersFile(300));
  ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << "bounded in time";
  const Run r = run.get();
  EXPECT_TRUE(cut) << "the answer's connection was cut";
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(scalar("SELECT COUNT(*) AS V FROM HISTIMPCONS"), "1") << "imported once";
  const std::string line = fmt::format(
      "Importação realizada com sucesso.\nImportação {}: 300 incluídos, 0 alterados, {} "
      "inativados, 0 ignorados, {} ajustes de saldo pendentes.\n",
      scalar("SELECT NRIMPORTACAO AS V FROM HISTIMPCONS"),
      scalar("SELECT NRINATIVADOS AS V FROM HISTIMPCONS"),
      scalar("SELECT NRAJUSTES AS V FROM HISTIMPCONS"));
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find("Importação não realizada"), std::string::npos) << r.out;
}

TEST_P(ImportFault, aServerKilledMidImportIsToldAsNothingImportedOnceItIsBack) {
  Proxy proxy;
  proxy.backend = startServer();
  std::promise<void> killed;
  proxy.uploaded = [&] {
    stopServer(SIGKILL);
    killed.set_value();
  };
  std::future<Run> run = importThrough(proxy, consumersFile(5000));
  ASSERT_EQ(killed.get_future().wait_for(60s), std::future_status::ready);
  proxy.backend = startServer();  // what a site does: start it again
  ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << "bounded in time";
  const Run r = run.get();
  const std::string stored = scalar("SELECT COUNT(*) AS V FROM HISTIMPCONS");
  const std::string key = r.err.substr(r.err.find("chave ") + 6, 32);
  if (stored == "0") {
    // The kill came before the commit: nothing of the import is there, and the client says so.
    EXPECT_EQ(scalar("SELECT COUNT(*) AS V FROM CONSUMIDOR WHERE CDCONSUMIDOR LIKE '0000500%'"),
              "0");
    EXPECT_EQ(r.exit, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("Importação não realizada."), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("nada foi importado"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Importação realizada com sucesso."), std::string::npos) << r.out;
  } else {
    // The kill came after the commit: then the client must tell the success.
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Importação realizada com sucesso."), std::string::npos) << r.out;
  }
  EXPECT_EQ(stored, "0") << "a 5000-row import outlasts its upload's last chunk";

  // The key the message gives, asked later, gets the same answer.
  if (stored == "0") {
    const std::string cmd =
        fmt::format("{} --server http://127.0.0.1:{} --token-file {} situacao {} > {} 2>&1",
                    shellQuoted(CI_IMPORT_BIN), proxy.port(), shellQuoted(token_.string()), key,
                    shellQuoted((dir_ / "status.txt").string()));
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_NE(slurp(dir_ / "status.txt").find("nada foi importado"), std::string::npos)
        << slurp(dir_ / "status.txt");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportFault,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<Engine>& i) {
                           return std::string(i.param == Engine::SQLite ? "SQLite" : "PostgreSQL");
                         });

}  // namespace
