#pragma once
// Text between the models (UTF-8 std::string) and Qt (QString).
#include <QString>
#include <string>
#include <string_view>

namespace ci::desktop {

inline QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string us(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace ci::desktop
