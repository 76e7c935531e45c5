/*
 * Collects what the checks and the writer need from the registry: unknown clients, branches,
 * holders of the file's badges and consumers to inactivate. The file's keys and badges must be
 * entered beforehand, because registry rows are matched against them, and the matches are marked
 * in those keys.
 */
#include "appserver/import/registry_read.hpp"

#include "appserver/soci_include.hpp"

#include <fmt/format.h>

#include "appserver/bulk_sql.hpp"

namespace ci::server::import_run {

const std::set<std::string>& RegistryView::branchesOf(std::string_view client) const {
  // Static, so that the reference returned for a client without branches stays valid.
  static const std::set<std::string> none;
  auto it = branchesOfClient.find(std::string(client));
  return it == branchesOfClient.end() ? none : it->second;
}

RegistryView readRegistry(Database& db, ImportFile& file, bool inactivateAbsent) {
  soci::session& session = db.session();
  FileKeys& keys = file.keys;
  RegistryView registry;
  for (const std::string_view client : keys.clients()) {
    const std::string c(client);
    int n = 0;
    session << "SELECT COUNT(*) FROM CLIENTE WHERE CDCLIENTE = :c", soci::use(c), soci::into(n);
    if (n == 0) registry.unknownClients.insert(c);
    std::vector<std::string> branches(50);
    soci::statement st =
        (session.prepare << "SELECT CDFILIAL FROM CLIENFILIAL WHERE CDCLIENTE = :c", soci::use(c),
         soci::into(branches));
    st.execute();
    while (st.fetch()) {
      for (auto& b : branches) registry.branchesOfClient[c].insert(b);
      branches.resize(50);
    }
  }
  const auto each = [&](const SqlRow& row) {
    const std::string_view client = row.text[0], consumer = row.text[1], badge = row.text[3];
    const bool active = row.text[2] == "S";
    if (active && !badge.empty()) {
      // This comes before the client filter because a consumer of a client outside the file may
      // hold one of its badges.
      const std::uint32_t b = keys.findBadge(badge);
      if (b != kNone) {
        registry.holdersOfBadge[b].push_back({std::string(client), std::string(consumer)});
      }
    }
    if (!keys.hasClient(client)) return;
    const std::uint32_t key = keys.findKey(client, consumer);
    // If the file has A/1 and the registry A/1 and an active A/2, the first is marked registered
    // and the second becomes absent. Skipped rows have keys too, so their consumers are not
    // inactivated.
    if (key != kNone) {
      keys.markRegistered(key);
    } else if (active && inactivateAbsent) {
      registry.absent.add(client, consumer);
    }
  };
  // The callback reads these columns by position, so their order must match.
  const char* select =
      "SELECT CDCLIENTE, CDCONSUMIDOR, IDATIVOCONS, COALESCE(CDIDCONSUMID, '') FROM CONSUMIDOR";
  if (db.dialect() == SqlDialect::SQLite) {
    sqliteEachRow(db, select, each);
  } else {
    pgCopyOut(db, fmt::format("COPY ({}) TO STDOUT", select), each);
  }
  return registry;
}

}  // namespace ci::server::import_run
