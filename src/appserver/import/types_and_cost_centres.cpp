/*
 * Finds the consumer types and cost centres that the imported rows use and the database lacks,
 * then inserts them. The search first reduces the rows to distinct codes, so the database is asked
 * once per code and not once per row. Its result is handed unchanged to the creation, which does
 * not look again; both should therefore run in one transaction, which the caller opens and ends.
 */
#include "appserver/import/types_and_cost_centres.hpp"

#include "appserver/soci_include.hpp"

#include <fmt/format.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "appserver/consumer_columns.hpp"
#include "appserver/text_util.hpp"

namespace ci::server::import_run {

MissingTypesAndCostCentres findMissingTypesAndCostCentres(Database& db, const ImportFile& file) {
  soci::session& session = db.session();
  const PacketReader& packet = file.packet;
  const int typeColumn = consumerColumnIndex("CDTIPOCONS"),
            costCentreColumn = consumerColumnIndex("CDCCUSCLIE");
  std::set<std::string_view> types;
  // (client, cost centre) -> the name to create it with.
  std::map<std::pair<std::string_view, std::string_view>, std::string_view> costCentres;
  // A deque keeps its elements in place as it grows, so the views in `costCentres` stay valid; a
  // vector would move the strings and break them.
  std::deque<std::string> names;
  for (std::uint32_t i : file.imported) {
    const RowId r = file.rows[i];
    // Codes are cut before they are compared, so two cost centre codes of one client that share
    // their first ten characters count as one.
    types.insert(utf8Prefix(packet.code(r, typeColumn), 2));
    auto [it, fresh] = costCentres.emplace(
        std::make_pair(packet.client(r), utf8Prefix(packet.code(r, costCentreColumn), 10)),
        std::string_view());
    // An entry stays open to a name until some row gives one: with names "", "Norte" and "Sul" in
    // row order, "Norte" is kept.
    if (fresh || it->second.empty()) {
      // The name's view would not outlive the next row when it is no text field.
      const std::string_view name = packet.costCentreName(r);
      if (!name.empty()) it->second = names.emplace_back(name);
    }
  }
  MissingTypesAndCostCentres missing;
  for (const std::string_view type : types) {
    // The set holds views, so the code is copied into a string that can be bound, and that string
    // is moved into the result only after the query has run.
    std::string t(type);
    int n = 0;
    session << "SELECT COUNT(*) FROM TIPOCONS WHERE CDTIPOCONS = :t", soci::use(t), soci::into(n);
    if (n == 0) missing.types.push_back(std::move(t));
  }
  for (const auto& [key, name] : costCentres) {
    std::string client(key.first), cost(key.second);
    int n = 0;
    session << "SELECT COUNT(*) FROM CCUSCLIE WHERE CDCLIENTE = :c AND CDCCUSCLIE = :cc",
        soci::use(client), soci::use(cost), soci::into(n);
    if (n == 0) {
      // Without a name in any row the code serves as the label, so code "0012" is created with the
      // name "0012".
      std::string label(utf8Prefix(name.empty() ? key.second : name, 40));
      missing.costCentres.push_back({std::move(client), std::move(cost), std::move(label)});
    }
  }
  return missing;
}

// A failed insert leaves the earlier ones in the caller's transaction, to be rolled back there.
// With importNumber 0 nothing is written to HISTIMPCRIADO.
void createTypesAndCostCentres(Database& db, const MissingTypesAndCostCentres& missing,
                               long long importNumber) {
  soci::session& session = db.session();
  for (const std::string& t : missing.types) {
    const std::string name = fmt::format("Tipo {}", t);
    session << "INSERT INTO TIPOCONS (CDTIPOCONS, NMTIPOCONS) VALUES (:t, :n)", soci::use(t),
        soci::use(name);
    if (importNumber != 0)
      session << "INSERT INTO HISTIMPCRIADO (NRIMPORTACAO, IDTIPOCRIADO, CDCODIGO)"
                 " VALUES (:i, 'T', :t)",
          soci::use(importNumber), soci::use(t);
  }
  for (const MissingCostCentre& c : missing.costCentres) {
    session << "INSERT INTO CCUSCLIE (CDCLIENTE, CDCCUSCLIE, NMCCUSCLIE) VALUES (:c, :cc, :n)",
        soci::use(c.client), soci::use(c.code), soci::use(c.name);
    if (importNumber != 0)
      session << "INSERT INTO HISTIMPCRIADO (NRIMPORTACAO, IDTIPOCRIADO, CDCLIENTE, CDCODIGO)"
                 " VALUES (:i, 'C', :c, :cc)",
          soci::use(importNumber), soci::use(c.client), soci::use(c.code);
  }
}

}  // namespace ci::server::import_run
