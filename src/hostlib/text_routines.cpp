/*
 * Stateless helpers that test, fit and classify code texts. They compare single bytes, except that
 * Ajusta counts its width in UTF-8 characters.
 */
#include "hostlib/text_routines.hpp"

#include <algorithm>

#include "platform/text.hpp"

namespace ci::hostlib {

namespace {

// The cast keeps UTF-8 bytes from 0x80 up from counting as negative, and so as blank, where char
// is signed.
bool blankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool EmptyString(std::string_view text) {
  return std::all_of(text.begin(), text.end(), blankOrControl);
}

std::string Ajusta(std::string_view text, int width) {
  text = trim(text, " ");
  if (text.empty() || width <= 0) return {};
  const auto w = static_cast<std::size_t>(width);
  const std::size_t length = utf8Length(text);
  if (length > w) return std::string(utf8Prefix(text, w));
  // Digits take one byte each, so the zeros fill exactly the missing width: "37" at width 5 gives
  // "00037".
  if (allDigits(text)) return std::string(w - length, '0') + std::string(text);
  return std::string(text);
}

std::string Ajusta_Inscricao(std::string& number) {
  std::erase_if(number, [](char c) { return c == ' ' || c == '.' || c == '/' || c == '-'; });
  if (allDigits(number) && number.size() == 11) return "F";
  if (allDigits(number) && number.size() == 14) return "J";
  return "I";
}

std::string PictPess(std::string_view kind) {
  if (kind == "F") return "999.999.999-99";
  if (kind == "J") return "99.999.999/9999-99";
  return {};
}

bool CPFOk(std::string_view cpf) {
  std::string digits(cpf);
  std::erase_if(digits, [](char c) { return c == '.' || c == '-'; });
  if (digits.size() != 11 || !allDigits(digits)) return false;
  // Equal digits satisfy the arithmetic below, so they need their own refusal.
  if (std::all_of(digits.begin(), digits.end(), [&](char c) { return c == digits[0]; }))
    return false;
  // Weights fall from count + 1 to 2, and a remainder of 10 counts as 0. For 12345678909 the first
  // sum is 210, 2100 % 11 = 10, digit 0; the second is 255, 2550 % 11 = 9.
  auto check = [&](int count) {
    int sum = 0;
    for (int i = 0; i < count; ++i)
      sum += (digits[static_cast<std::size_t>(i)] - '0') * (count + 1 - i);
    const int rest = sum * 10 % 11;
    return rest == 10 ? 0 : rest;
  };
  return check(9) == digits[9] - '0' && check(10) == digits[10] - '0';
}

}  // namespace ci::hostlib
