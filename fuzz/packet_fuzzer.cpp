// Data packets as they arrive from the application server or in a call: any bytes given to the
// JSON packet reader, from a text and from a stream, and to the binary one. A packet is either
// refused with ci::Error or read; a table that was read is written and read back to the same
// packet, in its own form and in the other.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "harness.hpp"
#include "platform/binary_packet.hpp"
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

// The binary packet's bytes as the writer writes them again, nothing when it is refused.
std::optional<std::string> readAsBinary(std::string_view bytes) {
  try {
    const ci::Dataset t = ci::readBinaryPacket(bytes);
    // The extent the call's envelope finds is the packet's whole length.
    ci::fuzz::require(ci::binaryPacketExtent(bytes) == bytes.size(),
                      "the extent of a packet that reads is not its length");
    return ci::toBinaryPacket(t);
  } catch (const ci::Error&) {
    return std::nullopt;
  }
}

// A binary packet that was read: what the writer writes reads back to the same bytes, and the
// JSON form of the table carries it whole.
void binaryRoundTrips(const std::string& written) {
  const std::optional<std::string> again = readAsBinary(written);
  ci::fuzz::require(again.has_value(), "a written binary packet is refused by the reader");
  ci::fuzz::require(*again == written, "a written binary packet reads back to another table");
  const ci::Dataset t = ci::readBinaryPacket(written);
  const std::string json = ci::toPacket(t);
  // JSON has no place for a floating-point value that is not finite, nor for a fraction of a
  // second: those tables differ in JSON by design.
  ci::fuzz::require(ci::toPacket(ci::readPacket(json)) == json,
                    "the JSON form of a binary packet does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> binary = readAsBinary(json)) binaryRoundTrips(*binary);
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

  // The binary form carries what the JSON packet carried.
  const std::string binary = ci::toBinaryPacket(target);
  ci::fuzz::require(ci::toPacket(ci::readBinaryPacket(binary)) == *fromText,
                    "a table read from JSON reads back to another from its binary form");
  return 0;
}
