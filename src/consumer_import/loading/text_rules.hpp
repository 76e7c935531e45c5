#pragma once
// The small text routines the column and row rules are written with (beside the host's
// EmptyString and Ajusta, and the platform's trimming, upper case and character counts).
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace ci::import::loading {

// The text without its characters ".", "/" and "-", wherever they stand (the window's
// RemoveCaracteres).
std::string removePunctuation(std::string_view text);

// The text without its leading "0" characters (a text of zeros only gives the empty text; the
// window's RemoveZeroEsq).
std::string_view removeLeadingZeros(std::string_view text);

// A path's last component: the file name without its folder.
std::string_view fileNameOf(std::string_view path);

}  // namespace ci::import::loading
