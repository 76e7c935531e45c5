#pragma once
// The caller's consumer table as the steps of an import see it: the packet, its rows by
// position (the order of the file, which every finding and write follows), the keys of the
// file and the rows that the import writes.
#include <cstdint>
#include <vector>

#include "appserver/import/file_keys.hpp"
#include "appserver/import/packet_reader.hpp"
#include "platform/dataset.hpp"

namespace ci::server::import_run {

struct ImportFile {
  explicit ImportFile(const Dataset& table)
      : packet(table), rows(table.visibleRows()), keys(rows.size()) {}

  PacketReader packet;
  std::vector<RowId> rows;
  FileKeys keys;
  std::vector<std::uint32_t> imported;  // positions of the rows to write, in order
  std::int64_t skipped = 0;             // rows that the caller marked invalid
};

}  // namespace ci::server::import_run
