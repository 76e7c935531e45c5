// The import (setConsumidor) on a seeded database, both engines: what it writes, what stops it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "appserver/password_hasher.hpp"
#include "platform/error.hpp"
#include "server_db_fixture.hpp"

namespace ci::server::testing {
namespace {

using Row = std::map<std::string, std::string>;

const char* kFields[] = {"CDCLIENTE",    "CDCONSUMIDOR", "NMCONSUMIDOR", "CDTIPOCONS",
                         "CDCCUSCLIE",   "CDIDCONSUMID", "IDVERSALDCON", "IDVALIDO",
                         "NRCPFRESPCON", "CDSENHACONS",  "VRLIMDEBCONS", "NMCCUSCLIE",
                         "DTNASCCONS"};

Dataset consumers(const std::vector<Row>& rows) {
  std::vector<FieldDef> defs;
  for (const char* f : kFields) {
    FieldDef d;
    d.name = f;
    d.size = 60;
    defs.push_back(d);
  }
  FieldDef sub;
  sub.name = "VRMESUBCONS";
  sub.type = FieldType::Float;
  defs.push_back(sub);
  Dataset t("cdsConsumidor", defs);
  t.createDataset();
  for (const Row& r : rows) {
    t.append();
    for (const auto& [k, v] : r) {
      if (k == "VRMESUBCONS") {
        t.setValue(k, Value(std::stod(v)));
      } else {
        t.setValue(k, Value(v));
      }
    }
    t.post();
  }
  return t;
}

// A consumer of C001 with everything an import needs.
Row consumer(std::string code, std::string badge, std::string client = "C001") {
  return {{"CDCLIENTE", std::move(client)}, {"CDCONSUMIDOR", std::move(code)},
          {"NMCONSUMIDOR", "Pessoa"},      {"CDTIPOCONS", "01"},
          {"CDCCUSCLIE", client == "C001" ? "ADM" : "GERAL"},
          {"CDIDCONSUMID", std::move(badge)}, {"IDVERSALDCON", "S"}};
}

class ConsumerImport : public ServerDbTest {
 protected:
  ImportCounts import(const Dataset& t, const std::string& layout, const std::string& adjust = "N",
                      bool newOnly = false) {
    std::string client = "C001", mode = "S";
    return countsFromPacket(service_->setConsumidor(
        t, layout, "/tmp/consumidores.txt", client, "O Código do Cliente não pode ser vazio.",
        "O código do consumidor não pode ser nulo.", "O nome do consumidor não pode ser vazio.",
        "O tipo de consumidor não pode ser vazio.", "O centro de custo não pode ser vazio.",
        "Identificador de verificação de saldo inválido. Se este identificador existir no layout "
        "deverá receber os valores 'S ou N'.",
        "O nr. de crachá  (%s) está vinculado a mais de um consumidor no arquivo de importação. Os "
        "seus respectivos clientes estão associados para a mesma filial.",
        "Número do crachá (%s) já existe no cadastro, para outro consumidor.",
        "Número do crachá (%s) já existe no arquivo, para outro consumidor.", "0001", mode, "1",
        adjust, newOnly, "ana"));
  }
  std::string field(const std::string& column, const std::string& client,
                    const std::string& consumer) {
    return scalar("SELECT " + column + " FROM CONSUMIDOR WHERE CDCLIENTE = '" + client +
                  "' AND CDCONSUMIDOR = '" + consumer + "'");
  }
  std::string count(const std::string& table) { return scalar("SELECT COUNT(*) FROM " + table); }
};

TEST_P(ConsumerImport, UpsertsByClientAndCodeAndSkipsInvalidRows) {
  Row renamed = consumer("000000000000000000001", "1001");
  renamed["NMCONSUMIDOR"] = "Ana Souza Reis";
  Row skipped = consumer("000000000000000000002", "");
  skipped["IDVALIDO"] = "N";
  skipped["NMCONSUMIDOR"] = "";  // an invalid row is not checked either
  Row fresh = consumer("0000000005", "1005");
  fresh["VRLIMDEBCONS"] = "1,005";
  fresh["DTNASCCONS"] = "21/04/1990";
  ImportCounts c = import(consumers({renamed, skipped, fresh}), "0000000001");
  EXPECT_EQ(c.inserted, 1);
  EXPECT_EQ(c.updated, 1);
  EXPECT_EQ(c.skipped, 1);
  EXPECT_EQ(c.inactivated, 0);  // the skipped consumer is in the file; 0000000003 was inactive
  EXPECT_EQ(field("NMCONSUMIDOR", "C001", "000000000000000000001"), "Ana Souza Reis");
  EXPECT_EQ(field("NMCONSUMIDOR", "C001", "000000000000000000002"), "Bruno Lima");
  EXPECT_EQ(field("IDATIVOCONS", "C001", "000000000000000000002"), "S");
  EXPECT_EQ(std::stod(field("VRLIMDEBCONS", "C001", "0000000005")), 1.01);  // exact rounding
  EXPECT_EQ(field("DTNASCCONS", "C001", "0000000005").substr(0, 10), "1990-04-21");
}

TEST_P(ConsumerImport, InactivatesAbsentConsumersOfTheFilesClientsUnlessTheLayoutSaysNo) {
  ImportCounts keep = import(consumers({consumer("000000000000000000001", "1001")}), "0000000002");
  EXPECT_EQ(keep.inactivated, 0);
  EXPECT_EQ(field("IDATIVOCONS", "C001", "000000000000000000002"), "S");

  ImportCounts c = import(consumers({consumer("000000000000000000001", "1001")}), "0000000001");
  EXPECT_EQ(c.inactivated, 1);
  EXPECT_EQ(field("IDATIVOCONS", "C001", "000000000000000000002"), "N");
  EXPECT_EQ(field("IDATIVOCONS", "C002", "000000000000000000010"), "S");  // another client's consumer
}

TEST_P(ConsumerImport, AnInactivatedConsumerFreesItsBadge) {
  // 0000000002 holds 1002 and is absent from the file, so this import inactivates it.
  ImportCounts c = import(consumers({consumer("000000000000000000001", "1001"), consumer("0000000009", "1002")}), "0000000001");
  EXPECT_EQ(c.inserted, 1);
  EXPECT_EQ(field("CDIDCONSUMID", "C001", "0000000009"), "1002");
  // Where nothing is inactivated, the registry's holder keeps it.
  EXPECT_THROW(import(consumers({consumer("0000000008", "1001")}), "0000000002"), Error);
}

struct StopCase {
  const char* name;
  std::vector<Row> rows;
  const char* message;
};

TEST_P(ConsumerImport, AnyFindingStopsTheWholeImportAndStoresNothing) {
  auto with = [](Row r, const char* k, const char* v) { r[k] = v; return r; };
  const std::vector<StopCase> cases = {
      {"client", {with(consumer("0000000020", "9020"), "CDCLIENTE", "")},
       "O Código do Cliente não pode ser vazio."},
      {"consumer", {with(consumer("", "9021"), "CDCONSUMIDOR", "")},
       "consumidor (vazio): O código do consumidor não pode ser nulo."},
      {"name", {with(consumer("0000000022", "9022"), "NMCONSUMIDOR", " ")},
       "O nome do consumidor não pode ser vazio."},
      {"type", {with(consumer("0000000023", "9023"), "CDTIPOCONS", "")},
       "O tipo de consumidor não pode ser vazio."},
      {"cost centre", {with(consumer("0000000024", "9024"), "CDCCUSCLIE", "")},
       "O centro de custo não pode ser vazio."},
      {"balance flag", {with(consumer("0000000025", "9025"), "IDVERSALDCON", "X")},
       "Identificador de verificação de saldo inválido."},
      {"badge twice in a branch",
       {consumer("0000000026", "9026"), consumer("0000000027", "9026", "C002")},
       "O nr. de crachá  (9026) está vinculado a mais de um consumidor"},
      {"badge in the registry", {consumer("0000000028", "2001")},
       "Número do crachá (2001) já existe no cadastro, para outro consumidor."},
      {"badge in the file across branches",
       {consumer("0000000029", "9029", "C002"),
        with(consumer("0000000029", "9029", "C003"), "CDCCUSCLIE", "ENF")},
       "Número do crachá (9029) já existe no arquivo, para outro consumidor."},
      {"unknown client", {consumer("0000000030", "9030", "C999")}, "Cliente C999 não cadastrado."},
      {"bad amount", {with(consumer("0000000031", "9031"), "VRLIMDEBCONS", "12.5")},
       "Valor inválido em VRLIMDEBCONS: '12.5'."},
  };
  const std::string before = count("CONSUMIDOR"), history = count("HISTIMPCONS");
  for (const StopCase& c : cases) {
    std::vector<Row> rows = c.rows;
    rows.push_back(consumer("0000000099", "9099"));  // a good row, not stored either
    try {
      import(consumers(rows), "0000000001");
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_EQ(count("CONSUMIDOR"), before) << c.name;
    EXPECT_EQ(field("IDATIVOCONS", "C001", "000000000000000000002"), "S") << c.name;  // not inactivated
  }
  EXPECT_EQ(count("HISTIMPCONS"), history);
}

TEST_P(ConsumerImport, TheErrorListsTheFirstFiftyFindingsAndCountsTheRest) {
  std::vector<Row> rows;
  for (int i = 0; i < 60; ++i) {
    Row r = consumer(fmt::format("{:010}", 100 + i), "");
    r["NMCONSUMIDOR"] = "";
    rows.push_back(r);
  }
  try {
    import(consumers(rows), "0000000002");
    FAIL() << "no error";
  } catch (const Error& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find("Linha 1, consumidor 0000000100: O nome"), std::string::npos) << msg;
    EXPECT_NE(msg.find("Linha 50, consumidor 0000000149"), std::string::npos);
    EXPECT_EQ(msg.find("Linha 51,"), std::string::npos);
    EXPECT_NE(msg.find("e mais 10 inconsistência(s)."), std::string::npos);
  }
}

TEST_P(ConsumerImport, CreatesMissingTypesAndCostCentres) {
  Row r = consumer("0000000040", "9040");
  r["CDTIPOCONS"] = "09";
  r["CDCCUSCLIE"] = "NOVO";
  r["NMCCUSCLIE"] = "Centro Novo";
  import(consumers({r}), "0000000002");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM TIPOCONS WHERE CDTIPOCONS = '09'"), "1");
  EXPECT_EQ(scalar("SELECT NMCCUSCLIE FROM CCUSCLIE WHERE CDCLIENTE = 'C001' AND CDCCUSCLIE = 'NOVO'"),
            "Centro Novo");
  EXPECT_EQ(field("CDTIPOCONS", "C001", "0000000040"), "09");
}

TEST_P(ConsumerImport, StoresPasswordsAsArgon2idHashesAndAnInvalidCpfEmpty) {
  Row a = consumer("0000000050", "9050");
  a["CDSENHACONS"] = "segredo-1";
  a["NRCPFRESPCON"] = "52998224725";
  Row b = consumer("0000000051", "9051");
  b["CDSENHACONS"] = "segredo-2";
  b["NRCPFRESPCON"] = "12345678900";
  import(consumers({a, b}), "0000000002");
  const std::string hash = field("CDSENHACONS", "C001", "0000000050");
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  EXPECT_TRUE(verifyPassword(hash, "segredo-1"));
  EXPECT_FALSE(verifyPassword(field("CDSENHACONS", "C001", "0000000051"), "segredo-1"));
  EXPECT_EQ(field("NRCPFRESPCON", "C001", "0000000050"), "52998224725");
  EXPECT_EQ(field("NRCPFRESPCON", "C001", "0000000051"), "");
  // A later file without the password leaves the stored hash alone.
  Row again = consumer("0000000050", "9050");
  import(consumers({again}), "0000000002");
  EXPECT_EQ(field("CDSENHACONS", "C001", "0000000050"), hash);
}

TEST_P(ConsumerImport, RecordsHistoryAndThePendingBalanceAdjustment) {
  Row old = consumer("000000000000000000001", "1001");
  old["VRMESUBCONS"] = "80";
  Row fresh = consumer("0000000060", "9060");
  fresh["VRMESUBCONS"] = "120,5";
  import(consumers({old, fresh}), "0000000001", "S", true);
  EXPECT_EQ(scalar("SELECT NMOPERADOR FROM HISTIMPCONS"), "ana");
  EXPECT_EQ(scalar("SELECT NMARQLAYIMP FROM HISTIMPCONS"), "/tmp/consumidores.txt");
  EXPECT_EQ(scalar("SELECT CDLAYOUTIMP FROM HISTIMPCONS"), "0000000001");
  EXPECT_EQ(scalar("SELECT NRINSERIDOS FROM HISTIMPCONS"), "1");
  EXPECT_EQ(scalar("SELECT NRATUALIZADOS FROM HISTIMPCONS"), "1");
  EXPECT_EQ(scalar("SELECT NRINATIVADOS FROM HISTIMPCONS"), "1");
  EXPECT_EQ(count("AJUSALDOPEND"), "1");  // new consumers only
  EXPECT_EQ(scalar("SELECT CDCONSUMIDOR FROM AJUSALDOPEND"), "0000000060");
  import(consumers({old, fresh}), "0000000001", "S", false);
  EXPECT_EQ(count("AJUSALDOPEND"), "3");
  import(consumers({old, fresh}), "0000000001", "N", false);
  EXPECT_EQ(count("AJUSALDOPEND"), "3");
}

TEST_P(ConsumerImport, AnUnknownLayoutIsRefused) {
  EXPECT_THROW(import(consumers({consumer("0000000070", "9070")}), "0000000077"), Error);
}

INSTANTIATE_TEST_SUITE_P(Engines, ConsumerImport,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

}  // namespace
}  // namespace ci::server::testing
