/*
 * Composes the whole error text at construction and keeps its parts for the accessors; the
 * constructor never checks the column name, so the caller must pass the name check's answer as
 * `hidden`.
 */
#include "consumer_import/loading/import_value_error.hpp"

#include <fmt/format.h>

#include "platform/text.hpp"

namespace ci::import::loading {
namespace {

std::string message(const std::string& file, std::uint64_t line, const std::string& column,
                    const std::string& value, bool hidden, std::string_view reason) {
  std::string text =
      hidden ? fmt::format("Arquivo '{}', linha {}, coluna {}: valor inválido", file, line, column)
             : fmt::format("Arquivo '{}', linha {}, coluna {}: valor '{}' inválido", file, line,
                           column, value);
  if (!reason.empty()) text += fmt::format(": {}", reason);
  return text;
}

}  // namespace

// The base is initialised first, so the message reads the strings before the members move from
// them; a hidden value is left out of value() too.
ImportValueError::ImportValueError(std::string file, std::uint64_t line, std::string column,
                                   std::string value, bool hidden, std::string_view reason)
    : ConversionError(message(file, line, column, value, hidden, reason)),
      file_(std::move(file)),
      line_(line),
      column_(std::move(column)),
      value_(hidden ? std::string() : std::move(value)) {}

bool isSecretField(std::string_view name) {
  // Letter case is ignored: "cdsenhasite" fails the first entry and matches the second.
  for (std::string_view secret : kSecretFields)
    if (equalsAsciiNoCase(name, secret)) return true;
  return false;
}

}  // namespace ci::import::loading
