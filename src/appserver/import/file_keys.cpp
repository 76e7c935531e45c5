/*
 * Gives each distinct client and consumer pair, and each distinct badge, a small number that
 * indexes the vectors holding its details. Rows refer to these numbers by position, so equal codes
 * share one entry.
 */
#include "appserver/import/file_keys.hpp"

namespace ci::server::import_run {

// A row that is never entered, or has no badge, keeps kNone.
FileKeys::FileKeys(std::size_t rows) : rowKey_(rows, kNone), rowBadge_(rows, kNone) {}

std::uint32_t FileKeys::addRow(std::uint32_t position, std::string_view client,
                               std::string_view consumer) {
  // The next free index: getting it back means the pair was new.
  const auto fresh = static_cast<std::uint32_t>(keys_.size());
  const std::uint32_t id = keyIds_.findOrAdd(hashOf(client, consumer), fresh, [&](std::uint32_t k) {
    return keys_[k].client == client && keys_[k].consumer == consumer;
  });
  // These three vectors must grow together, as one id indexes them all.
  if (id == fresh) {
    keys_.push_back({client, consumer});
    firstImported_.push_back(kNone);
    registered_.push_back(0);
  }
  rowKey_[position] = id;
  return id;
}

bool FileKeys::addImported(std::uint32_t key, std::uint32_t position) {
  // The first position stays; a repeat changes nothing and returns false.
  if (firstImported_[key] != kNone) return false;
  firstImported_[key] = position;
  return true;
}

void FileKeys::addClient(std::string_view client) { clients_.insert(client); }

void FileKeys::addBadge(std::uint32_t position, std::string_view badge) {
  const auto fresh = static_cast<std::uint32_t>(badges_.size());
  const std::uint32_t id = badgeIds_.findOrAdd(
      hashOf(badge), fresh, [&](std::uint32_t b) { return badges_[b] == badge; });
  if (id == fresh) {
    badges_.push_back(badge);
    badgeRows_.push_back(0);
  }
  rowBadge_[position] = id;
  // Counts rows, not distinct badges: a badge on three rows reaches 3.
  ++badgeRows_[id];
}

std::uint32_t FileKeys::findKey(std::string_view client, std::string_view consumer) const {
  // Equal hashes are not enough, so the texts are compared too.
  return keyIds_.find(hashOf(client, consumer), [&](std::uint32_t id) {
    return keys_[id].client == client && keys_[id].consumer == consumer;
  });
}

std::uint32_t FileKeys::findBadge(std::string_view badge) const {
  return badgeIds_.find(hashOf(badge), [&](std::uint32_t id) { return badges_[id] == badge; });
}

}  // namespace ci::server::import_run
