/*
 * Loads a JSON document of table rows, plus the layout files it names, into the database as
 * upserts. The document's top-level names are checked first, then the work runs in three steps:
 * the tables listed before PARAFILIAL, the layouts, and the tables from PARAFILIAL on. The two
 * table steps each have their own transaction, so a failure in a later step leaves the earlier
 * ones stored. The table list drives it all: it gives the order of writing, the columns accepted
 * and the conflict key.
 */
#include "appserver/demo_seed.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "appserver/clock.hpp"
#include "appserver/layout_file.hpp"
#include "appserver/soci_include.hpp"
#include "platform/error.hpp"

namespace ci::server {

namespace {

using nlohmann::json;

struct SeedTable {
  const char* name;
  // Becomes the ON CONFLICT target, so the database needs a unique constraint or primary key over
  // exactly these columns.
  std::vector<const char*> key;
  std::vector<const char*> columns;  // the key first
};

// The tables a seed may fill, in the order their references need, and the columns it may set:
// the seed file names them, and only names from this list ever reach a statement.
const std::vector<SeedTable>& seedTables() {
  static const std::vector<SeedTable> tables = {
      {"FILIAL", {"CDFILIAL"}, {"CDFILIAL", "NMFILIAL"}},
      {"CLIENTE",
       {"CDCLIENTE"},
       {"CDCLIENTE", "NRINSJURCLIE", "IDTPIJURCLIE", "NMFANTCLIE", "CDEXCLIENTE"}},
      {"CLIENFILIAL", {"CDCLIENTE", "CDFILIAL"}, {"CDCLIENTE", "CDFILIAL", "CDEXCLIENFIL"}},
      {"TIPOCONS", {"CDTIPOCONS"}, {"CDTIPOCONS", "NMTIPOCONS"}},
      {"TIPOCONSFILI", {"CDFILIAL", "CDTIPOCONSEX"}, {"CDFILIAL", "CDTIPOCONSEX", "CDTIPOCONS"}},
      {"CCUSCLIE", {"CDCLIENTE", "CDCCUSCLIE"}, {"CDCLIENTE", "CDCCUSCLIE", "NMCCUSCLIE"}},
      {"PARAFILIAL", {"CDFILIAL"}, {"CDFILIAL", "DSDEFACOLLAY", "CDLAYOUTIMP"}},
      {"PARAVEND", {"CDFILIAL"}, {"CDFILIAL", "IDAJUSALDIMPCON", "IDIMPBLOLANCNEG"}},
      {"CLIENTEIMP", {"CDFILIAL", "CDEXCLIENTEIMP"}, {"CDFILIAL", "CDEXCLIENTEIMP", "CDCLIENTE"}},
      {"CONSUMIDOR",
       {"CDCLIENTE", "CDCONSUMIDOR"},
       {"CDCLIENTE", "CDCONSUMIDOR", "NMCONSUMIDOR", "CDTIPOCONS", "CDCCUSCLIE", "CDIDCONSUMID",
        "CDEXCONSUMID", "VRLIMDEBCONS", "VRMESUBCONS", "IDVERSALDCON", "DSEMAILCONS",
        "NRCPFRESPCON", "NMRESPCONS", "IDATIVOCONS"}},
  };
  return tables;
}

std::string readText(const std::filesystem::path& p) {
  // Binary mode keeps line ends as they are, so the byte number in a parse error counts bytes of
  // the file itself.
  std::ifstream in(p, std::ios::binary);
  if (!in)
    throw Error(
        fmt::format("{}: o arquivo dos dados de demonstração não pode ser aberto", p.string()));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// No value stands for SQL NULL, which stays distinct from an empty text. Anything but null and
// text is written as JSON: 12.5 becomes "12.5" and true becomes "true".
std::optional<std::string> cellText(const json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  return v.dump();  // numbers with a point, as the drivers read them
}

void seedTable(soci::session& s, const SeedTable& t, const json& rows, const std::string& where,
               const std::string& now) {
  if (!rows.is_array())
    throw Error(fmt::format("{}: {} deve ser uma lista de linhas", where, t.name));
  // The two time columns are not in the seed's column list, so a seed that sets them is refused as
  // having an unknown column; they are filled in here instead.
  const bool stamped = std::string(t.name) == "CONSUMIDOR";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const json& row = rows[r];
    const std::string at = fmt::format("{}: {}, linha {}", where, t.name, r + 1);
    if (!row.is_object()) throw Error(at + ": deve ser um objeto");
    std::vector<std::string> cols;
    std::vector<std::string> vals;
    std::vector<soci::indicator> inds;
    for (auto it = row.begin(); it != row.end(); ++it) {
      // Points into the table's own list, never at the seed's text; still null after the loop
      // means the name is not allowed.
      const char* col = nullptr;
      for (const char* c : t.columns) {
        if (it.key() == c) col = c;
      }
      if (!col) throw Error(fmt::format("{}: coluna desconhecida \"{}\"", at, it.key()));
      cols.emplace_back(col);
      auto v = cellText(it.value());
      vals.push_back(v.value_or(""));
      inds.push_back(v ? soci::i_ok : soci::i_null);
    }
    // An upsert without its full key could not find the row it should replace, so a partial key is
    // refused. A key column that is present but null passes this check.
    for (const char* k : t.key) {
      if (std::find(cols.begin(), cols.end(), k) == cols.end()) {
        throw Error(fmt::format("{}: falta a coluna-chave \"{}\"", at, k));
      }
    }
    if (stamped) {
      for (const char* c : {"DTINCLUSAO", "DTALTERACAO"}) {
        cols.emplace_back(c);
        vals.push_back(now);
        inds.push_back(soci::i_ok);
      }
    }
    std::string names, params, updates, keys;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      names += (i ? ", " : "") + cols[i];
      params += fmt::format("{}:p{}", i ? ", " : "", i);
      const bool isKey = std::find_if(t.key.begin(), t.key.end(),
                                      [&](const char* k) { return cols[i] == k; }) != t.key.end();
      // Key columns already match on a conflict. DTINCLUSAO is left out so that seeding again
      // keeps the first inclusion time while DTALTERACAO moves on.
      if (!isKey && cols[i] != "DTINCLUSAO") {
        updates += fmt::format("{}{} = excluded.{}", updates.empty() ? "" : ", ", cols[i], cols[i]);
      }
    }
    for (std::size_t i = 0; i < t.key.size(); ++i) keys += (i ? ", " : "") + std::string(t.key[i]);
    // A FILIAL row with both columns gives VALUES (:p0, :p1) ON CONFLICT (CDFILIAL) DO UPDATE SET
    // NMFILIAL = excluded.NMFILIAL. A row with nothing but its key has no column to update and
    // ends in DO NOTHING.
    std::string sql =
        fmt::format("INSERT INTO {} ({}) VALUES ({}) ON CONFLICT ({}) DO {}", t.name, names, params,
                    keys, updates.empty() ? "NOTHING" : "UPDATE SET " + updates);
    soci::details::prepare_temp_type prep = (s.prepare << sql);
    // SOCI binds by reference: vals and inds must not grow or go away before the statement has
    // run. Binding in index order matches :p0, :p1 and so on.
    for (std::size_t i = 0; i < vals.size(); ++i) prep, soci::use(vals[i], inds[i]);
    soci::statement st(prep);
    st.execute(true);
  }
}

}  // namespace

