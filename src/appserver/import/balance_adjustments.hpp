#pragma once
// The pending balance adjustments of an import (AJUSALDOPEND): one per imported consumer, or per
// new consumer only, in the order of the file, each the consumer's monthly balance after the
// import, for the next day's first movement.
#include <cstdint>
#include <vector>

#include "appserver/import/import_file.hpp"
#include "platform/database.hpp"

namespace ci::server::import_run {

// Whether the imported row at `position` gets an adjustment; `isNew` by row position.
inline bool adjustsRow(const std::vector<bool>& isNew, bool newOnly, std::uint32_t position) {
  return !newOnly || isNew[position];
}

// `isNew` by row position, as the consumer writer hands it back; `history` is the import's
// NRIMPORTACAO.
// How many adjustments recordAdjustments records for the same arguments.
std::int64_t adjustmentCount(const ImportFile& file, const std::vector<bool>& isNew, bool newOnly);

void recordAdjustments(Database& db, const ImportFile& file, const std::vector<bool>& isNew,
                       bool newOnly, long long history);

}  // namespace ci::server::import_run
