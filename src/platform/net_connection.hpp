#pragma once
// The network connection to the application server (TNetConnection): remote methods called by
// name as JSON-RPC 2.0 over HTTP POST /rpc, on one keep-alive connection kept across calls.
//
// Protocol: set ServerName, Host and Port (or let beforeConnect set them), the token or the
// token file, then connect(); call() as often as needed; disconnect(). Not for use from several
// threads at once: the window makes one call at a time on its own thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/remote.hpp"

namespace ci {

class NetConnection : public RemoteConnection {
 public:
  NetConnection();
  ~NetConnection() override;
  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  // The remote module the calls go to ("Ptq36516.rdmImportConsu"); connect() checks that the
  // server provides it. Empty: not checked.
  const std::string& serverName() const;
  void setServerName(std::string name);
  // "127.0.0.1", "server.local", or with a scheme: "http://host", "https://host".
  const std::string& host() const;
  void setHost(std::string host);
  int port() const;
  void setPort(int port);
  // With false (the window's setting), a failure the server reports comes back as an answer
  // with ok false; with true, call() throws it as an Error.
  bool throwException() const;
  void setThrowException(bool on);

  // The bearer token that every request carries: given directly, or read from a file at each
  // connect (so a replaced token is picked up on reconnect), as the server reads its own.
  // Never logged or put in a message.
  void setToken(std::string token);
  void setTokenFile(std::string path);
  // With an https:// host: the PEM file of the certificate authorities that the server's
  // certificate is checked against; empty: the system's. The host name is checked as well.
  void setCaFile(std::string path);

  // Whether calls travel in the binary form (data packets column by column) when the server
  // reads it, as connect() learns; on by default. Off, or with a server that does not list the
  // form, calls are JSON.
  void setBinaryCalls(bool on);
  // Whether the calls of the current connection are binary.
  bool binaryCalls() const;

  // Seconds to wait for the connection to open, and for an answer (an import of many rows
  // takes its time).
  void setConnectTimeout(int seconds);
  void setReadTimeout(int seconds);

  // Run at the start of every connect(), before host and port are read.
  std::function<void(NetConnection&)> beforeConnect;

  // Opens the connection and checks the token and the server name with one request; a server
  // that cannot be reached or refuses the token is an Error that says which.
  void connect() override;
  void disconnect() override;
  bool connected() const override;
  // A transport failure (no connection, timeout, token refused) is thrown as an Error.
  RemoteAnswer call(std::string_view method, const std::vector<RemoteArg>& args,
                    const std::vector<int>& byrefPositions = {}) override;

  // scheme://host:port of the current settings, for messages.
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace ci
