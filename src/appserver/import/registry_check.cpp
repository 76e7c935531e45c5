#include "appserver/import/registry_check.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace ci::server::import_run {

namespace {

void checkClientsAndRegisteredBadges(const ImportFile& file, const RegistryView& registry,
                                     bool inactivateAbsent, Findings& findings) {
  const FileKeys& keys = file.keys;
  // Whether this import inactivates a registered active consumer.
  const auto inactivated = [&](const BadgeHolder& h) {
    return inactivateAbsent && keys.hasClient(h.client) &&
           keys.findKey(h.client, h.consumer) == kNone;
  };
  const auto imported = [&](const BadgeHolder& h) {
    const std::uint32_t key = keys.findKey(h.client, h.consumer);
    return key != kNone && keys.imported(key);
  };
  for (std::uint32_t i : file.imported) {
    const RowId r = file.rows[i];
    const std::string_view client = file.packet.client(r);
    if (!client.empty() && registry.unknownClients.find(client) != registry.unknownClients.end()) {
      findings.add(i, FindingKind::UnknownClient);
    }
    if (keys.rowBadge(i) == kNone) continue;
    auto holders = registry.holdersOfBadge.find(keys.rowBadge(i));
    if (holders == registry.holdersOfBadge.end()) continue;
    const std::string_view consumer = file.packet.consumer(r);
    // A holder keeps its badge after the import unless this import inactivates it or brings
    // it with the file (then its badge is the file's, checked among the file's rows).
    const bool conflict =
        std::any_of(holders->second.begin(), holders->second.end(), [&](const BadgeHolder& h) {
          const bool self = h.client == client && h.consumer == consumer;
          return !self && !inactivated(h) && !imported(h);
        });
    if (conflict) findings.add(i, FindingKind::BadgeInRegistry);
  }
}

void checkBadgesInFile(const ImportFile& file, const RegistryView& registry, Findings& findings) {
  const FileKeys& keys = file.keys;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> rowsOfBadge;
  for (std::uint32_t i : file.imported) {
    const std::uint32_t badge = keys.rowBadge(i);
    if (badge != kNone && keys.badgeRows(badge) > 1) rowsOfBadge[badge].push_back(i);
  }
  for (const auto& [badge, group] : rowsOfBadge) {
    // How many rows of the group belong to a client of each branch.
    std::map<std::string, std::size_t> perBranch;
    std::set<std::uint32_t> consumers;
    for (std::uint32_t i : group) {
      consumers.insert(keys.rowKey(i));
      for (const std::string& b : registry.branchesOf(file.packet.client(file.rows[i]))) {
        ++perBranch[b];
      }
    }
    if (consumers.size() < 2) continue;  // one consumer twice: reported as a repeated consumer
    for (std::uint32_t i : group) {
      bool sameBranch = false;
      for (const std::string& b : registry.branchesOf(file.packet.client(file.rows[i]))) {
        if (perBranch[b] > 1) sameBranch = true;
      }
      findings.add(i, sameBranch ? FindingKind::BadgeTwiceInBranch : FindingKind::BadgeInFile);
    }
  }
}

}  // namespace

void checkAgainstRegistry(const ImportFile& file, const RegistryView& registry,
                          bool inactivateAbsent, Findings& findings) {
  checkClientsAndRegisteredBadges(file, registry, inactivateAbsent, findings);
  checkBadgesInFile(file, registry, findings);
}

}  // namespace ci::server::import_run
