#pragma once
// The Brazilian individual taxpayer number (CPF): eleven digits, the last two check digits.
#include <string_view>

namespace ci::server {

// True for eleven digits whose check digits are right and that are not all the same digit.
bool isValidCpf(std::string_view text);

}  // namespace ci::server
