/*
 * Carries remote calls as JSON-RPC requests posted to /rpc and turns the replies into RemoteAnswer
 * values. connect() builds an HTTP client from the current settings, proves it with one GET and
 * only then stores it; that stored client is what connected() and call() go by. Address, token,
 * certificate and timeout settings are therefore fixed until the next connect(), while
 * throwException is read at each call. call() streams the request body through SinkBuffer, sends a
 * missing response to fail() and a status other than 200 to refused().
 */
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

// Gives the reason that fail() appends to its message; kinds not listed here fall back to the
// library's own text.
std::string describe(httplib::Error e) {
  switch (e) {
    case httplib::Error::Connection:
      return "the connection could not be opened (is the server running?)";
    case httplib::Error::ConnectionTimeout:
      return "the connection timed out";
    case httplib::Error::Read:
      return "no answer arrived (the server timed out or closed the connection)";
    case httplib::Error::Write:
      return "the connection was lost while the request was sent (the server may have refused "
             "it as too large)";
    case httplib::Error::SSLConnection:
      return "a conexão segura (TLS) falhou: o servidor serve HTTPS neste endereço?";
    case httplib::Error::SSLServerVerification:
      return "o certificado do servidor não foi aceito (emitido por uma autoridade que não está "
             "em --server-ca, vencido, ou para outro nome)";
    case httplib::Error::SSLLoadingCerts:
      return "não foi possível ler o arquivo de autoridades certificadoras (--server-ca)";
    default:
      return httplib::to_string(e);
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

  // For results without any response, where only the library's error code tells what happened. It
  // does not return, so callers may use the response right after it.
  [[noreturn]] void fail(const httplib::Result& res) const {
    throw Error(fmt::format("Cannot reach the application server at {}: {}", baseUrl(),
                            describe(res.error())));
  }

  // A status other than 200: a refused token is a transport failure; an answer that still
  // carries a JSON-RPC error (request too large, not found) becomes a failure answer.
  RemoteAnswer refused(const httplib::Response& res) const {
    if (res.status == 401)
      throw Error(fmt::format("The application server at {} refused the access token (HTTP 401)",
                              baseUrl()));
    // Only a parsed failure is passed on. A body that parses as a success under an error status is
    // not believed and ends in the HTTP status error below, as does one that cannot be parsed.
    try {
      RemoteAnswer a = rpc::readResponse(res.body, 0);
      if (!a.ok) return a;
    } catch (const Error&) {
      // not a JSON-RPC answer: reported by status below
    }
    throw Error(
        fmt::format("The application server at {} answered HTTP {}", baseUrl(), res.status));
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
// Clearing the file path makes this token take effect, since currentToken() prefers the file. The
// reverse needs no clearing: setTokenFile() with a path overrides the token, and with an empty
// path brings it back.
void NetConnection::setToken(std::string token) {
  d_->token = std::move(token);
  d_->tokenFile.clear();
}
void NetConnection::setTokenFile(std::string path) { d_->tokenFile = std::move(path); }
void NetConnection::setCaFile(std::string path) { d_->caFile = std::move(path); }
void NetConnection::setConnectTimeout(int seconds) { d_->connectTimeout = seconds; }
void NetConnection::setReadTimeout(int seconds) { d_->readTimeout = seconds; }
std::string NetConnection::url() const { return d_->baseUrl(); }

void NetConnection::connect() {
  // The hook comes first because it may still change any setting used below. The old connection is
  // dropped before the token is read, so a connect that fails at a later step leaves the object
  // disconnected.
  if (beforeConnect) beforeConnect(*this);
  disconnect();
  const std::string token = d_->currentToken();
  if (token.empty())
    throw Error("No access token for the application server: set a token or a token file");

  // Held locally until every check has passed; an exception on the way destroys it and d_->client
  // stays null.
  auto client = std::make_unique<httplib::Client>(d_->baseUrl());
  if (!client->is_valid())
    throw Error(fmt::format("Cannot use the application server address {}", d_->baseUrl()));
  client->set_keep_alive(true);
  client->set_tcp_nodelay(true);
  client->set_connection_timeout(d_->connectTimeout, 0);
  client->set_read_timeout(d_->readTimeout, 0);
  // Sending shares the read timeout, so setReadTimeout() governs both directions.
  client->set_write_timeout(d_->readTimeout, 0);
  // The client keeps this token for its lifetime; a token set later is used only after another
  // connect().
  client->set_bearer_token_auth(token);
  if (d_->baseUrl().starts_with("https://")) {
    client->enable_server_certificate_verification(true);
    if (!d_->caFile.empty()) client->set_ca_cert_path(d_->caFile);
  }

  // One request now, so that a wrong address, a refused token or a server that does not provide
  // the module is reported at connect and not at the first call.
  auto res = client->Get("/rpc");
  // An empty result has no response to look at, so this test must come before the status is read.
  if (!res) d_->fail(res);
  if (res->status == 401)
    throw Error(fmt::format("The application server at {} refused the access token (HTTP 401)",
                            d_->baseUrl()));
  if (res->status != 200)
    throw Error(
        fmt::format("The application server at {} answered HTTP {}", d_->baseUrl(), res->status));
  // Without a server name the body is not parsed at all, and a 200 status is enough.
  if (!d_->serverName.empty()) {
    bool provided = false;
    try {
      const auto info = nlohmann::json::parse(res->body);
      // A missing "servers" member makes at() throw, which the handler below reports as an
      // unreadable description. Entries that are not strings are skipped, and the name must match
      // exactly, including case.
      for (const auto& s : info.at("servers"))
        if (s.is_string() && s.get<std::string>() == d_->serverName) provided = true;
    } catch (const nlohmann::json::exception&) {
      throw Error(
          fmt::format("{} is not an application server (unreadable description)", d_->baseUrl()));
    }
    if (!provided)
      throw Error(fmt::format("The application server at {} does not provide '{}'", d_->baseUrl(),
                              d_->serverName));
  }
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
    throw Error(fmt::format("Not connected to the application server (call of '{}')", method));
  // Taken before sending, so a call that fails still uses up its number.
  const std::int64_t id = d_->nextId++;
  // Carries an exception message out of the body callback, which reports failure to the library by
  // returning false.
  std::string writeError;
  auto res = d_->client->Post(
      "/rpc", httplib::Headers{},
      [&](std::size_t /*offset*/, httplib::DataSink& sink) {
        SinkBuffer buf(sink);
        std::ostream out(&buf);
        try {
          rpc::writeRequest(out, id, method, args);
        } catch (const std::exception& e) {
          writeError = e.what();
          return false;
        }
        // Pushes out the last, partly filled block. Only after that does ok() cover the whole
        // request, and only then may done() mark the end of the body.
        out.flush();
        if (!buf.ok()) return false;
        sink.done();
        return true;
      },
      "application/json");
  // Tested before the result, because a cancelled body also leaves the result empty and fail()
  // would then report a connection problem instead of the real cause.
  if (!writeError.empty())
    throw Error(fmt::format("Cannot send the call of '{}': {}", method, writeError));
  if (!res) d_->fail(res);

  RemoteAnswer answer = res->status == 200 ? rpc::readResponse(res->body, id) : d_->refused(*res);
  // Affects only failures that the server answered with; transport failures have already been
  // thrown, whatever this setting says.
  if (!answer.ok && d_->throwException) throw Error(answer.error);
  return answer;
}

}  // namespace ci
