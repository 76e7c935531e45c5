#include "appserver/in_process_connection.hpp"

#include <fmt/format.h>

#include "appserver/dispatcher.hpp"
#include "platform/error.hpp"

namespace ci::server {

void InProcessConnection::connect() {
  service_.reset();
  service_.emplace(db_, fixed_ ? *fixed_ : readImportSettings(db_), &journal_);
}

void InProcessConnection::disconnect() {
  service_.reset();
  checkpointer_.wait();
}

RemoteAnswer InProcessConnection::call(std::string_view method, const std::vector<RemoteArg>& args,
                                       const std::vector<int>& /*byrefPositions*/) {
  // As over the network, the method's own signature decides which arguments come back.
  if (!service_)
    throw Error(fmt::format("Sem conexão com o servidor de aplicação (chamada de '{}')", method));
  return Dispatcher(*service_).call(method, args).answer;
}

}  // namespace ci::server
