// Data packets as they arrive from the application server or in a call: any bytes given to the
// packet reader, from a text and from a stream. A packet is either refused with ci::Error or
// read; a table that was read is written and read back to the same packet.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "harness.hpp"
#include "platform/error.hpp"
#include "platform/packet.hpp"

namespace {

// The packet's text when it is read, nothing when it is refused.
std::optional<std::string> readAsText(std::string_view json) {
  try {
    return ci::toPacket(ci::readPacket(json));
  } catch (const ci::Error&) {
    return std::nullopt;
  }
}

std::optional<std::string> readAsStream(std::string_view json) {
  std::istringstream in{std::string(json)};
  try {
    return ci::toPacket(ci::readPacket(in));
  } catch (const ci::Error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> fromText = readAsText(json);
  // The server reads a call's packets from its text, the client an answer's from a stream: both
  // must take and refuse the same packets, and read them to the same table.
  ci::fuzz::require(fromText == readAsStream(json), "text and stream readers disagree");
  if (!fromText) return 0;

  // What the writer wrote, the reader reads back to the same table.
  const std::optional<std::string> again = readAsText(*fromText);
  ci::fuzz::require(again.has_value(), "a written packet is refused by the reader");
  ci::fuzz::require(*again == *fromText, "a written packet reads back to another table");

  // Loading into a table that already has rows replaces them whole.
  ci::Dataset target("target");
  ci::loadPacket(target, *fromText);
  ci::loadPacket(target, *fromText);
  ci::fuzz::require(ci::toPacket(target) == *fromText, "loading a packet twice changed it");
  return 0;
}
