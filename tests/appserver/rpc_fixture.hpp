#pragma once
// A small server database and a running JSON-RPC endpoint on a free loopback port, for the
// endpoint's tests; plus a raw HTTP request for what the network client never sends.
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "appserver/import_service.hpp"
#include "appserver/rpc_server.hpp"
#include "appserver/schema.hpp"
#include "platform/database.hpp"
#include "platform/net_connection.hpp"

namespace ci::server::testing {

inline const char* kToken = "test-token-7f3a9c0d5e8b1a2c4f6e9d0b3a5c7e1f";

// The cheapest password hashing libsodium allows: the tests are about transport, not cost.
inline ImportSettings cheapSettings() {
  ImportSettings s;
  s.passwordOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
  s.passwordMemLimit = crypto_pwhash_MEMLIMIT_MIN;
  s.hashThreads = 1;
  return s;
}

// One branch "0001" with defaults and selling parameters, a client C1 with a cost centre, a
// consumer type, one consumer holding badge B100, and layout 1 with one table and one column.
void seedSmallRegistry(Database& db);

struct RawReply {
  int status = 0;
  std::string body;
};
// One HTTP request on a fresh connection; `auth` is the whole Authorization header value.
RawReply rawRequest(int port, const std::string& method, const std::string& path,
                    const std::string& body, const std::optional<std::string>& auth);
inline RawReply rawPost(int port, const std::string& body,
                        const std::optional<std::string>& auth = std::string("Bearer ") + kToken) {
  return rawRequest(port, "POST", "/rpc", body, auth);
}

// A raw loopback connection, for what the network client never does: trickle, stall, hold.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  // False once the server has closed the connection.
  bool send(std::string_view bytes);
  // What the server sends until it closes the connection, `timeout` passes, or what came holds
  // `until`.
  std::string receive(std::chrono::milliseconds timeout, std::string_view until = {});
  // Whether the server closes the connection within `timeout` (what it sends is dropped).
  bool closedWithin(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  bool closed_ = false;
};

// The head of a POST /rpc with the test token and the given Content-Length.
std::string postHead(std::size_t contentLength, bool withToken = true);
// A line of /proc/self/status in KiB ("VmRSS", "VmSize").
long statusKib(const char* key);
// How long a small call on a fresh connection takes; nullopt when it is not answered 200.
std::optional<std::chrono::milliseconds> timedCall(int port);

class RunningServer {
 public:
  explicit RunningServer(RpcServerSettings settings);
  ~RunningServer();
  int port() const { return port_; }
  RpcServer& server() { return *server_; }

 private:
  std::unique_ptr<RpcServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// The server program as a site runs it, on a free loopback port; stopped with SIGTERM.
class ServerProcess {
 public:
  ServerProcess(const std::string& dbUrl, const std::filesystem::path& tokenFile,
                const std::vector<std::string>& extra = {});
  ~ServerProcess();
  int port() const { return port_; }
  std::string log() const;
  // Ends the program at once (SIGKILL), as a power cut or the OOM killer would.
  void killNow();

 private:
  std::filesystem::path log_;
  int pid_ = -1;
  int port_ = 0;
};

// A temporary SQLite file, migrated and seeded; removed at the end.
class ServerDatabase {
 public:
  ServerDatabase();
  ~ServerDatabase();
  const std::string& url() const { return url_; }
  Database& db() { return *db_; }
  // Settings for a server on this database: any free port, the test token, cheap hashing.
  RpcServerSettings serverSettings() const;
  // A network connection to a server on that port, connected.
  static std::unique_ptr<NetConnection> connectTo(int port, const std::string& token = kToken);
  // A scratch folder of this database, removed with it.
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string url_;
  std::unique_ptr<Database> db_;
};

}  // namespace ci::server::testing
