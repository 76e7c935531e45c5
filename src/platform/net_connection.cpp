#include "platform/net_connection.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <streambuf>

#include "platform/error.hpp"
#include "platform/rpc_codec.hpp"
#include "platform/token_file.hpp"

namespace ci {
namespace {

// Collects what the packet writer produces into blocks and hands each full block to the HTTP
// body, so a large table goes out as it is written, without a copy of the whole request.
class SinkBuffer : public std::streambuf {
 public:
  // The whole vector is the put area, so the stream calls overflow() only once 64 KiB are pending.
  explicit SinkBuffer(httplib::DataSink& sink) : sink_(sink), buf_(64 * 1024) {
    setp(buf_.data(), buf_.data() + buf_.size());
  }
  bool ok() const { return ok_; }
  // Hands over the pending bytes and empties the put area, even after a failure. Once a write has
  // failed, ok_ stays false and later bytes are dropped; the -1 makes the owning ostream go bad.
  int sync() override {
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    if (n > 0 && ok_) ok_ = sink_.write(pbase(), n);
    setp(buf_.data(), buf_.data() + buf_.size());
    return ok_ ? 0 : -1;
  }

 protected:
  // Called when the put area is full. It is emptied first, so there is room for the character that
  // did not fit, which becomes the first byte of the next block. An eof argument only asks for the
  // flush, and not_eof then returns a value that does not read as failure.
  int_type overflow(int_type ch) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }

 private:
  httplib::DataSink& sink_;
  std::vector<char> buf_;
  bool ok_ = true;
};

std::string describe(httplib::Error e) {
  switch (e) {
    case httplib::Error::Connection:
      return "a conexão não pôde ser aberta (o servidor está no ar?)";
    case httplib::Error::ConnectionTimeout:
      return "o tempo para abrir a conexão se esgotou";
    case httplib::Error::Read:
      return "a resposta não chegou (o tempo se esgotou ou o servidor fechou a conexão)";
    case httplib::Error::Write:
      return "a conexão caiu enquanto a requisição era enviada (o servidor pode tê-la recusado "
             "por ser grande demais)";
    case httplib::Error::SSLConnection:
      return "a conexão segura (TLS) falhou: o servidor serve HTTPS neste endereço?";
    case httplib::Error::SSLServerVerification:
      return "o certificado do servidor não foi aceito (emitido por uma autoridade que não está "
             "em --server-ca, vencido, ou para outro nome)";
    case httplib::Error::SSLLoadingCerts:
      return "não foi possível ler o arquivo de autoridades certificadoras (--server-ca)";
    default:
      return fmt::format("falha de comunicação: {}", httplib::to_string(e));
  }
}

}  // namespace

struct NetConnection::Impl {
  std::string serverName;
  std::string host = "127.0.0.1";
  int port = 8761;
  bool throwException = false;
  std::string token;
  std::string tokenFile;
  std::string caFile;
  int connectTimeout = 10;
  int readTimeout = 900;

  bool binaryWanted = true;
  bool binaryNow = false;  // the current server reads the binary form

  // Null until a connect() has passed all its checks, and null again after disconnect().
  std::unique_ptr<httplib::Client> client;
  // Belongs to the settings object and not to the client, so numbering continues across
  // reconnects.
  std::int64_t nextId = 1;

  std::string baseUrl() const {
    std::string h = host;
    std::string scheme = "http";
    if (const auto p = h.find("://"); p != std::string::npos) {
      scheme = h.substr(0, p);
      h = h.substr(p + 3);
    }
    while (!h.empty() && h.back() == '/') h.pop_back();
    return fmt::format("{}://{}:{}", scheme, h, port);
  }

  // A token file, when set, wins over a token given directly. An empty direct token is returned as
  // it is, and connect() rejects it.
  std::string currentToken() const {
    if (tokenFile.empty()) {
      // A token that cannot travel in a header (a line break would end it) is refused here.
      if (const std::string problem = tokenProblem(token); !token.empty() && !problem.empty())
        throw Error(fmt::format("O token de acesso do servidor de aplicação {}", problem));
      return token;
    }
    return readTokenFile(tokenFile);
  }

  [[noreturn]] void fail(const httplib::Result& res) const {
    throw Error(fmt::format("Não foi possível falar com o servidor de aplicação em {}: {}",
                            baseUrl(), describe(res.error())));
  }

  // A status other than 200: a refused token is a transport failure; an answer that still
  // carries a JSON-RPC error (request too large, not found) becomes a failure answer.
  RemoteAnswer refused(const httplib::Response& res) const {
    if (res.status == 401)
      throw Error(fmt::format("O servidor de aplicação em {} recusou o token de acesso (HTTP 401)",
                              baseUrl()));
    try {
      RemoteAnswer a = rpc::readResponse(res.body, 0);
      if (!a.ok) return a;
    } catch (const Error&) {
      // not a JSON-RPC answer: reported by status below
    }
    throw Error(
        fmt::format("O servidor de aplicação em {} respondeu HTTP {}", baseUrl(), res.status));
  }
};

NetConnection::NetConnection() : d_(std::make_unique<Impl>()) {}
NetConnection::~NetConnection() = default;

