#pragma once
// The stored form of the values of a row: amounts exact, rounded to their column's places and
// written with a point; dates as YYYY-MM-DD; codes without surrounding blanks.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "appserver/import/packet_reader.hpp"

namespace ci::server::import_run {

// The stored form of an amount or a date of a consumer column: nothing for an empty value, and
// nothing with `bad` set for a value that cannot be read.
std::optional<std::string> storedAmount(const PacketReader& packet, RowId row, int column,
                                        int scale, bool& bad);
std::optional<std::string> storedDate(const PacketReader& packet, RowId row, int column, bool& bad);

// The consumer columns whose text is a code, stored without surrounding blanks.
bool isCodeColumn(std::size_t column, std::string_view name);

}  // namespace ci::server::import_run
