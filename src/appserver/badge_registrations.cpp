#include "appserver/badge_registrations.hpp"

#include "appserver/soci_include.hpp"

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "appserver/sql_table.hpp"
#include "appserver/text_util.hpp"
#include "platform/error.hpp"

namespace ci::server {
namespace {

int requiredField(const Dataset& t, std::string_view name) {
  const int f = t.findField(name);
  if (f < 0)
    throw Error(fmt::format("As linhas de getVrIdentificadorLote não têm o campo {}", name));
  return f;
}

struct Holder {
  std::string client, consumer;
};

// Lets the holders be found by the views of the packet's texts without copying them.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

Dataset badgeRegistrationCounts(Database& db, const Dataset& triples) {
  const int badgeField = requiredField(triples, "CDIDCONSUMID");
  const int clientField = requiredField(triples, "CDCLIENTE");
  const int consumerField = requiredField(triples, "CDCONSUMIDOR");
  const std::vector<RowId> rows = triples.rowsInDefaultOrder();

  // One pass over the active badge holders instead of one count per row; the holders are what
  // the import itself reads, and usually far fewer than the rows asked about, so they are the
  // side held in memory. The rows' codes are taken as the import takes them (codeView); the
  // registry's texts are compared as stored, exactly as the import and the per-row statement
  // compare them (no collation folds case or blanks).
  std::unordered_map<std::string, std::vector<Holder>, TextHash, std::equal_to<>> holders;
  if (!rows.empty()) {
    try {
      constexpr std::size_t kBatch = 10000;
      std::vector<std::string> badge(kBatch), client(kBatch), consumer(kBatch);
      soci::statement st =
          (db.session().prepare << "SELECT CDIDCONSUMID, CDCLIENTE, CDCONSUMIDOR FROM CONSUMIDOR"
                                   " WHERE IDATIVOCONS = 'S' AND CDIDCONSUMID IS NOT NULL"
                                   " AND CDIDCONSUMID <> ''",
           soci::into(badge), soci::into(client), soci::into(consumer));
      st.execute();
      while (st.fetch()) {
        for (std::size_t i = 0; i < badge.size(); ++i)
          holders[std::move(badge[i])].push_back(
              Holder{std::move(client[i]), std::move(consumer[i])});
        for (auto* v : {&badge, &client, &consumer}) v->resize(kBatch);
      }
    } catch (const soci::soci_error& e) {
      throw DatabaseError(
          fmt::format("falha ao ler os crachás dos consumidores ativos: {}", e.what()));
    }
  }

  Dataset counts("cdsVrIdentificadorLote", {FieldDef::number("NRREGISTROS")});
  counts.createDataset();
  counts.reserve(rows.size());
  for (RowId r : rows) {
    double n = 0;
    const std::string_view badge = codeView(triples.textViewAt(r, badgeField));
    // A blank badge is no badge: nobody holds it.
    const auto it = holders.empty() || badge.empty() ? holders.end() : holders.find(badge);
    if (it != holders.end()) {
      const std::string_view client = codeView(triples.textViewAt(r, clientField));
      const std::string_view consumer = codeView(triples.textViewAt(r, consumerField));
      for (const Holder& h : it->second)
        if (h.client != client || h.consumer != consumer) ++n;
    }
    counts.append();
    counts.setValue(0, Value(n));
    counts.post();
  }
  counts.first();
  return counts;
}

}  // namespace ci::server
