/*
 * Takes an address text apart from the left: scheme, one closing slash, then host and port divided
 * at the first colon. Each failed check returns nullopt.
 */
#include "hostlib/server_address.hpp"

#include <charconv>

namespace ci::hostlib {

std::optional<ServerAddress> parseServerAddress(std::string_view text) {
  std::string_view scheme;
  for (std::string_view s : {"http://", "https://"}) {
    if (text.starts_with(s)) scheme = s;
  }
  std::string_view rest = text.substr(scheme.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);
  const auto colon = rest.find(':');
  const std::string_view host = rest.substr(0, colon);
  if (host.empty() || host.find('/') != std::string_view::npos) return std::nullopt;
  // This default survives only when no colon follows; otherwise from_chars overwrites it.
  int port = scheme == "https://" ? 443 : 80;
  if (colon == std::string_view::npos) {
    if (scheme.empty()) return std::nullopt;  // a bare name could be anything
  } else {
    const std::string_view digits = rest.substr(colon + 1);
    const char* end = digits.data() + digits.size();
    const auto [at, ec] = std::from_chars(digits.data(), end, port);
    // from_chars stops at the first non-digit, so "80a" fails on at != end, and "70000" parses but
    // fails the range check.
    if (digits.empty() || digits.size() > 5 || ec != std::errc() || at != end ||
        digits.front() == '+' || port <= 0 || port > 65535)
      return std::nullopt;
  }
  return ServerAddress{std::string(scheme) + std::string(host), port};
}

}  // namespace ci::hostlib
