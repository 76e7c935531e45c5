#pragma once
// The failure of one value of an import file: it names the file, the line, the column (the
// consumer field it feeds) and the raw value, so the user can find and fix it. The value of a
// password column is never put in the message.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace ci::import::loading {

class ImportValueError : public ConversionError {
 public:
  // `hidden` true: the value is a secret and is left out of the message. `reason`, when given,
  // says what is wrong with the value.
  ImportValueError(std::string file, std::uint64_t line, std::string column, std::string value,
                   bool hidden = false, std::string_view reason = {});

  const std::string& file() const { return file_; }
  std::uint64_t line() const { return line_; }
  const std::string& column() const { return column_; }
  const std::string& value() const { return value_; }

 private:
  std::string file_;
  std::uint64_t line_;
  std::string column_;
  std::string value_;
};

// The consumer fields that hold an access password: never shown, logged or put in a message.
inline constexpr std::string_view kSecretFields[] = {"CDSENHACONS", "CDSENHASITE"};
// Whether a consumer field (by its name, in any letter case) is one of them.
bool isSecretField(std::string_view name);

}  // namespace ci::import::loading
