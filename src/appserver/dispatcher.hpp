#pragma once
// Calls by name: takes a method name and positional arguments as they arrive (from the network
// or in process), checks them against the method's signature, calls the ImportService and turns
// what it returns or throws into an answer. A failure never escapes as an exception: it is an
// answer with ok false and a message the caller can show.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/import_service.hpp"
#include "platform/remote.hpp"
#include "platform/rpc_codec.hpp"

namespace ci::server {

// Why a call failed, for the endpoint's error codes and log.
// Internal: an exception that is none of the server's own failures, a fault of the server; it is
// answered as a failure of the service.
enum class CallFailure { None, UnknownMethod, BadArguments, Service, Database, Internal };

struct CallResult {
  RemoteAnswer answer;
  CallFailure failure = CallFailure::None;
};

// The remote module name the methods are served under.
inline constexpr std::string_view kServerModuleName = "Ptq36516.rdmImportConsu";

// The names of the methods, in the server's order.
const std::vector<std::string>& methodNames();
bool knowsMethod(std::string_view method);
// What a caller of a method this server does not have is told.
std::string unknownMethod(std::string_view method);

// Before any argument is decoded: no more arguments than the method takes, each of the kind its
// signature asks for (a text, null for an empty text, a boolean, a data packet). The message
// says which argument is wrong and what it should be; empty when they fit. Missing arguments are
// left to call(), after the given ones have been read, so that a broken packet is named first.
std::string checkArgumentKinds(std::string_view method, std::span<const rpc::ArgKind> kinds);

class Dispatcher {
 public:
  explicit Dispatcher(ImportService& service) : service_(service) {}

  // The by-reference values come back in argument order; a table payload in answer.table.
  CallResult call(std::string_view method, const std::vector<RemoteArg>& args);

 private:
  ImportService& service_;
};

}  // namespace ci::server
