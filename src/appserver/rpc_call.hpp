#pragma once
// One JSON-RPC call, from a request body that has arrived whole to the body of its answer: the
// decoder chosen by the Content-Type reads the envelope, the kinds of the arguments are checked
// against the method's signature before any of them is decoded, the call runs on a database
// connection of the pool as one transaction of the service, and the answer is encoded. The
// network around it lives in rpc_server.cpp.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/import_journal.hpp"
#include "appserver/import_queue.hpp"
#include "appserver/import_service.hpp"
#include "appserver/request_body.hpp"
#include "appserver/wal_checkpointer.hpp"
#include "platform/database.hpp"
#include "platform/rpc_codec.hpp"

namespace ci::server {

// How a request body is read and its result written. JSON is the one every client speaks; the
// binary form (rpc::kBinaryContentType) carries data packets column by column. Errors are
// always answered in JSON.
class RequestDecoder {
 public:
  virtual ~RequestDecoder() = default;
  // The Content-Type of a result in this form.
  virtual std::string_view resultType() const = 0;
  // The envelope: id, method and the kind of each argument, none of them decoded yet.
  virtual rpc::CallRequest envelope(std::string_view body) const = 0;
  // The arguments, once their kinds have been accepted. `consumed` hears how much of the body
  // lies behind the decoder, so that it can be given back while the rest is read.
  virtual std::vector<rpc::CallArg> arguments(const rpc::CallRequest& call,
                                              const ConsumedBytes& consumed) const = 0;
  virtual void result(std::ostream& out, std::string_view id, const RemoteAnswer& answer) const = 0;
};

// The decoder of a Content-Type value (parameters and letter case do not matter). JSON serves
// any type the binary form does not claim, so that curl's default form type still works.
const RequestDecoder& decoderFor(std::string_view contentType);

// What a call produced.
struct CallOutcome {
  int status = 200;  // 204 for a notification that succeeded
  std::string body;  // the JSON-RPC answer; empty with 204
  std::string_view contentType = "application/json";
  std::string method = "-";
  std::string logStatus;  // "ok" or the error code and, for the endpoint's own texts, why
  // The call failed by a fault of the server itself, neither the caller's nor the service's
  // refusal.
  bool internalFault = false;
};

// The database connections of the workers: one per call under way, opened when first needed and
// kept for the next call, so there are never more than there are workers.
class ConnectionPool {
 public:
  using Opener = std::function<std::unique_ptr<Database>()>;
  explicit ConnectionPool(Opener open) : open_(std::move(open)) {}
  std::unique_ptr<Database> acquire();
  // Also how a connection opened elsewhere joins the pool.
  void release(std::unique_ptr<Database> db);

 private:
  Opener open_;
  std::mutex m_;
  std::vector<std::unique_ptr<Database>> free_;
};

class RpcCalls {
 public:
  explicit RpcCalls(std::string databaseUrl)
      : pool_([url = std::move(databaseUrl)] { return Database::open(url); }) {}
  // Connections from `open` (or given to pool()) instead of from a URL.
  explicit RpcCalls(ConnectionPool::Opener open) : pool_(std::move(open)) {}
  ConnectionPool& pool() { return pool_; }

  // Reads the server's settings on a first connection, unless given; a lock wait given apart
  // (the server's option) goes over the stored one. Throws DatabaseError.
  void prepare(const std::optional<ImportSettings>& given,
               std::optional<unsigned> lockWaitSeconds = std::nullopt);

  // Runs the call of one request. The body is given back as it is decoded and is empty when
  // the service runs. Never throws: every failure is an answer.
  CallOutcome run(RequestBody& body, std::string_view contentType);

 private:
  ConnectionPool pool_;
  ImportSettings importSettings_;
  ImportQueue imports_;
  // The keyed imports of this server, shared by its workers.
  ImportJournal journal_;
  WalCheckpointer checkpointer_;  // the imports' log checkpoints, after their answers
};

// What goes into the log of a text the client chose or that may quote it: at most `limit`
// characters, each printable ASCII or a Latin letter (the accents of a Portuguese message);
// control characters, other bytes and broken UTF-8 become '?', so a line can never be split or
// forged.
std::string printable(std::string_view s, std::size_t limit = 60);
// How long a message of the endpoint may be in the log.
inline constexpr std::size_t kLoggedMessageLength = 200;
// "JSON inválido", "não autorizada", ... for the log.
std::string_view codeName(int code);

}  // namespace ci::server
