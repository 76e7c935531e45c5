#pragma once
// The application server's network endpoint: JSON-RPC 2.0 on HTTP (or HTTPS) POST /rpc, every
// request authenticated by "Authorization: Bearer TOKEN". Connections are read and written
// without blocking by two I/O threads; a call whose request has arrived whole runs on one of
// `threads` workers, each with a database connection of its own, as one transaction of the
// service. A client that is slow, idle or silent holds no worker: its headers must arrive
// within a deadline, its body at a minimum rate, and an idle connection is closed soon. Every
// mistake of a request is answered with a JSON-RPC error and the server goes on serving.
//
// Protocol: construct (refuses a missing or short token), bind(), serve() on some thread
// (blocks), stop() from any thread (the calls under way are answered first).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "appserver/import_service.hpp"

namespace ci::server {

struct RpcServerSettings {
  std::string databaseUrl;
  std::string host = "127.0.0.1";  // loopback unless told otherwise
  int port = 8761;                 // 0: any free port (bind() says which)
  std::string token;               // required, at least 32 characters; kept only as a digest
  // HTTPS: the certificate (PEM, the chain after it) and its private key; both or neither.
  std::string tlsCertFile;
  std::string tlsKeyFile;
  // Without TLS, an address that is not loopback would carry the token in clear: bind() refuses
  // it unless this is set (and the log then says so).
  bool insecureListen = false;

  // A data packet of a million consumer rows is some 300-500 MB of JSON; 1 GiB leaves room.
  std::size_t maxRequestBytes = std::size_t{1} << 30;
  // The bodies of all requests being received or run at once, together; a request that would
  // go beyond is answered 503. 0: twice maxRequestBytes.
  std::size_t maxTotalRequestBytes = 0;
  unsigned threads = 8;  // calls served at once

  // Deadlines, in seconds: a request's headers (and the TLS handshake before the first) arrive
  // whole within headerSeconds of their first byte; a connection without a request under way is
  // closed after keepAliveSeconds. A body being received, and an answer being sent, must move
  // at least minBytesPerSecond, measured over windows of rateWindowSeconds.
  int headerSeconds = 5;
  int keepAliveSeconds = 5;
  std::size_t minBytesPerSecond = 16 * 1024;
  int rateWindowSeconds = 10;
  // Connections that have not yet presented the token; when one more arrives, the oldest of
  // them is closed.
  unsigned maxPendingConnections = 256;

  std::optional<ImportSettings> importSettings;  // default: read from the database at bind()
  // How long an import waits for a write lock held outside this server, in seconds; over the
  // stored setting (import.lockwait) when given.
  std::optional<unsigned> lockWaitSeconds;
  // One line per call (client, method, duration, ok or error code), and one per connection
  // closed for a deadline or a limit; default: stderr.
  std::function<void(const std::string&)> log;
};

class RpcServer {
 public:
  // Throws Error when the token is missing, shorter than 32 characters or not one line of
  // visible ASCII: no strong token, no service.
  explicit RpcServer(RpcServerSettings settings);
  ~RpcServer();  // NOLINT(bugprone-exception-escape): see the definition
  RpcServer(const RpcServer&) = delete;
  RpcServer& operator=(const RpcServer&) = delete;

  // Opens one database connection (reading the server's settings), loads the TLS certificate
  // and binds the address. Returns the port. Throws Error when the database, the certificate or
  // the address cannot be used, or the address is not loopback and there is neither TLS nor
  // insecureListen.
  int bind();
  // Serves until stop().
  void serve();
  // Stops accepting calls and closes the idle connections; serve() returns once the calls under
  // way have been answered.
  void stop();
  // "http" or "https", as the server serves.
  const char* scheme() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace ci::server
