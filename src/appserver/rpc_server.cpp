#include "appserver/rpc_server.hpp"

// Asio's awaitable uses std::exchange without including <utility> itself.
#include <utility>

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <sodium.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "appserver/dispatcher.hpp"
#include "appserver/request_body.hpp"
#include "appserver/rpc_call.hpp"
#include "platform/error.hpp"
#include "platform/rpc_codec.hpp"
#include "platform/token_file.hpp"

namespace ci::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

constexpr const char* kJson = "application/json";
// Headers larger than this are refused (431): no client of this server sends more than a few
// hundred bytes of them.
constexpr std::size_t kHeaderLimit = 16 * 1024;
// What one connection buffers below the parser: headers, and a piece of the body on its way.
constexpr std::size_t kReadBuffer = 64 * 1024;
// A body is read in pieces of at most this much.
constexpr std::size_t kBodyPiece = 256 * 1024;
// After an answer that closes the connection, what the client still sends is read and dropped
// for a moment, so that closing with unread data (a reset) does not destroy the answer on its
// way to the client.
constexpr std::size_t kLingerBytes = 64 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(1);
// Threads that read and write the connections; the calls run on the workers.
constexpr unsigned kIoThreads = 2;

using Digest = std::array<unsigned char, crypto_generichash_BYTES>;

// Tokens are compared as digests: equal length always, compared in constant time, and the
// clear token need not be kept in memory once the server has started.
Digest digestOf(std::string_view token) {
  Digest d{};
  crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return d;
}

bool isLoopback(const asio::ip::address& a) {
  if (a.is_loopback()) return true;
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
  return false;
}

std::string endpointText(const tcp::endpoint& e) {
  const auto a = e.address();
  return a.is_v6() ? fmt::format("[{}]:{}", a.to_string(), e.port())
                   : fmt::format("{}:{}", a.to_string(), e.port());
}

