#pragma once
// The stored form of the values of a row: texts cut to their column's size, codes without
// surrounding blanks, amounts exact, rounded to their column's places and written with a point,
// dates as YYYY-MM-DD, an invalid CPF empty, passwords as their hashes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/import/import_file.hpp"
#include "appserver/import/packet_reader.hpp"
#include "appserver/import/password_hashes.hpp"

namespace ci::server::import_run {

// The stored form of an amount or a date of a consumer column: nothing for an empty value, and
// nothing with `bad` set for a value that cannot be read.
std::optional<std::string> storedAmount(const PacketReader& packet, RowId row, int column,
                                        int scale, bool& bad);
std::optional<std::string> storedDate(const PacketReader& packet, RowId row, int column, bool& bad);

// The stored form of a plain amount text (an optional sign, digits with at most one comma, no
// blanks) written into `out` without the general decimal reader; false for any other text, which
// the general reader then takes. Both give the same text for every amount this one takes.
bool plainAmount(std::string_view text, int scale, std::string& out);

// The consumer columns whose text is a code, stored without surrounding blanks.
bool isCodeColumn(std::size_t column, std::string_view name);

// One row in its stored form: every consumer column, null or a text. The views point into the
// packet's own storage, the hashes or `owned`, and stay valid until this row is filled again,
// whatever other rows are filled meanwhile.
struct StoredRow {
  explicit StoredRow(std::size_t columns) : text(columns), null(columns, 1), owned(columns) {}
  std::vector<std::string_view> text;
  std::vector<char> null;
  std::vector<std::string> owned;
};

// Fills `out` with the stored form of the row at `position`. A column the packet lacks is null.
void fillStoredRow(const ImportFile& file, const PasswordHashes& passwords, std::uint32_t position,
                   StoredRow& out);

}  // namespace ci::server::import_run