void seedDemo(Database& db, const std::string& dir) {
  const std::filesystem::path base(dir);
  const std::filesystem::path seedPath = base / "seed.json";
  json doc;
  try {
    doc = json::parse(readText(seedPath));
  } catch (const json::parse_error& e) {
    throw Error(
        fmt::format("{}: JSON inválido no byte {}: {}", seedPath.string(), e.byte, e.what()));
  }
  if (!doc.is_object()) throw Error(seedPath.string() + ": o arquivo deve conter um objeto JSON");
  // The steps below look tables up by name, so a misspelt one would be passed over silently
  // without this check.
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    bool known = it.key() == "layouts";
    for (const SeedTable& t : seedTables()) known = known || it.key() == t.name;
    if (!known)
      throw Error(fmt::format("{}: tabela desconhecida \"{}\"", seedPath.string(), it.key()));
  }
  // Layouts first: the branch defaults name them. Each is stored by its own transaction, so
  // they are validated before any row of the seed is written.
  if (doc.contains("layouts")) {
    for (const json& l : doc["layouts"]) {
      if (!l.is_string())
        throw Error(seedPath.string() + ": \"layouts\" deve ser uma lista de nomes de arquivo");
    }
  }
  soci::session& s = db.session();
  // Taken once, so the consumers of one run share the same time.
  const std::string now = nowTimestamp();
  try {
    // Leaving the block without commit rolls back, also when seedTable throws an Error that the
    // handler below does not catch.
    soci::transaction tr(s);
    for (const SeedTable& t : seedTables()) {
      // The split depends on the position in seedTables(): a table moved across PARAFILIAL changes
      // the transaction it is written in and whether the layouts exist by then.
      if (std::string(t.name) == "PARAFILIAL") break;
      if (doc.contains(t.name)) seedTable(s, t, doc[t.name], seedPath.string(), now);
    }
    tr.commit();
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("{}: falha ao gravar os dados de demonstração: {}",
                                    seedPath.string(), e.what()));
  }
  if (doc.contains("layouts")) {
    for (const json& l : doc["layouts"])
      importLayoutFile(db, (base / l.get<std::string>()).string());
  }
  try {
    soci::transaction tr(s);
    bool after = false;
    for (const SeedTable& t : seedTables()) {
      // Stays true once PARAFILIAL is reached, so the tables listed after it are written too.
      after = after || std::string(t.name) == "PARAFILIAL";
      if (after && doc.contains(t.name)) seedTable(s, t, doc[t.name], seedPath.string(), now);
    }
    tr.commit();
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("{}: falha ao gravar os dados de demonstração: {}",
                                    seedPath.string(), e.what()));
  }
}

}  // namespace ci::server