// The workers that run calls: as many as calls are served at once. A job is any callable; the
// queue is bounded by what can be waiting (each waiting call holds its share of the request
// budget).
class WorkerPool {
 public:
  void start(unsigned n) {
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(m_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }
  // Runs what is queued, then joins.
  void stop() {
    {
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// The memory set aside for request bodies, shared by every connection: a body takes its bytes
// as they arrive and gives them back when its call has ended.
class RequestBudget {
 public:
  explicit RequestBudget(std::size_t total) : total_(total) {}
  bool take(std::size_t n) {
    std::size_t used = used_.load();
    do {
      if (n > total_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + n));
    return true;
  }
  void give(std::size_t n) { used_ -= n; }

 private:
  const std::size_t total_;
  std::atomic<std::size_t> used_{0};
};

class BudgetShare {
 public:
  explicit BudgetShare(RequestBudget& budget) : budget_(budget) {}
  ~BudgetShare() { release(); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;
  bool take(std::size_t n) {
    if (!budget_.take(n)) return false;
    held_ += n;
    return true;
  }
  void release() {
    budget_.give(held_);
    held_ = 0;
  }

 private:
  RequestBudget& budget_;
  std::size_t held_ = 0;
};

// What the server can do to a connection from outside its own strand.
class Connection {
 public:
  virtual ~Connection() = default;
  // Closes the connection soon; with onlyIfIdle, only when no call of it is under way (stop()
  // lets those finish). `why` goes into the log (empty: nothing is logged).
  virtual void closeSoon(std::string why, bool onlyIfIdle) = 0;
};

// Every open connection, and in order of arrival those that have not yet presented the token:
// these are bounded apart from the calls, so that a crowd of silent or slow clients cannot keep
// a caller with the token out.
class Connections {
 public:
  explicit Connections(unsigned maxPending) : maxPending_(std::max(1u, maxPending)) {}

  void add(std::uint64_t id, std::weak_ptr<Connection> c) {
    std::weak_ptr<Connection> evicted;
    {
      std::lock_guard lock(m_);
      all_.emplace(id, c);
      pending_.emplace(id, std::move(c));
      if (pending_.size() > maxPending_) {
        evicted = pending_.begin()->second;
        pending_.erase(pending_.begin());
      }
    }
    if (auto e = evicted.lock())
      e->closeSoon(fmt::format("fechada: mais de {} conexões sem o token; a mais antiga é fechada "
                               "para dar lugar à nova",
                               maxPending_),
                   false);
  }
  void authenticated(std::uint64_t id) {
    std::lock_guard lock(m_);
    pending_.erase(id);
  }
  void remove(std::uint64_t id) {
    std::lock_guard lock(m_);
    pending_.erase(id);
    all_.erase(id);
  }
  void closeIdle() {
    std::vector<std::shared_ptr<Connection>> open;
    {
      std::lock_guard lock(m_);
      for (auto& [id, w] : all_)
        if (auto c = w.lock()) open.push_back(std::move(c));
    }
    for (auto& c : open) c->closeSoon({}, true);
  }

 private:
  const std::size_t maxPending_;
  std::mutex m_;
  std::map<std::uint64_t, std::weak_ptr<Connection>> all_;
  std::map<std::uint64_t, std::weak_ptr<Connection>> pending_;
};

// What the connections share: settings, the calls, the workers, the budget, the log.
struct ServerCore {
  RpcServerSettings settings;
  Digest tokenDigest{};
  RpcCalls calls;
  asio::io_context ioc{static_cast<int>(kIoThreads)};
  asio::strand<asio::io_context::executor_type> acceptStrand = asio::make_strand(ioc);
  tcp::acceptor acceptor{acceptStrand};
  asio::steady_timer acceptPause{acceptStrand};
  std::optional<ssl::context> tls;
  WorkerPool workers;
  RequestBudget budget;
  Connections connections;
  std::atomic<bool> stopping{false};
  std::atomic<std::uint64_t> nextId{1};
  std::mutex logMutex;

  explicit ServerCore(RpcServerSettings s)
      : settings(std::move(s)),
        calls(settings.databaseUrl),
        budget(settings.maxTotalRequestBytes != 0 ? settings.maxTotalRequestBytes
                                                  : 2 * settings.maxRequestBytes),
        connections(settings.maxPendingConnections) {}

  void log(const std::string& line) {
    if (settings.log) {
      settings.log(line);
      return;
    }
    std::lock_guard lock(logMutex);
    std::fputs((line + "\n").c_str(), stderr);
  }

  bool authorized(std::string_view header) const {
    constexpr std::string_view scheme = "bearer ";
    if (header.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) return false;
    const Digest given = digestOf(header.substr(scheme.size()));
    return sodium_memcmp(given.data(), tokenDigest.data(), given.size()) == 0;
  }

  std::string description() const {
    std::string body = R"({"protocol":"JSON-RPC 2.0","servers":[)";
    rpc::appendJsonValue(body, Value(kServerModuleName));
    body += R"(],"methods":[)";
    for (std::size_t i = 0; i < methodNames().size(); ++i) {
      if (i > 0) body += ',';
      rpc::appendJsonValue(body, Value(methodNames()[i]));
    }
    // The body forms a call may take, so that a client uses the binary one only with a server
    // that reads it.
    body += R"(],"encodings":["application/json",)";
    rpc::appendJsonValue(body, Value(std::string(rpc::kBinaryContentType)));
    body += "]}";
    return body;
  }

  std::size_t drainBound() const {
    return std::max<std::size_t>(settings.maxRequestBytes, std::size_t{64} << 20);
  }
};

template <class Stream>
constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

// One connection, served by one coroutine on its own strand: the requests one after the other,
// each call handed to a worker once its request has arrived whole. A timer on the same strand
// enforces the deadlines by closing the socket, which ends whatever read or write is waiting.
template <class Stream>
class Session final : public Connection, public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(ServerCore& core, Stream stream, std::string peer, std::uint64_t id)
      : core_(core),
        stream_(std::move(stream)),
        timer_(stream_.get_executor()),
        peer_(std::move(peer)),
        id_(id) {}

  static void start(std::shared_ptr<Session> self) {
    asio::co_spawn(
        self->stream_.get_executor(), [self]() -> asio::awaitable<void> { co_await self->run(); },
        asio::detached);
  }

  void closeSoon(std::string why, bool onlyIfIdle) override {
    asio::post(stream_.get_executor(),
               [self = this->shared_from_this(), why = std::move(why), onlyIfIdle] {
                 if (onlyIfIdle && self->inCall_) return;
                 self->closeNow(why);
               });
  }

 private:
  using Parser = http::request_parser<http::buffer_body>;

  auto redirect(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }
  tcp::socket& socket() { return beast::get_lowest_layer(stream_); }
  http::request<http::buffer_body>& request() { return parser_->get(); }

  void log(std::string_view method, Clock::time_point start, std::string_view status) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    core_.log(fmt::format("rpc {} {} {:.1f} ms {}", peer_, printable(method), ms, status));
  }
  void logClosed(std::string_view why) { core_.log(fmt::format("rpc {} - {}", peer_, why)); }

  // Closes the socket, which ends the read or write under way. `why`, when given, is logged at
  // once, before the client can see the connection end.
  void closeNow(const std::string& why) {
    if (closed_) return;
    closed_ = true;
    if (!why.empty()) logClosed(why);
    error_code ec;
    socket().shutdown(tcp::socket::shutdown_both, ec);
    socket().close(ec);
  }
  // The deadlines: one timer, re-armed for each phase; an expiry of an earlier phase that was
  // already on its way is recognised by its generation and ignored.
  void deadlineIn(Clock::duration d, std::string why) {
    const unsigned gen = ++timerGen_;
    timer_.expires_after(d);
    timer_.async_wait(
        [self = this->shared_from_this(), gen, why = std::move(why)](const error_code& ec) {
          if (!ec && gen == self->timerGen_) self->closeNow(why);
        });
  }
  // Closes the connection when less than the minimum rate moved during a window.
  void watchRate(std::string why) {
    const unsigned gen = ++timerGen_;
    windowStart_ = moved_;
    armRate(gen, std::move(why));
  }
  void armRate(unsigned gen, std::string why) {
    timer_.expires_after(std::chrono::seconds(core_.settings.rateWindowSeconds));
    timer_.async_wait(
        [self = this->shared_from_this(), gen, why = std::move(why)](const error_code& ec) mutable {
          if (ec || gen != self->timerGen_) return;
          if (self->moved_ - self->windowStart_ < self->minimumPerWindow()) {
            self->closeNow(why);
            return;
          }
          self->windowStart_ = self->moved_;
          self->armRate(gen, std::move(why));
        });
  }
  std::size_t minimumPerWindow() const {
    return core_.settings.minBytesPerSecond *
           static_cast<std::size_t>(std::max(1, core_.settings.rateWindowSeconds));
  }
  void disarm() {
    ++timerGen_;
    timer_.cancel();
  }

  asio::awaitable<void> run() {
    try {
      co_await serveRequests();
    } catch (const std::exception& e) {
      core_.log(fmt::format("rpc {} - falha interna: {}", peer_,
                            printable(e.what(), kLoggedMessageLength)));
    }
    disarm();
    closeNow({});
    core_.connections.remove(id_);
  }

  asio::awaitable<void> serveRequests() {
    error_code ec;
    const auto headerTime = std::chrono::seconds(core_.settings.headerSeconds);
    // The first request's headers, TLS handshake included, are due within one deadline from the
    // moment the connection was taken.
    deadlineIn(headerTime, fmt::format("fechada: os cabeçalhos da requisição não chegaram "
                                       "inteiros em {} s",
                                       core_.settings.headerSeconds));
    if constexpr (kTls<Stream>) {
      co_await stream_.async_handshake(ssl::stream_base::server, redirect(ec));
      if (ec) {
        disarm();
        if (!closed_ && ec != asio::error::eof && ec != asio::error::connection_reset)
          logClosed(fmt::format("fechada: a negociação TLS falhou ({})", ec.message()));
        co_return;
      }
    }
    for (bool first = true;; first = false) {
      if (!first) {
        if (core_.stopping) co_return;
        // Between requests: the next one must start within the keep-alive time, and then
        // arrive whole within the header time.
        if (buffer_.size() == 0) {
          deadlineIn(std::chrono::seconds(core_.settings.keepAliveSeconds), {});
          const std::size_t n =
              co_await stream_.async_read_some(buffer_.prepare(kReadBuffer), redirect(ec));
          if (ec) co_return;
          buffer_.commit(n);
        }
        deadlineIn(headerTime, fmt::format("fechada: os cabeçalhos da requisição não chegaram "
                                           "inteiros em {} s",
                                           core_.settings.headerSeconds));
      }
      parser_.emplace();
      parser_->header_limit(kHeaderLimit);
      parser_->body_limit(std::numeric_limits<std::uint64_t>::max());  // enforced here
      co_await http::async_read_header(stream_, buffer_, *parser_, redirect(ec));
      disarm();
      if (ec) {
        co_await unreadable(ec);
        co_return;
      }
      if (!co_await serveRequest()) co_return;
    }
  }

  // Headers that could not be read: a deadline, a client that went away, or a message that is
  // not HTTP.
  asio::awaitable<void> unreadable(const error_code& ec) {
    if (closed_) co_return;  // by a deadline or a limit, which said so
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::operation_aborted || ec == ssl::error::stream_truncated)
      co_return;
    const bool tooLarge = ec == http::error::header_limit || ec == http::error::buffer_overflow;
    const auto start = Clock::now();
    const std::string message =
        tooLarge ? fmt::format("Os cabeçalhos da requisição passam de {} bytes", kHeaderLimit)
                 : fmt::format("A requisição não pôde ser lida (HTTP 400): {}", ec.message());
    log("-", start,
        fmt::format("recusada (HTTP {}, {})", tooLarge ? 431 : 400,
                    printable(message, kLoggedMessageLength)));
    co_await respond(
        tooLarge ? http::status::request_header_fields_too_large : http::status::bad_request,
        rpc::errorResponse("null", rpc::kInvalidRequest, message), true);
  }

  // One request whose headers are in: true when the connection may serve another.
  asio::awaitable<bool> serveRequest() {
    const auto start = Clock::now();
    auto& req = request();
    const std::string_view target = req.target();
    const std::string_view path = target.substr(0, target.find('?'));
    const bool hasBody =
        parser_->chunked() || (parser_->content_length() && *parser_->content_length() > 0);

    // Refused before the body is read: an unauthenticated client costs nothing more.
    if (!core_.authorized(req[http::field::authorization])) {
      log("-", start, "recusada (HTTP 401, token ausente ou errado)");
      co_await respond(
          http::status::unauthorized,
          rpc::errorResponse("null", rpc::kUnauthorized, "Token de acesso ausente ou errado"), true,
          true);
      co_return false;
    }
    core_.connections.authenticated(id_);

    if (path == "/rpc" && req.method() == http::verb::post) co_return co_await serveCall(start);
    const bool close = hasBody || !req.keep_alive() || core_.stopping;
    if (path == "/rpc" && req.method() == http::verb::get) {
      co_await respond(http::status::ok, core_.description(), close);
      co_return !close && !closed_;
    }
    co_await respond(
        http::status::not_found,
        rpc::errorResponse("null", rpc::kMethodNotFound,
                           fmt::format("Nada é servido em {} {}: as chamadas vão para POST /rpc",
                                       printable(req.method_string()), printable(path))),
        close);
    co_return !close && !closed_;
  }

  std::string tooLargeMessage() const {
    return fmt::format(
        "A requisição é grande demais: o servidor aceita no máximo {} bytes (opção "
        "--max-request-mb)",
        core_.settings.maxRequestBytes);
  }

  asio::awaitable<bool> serveCall(Clock::time_point start) {
    error_code ec;
    auto& req = request();
    const std::size_t limit = core_.settings.maxRequestBytes;
    const bool expectsContinue = beast::iequals(req[http::field::expect], "100-continue");

    // An announced length over the limit is refused before any of the body is read.
    if (const auto length = parser_->content_length(); length && *length > limit) {
      log("-", start, fmt::format("recusada (HTTP 413, mais de {} bytes)", limit));
      co_await refuseAndDrain(http::status::payload_too_large, rpc::kRequestTooLarge,
                              tooLargeMessage(), expectsContinue ? 0 : core_.drainBound());
      co_return false;
    }
    // From here the call is under way: a stop lets its body arrive (at the minimum rate, or the
    // connection is dropped) and the call be answered, so that an import being uploaded when
    // the server is asked to stop is not cut off half sent.
    inCall_ = true;
    if (expectsContinue) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      co_await asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                                 redirect(ec));
      if (ec) co_return false;
    }

    // The body, as it arrives: never reserved ahead, never past the limit (one byte beyond it
    // says it is too large), never beyond the budget that all requests share.
    RequestBody body;
    BudgetShare share(core_.budget);
    moved_ = 0;
    watchRate(
        fmt::format("abandonada: o corpo da requisição chegou a menos de {} bytes por "
                    "segundo",
                    core_.settings.minBytesPerSecond));
    while (!parser_->is_done()) {
      const std::size_t wanted = std::min(kBodyPiece, limit + 1 - body.size());
      const std::span<char> room = body.room(wanted);
      auto& b = request().body();
      b.data = room.data();
      b.size = std::min(room.size(), wanted);
      const std::size_t offered = b.size;
      co_await http::async_read_some(stream_, buffer_, *parser_, redirect(ec));
      const std::size_t got = offered - request().body().size;
      if (ec == http::error::need_buffer) ec = {};
      body.filled(got);
      moved_ += got;
      if (ec) {
        disarm();
        if (!closed_) log("-", start, "abandonada (a requisição não chegou inteira)");
        co_return false;
      }
      if (body.size() > limit) {
        disarm();
        body.clear();  // what has come is not kept while the rest is dropped
        share.release();
        log("-", start, fmt::format("recusada (HTTP 413, mais de {} bytes)", limit));
        co_await refuseAndDrain(http::status::payload_too_large, rpc::kRequestTooLarge,
                                tooLargeMessage(), core_.drainBound());
        co_return false;
      }
      if (!share.take(got)) {
        disarm();
        body.clear();
        share.release();
        log("-", start, "recusada (HTTP 503, as requisições em curso ocupam a memória reservada)");
        co_await refuseAndDrain(
            http::status::service_unavailable, rpc::kServerBusy,
            "O servidor está ocupado com outras requisições grandes: tente de novo em instantes",
            core_.drainBound());
        co_return false;
      }
    }
    disarm();

    // The call, on a worker; the connection waits without holding one.
    const std::string contentType(req[http::field::content_type]);
    const bool keepAlive = req.keep_alive();
    CallOutcome outcome = co_await onWorker(
        [&body, &contentType, this] { return core_.calls.run(body, contentType); });
    share.release();
    log(outcome.method, start, outcome.logStatus);
    const bool close = !keepAlive || core_.stopping;
    co_await respond(static_cast<http::status>(outcome.status), std::move(outcome.body), close,
                     false, outcome.contentType);
    inCall_ = false;
    co_return !close && !closed_;
  }

