#pragma once
// The access token of the application server as both ends read it from a file: the server that
// checks it and the client that presents it, so that one file means the same token to both.
#include <cstddef>
#include <string>
#include <string_view>

namespace ci {

// The shortest token the server takes: 32 characters of a random token are well beyond guessing.
inline constexpr std::size_t kMinTokenLength = 32;

// The token in a file: one line of visible ASCII characters; blanks and line ends around it do
// not count. Throws Error naming the file (never showing the token) when it cannot be read, is
// empty, or holds what cannot travel in an HTTP header (blanks or line breaks inside, control
// or non-ASCII characters).
std::string readTokenFile(const std::string& path);

// Why a token cannot be used (empty when it can): the same rule as for a file.
std::string tokenProblem(std::string_view token);

}  // namespace ci
