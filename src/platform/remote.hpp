#pragma once
// A connection to the application server: methods called by name with positional arguments.
// Two kinds implement it: the network connection (JSON-RPC over HTTP) and the in-process one
// that calls the server's methods directly on the same database (tables passed without
// encoding). A failure reported by the server comes back as an answer with ok false; a failure
// to reach the server at all is thrown as an Error.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset.hpp"
#include "platform/value.hpp"

namespace ci {

// One positional argument: a value, or a whole table (a data packet). A by-reference argument
// is an ordinary argument whose value the server may send back changed (RemoteAnswer::byref).
struct RemoteArg {
  Value value;
  const Dataset* table = nullptr;  // not owned; set for a data-packet argument

  RemoteArg(Value v) : value(std::move(v)) {}
  RemoteArg(const char* text) : value(text) {}
  RemoteArg(const std::string& text) : value(text) {}
  RemoteArg(bool b) : value(b) {}
  RemoteArg(const Dataset& t) : table(&t) {}
};

struct RemoteAnswer {
  bool ok = true;
  std::string error;  // the server's message when !ok
  // The failure is the server's not knowing the method at all (a server of an earlier version),
  // as against a method that ran and failed.
  bool unknownMethod = false;
  // The payload: a table, or a single value.
  bool hasTable = false;
  Dataset table;
  Value value;
  // The values of the by-reference arguments as the server left them, in argument order.
  std::vector<Value> byref;
};

class RemoteConnection {
 public:
  virtual ~RemoteConnection() = default;
  virtual void connect() = 0;
  virtual void disconnect() = 0;
  virtual bool connected() const = 0;
  // byrefPositions: the 0-based positions of the by-reference arguments.
  virtual RemoteAnswer call(std::string_view method, const std::vector<RemoteArg>& args,
                            const std::vector<int>& byrefPositions = {}) = 0;
};

}  // namespace ci
