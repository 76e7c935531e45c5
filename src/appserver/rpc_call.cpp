/*
 * Turns one request body into one answer: a stateless decoder picked by content type reads the
 * envelope and the arguments, a pooled connection carries the service call, and the same decoder
 * writes the result. RpcCalls::run drives these steps in order and drops the body before it waits
 * for other imports or takes a connection. Failures, whether returned or thrown, become a JSON
 * error that carries the request's id once it is known. prepare() has to finish before calls run
 * on other threads, because it writes the shared import settings without a lock.
 */
#include "appserver/rpc_call.hpp"

#include <fmt/format.h>

#include <sstream>

#include "appserver/dispatcher.hpp"
#include "platform/error.hpp"

namespace ci::server {

namespace {

class JsonDecoder final : public RequestDecoder {
 public:
  std::string_view resultType() const override { return "application/json"; }
  rpc::CallRequest envelope(std::string_view body) const override { return rpc::readRequest(body); }
  std::vector<rpc::CallArg> arguments(const rpc::CallRequest& call,
                                      const ConsumedBytes& consumed) const override {
    return rpc::readParams(call, consumed);
  }
  void result(std::ostream& out, std::string_view id, const RemoteAnswer& answer) const override {
    rpc::writeResult(out, id, answer);
  }
};

class BinaryDecoder final : public RequestDecoder {
 public:
  std::string_view resultType() const override { return rpc::kBinaryContentType; }
  rpc::CallRequest envelope(std::string_view body) const override {
    return rpc::readBinaryRequest(body);
  }
  std::vector<rpc::CallArg> arguments(const rpc::CallRequest& call,
                                      const ConsumedBytes& consumed) const override {
    return rpc::readBinaryParams(call, consumed);
  }
  void result(std::ostream& out, std::string_view id, const RemoteAnswer& answer) const override {
    rpc::writeBinaryResult(out, id, answer);
  }
};

// Internal and any kind not named here share the general code; run() sets internalFault separately
// to tell a fault of the server from a refusal by the service.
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

// Holds one connection for a scope and hands it back on every way out, exceptions included. After
// discard() nothing goes back and db() must not be called, since the pointer is null; the pool
// opens another connection when it next runs dry. The pool must outlive the lease.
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

}  // namespace

// The two decoders live until the process ends and hold no state, so workers share them and the
// returned reference stays valid.
const RequestDecoder& decoderFor(std::string_view contentType) {
  static const JsonDecoder json;
  static const BinaryDecoder binary;
  if (rpc::isBinaryContentType(contentType)) return binary;
  return json;
}

// The lock covers only the list. Opening happens outside it, so a slow connect does not hold up
// workers that take or return connections. The connection returned last is reused first.
std::unique_ptr<Database> ConnectionPool::acquire() {
  {
    std::lock_guard lock(m_);
    if (!free_.empty()) {
      auto db = std::move(free_.back());
      free_.pop_back();
      return db;
    }
  }
  return open_();
}

// `db` must not be null: acquire() would hand it out as a connection. Lease checks this before it
// calls.
void ConnectionPool::release(std::unique_ptr<Database> db) {
  std::lock_guard lock(m_);
  free_.push_back(std::move(db));
}

// The lease is taken even when the settings are given, so an unreachable database shows up here,
// and the connection then waits in the pool for the first call.
void RpcCalls::prepare(const std::optional<ImportSettings>& given,
                       std::optional<unsigned> lockWaitSeconds) {
  Lease lease(pool_);
  importSettings_ = given ? *given : readImportSettings(lease.db());
  if (lockWaitSeconds) importSettings_.lockWaitSeconds = *lockWaitSeconds;
}

CallOutcome RpcCalls::run(RequestBody& body, std::string_view contentType) {
  CallOutcome out;
  // The error lambda reads `id` by reference: failures before the envelope is read answer with
  // null, later ones with the caller's id.
  std::string id = "null";
  const auto error = [&](int code, const std::string& message, bool logMessage) {
    out.body = rpc::errorResponse(id, code, message);
    out.logStatus = fmt::format("erro {} ({})", code, codeName(code));
    // Texts the endpoint wrote itself say nothing about the data and help the operator; the
    // service's own messages may quote consumers' data and stay out of the log.
    if (logMessage) out.logStatus += ": " + printable(message, kLoggedMessageLength);
  };
  try {
    const RequestDecoder& decoder = decoderFor(contentType);
    rpc::CallRequest call = decoder.envelope(body.view());
    id = call.id;
    // Kept as the client sent it, so whoever logs it must pass it through printable() first.
    out.method = call.method;
    if (!knowsMethod(call.method)) {
      error(rpc::kMethodNotFound, unknownMethod(printable(call.method)), false);
      return out;
    }
    if (std::string bad = checkArgumentKinds(call.method, call.paramKinds); !bad.empty()) {
      error(rpc::kInvalidParams, bad, true);
      return out;
    }
    // `done` counts from the start of the body, as releaseFront expects, not from the previous
    // report.
    std::vector<rpc::CallArg> params =
        decoder.arguments(call, [&body](std::size_t done) { body.releaseFront(done); });
    call.params.clear();
    body.clear();  // what is left of it: the tables hold what the call needs

    std::vector<RemoteArg> args;
    args.reserve(params.size());
    for (auto& p : params) {
      if (p.table)
        args.emplace_back(*p.table);
      else
        args.emplace_back(std::move(p.value));
    }

    // An import waits here for the imports of this server that came before it, holding no
    // database connection meanwhile; the wait at the database is then only for other processes.
    std::optional<ImportJournal::Queued> queued;
    // Index 19 is the twentieth argument; the size test must come first, as a shorter call would
    // be read past its end.
    if (call.method == "setConsumidor" && args.size() > 19 && args[19].table == nullptr) {
      // A key the service would refuse is left to it; the queue only needs the ones it takes.
      std::string key;
      try {
        key = importKeyFrom(args[19].value.asText());
      } catch (const Error&) {
      }
      if (!key.empty()) queued.emplace(journal_, std::move(key));
    }
    // Declaration order matters: locals are destroyed in reverse, so the connection returns to the
    // pool before the turn ends, and the turn ends before the queued key is let go.
    std::optional<ImportQueue::Turn> turn;
    if (call.method == "setConsumidor" || call.method == "desfazImportacao") turn.emplace(imports_);
    Lease lease(pool_);
    ImportService service(lease.db(), importSettings_, &journal_);
    service.setCheckpointer(&checkpointer_);
    CallResult r = Dispatcher(service).call(call.method, args);
    if (!r.answer.ok) {
      if (r.failure == CallFailure::Database) lease.discard();
      out.internalFault = r.failure == CallFailure::Internal;
      error(codeOf(r.failure), r.answer.error, r.failure == CallFailure::BadArguments);
      return out;
    }
    // Reached only on success: a notification that fails has already been answered with an error
    // body and status 200.
    if (call.notification) {
      out.status = 204;
      out.logStatus = "ok (notificação)";
      return out;
    }
    std::ostringstream answer;
    // The content type is set only after encoding succeeds. If encoding throws, the JSON error
    // written below keeps the default JSON type.
    decoder.result(answer, id, r.answer);
    out.body = std::move(answer).str();
    out.contentType = decoder.resultType();
    out.logStatus = "ok";
  } catch (const rpc::MessageError& e) {
    // A decoder error without an id of its own must not erase the one already read from the
    // envelope.
    if (e.id() != "null") id = e.id();
    error(e.code(), e.what(), true);
  } catch (const DatabaseError& e) {
    error(rpc::kDatabaseFailure, e.what(), false);
  } catch (const std::exception& e) {
    error(rpc::kServerFailure, fmt::format("Falha interna do servidor: {}", e.what()), false);
    out.internalFault = true;
  }
  return out;
}

// `limit` counts characters, not bytes: an accented letter takes two bytes but counts once, and
// the closing "..." comes on top. With limit 2, "abc" gives "ab...".
std::string printable(std::string_view s, std::size_t limit) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t shown = 0; i < s.size() && shown < limit; ++shown) {
    const auto c = static_cast<unsigned char>(s[i]);
    const auto next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    if (c >= 0x20 && c < 0x7f) {
      out += s[i++];
    } else if (c >= 0xC2 && c <= 0xC5 && (next & 0xC0) == 0x80 && !(c == 0xC2 && next < 0xA0)) {
      // U+00A0 to U+017F: the letters of Portuguese messages, never a control character.
      out.append(s.substr(i, 2));
      i += 2;
    } else {
      out += '?';
      ++i;
    }
  }
  if (i < s.size()) out += "...";
  return out;
}

std::string_view codeName(int code) {
  switch (code) {
    case rpc::kParseError:
      return "JSON inválido";
    case rpc::kInvalidRequest:
      return "requisição inválida";
    case rpc::kMethodNotFound:
      return "método desconhecido";
    case rpc::kInvalidParams:
      return "argumentos inválidos";
    case rpc::kServerFailure:
      return "falha do serviço";
    case rpc::kDatabaseFailure:
      return "falha do banco de dados";
    case rpc::kRequestTooLarge:
      return "requisição grande demais";
    case rpc::kUnauthorized:
      return "não autorizada";
    case rpc::kServerBusy:
      return "servidor ocupado";
    default:
      return "erro";
  }
}

}  // namespace ci::server
