#pragma once
// The keys of the file: every (client, consumer) pair and every badge of its rows, entered once
// each under an id, and what the import learns of them on its way: which rows carry which key
// and badge, which key an imported row brought first, and which keys the registry holds.
//
// The texts are views of the packet's storage (see PacketReader::code), which outlives the run.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "appserver/import/id_table.hpp"

namespace ci::server::import_run {

class FileKeys {
 public:
  // For a file of `rows` rows, by position.
  explicit FileKeys(std::size_t rows);

  // Enters the key of the row at `position`, skipped rows too: a consumer whose row is skipped
  // still counts as present in the file. Returns the key's id.
  std::uint32_t addRow(std::uint32_t position, std::string_view client, std::string_view consumer);
  // Records that the row at `position` is imported under `key`; false when an imported row
  // brought the same key before.
  bool addImported(std::uint32_t key, std::uint32_t position);
  void addClient(std::string_view client);
  // The badge of the imported row at `position`.
  void addBadge(std::uint32_t position, std::string_view badge);
  void markRegistered(std::uint32_t key) { registered_[key] = 1; }

  // Ids, or kNone.
  std::uint32_t findKey(std::string_view client, std::string_view consumer) const;
  std::uint32_t findBadge(std::string_view badge) const;

  bool hasClient(std::string_view client) const { return clients_.find(client) != clients_.end(); }
  const std::set<std::string_view, std::less<>>& clients() const { return clients_; }

  std::string_view client(std::uint32_t key) const { return keys_[key].client; }
  std::string_view consumer(std::uint32_t key) const { return keys_[key].consumer; }
  bool imported(std::uint32_t key) const { return firstImported_[key] != kNone; }
  std::string_view badge(std::uint32_t badge) const { return badges_[badge]; }
  // The position of the first imported row that brought the key, or kNone.
  std::uint32_t importedRow(std::uint32_t key) const { return firstImported_[key]; }
  // How many imported rows carry the badge.
  std::uint32_t badgeRows(std::uint32_t badge) const { return badgeRows_[badge]; }

  std::uint32_t rowKey(std::uint32_t position) const { return rowKey_[position]; }
  std::uint32_t rowBadge(std::uint32_t position) const { return rowBadge_[position]; }
  // Whether the registry holds the row's key: the row updates a consumer.
  bool rowRegistered(std::uint32_t position) const { return registered_[rowKey_[position]] != 0; }

 private:
  struct Key {
    std::string_view client, consumer;
  };

  IdTable keyIds_;
  std::vector<Key> keys_;                     // by key id
  std::vector<std::uint32_t> firstImported_;  // by key id: its first imported row, or kNone
  std::vector<char> registered_;              // by key id
  std::vector<std::uint32_t> rowKey_;         // by row position

  IdTable badgeIds_;
  std::vector<std::string_view> badges_;  // badges of the imported rows, by id
  std::vector<std::uint32_t> badgeRows_;  // by badge id
  std::vector<std::uint32_t> rowBadge_;   // by row position, kNone without a badge

  std::set<std::string_view, std::less<>> clients_;
};

}  // namespace ci::server::import_run
