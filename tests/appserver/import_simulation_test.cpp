// The simulated import (simulaConsumidor) beside the import itself, both engines: it writes
// nothing, and it tells what the import then does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

#include "appserver/bulk_sql.hpp"
#include "platform/error.hpp"
#include "server_db_fixture.hpp"

namespace ci::server::testing {
namespace {

using Row = std::map<std::string, std::string>;

Dataset consumers(const std::vector<Row>& rows) {
  std::vector<FieldDef> defs;
  for (const char* f : {"CDCLIENTE", "CDCONSUMIDOR", "NMCONSUMIDOR", "CDTIPOCONS", "CDCCUSCLIE",
                        "CDIDCONSUMID", "IDVERSALDCON", "IDVALIDO", "NRCPFRESPCON", "CDSENHACONS",
                        "VRLIMDEBCONS", "NMCCUSCLIE", "DTNASCCONS", "DSEMAILCONS", "VRMESUBCONS"}) {
    FieldDef d;
    d.name = f;
    d.size = 60;
    defs.push_back(d);
  }
  Dataset t("cdsConsumidor", defs);
  t.createDataset();
  for (const Row& r : rows) {
    t.append();
    for (const auto& [k, v] : r) t.setValue(k, Value(v));
    t.post();
  }
  return t;
}

Row consumer(std::string code, std::string badge, std::string name = "Pessoa") {
  return {{"CDCLIENTE", "C001"},  {"CDCONSUMIDOR", std::move(code)},
          {"NMCONSUMIDOR", name}, {"CDTIPOCONS", "01"},
          {"CDCCUSCLIE", "ADM"},  {"CDIDCONSUMID", std::move(badge)},
          {"IDVERSALDCON", "S"},  {"VRMESUBCONS", "10"}};
}

// The answer packet, read back by record kind.
struct Simulation {
  std::map<std::string, std::int64_t> counts;
  std::vector<std::string> findings;  // "Linha R, consumidor C: text", as the import's error
  std::vector<std::tuple<std::int64_t, std::string, std::string>> rows;  // line, consumer, action
  // "line FIELD: before -> after"
  std::vector<std::string> changes;
  std::vector<std::string> inactivated;  // "client consumer name"
};

Simulation readSimulation(Dataset& t) {
  Simulation s;
  const auto text = [&](const char* f) { return t.value(f).asText(); };
  for (t.first(); !t.eof(); t.next()) {
    const std::string kind = text("TPREGISTRO");
    const std::int64_t line =
        t.value("NRLINHA").isEmpty() ? 0 : static_cast<std::int64_t>(t.value("NRLINHA").asNumber());
    if (kind == "T") {
      s.counts[text("NMCAMPO")] = static_cast<std::int64_t>(t.value("NRQUANTIDADE").asNumber());
    } else if (kind == "E") {
      s.findings.push_back(fmt::format("Linha {}, consumidor {}: {}", line, text("CDCONSUMIDOR"),
                                       text("DSMENSAGEM")));
    } else if (kind == "L") {
      s.rows.emplace_back(line, text("CDCONSUMIDOR"), text("DSACAO"));
    } else if (kind == "C") {
      s.changes.push_back(fmt::format("{} {}: {} -> {}", line, text("NMCAMPO"), text("DSVALORANT"),
                                      text("DSVALORNOVO")));
    } else if (kind == "I") {
      s.inactivated.push_back(
          fmt::format("{} {} {}", text("CDCLIENTE"), text("CDCONSUMIDOR"), text("NMCONSUMIDOR")));
    } else {
      ADD_FAILURE() << "record kind " << kind;
    }
  }
  return s;
}

class ImportSimulation : public ServerDbTest {
 protected:
  // The import (no key: each call anew) or its simulation, on the same arguments.
  Dataset call(bool simulation, const Dataset& t, const std::string& layout,
               const std::string& adjust, bool newOnly) {
    std::string client = "C001", mode = "S";
    const auto method = [&](auto&&... a) {
      return simulation ? service_->simulaConsumidor(a...) : service_->setConsumidor(a...);
    };
    return method(
        t, layout, "/tmp/consumidores.txt", client, "O Código do Cliente não pode ser vazio.",
        "O código do consumidor não pode ser nulo.", "O nome do consumidor não pode ser vazio.",
        "O tipo de consumidor não pode ser vazio.", "O centro de custo não pode ser vazio.",
        "Identificador de verificação de saldo inválido.",
        "O nr. de crachá  (%s) está vinculado a mais de um consumidor no arquivo.",
        "Número do crachá (%s) já existe no cadastro, para outro consumidor.",
        "Número do crachá (%s) já existe no arquivo, para outro consumidor.", "0001", mode, "1",
        adjust, newOnly, "ana");
  }
  ImportCounts import(const Dataset& t, const std::string& layout, const std::string& adjust = "N",
                      bool newOnly = false) {
    return countsFromPacket(call(false, t, layout, adjust, newOnly));
  }
  Simulation simulate(const Dataset& t, const std::string& layout, const std::string& adjust = "N",
                      bool newOnly = false) {
    Dataset answer = call(true, t, layout, adjust, newOnly);
    return readSimulation(answer);
  }

