#include "appserver/rpc_server.hpp"

#include <fmt/format.h>
#include <httplib.h>
#include <sodium.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "appserver/dispatcher.hpp"
#include "platform/database.hpp"
#include "platform/error.hpp"
#include "platform/rpc_codec.hpp"

namespace ci::server {
namespace {

constexpr const char* kJson = "application/json";

using Digest = std::array<unsigned char, crypto_generichash_BYTES>;

// Tokens are compared as digests: equal length always, compared in constant time, and the
// clear token need not be kept in memory once the server has started.
Digest digestOf(std::string_view token) {
  Digest d{};
  crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return d;
}

// What goes into the log of a text the client chose: printable, short.
std::string printable(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 60)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (s.size() > 60) out += "...";
  return out;
}

int codeOf(CallFailure f) {
  switch (f) {
    case CallFailure::UnknownMethod:
      return rpc::kMethodNotFound;
    case CallFailure::BadArguments:
      return rpc::kInvalidParams;
    case CallFailure::Database:
      return rpc::kDatabaseFailure;
    default:
      return rpc::kServerFailure;
  }
}

std::string_view codeName(int code) {
  switch (code) {
    case rpc::kParseError:
      return "parse error";
    case rpc::kInvalidRequest:
      return "invalid request";
    case rpc::kMethodNotFound:
      return "unknown method";
    case rpc::kInvalidParams:
      return "bad arguments";
    case rpc::kServerFailure:
      return "service failure";
    case rpc::kDatabaseFailure:
      return "database failure";
    case rpc::kRequestTooLarge:
      return "request too large";
    case rpc::kUnauthorized:
      return "unauthorized";
    default:
      return "error";
  }
}

// The database connections of the workers: one per call under way, opened when first needed and
// kept for the next call, so there are never more than there are workers.
class ConnectionPool {
 public:
  explicit ConnectionPool(std::string url) : url_(std::move(url)) {}

  std::unique_ptr<Database> acquire() {
    {
      std::lock_guard lock(m_);
      if (!free_.empty()) {
        auto db = std::move(free_.back());
        free_.pop_back();
        return db;
      }
    }
    return Database::open(url_);
  }
  void release(std::unique_ptr<Database> db) {
    std::lock_guard lock(m_);
    free_.push_back(std::move(db));
  }