  // Runs `job` on a worker and resumes the coroutine on its strand with the outcome. The
  // pending work keeps the I/O threads running until the answer is back.
  template <class Job>
  asio::awaitable<CallOutcome> onWorker(Job job) {
    auto executor = stream_.get_executor();
    return asio::async_initiate<const asio::use_awaitable_t<>, void(CallOutcome)>(
        [this, executor, job = std::move(job)](auto handler) mutable {
          using Handler = decltype(handler);
          struct Pending {
            Handler handler;
            asio::any_io_executor work;  // tracks outstanding work while it lives
          };
          auto pending = std::make_shared<Pending>(
              Pending{std::move(handler),
                      asio::prefer(executor, asio::execution::outstanding_work.tracked)});
          core_.workers.post([pending, job = std::move(job)]() mutable {
            CallOutcome out = job();
            auto ex = asio::get_associated_executor(pending->handler, pending->work);
            asio::post(ex, [pending, out = std::move(out)]() mutable {
              std::move(pending->handler)(std::move(out));
            });
          });
        },
        asio::use_awaitable);
  }

  // Writes one answer, at the minimum rate; with `close`, then closes the connection.
  asio::awaitable<void> respond(http::status status, std::string body, bool close,
                                bool askForToken = false, std::string_view contentType = kJson) {
    error_code ec;
    http::response<http::string_body> res{status, 11};
    if (status != http::status::no_content) res.set(http::field::content_type, contentType);
    if (askForToken) res.set(http::field::www_authenticate, "Bearer");
    if (status == http::status::service_unavailable) res.set(http::field::retry_after, "5");
    res.keep_alive(!close);
    res.body() = std::move(body);
    res.prepare_payload();
    http::response_serializer<http::string_body> writer{res};
    moved_ = 0;
    watchRate(fmt::format("fechada: o cliente leu a resposta a menos de {} bytes por segundo",
                          core_.settings.minBytesPerSecond));
    // clang-tidy 14 takes a co_await for a use of the coroutine's parameters, `body` among them.
    while (!writer.is_done() && !ec)
      moved_ += co_await http::async_write_some(  // NOLINT(bugprone-use-after-move)
          stream_, writer, redirect(ec));
    disarm();
    if (ec) {
      closeNow({});
      co_return;
    }
    if (close) co_await lingerAndClose();
  }

