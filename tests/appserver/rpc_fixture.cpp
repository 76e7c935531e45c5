#include "rpc_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <stdexcept>

namespace ci::server::testing {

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
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect");
  }
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (auth) req += "Authorization: " + *auth + "\r\n";
  req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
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
  if (all.size() > 12) r.status = std::stoi(all.substr(9, 3));
  if (const auto p = all.find("\r\n\r\n"); p != std::string::npos) r.body = all.substr(p + 4);
  return r;
}

RunningServer::RunningServer(RpcServerSettings settings)
    : server_(std::make_unique<RpcServer>(std::move(settings))) {
  port_ = server_->bind();
  thread_ = std::thread([this] { server_->serve(); });
}

RunningServer::~RunningServer() {
  server_->stop();
  thread_.join();
}

ServerDatabase::ServerDatabase() {
  static std::atomic<int> counter{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("ci_rpc_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::create_directories(dir_);
  url_ = (dir_ / "server.sqlite").string();
  db_ = Database::open(url_);
  migrate(*db_);
  seedSmallRegistry(*db_);
}

ServerDatabase::~ServerDatabase() {
  db_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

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
