/*
 * Reads a token from a file and refuses one that is not an unbroken run of visible ASCII.
 * readTokenFile trims the edges and lets tokenProblem judge the rest.
 */
#include "platform/token_file.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "platform/error.hpp"

namespace ci {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Returns the end of a sentence, which readTokenFile puts after the file's name.
std::string tokenProblem(std::string_view token) {
  if (token.empty()) return "está vazio";
  for (const char c : token) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f)
      return "tem espaço, quebra de linha, caractere de controle ou fora do ASCII no meio: o token "
             "é uma linha de caracteres ASCII visíveis";
  }
  return {};
}

std::string readTokenFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(fmt::format("Não foi possível ler o arquivo de token '{}'", path));
  std::string t{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw Error(fmt::format("Não foi possível ler o arquivo de token '{}'", path));
  // Only the edges are trimmed: "abc\r\n" gives abc, while "ab c" keeps its blank and is refused
  // below. A file of blanks ends up empty.
  std::size_t end = t.size();
  while (end > 0 && blank(t[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && blank(t[begin])) ++begin;
  t = t.substr(begin, end - begin);
  if (const std::string problem = tokenProblem(t); !problem.empty())
    throw Error(fmt::format("O token do arquivo '{}' {}", path, problem));
  return t;
}

}  // namespace ci
