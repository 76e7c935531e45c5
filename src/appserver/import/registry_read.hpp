#pragma once
// One pass over the registry for the keys of the file: which of them it holds, whether the
// file's clients are registered and with which branches, which active consumers of the file's
// clients the file leaves out, and who holds the file's badges. It runs under the import's
// write lock, so what it reads is what the writes will change.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "appserver/import/import_file.hpp"
#include "platform/database.hpp"

namespace ci::server::import_run {

// A registered active consumer that holds a badge of the file's rows.
struct BadgeHolder {
  std::string client, consumer;
};

// The keys of active consumers of the file's clients that the file leaves out, packed in one
// text: a million of them would cost a million strings otherwise.
class AbsentConsumers {
 public:
  void add(std::string_view client, std::string_view consumer) {
    keys_.push_back({text_.size(), client.size(), consumer.size()});
    text_.append(client).append(consumer);
  }
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  std::string_view client(std::size_t k) const {
    return std::string_view(text_).substr(keys_[k].at, keys_[k].clientLength);
  }
  std::string_view consumer(std::size_t k) const {
    return std::string_view(text_).substr(keys_[k].at + keys_[k].clientLength,
                                          keys_[k].consumerLength);
  }

 private:
  struct Key {
    std::size_t at, clientLength, consumerLength;
  };
  std::string text_;
  std::vector<Key> keys_;
};

struct RegistryView {
  std::set<std::string, std::less<>> unknownClients;
  std::unordered_map<std::string, std::set<std::string>> branchesOfClient;
  std::unordered_map<std::uint32_t, std::vector<BadgeHolder>> holdersOfBadge;  // by badge id
  // To inactivate; empty when the layout keeps absent consumers.
  AbsentConsumers absent;

  // The branches a client of the file is associated with (none for an unknown client).
  const std::set<std::string>& branchesOf(std::string_view client) const;
};

// Marks in the file's keys the ones that the registry holds.
RegistryView readRegistry(Database& db, ImportFile& file, bool inactivateAbsent);

}  // namespace ci::server::import_run