  // Answers a request whose body is not taken, then reads and drops what is left of the body
  // (up to `drain` bytes, at the minimum rate) so that a client still sending it gets to read
  // the answer.
  asio::awaitable<void> refuseAndDrain(http::status status, int code, std::string message,
                                       std::size_t drain) {
    error_code ec;
    inCall_ = true;  // the answer is under way: a stop lets it finish
    {
      http::response<http::string_body> res{status, 11};
      res.set(http::field::content_type, kJson);
      if (status == http::status::service_unavailable) res.set(http::field::retry_after, "5");
      res.keep_alive(false);
      res.body() = rpc::errorResponse("null", code, message);
      res.prepare_payload();
      deadlineIn(std::chrono::seconds(core_.settings.rateWindowSeconds), {});
      co_await http::async_write(stream_, res, redirect(ec));
      disarm();
    }
    inCall_ = false;
    if (ec) {
      closeNow({});
      co_return;
    }
    if (drain > 0 && !parser_->is_done()) {
      std::vector<char> scratch(kReadBuffer);
      std::size_t dropped = 0;
      moved_ = 0;
      watchRate({});
      while (!parser_->is_done() && dropped < drain) {
        auto& b = request().body();
        b.data = scratch.data();
        b.size = scratch.size();
        co_await http::async_read_some(stream_, buffer_, *parser_, redirect(ec));
        const std::size_t got = scratch.size() - request().body().size;
        if (ec == http::error::need_buffer) ec = {};
        if (ec) break;
        dropped += got;
        moved_ += got;
      }
      disarm();
    }
    co_await lingerAndClose();
  }