  // Every row of every table of the schema, as text, sorted.
  std::map<std::string, std::vector<std::string>> dump() {
    std::vector<std::string> tables;
    const auto name = [&](const SqlRow& r) {
      std::string t(r.text[0]);
      std::transform(t.begin(), t.end(), t.begin(),
                     [](unsigned char ch) { return std::toupper(ch); });
      tables.push_back(t);
    };
    const bool sqlite = db_->dialect() == SqlDialect::SQLite;
    if (sqlite) {
      sqliteEachRow(*db_, "SELECT name FROM sqlite_master WHERE type = 'table'", name);
    } else {
      pgCopyOut(*db_,
                "COPY (SELECT table_name FROM information_schema.tables"
                " WHERE table_schema = current_schema()) TO STDOUT",
                name);
    }
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& table : tables) {
      std::vector<std::string>& rows = out[table];
      const auto each = [&](const SqlRow& r) {
        std::string line;
        for (std::size_t c = 0; c < r.text.size(); ++c) {
          line += r.null[c] ? std::string("<null>") : std::string(r.text[c]);
          line += '|';
        }
        rows.push_back(line);
      };
      if (sqlite) {
        sqliteEachRow(*db_, "SELECT * FROM " + table, each);
      } else {
        pgCopyOut(*db_, "COPY " + table + " TO STDOUT", each);
      }
      std::sort(rows.begin(), rows.end());
    }
    return out;
  }
  std::string count(const std::string& table) { return scalar("SELECT COUNT(*) FROM " + table); }

