#pragma once
// Reads a data packet straight into a new table, event by event (no document of the packet).
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/dataset.hpp"
#include "platform/packet.hpp"

namespace ci::detail {

Dataset readPacketText(std::string_view json, std::string name, const ConsumedBytes& consumed);
Dataset readPacketStream(std::istream& in, std::string name);

}  // namespace ci::detail
