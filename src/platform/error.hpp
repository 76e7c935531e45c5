#pragma once
// The exceptions that cross layers. `Abort` ends an event silently; every other exception that
// reaches the event dispatcher is reported to the user with its own message.
#include <stdexcept>
#include <string>

namespace ci {

// Base of the project's own failures; the message is what the user reads.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value that cannot be read as the type asked for ("'abc' não é um número válido").
class ConversionError : public Error {
 public:
  using Error::Error;
};

// A database or query failure.
class DatabaseError : public Error {
 public:
  using Error::Error;
};

// The silent abandon: raised after a message has been shown, or to end an action quietly.
class Abort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace ci