  asio::awaitable<void> lingerAndClose() {
    error_code ec;
    socket().shutdown(tcp::socket::shutdown_send, ec);
    deadlineIn(kLingerTime, {});
    std::array<char, 16 * 1024> scratch{};
    std::size_t dropped = 0;
    while (!ec && dropped < kLingerBytes)
      dropped += co_await socket().async_read_some(asio::buffer(scratch), redirect(ec));
    disarm();
    closeNow({});
  }

  ServerCore& core_;
  Stream stream_;
  asio::steady_timer timer_;
  std::string peer_;
  std::uint64_t id_;
  beast::flat_buffer buffer_{kReadBuffer};
  std::optional<Parser> parser_;
  unsigned timerGen_ = 0;
  std::size_t moved_ = 0;        // bytes of the body or the answer moved so far
  std::size_t windowStart_ = 0;  // moved_ when the current rate window began
  bool inCall_ = false;
  bool closed_ = false;
};

asio::awaitable<void> acceptConnections(ServerCore& core) {
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await core.acceptor.async_accept(
        asio::make_strand(core.ioc), asio::redirect_error(asio::use_awaitable, ec));
    if (core.stopping || !core.acceptor.is_open()) co_return;
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      // Out of file descriptors (or another passing failure): wait a moment instead of spinning;
      // the deadlines free descriptors soon.
      core.log(fmt::format("rpc - falha ao aceitar uma conexão: {}", ec.message()));
      core.acceptPause.expires_after(std::chrono::milliseconds(100));
      co_await core.acceptPause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto remote = socket.remote_endpoint(ignored);
    const std::string peer = ignored ? std::string("?") : endpointText(remote);
    const std::uint64_t id = core.nextId++;
    if (core.tls) {
      using TlsStream = ssl::stream<tcp::socket>;
      auto s = std::make_shared<Session<TlsStream>>(core, TlsStream(std::move(socket), *core.tls),
                                                    peer, id);
      core.connections.add(id, s);
      Session<TlsStream>::start(std::move(s));
    } else {
      auto s = std::make_shared<Session<tcp::socket>>(core, std::move(socket), peer, id);
      core.connections.add(id, s);
      Session<tcp::socket>::start(std::move(s));
    }
  }
}

}  // namespace

