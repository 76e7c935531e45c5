#pragma once
// Edit masks: the picture of a masked edit. Each mask character is a place or a literal:
//   0  a digit, required        9  a digit, optional
//   L  a letter, required       l  a letter, optional
//   A  a letter or digit, req.  a  a letter or digit, optional
//   C  any character, required  c  any character, optional
//   \  the next mask character is a literal
//   anything else is a literal ("." "/" "-" of a CPF or CNPJ picture)
// The text of a masked edit holds only the characters of the places, in order; literals are
// shown, never stored. The empty mask is free: any text, shown as it is.
#include <string>
#include <string_view>

namespace ci {

// The text laid into the mask: literals in their places, "_" for a place not filled yet.
// Characters beyond the mask's places are dropped. The empty mask gives the text itself.
std::string applyEditMask(std::string_view mask, std::string_view text);
// Every character fits its place, no more characters than places, every required place filled.
bool fitsEditMask(std::string_view mask, std::string_view text);
// The number of places of the mask.
int editMaskPlaces(std::string_view mask);

}  // namespace ci
