#pragma once
// The JSON-RPC 2.0 messages of remote calls, shared by the network client and the server's
// endpoint. A call is {"jsonrpc":"2.0","id":N,"method":"getLayoutImp","params":[...]}, with a
// table argument written as a data packet; a result is {"payload": packet or value,
// "byref": [...]}; a failure is a JSON-RPC error object.
//
// Messages are scanned, not parsed into a document: the scanner finds where each member and
// argument lies, small pieces are parsed on their own and a packet goes to readPacket, so a
// million-row table is read once, straight into its Dataset.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/packet.hpp"
#include "platform/remote.hpp"
#include "platform/value.hpp"

namespace ci::rpc {

// Standard codes, and the server's own in the range JSON-RPC leaves to servers.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kServerFailure = -32000;    // the service refused or failed the call
inline constexpr int kDatabaseFailure = -32001;  // the database failed under the call
inline constexpr int kRequestTooLarge = -32002;
inline constexpr int kUnauthorized = -32003;
inline constexpr int kServerBusy = -32004;  // the requests under way fill their memory (503)

// A message that cannot be read; `code` is the JSON-RPC code to answer with, `id` the request's
// id as JSON text when it could be read ("null" otherwise).
class MessageError : public Error {
 public:
  MessageError(int code, const std::string& message, std::string id = "null")
      : Error(message), code_(code), id_(std::move(id)) {}
  int code() const { return code_; }
  const std::string& id() const { return id_; }

 private:
  int code_;
  std::string id_;
};

// A scalar as JSON: text as a string, numbers as numbers, booleans, empty as null, a date-time
// as its packet form "YYYY-MM-DDTHH:MM:SS".
void appendJsonValue(std::string& out, const Value& value);
// A JSON scalar as a Value; an array or object is a MessageError.
Value parseJsonValue(std::string_view json);

// --- Client side ---
void writeRequest(std::ostream& out, std::int64_t id, std::string_view method,
                  const std::vector<RemoteArg>& args);
// Reads a response body: a result becomes an ok answer, an error object a failed one with the
// server's message. A body that is no JSON-RPC response, or answers another id, is an Error.
RemoteAnswer readResponse(std::string_view body, std::int64_t expectedId);

// --- The binary form ---
// A call and its answer may travel in the binary form instead (the client's choice, by the
// request's Content-Type): the same envelope, its tables as binary data packets. The server
// answers a binary call with a binary result; every error is JSON whatever the call's form.
inline constexpr std::string_view kBinaryContentType = "application/x-ci-rpc";
inline constexpr std::string_view kBinaryRequestMagic = "CIR1";
inline constexpr std::string_view kBinaryAnswerMagic = "CIA1";
// Whether a Content-Type names the binary form (parameters and letter case do not matter).
bool isBinaryContentType(std::string_view contentType);
void writeBinaryRequest(std::ostream& out, std::int64_t id, std::string_view method,
                        const std::vector<RemoteArg>& args);
// As readResponse, for a binary result.
RemoteAnswer readBinaryResponse(std::string_view body, std::int64_t expectedId);

// --- Server side ---

// What an argument is before it is decoded: enough to check it against a method's signature,
// so that a data packet where a text belongs is refused without being read.
enum class ArgKind { Null, Boolean, WholeNumber, Number, Text, Date, Packet, Array };
// "a text", "a data packet", ... for messages.
std::string_view kindName(ArgKind kind);
// The kind of a value or a table, as a caller in process passes it.
ArgKind kindOf(const RemoteArg& arg);

struct CallArg {
  Value value;
  std::unique_ptr<Dataset> table;  // set for a data-packet argument
};

struct CallRequest {
  std::string id = "null";    // as JSON text, echoed in the answer
  bool notification = false;  // no id member: the caller wants no answer
  std::string method;
  std::vector<std::string_view> params;  // views into the body, one per argument
  std::vector<ArgKind> paramKinds;       // what each of them is
  std::string_view body;                 // the whole request the views point into
};

// Reads the envelope; the arguments stay JSON text until readParams, so that a call of an
// unknown method, or with an argument of the wrong kind, is refused before any packet is
// decoded. Both throw MessageError with the code and a message that says what is wrong and
// where. `consumed` hears, while a large packet is read, how many bytes of the body are done
// with (see readPacket).
CallRequest readRequest(std::string_view body);
std::vector<CallArg> readParams(const CallRequest& request, const ConsumedBytes& consumed = {});
void writeResult(std::ostream& out, std::string_view id, const RemoteAnswer& answer);
// The same three for a call in the binary form. The request's id is kept as JSON text, as for
// a JSON call, so that an error about it is answered in JSON.
CallRequest readBinaryRequest(std::string_view body);
std::vector<CallArg> readBinaryParams(const CallRequest& request,
                                      const ConsumedBytes& consumed = {});
void writeBinaryResult(std::ostream& out, std::string_view id, const RemoteAnswer& answer);
std::string errorResponse(std::string_view id, int code, std::string_view message);

}  // namespace ci::rpc
