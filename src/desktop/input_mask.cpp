// Translation between the model's edit masks and Qt's input masks.
#include "desktop/input_mask.hpp"

#include <vector>

#include "desktop/qt_text.hpp"

namespace ci::desktop {

namespace {

// One position of the displayed text: a place the person fills, with qt as Qt's mask character, or
// a literal shown as it is.
struct MaskChar {
  QChar qt;
  bool place;
};

std::vector<MaskChar> parseMask(std::string_view mask) {
  std::vector<MaskChar> out;
  const QString m = qs(mask);
  for (qsizetype i = 0; i < m.size(); ++i) {
    const QChar c = m[i];
    // An escaped character becomes one literal entry, so entries line up with displayed
    // characters. A lone backslash at the end is itself a literal.
    if (c == '\\' && i + 1 < m.size()) {
      out.push_back({m[++i], false});
      continue;
    }
    static const QString places = QStringLiteral("09LlAaCc");
    // Paired by index with places; the digits swap, 0 becoming 9 and 9 becoming 0.
    static const QString qtPlaces = QStringLiteral("90AaNnXx");
    const auto at = places.indexOf(c);
    out.push_back(at >= 0 ? MaskChar{qtPlaces[at], true} : MaskChar{c, false});
  }
  return out;
}

}  // namespace

QString qtInputMask(std::string_view mask) {
  if (mask.empty()) return {};
  QString out;
  for (const MaskChar& c : parseMask(mask)) {
    // Each literal is escaped, since Qt would read some as mask characters: "00/00" becomes
    // "99\/99;_".
    if (!c.place) out += '\\';
    out += c.qt;
  }
  return out + QStringLiteral(";_");
}

std::string maskPlaces(std::string_view mask, const QString& display) {
  if (mask.empty()) return us(display);
  const auto chars = parseMask(mask);
  QString text;
  // With mask "00/00", the display "12/3_" gives "123".
  for (std::size_t i = 0; i < chars.size() && static_cast<qsizetype>(i) < display.size(); ++i)
    if (chars[i].place && display[static_cast<qsizetype>(i)] != '_' &&
        display[static_cast<qsizetype>(i)] != ' ')
      text += display[static_cast<qsizetype>(i)];
  return us(text);
}

}  // namespace ci::desktop
