// Remote calls as the application server's endpoint takes them: any bytes as the body of a
// POST /rpc, read into a call (envelope, then arguments and their data packets), dispatched to
// the service on the demo database, and answered. The endpoint's HTTP side (token, size limit,
// threads) is not in the way: this is the same sequence of the codec's and the dispatcher's
// public functions that the endpoint runs for each body.
//
// Every body gets an answer that the client's reader takes: a result, or a JSON-RPC error whose
// message says what is wrong. A call that fails in the database, or with a fault that is not
// the service's own message, is a finding: the caller would read the driver's words or an
// internal failure instead of what was wrong with the call.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/dispatcher.hpp"
#include "appserver/import_service.hpp"
#include "appserver/password_hasher.hpp"
#include "demo_database.hpp"
#include "harness.hpp"
#include "platform/error.hpp"
#include "platform/rpc_codec.hpp"

namespace {

using namespace ci;

int codeOf(server::CallFailure f) {
  switch (f) {
    case server::CallFailure::UnknownMethod:
      return rpc::kMethodNotFound;
    case server::CallFailure::BadArguments:
      return rpc::kInvalidParams;
    case server::CallFailure::Database:
      return rpc::kDatabaseFailure;
    default:
      return rpc::kServerFailure;
  }
}

// Hashes at libsodium's lowest cost on the caller's thread: the cost is not what is tested.
server::ImportSettings cheapHashes() {
  server::ImportSettings s;
  s.passwordOpsLimit = server::minimumPasswordCost().opsLimit;
  s.passwordMemLimit = server::minimumPasswordCost().memLimit;
  s.hashThreads = 1;
  return s;
}

struct Reply {
  std::string body;  // empty: a notification that succeeded gets no answer
  bool ok = false;
  bool hasTable = false;
  int rows = 0;
};

Reply answer(Database& db, std::string_view body) {
  Reply reply;
  std::string id = "null";
  try {
    rpc::CallRequest call = rpc::readRequest(body);
    id = call.id;
    if (!server::knowsMethod(call.method)) {
      reply.body = rpc::errorResponse(id, rpc::kMethodNotFound, server::unknownMethod(call.method));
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
    server::ImportService service(db, cheapHashes());
    server::CallResult r = server::Dispatcher(service).call(call.method, args);
    if (!r.answer.ok) {
      fuzz::require(r.failure != server::CallFailure::Database,
                    "a call failed in the database: " + r.answer.error);
      fuzz::require(r.failure != server::CallFailure::Internal,
                    "a call failed with an internal fault: " + r.answer.error);
      reply.body = rpc::errorResponse(id, codeOf(r.failure), r.answer.error);
      return reply;
    }
    reply.ok = true;
    reply.hasTable = r.answer.hasTable;
    reply.rows = r.answer.table.recordCount();
    if (call.notification) return reply;
    std::ostringstream out;
    rpc::writeResult(out, id, r.answer);
    reply.body = std::move(out).str();
  } catch (const rpc::MessageError& e) {
    reply.body = rpc::errorResponse(e.id() != "null" ? e.id() : id, e.code(), e.what());
  }
  // Anything else would reach the endpoint as "Falha interna do servidor": a finding, left to
  // crash the run.
  return reply;
}

// The id of the call as the client numbers its calls, when it is such a number.
std::optional<std::int64_t> clientId(std::string_view body) {
  try {
    const std::string id = rpc::readRequest(body).id;
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
    // Written as the client writes its ids: no sign on zero, no leading zeros.
    if (ec == std::errc() && end == id.data() + id.size() && std::to_string(n) == id) return n;
  } catch (const Error&) {
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& demo = fuzz::DemoDatabase::instance();
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const Reply reply = answer(demo.db(), body);
  demo.restore();
  if (reply.body.empty()) return 0;

  // The client reads what the endpoint answered: the same outcome, the same table.
  const std::optional<std::int64_t> id = clientId(body);
  if (!id) return 0;
  RemoteAnswer read;
  try {
    read = rpc::readResponse(reply.body, *id);
  } catch (const Error& e) {
    fuzz::finding(std::string("the client cannot read the answer: ") + e.what());
  }
  fuzz::require(read.ok == reply.ok, "the client reads another outcome than the answer's");
  fuzz::require(read.hasTable == reply.hasTable, "the client reads another kind of payload");
  if (read.hasTable)
    fuzz::require(read.table.recordCount() == reply.rows, "the client reads another table");
  return 0;
}