  // A file with a row of each kind for the inactivating layout: an update, a skipped row, a
  // reactivation, an insert with a new type and cost centre, and an unchanged consumer; the
  // registry then has one more active consumer of C001 that the file leaves out.
  Dataset mixedFile() {
    Row kept = consumer("0000000008", "9008", "Igual");
    Row gone = consumer("0000000007", "9007", "Ausente");
    import(consumers({kept, gone}), "0000000002");  // keeps absent consumers
    Row renamed = consumer("000000000000000000001", "1001", "Ana Souza Reis");
    renamed["VRLIMDEBCONS"] = "150,00";  // as stored: no change
    renamed["DTNASCCONS"] = "21/04/1990";
    Row skipped = consumer("000000000000000000002", "");
    skipped["IDVALIDO"] = "N";
    Row back = consumer("000000000000000000003", "1003", "Cecília Prado");
    back["CDTIPOCONS"] = "02";
    back["CDCCUSCLIE"] = "PROD";
    back["IDVERSALDCON"] = "N";
    Row fresh = consumer("0000000005", "1005", "Nova");
    fresh["CDTIPOCONS"] = "77";
    fresh["CDCCUSCLIE"] = "NOVO";
    fresh["NMCCUSCLIE"] = "Centro Novo";
    return consumers({renamed, skipped, back, fresh, kept});
  }
};

TEST_P(ImportSimulation, writesNothingInAnyTable) {
  const Dataset file = mixedFile();
  const auto before = dump();
  ASSERT_GT(before.count("CONSUMIDOR"), 0u);
  const Simulation s = simulate(file, "0000000001", "S");
  EXPECT_EQ(s.counts.at("NRINSERIDOS"), 1);  // it did run
  EXPECT_EQ(dump(), before);
  // Nor when it has findings.
  Row bad = consumer("0000000009", "9009", "");
  EXPECT_FALSE(simulate(consumers({bad}), "0000000001", "S").findings.empty());
  EXPECT_EQ(dump(), before);
}

TEST_P(ImportSimulation, itsCountsAreTheCountsOfTheImportThatFollows) {
  const Dataset file = mixedFile();
  const Simulation s = simulate(file, "0000000001", "S");
  const std::string types = count("TIPOCONS"), costCentres = count("CCUSCLIE"),
                    adjustments = count("AJUSALDOPEND");
  const ImportCounts c = import(file, "0000000001", "S");
  EXPECT_EQ(s.counts.at("NRINSERIDOS"), c.inserted);
  // The import writes every registered consumer of the file, changed or not.
  EXPECT_EQ(s.counts.at("NRATUALIZADOS") + s.counts.at("NRINALTERADOS"), c.updated);
  EXPECT_EQ(s.counts.at("NRINATIVADOS"), c.inactivated);
  EXPECT_EQ(s.counts.at("NRIGNORADOS"), c.skipped);
  EXPECT_EQ(s.counts.at("NRTIPOSCRIADOS"), std::stoll(count("TIPOCONS")) - std::stoll(types));
  EXPECT_EQ(s.counts.at("NRCCUSTOSCRIADOS"),
            std::stoll(count("CCUSCLIE")) - std::stoll(costCentres));
  EXPECT_EQ(s.counts.at("NRAJUSTES"), std::stoll(count("AJUSALDOPEND")) - std::stoll(adjustments));
  EXPECT_EQ(s.counts.at("NRINCONSISTENCIAS"), 0);
  // The figures themselves, so that a count both sides get wrong shows too.
  EXPECT_EQ(c.inserted, 1);
  EXPECT_EQ(s.counts.at("NRATUALIZADOS"), 2);
  EXPECT_EQ(s.counts.at("NRINALTERADOS"), 1);
  EXPECT_EQ(c.inactivated, 1);
  EXPECT_EQ(c.skipped, 1);
  EXPECT_EQ(s.counts.at("NRTIPOSCRIADOS"), 1);
  EXPECT_EQ(s.counts.at("NRCCUSTOSCRIADOS"), 1);
  EXPECT_EQ(s.counts.at("NRAJUSTES"), 4);
  using A = std::tuple<std::int64_t, std::string, std::string>;
  EXPECT_THAT(s.rows,
              ::testing::ElementsAre(A{1, "000000000000000000001", "alterar"},
                                     A{2, "000000000000000000002", "ignorar"},
                                     A{3, "000000000000000000003", "alterar"},
                                     A{4, "0000000005", "incluir"}, A{5, "0000000008", "manter"}));
  EXPECT_THAT(s.inactivated, ::testing::ElementsAre("C001 0000000007 Ausente"));
  EXPECT_EQ(simulate(file, "0000000001", "S", true).counts.at("NRAJUSTES"), 0);  // all stored now
}

TEST_P(ImportSimulation, theSameFileAgainChangesNothing) {
  // What the import stored compares equal to what it would store again: amounts, dates, a
  // CPF, codes padded with blanks, texts cut to their size.
  Row a = consumer(" 0000000030 ", "9030", std::string(55, 'n'));
  a["VRLIMDEBCONS"] = "1,005";
  a["DTNASCCONS"] = "21/04/1990";
  Row b = consumer("0000000031", "9031");
  b["VRLIMDEBCONS"] = "12345678,5";
  b["NRCPFRESPCON"] = "12345678900";  // invalid: stored empty
  const Dataset file = consumers({a, b});
  import(file, "0000000001");
  const Simulation s = simulate(file, "0000000001");
  EXPECT_THAT(s.changes, ::testing::IsEmpty());
  EXPECT_EQ(s.counts.at("NRINALTERADOS"), 2);
  EXPECT_EQ(s.counts.at("NRINATIVADOS"), 0);
}

TEST_P(ImportSimulation, anUpdateListsTheFieldsItChangesWithOldAndNewValues) {
  const Simulation s = simulate(mixedFile(), "0000000001");
  EXPECT_THAT(s.changes,
              ::testing::ElementsAre("1 NMCONSUMIDOR: Ana Souza -> Ana Souza Reis",
                                     "1 DTNASCCONS:  -> 21/04/1990", "3 IDATIVOCONS: N -> S"));
  // A password is never compared: a row that brings one says so, and only so.
  Row pw = consumer("0000000008", "9008", "Igual");
  pw["CDSENHACONS"] = "segredo";
  pw["VRLIMDEBCONS"] = "7,5";  // the layout has no column for it: not written, not listed
  pw["DSEMAILCONS"] = "igual@example.com";
  const Simulation p = simulate(consumers({pw}), "0000000002");
  EXPECT_THAT(p.changes, ::testing::ElementsAre("1 DSEMAILCONS:  -> igual@example.com",
                                                "1 CDSENHACONS:  -> senha informada"));
  // An amount that changes is shown as the user types it.
  Row richer = consumer("000000000000000000001", "1001", "Ana Souza");
  richer["VRLIMDEBCONS"] = "1234,5";
  EXPECT_THAT(simulate(consumers({richer}), "0000000001").changes,
              ::testing::ElementsAre("1 VRLIMDEBCONS: 150,00 -> 1234,50"));
}

TEST_P(ImportSimulation, itsFindingsAreTheRefusedImportsOwnList) {
  Row noName = consumer("0000000020", "9020", " ");
  Row badAmount = consumer("0000000021", "9021");
  badAmount["VRLIMDEBCONS"] = "12.5";
  Row unknown = consumer("0000000022", "9022");
  unknown["CDCLIENTE"] = "C999";
  Row registryBadge = consumer("0000000023", "2001");
  Row twice = consumer("0000000021", "9024");
  const Dataset file = consumers({noName, badAmount, unknown, registryBadge, twice});
  const Simulation s = simulate(file, "0000000002");
  ASSERT_EQ(s.findings.size(), 5u);
  EXPECT_EQ(s.counts.at("NRINCONSISTENCIAS"), 5);
  std::string expected = "Importação não realizada: 5 inconsistência(s) no arquivo.";
  for (const std::string& f : s.findings) expected += "\n" + f;
  EXPECT_THAT([&] { import(file, "0000000002"); }, ::testing::ThrowsMessage<Error>(expected));
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportSimulation,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

}  // namespace
}  // namespace ci::server::testing