struct RpcServer::Impl : ServerCore {
  using ServerCore::ServerCore;
  int port = -1;

  // Runs on the acceptor's strand.
  void shutdown() {
    stopping = true;
    error_code ec;
    acceptor.close(ec);
    acceptPause.cancel();
    connections.closeIdle();
  }
};

RpcServer::RpcServer(RpcServerSettings settings) {
  if (const std::string problem = tokenProblem(settings.token);
      settings.token.size() < kMinTokenLength || !problem.empty())
    throw Error(fmt::format(
        "O servidor de aplicação precisa de um token de acesso de pelo menos {} caracteres ASCII "
        "visíveis (o dado tem {}): gere um com 'consumer-import-server token new ARQUIVO'",
        kMinTokenLength, settings.token.size()));
  if (settings.tlsCertFile.empty() != settings.tlsKeyFile.empty())
    throw Error("TLS precisa do certificado e da chave privada: dê --tls-cert e --tls-key juntos");
  if (sodium_init() < 0) throw Error("Não foi possível iniciar a biblioteca libsodium");
  if (settings.threads == 0) settings.threads = 1;
  d_ = std::make_unique<Impl>(std::move(settings));
  d_->tokenDigest = digestOf(d_->settings.token);
  // The clear token is not needed any more.
  sodium_memzero(d_->settings.token.data(), d_->settings.token.size());
  d_->settings.token.clear();
}

