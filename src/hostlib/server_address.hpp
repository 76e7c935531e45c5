#pragma once
// The application server's address as both host programs take it from their command line or
// settings, so that they accept the same forms.
#include <optional>
#include <string>
#include <string_view>

namespace ci::hostlib {

struct ServerAddress {
  std::string host;  // with its scheme when one was given: "https://backoffice.local"
  int port = 0;
};

// "http://HOST:PORT", "https://HOST:PORT" or "HOST:PORT", a final "/" allowed; with a scheme the
// port may be left out (80 for http, 443 for https). Anything else (a path, a port out of range,
// no host) is no address.
std::optional<ServerAddress> parseServerAddress(std::string_view text);

}  // namespace ci::hostlib
