#pragma once
// The application server's network endpoint: JSON-RPC 2.0 on HTTP POST /rpc, every request
// authenticated by "Authorization: Bearer TOKEN". Several clients are served at once, each call
// on a database connection of its own worker; each call is one transaction of the service.
// Every mistake of a request is answered with a JSON-RPC error and the server goes on serving.
//
// Protocol: construct (refuses an empty token), bind(), serve() on some thread (blocks), stop()
// from any thread (the calls under way finish first).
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
  std::string token;               // required; kept only as a hash
  // A data packet of a million consumer rows is some 300-500 MB of JSON; 1 GiB leaves room.
  std::size_t maxRequestBytes = std::size_t{1} << 30;
  unsigned threads = 8;
  int keepAliveSeconds = 5;      // an idle connection is closed after this; also bounds stop()
  int readTimeoutSeconds = 300;  // for a request that stalls while it is sent
  std::optional<ImportSettings> importSettings;  // default: read from the database at bind()
  // One line per call (client, method, duration, ok or error code); default: stderr.
  std::function<void(const std::string&)> log;
};

class RpcServer {
 public:
  // Throws Error when the token is empty: no token, no service.
  explicit RpcServer(RpcServerSettings settings);
  ~RpcServer();
  RpcServer(const RpcServer&) = delete;
  RpcServer& operator=(const RpcServer&) = delete;

  // Opens one database connection (reading the server's settings) and binds the address.
  // Returns the port. Throws Error when the database or the address cannot be used.
  int bind();
  // Serves until stop().
  void serve();
  // Stops accepting calls; serve() returns once the calls under way have been answered.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace ci::server
