// Remote calls as the application server's endpoint takes them: any bytes as the body of a
// POST /rpc, handed to the endpoint's own handling of one call (server::RpcCalls::run: the
// decoder of the Content-Type, the kinds checked, the arguments and their data packets decoded,
// the service on the demo database, the answer encoded). Only the HTTP side (token, size limit,
// threads) is not in the way. A body that starts with "CIR" is sent as the binary form, any
// other as JSON.
//
// Every body gets an answer that the client's reader takes: a result, or a JSON-RPC error whose
// message says what is wrong. A call that fails in the database, or with a fault that is not
// the service's own message, is a finding: the caller would read the driver's words or an
// internal failure instead of what was wrong with the call.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "appserver/password_hasher.hpp"
#include "appserver/request_body.hpp"
#include "appserver/rpc_call.hpp"
#include "demo_database.hpp"
#include "harness.hpp"
#include "platform/error.hpp"
#include "platform/rpc_codec.hpp"

namespace {

using namespace ci;

// Hashes at libsodium's lowest cost on the caller's thread: the cost is not what is tested.
server::ImportSettings cheapHashes() {
  server::ImportSettings s;
  s.passwordOpsLimit = server::minimumPasswordCost().opsLimit;
  s.passwordMemLimit = server::minimumPasswordCost().memLimit;
  s.hashThreads = 1;
  return s;
}

// The endpoint's calls, on the demo database's one connection: the pool borrows it when a call
// needs it, and it is taken back after each input.
server::RpcCalls& calls() {
  static server::RpcCalls c([]() -> std::unique_ptr<Database> {
    if (auto db = fuzz::DemoDatabase::instance().lend()) return db;
    fuzz::finding("a call's database connection was thrown away (a database failure)");
  });
  static const bool prepared = (c.prepare(cheapHashes()), true);
  (void)prepared;
  return c;
}

// The demo connection back from the pool, when a call borrowed it.
void takeBackConnection() {
  auto& demo = fuzz::DemoDatabase::instance();
  if (!demo.lent()) return;
  demo.takeBack(calls().pool().acquire());
}

// The id of the call as the client numbers its calls, when it is such a number.
std::optional<std::int64_t> clientId(std::string_view body, bool binary) {
  try {
    const std::string id = (binary ? rpc::readBinaryRequest(body) : rpc::readRequest(body)).id;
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
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool binary = bytes.starts_with("CIR");
  server::RequestBody body;
  if (size > 0) {
    const auto room = body.room(size);
    std::memcpy(room.data(), data, size);
    body.filled(size);
  }
  const server::CallOutcome outcome =
      calls().run(body, binary ? std::string(rpc::kBinaryContentType) : "application/json");
  takeBackConnection();
  demo.restore();
  fuzz::require(!outcome.logStatus.starts_with("erro -32001"),
                "a call failed in the database: " + outcome.body.substr(0, 300));
  if (outcome.body.empty()) {
    fuzz::require(outcome.status == 204, "an answer without a body that is not a notification's");
    return 0;
  }

  // The client reads what the endpoint answered: the same outcome.
  const std::optional<std::int64_t> id = clientId(bytes, binary);
  if (!id) return 0;
  RemoteAnswer read;
  try {
    read = rpc::isBinaryContentType(outcome.contentType)
               ? rpc::readBinaryResponse(outcome.body, *id)
               : rpc::readResponse(outcome.body, *id);
  } catch (const Error& e) {
    fuzz::finding(std::string("the client cannot read the answer: ") + e.what());
  }
  fuzz::require(read.ok == (outcome.logStatus == "ok"),
                "the client reads another outcome than the answer's");
  fuzz::require(!outcome.internalFault, "a call failed with an internal fault: " + read.error);
  return 0;
}
