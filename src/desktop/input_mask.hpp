#pragma once
// A model edit mask in Qt's terms: the input mask a QLineEdit takes for it, and back from the
// line edit's display to the model's text (the characters in the mask's places only).
#include <QString>
#include <string>
#include <string_view>

namespace ci::desktop {

// A model edit mask as a Qt input mask (its places and escaped literals; "_" for a blank).
QString qtInputMask(std::string_view mask);
// The characters of a masked display text that stand in the mask's places (the model's text).
std::string maskPlaces(std::string_view mask, const QString& display);

}  // namespace ci::desktop