// stop() only posts the shutdown: it throws when no memory is left, and then the process ends.
RpcServer::~RpcServer() {  // NOLINT(bugprone-exception-escape)
  stop();
  // A bound socket that never served would stay open (and accept connections into its backlog)
  // until the process ends; once serve() has returned nothing runs on the I/O context any more.
  error_code ec;
  d_->acceptor.close(ec);
}

const char* RpcServer::scheme() const {
  return d_->settings.tlsCertFile.empty() ? "http" : "https";
}

int RpcServer::bind() {
  auto& s = d_->settings;
  d_->calls.prepare(s.importSettings, s.lockWaitSeconds);

  if (!s.tlsCertFile.empty()) {
    ssl::context ctx(ssl::context::tls_server);
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                    ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                    ssl::context::single_dh_use);
    error_code ec;
    ctx.use_certificate_chain_file(s.tlsCertFile, ec);
    if (ec)
      throw Error(fmt::format("Não foi possível usar o certificado TLS '{}': {}", s.tlsCertFile,
                              ec.message()));
    ctx.use_private_key_file(s.tlsKeyFile, ssl::context::pem, ec);
    if (ec)
      throw Error(fmt::format("Não foi possível usar a chave privada TLS '{}': {}", s.tlsKeyFile,
                              ec.message()));
    if (SSL_CTX_check_private_key(ctx.native_handle()) != 1)
      throw Error(fmt::format("A chave privada '{}' não corresponde ao certificado '{}'",
                              s.tlsKeyFile, s.tlsCertFile));
    d_->tls.emplace(std::move(ctx));
  }

  error_code ec;
  tcp::resolver resolver(d_->ioc);
  const auto found = resolver.resolve(s.host, std::to_string(s.port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || found.empty())
    throw Error(fmt::format("Não foi possível escutar em {}:{}: {}", s.host, s.port,
                            ec ? ec.message() : "o endereço não foi encontrado"));
  const tcp::endpoint endpoint = found.begin()->endpoint();
  const bool loopback = isLoopback(endpoint.address());
  if (!loopback && !d_->tls && !s.insecureListen)
    throw Error(fmt::format(
        "Recusado escutar em {}: fora do loopback e sem TLS, o token de acesso e os dados "
        "passariam às claras pela rede. Dê --tls-cert e --tls-key, ou --insecure-listen numa "
        "rede de confiança",
        s.host));
  if (!loopback && !d_->tls)
    d_->log(
        fmt::format("aviso: servindo em {} sem TLS (--insecure-listen): o token de acesso e "
                    "os dados passam às claras pela rede",
                    s.host));

  auto& acceptor = d_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error_code ignored;
    acceptor.close(ignored);
    throw Error(fmt::format("Não foi possível escutar em {}:{}: {}", s.host, s.port, ec.message()));
  }
  d_->port = acceptor.local_endpoint().port();
  return d_->port;
}

void RpcServer::serve() {
  if (d_->port <= 0)
    throw Error("O servidor de aplicação não foi ligado a um endereço (bind) antes de servir");
  Impl& core = *d_;
  core.workers.start(core.settings.threads);
  asio::co_spawn(core.acceptStrand, acceptConnections(core), asio::detached);
  std::vector<std::thread> io;
  for (unsigned i = 1; i < kIoThreads; ++i) io.emplace_back([&core] { core.ioc.run(); });
  core.ioc.run();
  for (auto& t : io) t.join();
  core.workers.stop();
}

void RpcServer::stop() {
  // Posted, so that a stop that comes before serve() has started is carried out when it does.
  Impl* impl = d_.get();
  asio::post(impl->acceptStrand, [impl] { impl->shutdown(); });
}

}  // namespace ci::server