const std::string& NetConnection::serverName() const { return d_->serverName; }
void NetConnection::setServerName(std::string name) { d_->serverName = std::move(name); }
const std::string& NetConnection::host() const { return d_->host; }
void NetConnection::setHost(std::string host) { d_->host = std::move(host); }
int NetConnection::port() const { return d_->port; }
void NetConnection::setPort(int port) { d_->port = port; }
bool NetConnection::throwException() const { return d_->throwException; }
void NetConnection::setThrowException(bool on) { d_->throwException = on; }
void NetConnection::setToken(std::string token) {
  d_->token = std::move(token);
  d_->tokenFile.clear();
}
void NetConnection::setTokenFile(std::string path) { d_->tokenFile = std::move(path); }
void NetConnection::setCaFile(std::string path) { d_->caFile = std::move(path); }
void NetConnection::setBinaryCalls(bool on) { d_->binaryWanted = on; }
bool NetConnection::binaryCalls() const { return d_->client != nullptr && d_->binaryNow; }
void NetConnection::setConnectTimeout(int seconds) { d_->connectTimeout = seconds; }
void NetConnection::setReadTimeout(int seconds) { d_->readTimeout = seconds; }
std::string NetConnection::url() const { return d_->baseUrl(); }

void NetConnection::connect() {
  if (beforeConnect) beforeConnect(*this);
  disconnect();
  const std::string token = d_->currentToken();
  if (token.empty())
    throw Error(
        "Não há token de acesso para o servidor de aplicação: informe um token ou um arquivo de "
        "token");

  auto client = std::make_unique<httplib::Client>(d_->baseUrl());
  if (!client->is_valid())
    throw Error(fmt::format("O endereço do servidor de aplicação não serve: {}", d_->baseUrl()));
  client->set_keep_alive(true);
  client->set_tcp_nodelay(true);
  client->set_connection_timeout(d_->connectTimeout, 0);
  client->set_read_timeout(d_->readTimeout, 0);
  client->set_write_timeout(d_->readTimeout, 0);
  client->set_bearer_token_auth(token);
  if (d_->baseUrl().starts_with("https://")) {
    client->enable_server_certificate_verification(true);
    if (!d_->caFile.empty()) client->set_ca_cert_path(d_->caFile);
  }

  // One request now, so that a wrong address, a refused token or a server that does not provide
  // the module is reported at connect and not at the first call.
  auto res = client->Get("/rpc");
  if (!res) d_->fail(res);
  if (res->status == 401)
    throw Error(fmt::format("O servidor de aplicação em {} recusou o token de acesso (HTTP 401)",
                            d_->baseUrl()));
  if (res->status != 200)
    throw Error(
        fmt::format("O servidor de aplicação em {} respondeu HTTP {}", d_->baseUrl(), res->status));
  bool provided = false;
  bool readsBinary = false;
  try {
    const auto info = nlohmann::json::parse(res->body);
    for (const auto& s : info.at("servers"))
      if (s.is_string() && s.get<std::string>() == d_->serverName) provided = true;
    // A server of an earlier version lists no encodings: it reads JSON only.
    if (const auto e = info.find("encodings"); e != info.end() && e->is_array())
      for (const auto& s : *e)
        if (s.is_string() && s.get<std::string>() == rpc::kBinaryContentType) readsBinary = true;
  } catch (const nlohmann::json::exception&) {
    // Without a module to check, a description that cannot be read only means JSON calls.
    if (!d_->serverName.empty())
      throw Error(
          fmt::format("{} não é um servidor de aplicação (descrição ilegível)", d_->baseUrl()));
  }
  if (!d_->serverName.empty() && !provided)
    throw Error(fmt::format("O servidor de aplicação em {} não oferece '{}'", d_->baseUrl(),
                            d_->serverName));
  d_->binaryNow = d_->binaryWanted && readsBinary;
  d_->client = std::move(client);
}

// May be called when nothing is connected, as connect() does on first use.
void NetConnection::disconnect() {
  if (d_->client) d_->client->stop();
  d_->client.reset();
}

bool NetConnection::connected() const { return d_->client != nullptr; }

RemoteAnswer NetConnection::call(std::string_view method, const std::vector<RemoteArg>& args,
                                 const std::vector<int>& /*byrefPositions*/) {
  // The server knows which of its arguments are by reference and sends them all back; the
  // positions matter only to the in-process connection's callers.
  if (!d_->client)
    throw Error(fmt::format("Sem conexão com o servidor de aplicação (chamada de '{}')", method));
  const std::int64_t id = d_->nextId++;
  const bool binary = d_->binaryNow;
  std::string writeError;
  auto res = d_->client->Post(
      "/rpc", httplib::Headers{},
      [&](std::size_t /*offset*/, httplib::DataSink& sink) {
        SinkBuffer buf(sink);
        std::ostream out(&buf);
        try {
          if (binary)
            rpc::writeBinaryRequest(out, id, method, args);
          else
            rpc::writeRequest(out, id, method, args);
        } catch (const std::exception& e) {
          writeError = e.what();
          return false;
        }
        out.flush();
        if (!buf.ok()) return false;
        sink.done();
        return true;
      },
      binary ? std::string(rpc::kBinaryContentType) : std::string("application/json"));
  if (!writeError.empty())
    throw Error(fmt::format("Não foi possível enviar a chamada de '{}': {}", method, writeError));
  if (!res) d_->fail(res);

  // Errors come back as JSON whatever the call's form; a result in the form of the call.
  RemoteAnswer answer;
  if (res->status != 200)
    answer = d_->refused(*res);
  else if (rpc::isBinaryContentType(res->get_header_value("Content-Type")))
    answer = rpc::readBinaryResponse(res->body, id);
  else
    answer = rpc::readResponse(res->body, id);
  if (!answer.ok && d_->throwException) throw Error(answer.error);
  return answer;
}

}  // namespace ci
