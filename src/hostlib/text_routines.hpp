#pragma once
// The host library's text routines: emptiness, fitting a code to a width, registration numbers
// (CPF of a person, CNPJ of a company) and their edit masks.
#include <string>
#include <string_view>

namespace ci::hostlib {

// True when the text is empty or holds only blanks and control characters.
bool EmptyString(std::string_view text);

// A code fitted to a width (characters): blanks trimmed at both ends; a text of digits only
// padded with leading zeros to the width ("12", 4 -> "0012"); a text longer than the width cut
// to its first width characters; the empty text stays empty.
std::string Ajusta(std::string_view text, int width);

// Normalises a registration number in place: blanks, ".", "/" and "-" removed. Returns its
// kind: "F" for 11 digits (CPF), "J" for 14 digits (CNPJ), "I" for anything else.
std::string Ajusta_Inscricao(std::string& number);

// The edit mask for a kind of registration number (mask syntax in platform/form/edit_mask.hpp):
// "F" "999.999.999-99", "J" "99.999.999/9999-99", any other kind (the typing kind "I") free.
std::string PictPess(std::string_view kind);

// True for a valid CPF: after removing "." and "-", exactly 11 digits, not all the same digit,
// and both check digits right.
bool CPFOk(std::string_view cpf);

}  // namespace ci::hostlib
