/*
 * Accepts a CPF only as eleven bare ASCII digits, so a punctuated number fails, then recomputes
 * both check digits from those before them.
 */
#include "appserver/cpf.hpp"

#include <algorithm>

namespace ci::server {

bool isValidCpf(std::string_view text) {
  if (text.size() != 11) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  // 000.000.000-00, 111.111.111-11, ... pass the check digits but are no one's number.
  if (std::all_of(text.begin(), text.end(), [&](char c) { return c == text[0]; })) return false;
  // Weights fall from count + 1 to 2: 100000000 sums to 10, and 100 % 11 gives 1.
  auto checkDigit = [&](int count) {
    int sum = 0;
    for (int i = 0; i < count; ++i)
      sum += (text[static_cast<std::size_t>(i)] - '0') * (count + 1 - i);
    const int rest = (sum * 10) % 11;
    return rest == 10 ? 0 : rest;
  };
  return checkDigit(9) == text[9] - '0' && checkDigit(10) == text[10] - '0';
}

}  // namespace ci::server