 private:
  std::string url_;
  std::mutex m_;
  std::vector<std::unique_ptr<Database>> free_;
};

class Lease {
 public:
  explicit Lease(ConnectionPool& pool) : pool_(pool), db_(pool.acquire()) {}
  ~Lease() {
    if (db_) pool_.release(std::move(db_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Database& db() { return *db_; }
  // A connection whose call failed in the database may be in a bad state: not reused.
  void discard() { db_.reset(); }

 private:
  ConnectionPool& pool_;
  std::unique_ptr<Database> db_;
};

// What a call produced: the HTTP status and the body (kept as a shared string so the response
// is sent from it without another copy).
struct Reply {
  int status = 200;
  std::shared_ptr<std::string> body;
  std::string logStatus;
};

}  // namespace

struct RpcServer::Impl {
  RpcServerSettings settings;
  Digest tokenDigest{};
  ConnectionPool pool;
  ImportSettings importSettings;
  httplib::Server http;
  int port = -1;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> serving{false};
  std::atomic<bool> served{false};
  std::mutex logMutex;

  explicit Impl(RpcServerSettings s) : settings(std::move(s)), pool(settings.databaseUrl) {}

  // httplib closes its listening socket only when a running server stops: run it, stop it.
  void closeUnserved() {
    std::atomic<bool> returned{false};
    std::thread t([&] {
      http.listen_after_bind();
      returned = true;
    });
    while (!returned && !http.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http.stop();
    t.join();
    served = true;
  }

  void log(const std::string& line) {
    if (settings.log) {
      settings.log(line);
      return;
    }
    std::lock_guard lock(logMutex);
    std::fputs((line + "\n").c_str(), stderr);
  }

  bool authorized(const httplib::Request& req) const {
    const std::string h = req.get_header_value("Authorization");
    constexpr std::string_view scheme = "bearer ";
    if (h.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(h[i])) != scheme[i]) return false;
    const Digest given = digestOf(std::string_view(h).substr(scheme.size()));
    return sodium_memcmp(given.data(), tokenDigest.data(), given.size()) == 0;
  }

  static void setJson(httplib::Response& res, std::shared_ptr<std::string> body) {
    const std::size_t size = body->size();
    res.set_content_provider(
        size, kJson, [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          return sink.write(body->data() + offset, std::min(length, body->size() - offset));
        });
  }

  void refuse(httplib::Response& res, int status, int code, const std::string& message) {
    res.status = status;
    res.set_header("Connection", "close");
    res.set_content(rpc::errorResponse("null", code, message), kJson);
  }

  Reply run(const std::string& body, std::string& method) {
    Reply reply;
    std::string id = "null";
    const auto error = [&](int code, const std::string& message, bool logMessage) {
      reply.body = std::make_shared<std::string>(rpc::errorResponse(id, code, message));
      reply.logStatus = fmt::format("error {} ({})", code, codeName(code));
      // Texts the endpoint wrote itself say nothing about the data and help the operator;
      // the service's own messages may quote consumers' data and stay out of the log.
      if (logMessage) reply.logStatus += ": " + printable(message);
    };
    try {
      rpc::CallRequest call = rpc::readRequest(body);
      id = call.id;
      method = call.method;
      if (!knowsMethod(call.method)) {
        error(rpc::kMethodNotFound, fmt::format("Unknown method '{}'", printable(call.method)),
              false);
        return reply;
      }
      // The kinds first: a packet where a text belongs is refused without being read.
      if (std::string bad = checkArgumentKinds(call.method, call.paramKinds); !bad.empty()) {
        error(rpc::kInvalidParams, bad, true);
        return reply;
      }
      std::vector<rpc::CallArg> params = rpc::readParams(call);
      std::vector<RemoteArg> args;
      args.reserve(params.size());
      for (auto& p : params) {
        if (p.table)
          args.emplace_back(*p.table);
        else
          args.emplace_back(std::move(p.value));
      }

      Lease lease(pool);
      ImportService service(lease.db(), importSettings);
      CallResult r = Dispatcher(service).call(call.method, args);
      if (!r.answer.ok) {
        if (r.failure == CallFailure::Database) lease.discard();
        error(codeOf(r.failure), r.answer.error, r.failure == CallFailure::BadArguments);
        return reply;
      }
      if (call.notification) {
        reply.status = 204;
        reply.logStatus = "ok (notification)";
        return reply;
      }
      std::ostringstream out;
      rpc::writeResult(out, id, r.answer);
      reply.body = std::make_shared<std::string>(std::move(out).str());
      reply.logStatus = "ok";
    } catch (const rpc::MessageError& e) {
      if (e.id() != "null") id = e.id();
      error(e.code(), e.what(), true);
    } catch (const DatabaseError& e) {
      error(rpc::kDatabaseFailure, e.what(), false);
    } catch (const std::exception& e) {
      error(rpc::kServerFailure, fmt::format("Internal server failure: {}", e.what()), false);
    }
    return reply;
  }

  void handle(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader) {
    const auto start = std::chrono::steady_clock::now();
    const std::string client = fmt::format("{}:{}", req.remote_addr, req.remote_port);
    std::string method = "-";
    const auto logLine = [&](std::string_view status) {
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      log(fmt::format("rpc {} {} {:.1f} ms {}", client, printable(method), ms, status));
    };

    // Refused before the body is read: an unauthenticated client costs nothing more.
    if (!authorized(req)) {
      res.set_header("WWW-Authenticate", "Bearer");
      refuse(res, 401, rpc::kUnauthorized, "Missing or wrong access token");
      logLine("refused (HTTP 401, missing or wrong token)");
      return;
    }

    // The body is taken up to the limit; beyond it the rest is read and dropped (up to a bound)
    // so that the client, still sending, gets to read the answer that says why.
    const std::size_t limit = settings.maxRequestBytes;
    std::string body;
    if (req.has_header("Content-Length")) {
      const auto len = req.get_header_value<std::uint64_t>("Content-Length");
      if (len <= limit) body.reserve(len);
    }
    std::size_t total = 0;
    bool tooLarge = false;
    const bool complete = reader([&](const char* data, std::size_t n) {
      total += n;
      if (!tooLarge && total <= limit) {
        body.append(data, n);
        return true;
      }
      if (!tooLarge) {
        tooLarge = true;
        std::string().swap(body);
      }
      return total <= limit + std::max<std::size_t>(limit, 64u << 20);
    });
    if (tooLarge) {
      refuse(res, 413, rpc::kRequestTooLarge,
             fmt::format("The request is too large: the server takes at most {} bytes "
                         "(setting --max-request-mb)",
                         limit));
      logLine(fmt::format("refused (HTTP 413, more than {} bytes)", limit));
      return;
    }
    if (!complete) {
      logLine("dropped (the request did not arrive whole)");
      return;
    }

    Reply reply = run(body, method);
    std::string().swap(body);
    res.status = reply.status;
    if (reply.body) setJson(res, std::move(reply.body));
    logLine(reply.logStatus);
  }

  void describe(const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req)) {
      res.set_header("WWW-Authenticate", "Bearer");
      refuse(res, 401, rpc::kUnauthorized, "Missing or wrong access token");
      log(fmt::format("rpc {}:{} - refused (HTTP 401, missing or wrong token)", req.remote_addr,
                      req.remote_port));
      return;
    }
    std::string body = R"({"protocol":"JSON-RPC 2.0","servers":[)";
    rpc::appendJsonValue(body, Value(kServerModuleName));
    body += R"(],"methods":[)";
    for (std::size_t i = 0; i < methodNames().size(); ++i) {
      if (i > 0) body += ',';
      rpc::appendJsonValue(body, Value(methodNames()[i]));
    }
    body += "]}";
    res.set_content(body, kJson);
  }
};

RpcServer::RpcServer(RpcServerSettings settings) : d_(std::make_unique<Impl>(std::move(settings))) {
  if (d_->settings.token.empty())
    throw Error("The application server needs an access token: without one it does not serve");
  if (sodium_init() < 0) throw Error("Cannot initialise libsodium");
  d_->tokenDigest = digestOf(d_->settings.token);
  // The clear token is not needed any more.
  sodium_memzero(d_->settings.token.data(), d_->settings.token.size());
  d_->settings.token.clear();
  if (d_->settings.threads == 0) d_->settings.threads = 1;

  auto& http = d_->http;
  const unsigned threads = d_->settings.threads;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http.set_tcp_nodelay(true);
  http.set_keep_alive_max_count(100000);
  http.set_keep_alive_timeout(d_->settings.keepAliveSeconds);
  http.set_read_timeout(d_->settings.readTimeoutSeconds, 0);
  http.set_write_timeout(d_->settings.readTimeoutSeconds, 0);

  Impl* impl = d_.get();
  http.Post("/rpc",
            [impl](const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader) { impl->handle(req, res, reader); });
  http.Get("/rpc", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->describe(req, res);
  });
  // Whatever else reaches the server (another path, another verb, a request httplib could not
  // read) is still answered in JSON-RPC form.
  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty() || res.content_length_ > 0) return;
    const int code = res.status == 404 ? rpc::kMethodNotFound : rpc::kInvalidRequest;
    const std::string message =
        res.status == 404 ? fmt::format("Nothing is served at {} {}: calls go to POST /rpc",
                                        req.method, printable(req.path))
                          : fmt::format("The request could not be read (HTTP {})", res.status);
    res.set_content(rpc::errorResponse("null", code, message), kJson);
  });
  http.set_exception_handler(
      [impl](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        res.status = 500;
        res.set_content(rpc::errorResponse("null", rpc::kServerFailure,
                                           fmt::format("Internal server failure: {}", what)),
                        kJson);
        impl->log("rpc internal failure: " + printable(what));
      });
}

RpcServer::~RpcServer() {
  stop();
  // A bound socket that never served would stay open (and accept connections into its backlog)
  // until the process ends.
  if (d_->port > 0 && !d_->served) d_->closeUnserved();
}

int RpcServer::bind() {
  {
    Lease lease(d_->pool);
    d_->importSettings =
        d_->settings.importSettings ? *d_->settings.importSettings : readImportSettings(lease.db());
  }
  const auto& s = d_->settings;
  if (s.port == 0) {
    d_->port = d_->http.bind_to_any_port(s.host);
  } else {
    d_->port = d_->http.bind_to_port(s.host, s.port) ? s.port : -1;
  }
  if (d_->port <= 0)
    throw Error(
        fmt::format("Cannot listen on {}:{} (address in use or not available)", s.host, s.port));
  return d_->port;
}

void RpcServer::serve() {
  d_->serving = true;
  if (d_->stopRequested)
    d_->closeUnserved();
  else
    d_->http.listen_after_bind();
  d_->served = true;
  d_->serving = false;
}

void RpcServer::stop() {
  d_->stopRequested = true;
  // A stop that comes while serve() is still starting must not be lost.
  while (d_->serving && !d_->http.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  d_->http.stop();
}

}  // namespace ci::server
