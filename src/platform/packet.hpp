#pragma once
// Data packets: the JSON form in which a whole table travels.
//   {"fields":[{"name":"CDCLIENTE","type":"text","size":21},...],"rows":[["123",...],...]}
// Types: text, int, float, datetime (as "YYYY-MM-DDTHH:MM:SS"), bool; null is an empty cell.
// Written and read streaming, never as a document of the whole packet.
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/dataset.hpp"

namespace ci {

void writePacket(const Dataset& table, std::ostream& out);
std::string toPacket(const Dataset& table);

// Reads a packet into a new table. A malformed packet is an Error that says what is wrong and
// where (byte offset); nothing is half-filled.
Dataset readPacket(std::istream& in, std::string name = {});
Dataset readPacket(std::string_view json, std::string name = {});
// As above; `consumed` hears every megabyte or so how many bytes at the start of the text the
// reader is done with, so that a caller holding a large request can give them back early.
using ConsumedBytes = std::function<void(std::size_t)>;
Dataset readPacket(std::string_view json, std::string name, const ConsumedBytes& consumed);

// Replaces the target's structure and content by the packet's; the first row becomes current.
void loadPacket(Dataset& target, std::string_view json);

}  // namespace ci
