// The import (setConsumidor) on a seeded database, both engines: what it writes, what stops it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <thread>

#include "appserver/layout_file.hpp"
#include "appserver/password_hasher.hpp"
#include "platform/error.hpp"
#include "server_db_fixture.hpp"

namespace ci::server::testing {
namespace {

using Row = std::map<std::string, std::string>;

// The text fields of every row that consumers() builds. A key that a test puts in a Row has to be
// one of these or VRMESUBCONS, which is a number and is declared apart.
const char* kFields[] = {"CDCLIENTE",    "CDCONSUMIDOR", "NMCONSUMIDOR", "CDTIPOCONS",
                         "CDCCUSCLIE",   "CDIDCONSUMID", "IDVERSALDCON", "IDVALIDO",
                         "NRCPFRESPCON", "CDSENHACONS",  "VRLIMDEBCONS", "NMCCUSCLIE",
                         "DTNASCCONS",   "DSEMAILCONS"};

// The records keep the order of the vector, and the tests rely on it: the errors name a row by its
// place, so rows[0] is "Linha 1". A key missing from a Row is never set, while a key mapped to ""
// is set to an empty text; the import can tell these cases apart only if the tests keep to one or
// the other on purpose.
Dataset consumers(const std::vector<Row>& rows) {
  std::vector<FieldDef> defs;
  for (const char* f : kFields) {
    defs.push_back(FieldDef::text(f, 60));
  }
  defs.push_back(FieldDef::number("VRMESUBCONS"));
  Dataset t("cdsConsumidor", defs);
  t.createDataset();
  for (const Row& r : rows) {
    t.append();
    for (const auto& [k, v] : r) {
      // std::stod throws on a text with no number in it, so a row without a balance leaves this
      // key out instead of mapping it to "".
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
  // Chosen before client is moved into the map below; after the move its value could not be relied
  // on. Any client but C001 gets GERAL, so a test that needs another cost centre overrides the
  // key, as the C003 row does with ENF.
  const char* costCentre = client == "C001" ? "ADM" : "GERAL";
  return {{"CDCLIENTE", std::move(client)},
          {"CDCONSUMIDOR", std::move(code)},
          {"NMCONSUMIDOR", "Pessoa"},
          {"CDTIPOCONS", "01"},
          {"CDCCUSCLIE", costCentre},
          {"CDIDCONSUMID", std::move(badge)},
          {"IDVERSALDCON", "S"}};
}

// Runs each test once per engine. The tests act through import(), which calls the service
// directly, and then read the tables back with field(), count() and scalar(), so they check what
// was stored as well as what was answered.
class ConsumerImport : public ServerDbTest {
 protected:
  // Each validation text is handed in by the caller, and the tests look for these same texts in
  // the errors. The %s in the badge texts is where the badge goes: "(%s)" comes back as "(1001)".
  // The defaults ask for no balance adjustment.
  ImportCounts import(const Dataset& t, const std::string& layout, const std::string& adjust = "N",
                      bool newOnly = false) {
    // Made afresh on each call, so nothing that one import does to them can reach the next.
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
  // Gives "" when no such consumer is registered, which is how a test sees that a row was not
  // stored. The values go between plain quotes in the SQL, so a code used here must hold no
  // apostrophe; backslashes and tabs are fine.
  std::string field(const std::string& column, const std::string& client,
                    const std::string& consumer) {
    return scalar("SELECT " + column + " FROM CONSUMIDOR WHERE CDCLIENTE = '" + client +
                  "' AND CDCONSUMIDOR = '" + consumer + "'");
  }
  // The number comes back as text, so it is compared with "1" and not with 1.
  std::string count(const std::string& table) { return scalar("SELECT COUNT(*) FROM " + table); }
};

TEST_P(ConsumerImport, upsertsByClientAndCodeAndSkipsInvalidRows) {
  // This code is already registered, so the row takes the update road; 0000000005 below is not,
  // and takes the insert road.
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
  // The empty name of the skipped row did not replace the registered one.
  EXPECT_EQ(field("NMCONSUMIDOR", "C001", "000000000000000000002"), "Bruno Lima");
  EXPECT_EQ(field("IDATIVOCONS", "C001", "000000000000000000002"), "S");
  // The file writes decimals with a comma. 1,005 has no exact double: the nearest lies just below
  // it, so rounding a double to cents would give 1.00. Getting 1.01 shows that the rounding works
  // on the decimal digits.
  EXPECT_EQ(std::stod(field("VRLIMDEBCONS", "C001", "0000000005")), 1.01);  // exact rounding
  // Day, month and year in the file become an ISO date. Only the first ten characters are
  // compared, which leaves out any time of day an engine adds.
  EXPECT_EQ(field("DTNASCCONS", "C001", "0000000005").substr(0, 10), "1990-04-21");
}

TEST_P(ConsumerImport, inactivatesAbsentConsumersOfTheFilesClientsUnlessTheLayoutSaysNo) {
  // Layout 0000000002 leaves absent consumers alone and 0000000001 inactivates them. The same file
  // goes through both, and the harmless one has to run first, because the second changes the flag
  // that the first check reads.
  ImportCounts keep = import(consumers({consumer("000000000000000000001", "1001")}), "0000000002");
  EXPECT_EQ(keep.inactivated, 0);
  EXPECT_EQ(field("IDATIVOCONS", "C001", "000000000000000000002"), "S");

  ImportCounts c = import(consumers({consumer("000000000000000000001", "1001")}), "0000000001");
  EXPECT_EQ(c.inactivated, 1);
  EXPECT_EQ(field("IDATIVOCONS", "C001", "000000000000000000002"), "N");
  // C002 has no row in the file, so its consumers do not count as absent.
  EXPECT_EQ(field("IDATIVOCONS", "C002", "000000000000000000010"),
            "S");  // another client's consumer
}

TEST_P(ConsumerImport, anInactivatedConsumerFreesItsBadge) {
  // 0000000002 holds 1002 and is absent from the file, so this import inactivates it.
  ImportCounts c =
      import(consumers({consumer("000000000000000000001", "1001"), consumer("0000000009", "1002")}),
             "0000000001");
  // The check of badges has to leave out the consumers that this same import inactivates. Taken
  // against the registry as it stood, 1002 would still belong to 0000000002 and the row would be
  // refused.
  EXPECT_EQ(c.inserted, 1);
  EXPECT_EQ(field("CDIDCONSUMID", "C001", "0000000009"), "1002");
  // Where nothing is inactivated, the registry's holder keeps it.
  EXPECT_THAT([&] { import(consumers({consumer("0000000008", "1001")}), "0000000002"); },
              ::testing::ThrowsMessage<Error>(::testing::HasSubstr(
                  "Linha 1, consumidor 0000000008: Número do crachá (1001) já existe no cadastro, "
                  "para outro consumidor.")));
}

// One faulty file: name labels a failure in the test's output, and message is a fragment that the
// error has to contain.
struct StopCase {
  const char* name;
  std::vector<Row> rows;
  const char* message;
};

// Each case goes through the layout that inactivates absent consumers, so a write made before the
// findings were complete would show up as a new consumer, as an inactivated one or as a line of
// history.
TEST_P(ConsumerImport, anyFindingStopsTheWholeImportAndStoresNothing) {
  // Takes the row by value, so each case changes a copy of its own.
  auto with = [](Row r, const char* k, const char* v) {
    r[k] = v;
    return r;
  };
  // Codes and badges differ from case to case, so that each file fails for the reason it names.
  // C001 and C002 share a branch and C003 does not, which is why a badge repeated in the file has
  // two messages. A missing code is shown as "(vazio)". An amount with a point, 12.5, is refused,
  // since the decimal sign is a comma.
  const std::vector<StopCase> cases = {
      {"client",
       {with(consumer("0000000020", "9020"), "CDCLIENTE", "")},
       "O Código do Cliente não pode ser vazio."},
      {"consumer",
       {with(consumer("", "9021"), "CDCONSUMIDOR", "")},
       "consumidor (vazio): O código do consumidor não pode ser nulo."},
      {"name",
       {with(consumer("0000000022", "9022"), "NMCONSUMIDOR", " ")},
       "O nome do consumidor não pode ser vazio."},
      {"type",
       {with(consumer("0000000023", "9023"), "CDTIPOCONS", "")},
       "O tipo de consumidor não pode ser vazio."},
      {"cost centre",
       {with(consumer("0000000024", "9024"), "CDCCUSCLIE", "")},
       "O centro de custo não pode ser vazio."},
      {"balance flag",
       {with(consumer("0000000025", "9025"), "IDVERSALDCON", "X")},
       "Identificador de verificação de saldo inválido."},
      {"badge twice in a branch",
       {consumer("0000000026", "9026"), consumer("0000000027", "9026", "C002")},
       "O nr. de crachá  (9026) está vinculado a mais de um consumidor"},
      {"badge in the registry",
       {consumer("0000000028", "2001")},
       "Número do crachá (2001) já existe no cadastro, para outro consumidor."},
      {"badge in the file across branches",
       {consumer("0000000029", "9029", "C002"),
        with(consumer("0000000029", "9029", "C003"), "CDCCUSCLIE", "ENF")},
       "Número do crachá (9029) já existe no arquivo, para outro consumidor."},
      {"unknown client", {consumer("0000000030", "9030", "C999")}, "Cliente C999 não cadastrado."},
      {"bad amount",
       {with(consumer("0000000031", "9031"), "VRLIMDEBCONS", "12.5")},
       "Valor inválido em VRLIMDEBCONS: '12.5'."},
      {"repeated consumer",
       {consumer("0000000032", "9032"), consumer("0000000032", "9033")},
       "Linha 2, consumidor 0000000032: Código do consumidor repetido no arquivo"},
  };
  // Taken once for all the cases: none of them may store anything, so the same numbers must hold
  // after each.
  const std::string before = count("CONSUMIDOR"), history = count("HISTIMPCONS");
  for (const StopCase& c : cases) {
    std::vector<Row> rows = c.rows;
    // It goes last so that the line numbers in the expected messages stay right: "Linha 2" is
    // still the second row of the case.
    rows.push_back(consumer("0000000099", "9099"));  // a good row, not stored either
    try {
      import(consumers(rows), "0000000001");
      // Records the failure and goes on, so one broken case does not hide the others.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      // A fragment is enough, because the error puts the line and the consumer in front of the
      // finding.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_EQ(count("CONSUMIDOR"), before) << c.name;
    // No case has a row for this consumer, so a completed import would have set the flag to "N".
    EXPECT_EQ(field("IDATIVOCONS", "C001", "000000000000000000002"), "S")
        << c.name;  // not inactivated
  }
  // Checked once at the end: the number has to be the same after all the refused files, so failed
  // imports leave no history.
  EXPECT_EQ(count("HISTIMPCONS"), history);
}

TEST_P(ConsumerImport, theErrorListsTheFirstFiftyFindingsAndCountsTheRest) {
  std::vector<Row> rows;
  // Each of the 60 rows has one finding, its empty name. The empty badges are not reported as
  // repeats of each other; if they were, the count of the rest would not be 10.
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

TEST_P(ConsumerImport, createsMissingTypesAndCostCentres) {
  // Neither type 09 nor cost centre NOVO has to be registered beforehand. An unknown client stops
  // the import, but these two are created on the way.
  Row r = consumer("0000000040", "9040");
  r["CDTIPOCONS"] = "09";
  r["CDCCUSCLIE"] = "NOVO";
  r["NMCCUSCLIE"] = "Centro Novo";
  import(consumers({r}), "0000000002");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM TIPOCONS WHERE CDTIPOCONS = '09'"), "1");
  // The cost centre is created under the row's own client and takes its name from NMCCUSCLIE.
  EXPECT_EQ(
      scalar("SELECT NMCCUSCLIE FROM CCUSCLIE WHERE CDCLIENTE = 'C001' AND CDCCUSCLIE = 'NOVO'"),
      "Centro Novo");
  EXPECT_EQ(field("CDTIPOCONS", "C001", "0000000040"), "09");
}

// An invalid CPF is no finding: the row is stored without it and the import goes on. A password is
// never stored as it came.
TEST_P(ConsumerImport, storesPasswordsAsArgon2idHashesAndAnInvalidCpfEmpty) {
  Row a = consumer("0000000050", "9050");
  a["CDSENHACONS"] = "segredo-1";
  a["NRCPFRESPCON"] = "52998224725";
  Row b = consumer("0000000051", "9051");
  b["CDSENHACONS"] = "segredo-2";
  // The check digits decide. For 123456789 they are 0 and 9, so an ending of 00 is wrong, while
  // 529982247 does give the 25 of the other row.
  b["NRCPFRESPCON"] = "12345678900";
  import(consumers({a, b}), "0000000002");
  const std::string hash = field("CDSENHACONS", "C001", "0000000050");
  // The hash is checked by its prefix and by verifyPassword, and not against a fixed text.
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  EXPECT_TRUE(verifyPassword(hash, "segredo-1"));
  // Each row needs a hash of its own; one hash stored for both would pass the check above and fail
  // here.
  EXPECT_FALSE(verifyPassword(field("CDSENHACONS", "C001", "0000000051"), "segredo-1"));
  EXPECT_EQ(field("NRCPFRESPCON", "C001", "0000000050"), "52998224725");
  EXPECT_EQ(field("NRCPFRESPCON", "C001", "0000000051"), "");
  // A later file without the password leaves the stored hash alone.
  Row again = consumer("0000000050", "9050");
  import(consumers({again}), "0000000002");
  // The hash has to be the same text, not merely one that still verifies: a row that brings no
  // password must not touch the column.
  EXPECT_EQ(field("CDSENHACONS", "C001", "0000000050"), hash);
}

// Three imports of the same two consumers, differing in the adjustment flag and in whether only
// new consumers get one. The pending adjustments add up from one import to the next.
TEST_P(ConsumerImport, recordsHistoryAndThePendingBalanceAdjustment) {
  Row old = consumer("000000000000000000001", "1001");
  old["VRMESUBCONS"] = "80";
  Row fresh = consumer("0000000060", "9060");
  fresh["VRMESUBCONS"] = "120,5";
  import(consumers({old, fresh}), "0000000001", "S", true);
  // These queries have no WHERE, so they need HISTIMPCONS to hold one line. That is so only after
  // the first import, and the checks must stay ahead of the second.
  EXPECT_EQ(scalar("SELECT NMOPERADOR FROM HISTIMPCONS"), "ana");
  EXPECT_EQ(scalar("SELECT NMARQLAYIMP FROM HISTIMPCONS"), "/tmp/consumidores.txt");
  EXPECT_EQ(scalar("SELECT CDLAYOUTIMP FROM HISTIMPCONS"), "0000000001");
  EXPECT_EQ(scalar("SELECT NRINSERIDOS FROM HISTIMPCONS"), "1");
  EXPECT_EQ(scalar("SELECT NRATUALIZADOS FROM HISTIMPCONS"), "1");
  // The one inactivated is 000000000000000000002, which is active in the seeded data and absent
  // from this file.
  EXPECT_EQ(scalar("SELECT NRINATIVADOS FROM HISTIMPCONS"), "1");
  EXPECT_EQ(count("AJUSALDOPEND"), "1");  // new consumers only
  EXPECT_EQ(scalar("SELECT CDCONSUMIDOR FROM AJUSALDOPEND"), "0000000060");
  import(consumers({old, fresh}), "0000000001", "S", false);
  // Both consumers get an entry this time, so 1 + 2 = 3; the earlier entry of 0000000060 is not
  // replaced.
  EXPECT_EQ(count("AJUSALDOPEND"), "3");
  import(consumers({old, fresh}), "0000000001", "N", false);
  // With the flag "N" the balances in the file are ignored and nothing is added.
  EXPECT_EQ(count("AJUSALDOPEND"), "3");
}

TEST_P(ConsumerImport, textsAndCodesArriveAsTheyWereOnInsertAndUpdate) {
  // Characters that the bulk roads must carry through: separators, escapes, quotes, the text
  // that a copy stream reads as null, and letters beyond ASCII.
  const std::string tricky = "Tab\there \\ 'aspas' \"duplas\"\nlinha\r ção 日本";
  // Odd characters in the key matter twice: the code must be stored unchanged, and the second
  // import must find it again, or it would try to insert the consumer anew.
  const std::string oddCode = "x\\y\tç";
  Row fresh = consumer(oddCode, "9080");
  fresh["NMCONSUMIDOR"] = tricky;
  fresh["DSEMAILCONS"] = "\\N";
  Row old = consumer("000000000000000000001", "1001");
  old["NMCONSUMIDOR"] = std::string(55, 'e') + "é";  // cut to 50 characters
  old["DSEMAILCONS"] = "ana@example.com";
  old["VRLIMDEBCONS"] = "999";  // the layout has no column for it: the registry's stays
  ImportCounts c = import(consumers({fresh, old}), "0000000002");
  EXPECT_EQ(c.inserted, 1);
  EXPECT_EQ(c.updated, 1);
  EXPECT_EQ(field("NMCONSUMIDOR", "C001", oddCode), tricky);
  // A backslash and an N, two plain characters. PostgreSQL's COPY takes them for null unless the
  // backslash is escaped.
  EXPECT_EQ(field("DSEMAILCONS", "C001", oddCode), "\\N");
  EXPECT_EQ(field("NMCONSUMIDOR", "C001", "000000000000000000001"), std::string(50, 'e'));
  EXPECT_EQ(field("DSEMAILCONS", "C001", "000000000000000000001"), "ana@example.com");
  // Compared as a number, so it does not matter how each engine writes the amount as text.
  EXPECT_EQ(std::stod(field("VRLIMDEBCONS", "C001", "000000000000000000001")), 150.0);

  // Again: the odd code is found in the registry; an empty text of a column the layout reads
  // is stored as null, and the tricky name survives an update too.
  old["DSEMAILCONS"] = "";
  // The added mark tells a name written by the update from one left over from the insert.
  fresh["NMCONSUMIDOR"] = tricky + "!";
  c = import(consumers({fresh, old}), "0000000002");
  EXPECT_EQ(c.inserted, 0);
  EXPECT_EQ(c.updated, 2);
  EXPECT_EQ(field("NMCONSUMIDOR", "C001", oddCode), tricky + "!");
  // field() could not settle this, so the query asks for IS NULL itself.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCLIENTE = 'C001' AND"
                   " CDCONSUMIDOR = '000000000000000000001' AND DSEMAILCONS IS NULL"),
            "1");
}

// Enough rows that looking up repeats and registered keys has to work across a whole file and not
// just on a handful of rows.
TEST_P(ConsumerImport, manyRowsFindTheirRepeatsAndTheirRegisteredKeys) {
  std::vector<Row> rows;
  for (int i = 0; i < 300; ++i)
    rows.push_back(consumer(fmt::format("{:010}", 1000 + i), fmt::format("B{}", i)));
  EXPECT_EQ(import(consumers(rows), "0000000002").inserted, 300);
  ImportCounts again = import(consumers(rows), "0000000002");
  // The second run finds all 300 keys in the registry, and no consumer is refused for holding the
  // badge that is already its own.
  EXPECT_EQ(again.inserted, 0);
  EXPECT_EQ(again.updated, 300);
  // Row 301 repeats the code of row 8 (i = 7). Its badge is new, so the repeated code is the only
  // thing wrong with the file.
  rows.push_back(consumer(fmt::format("{:010}", 1007), "B-outro"));
  try {
    import(consumers(rows), "0000000002");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Linha 301, consumidor 0000001007: Código do consumidor"),
              std::string::npos)
        << e.what();
  }
}

// A failure of the database in the middle of the writes (here a trigger refusing one row, on
// the insert or on the update road) leaves everything as it was, and the connection takes the
// next import.
TEST_P(ConsumerImport, aDatabaseFailureMidwayStoresNothing) {
  const bool sqlite = GetParam() == Engine::SQLite;
  // Each pass sets the trigger, lets the import fail, removes the trigger, repeats the same import
  // with success and puts the seeded data back for the next pass.
  for (const char* event : {"INSERT", "UPDATE"}) {
    // 0000000082 is new and has other new rows around it in the file; the other code is registered
    // and is therefore written by an update.
    const std::string victim =
        std::string(event) == "INSERT" ? "0000000082" : "000000000000000000001";
    if (sqlite) {
      // ABORT undoes the failing statement only and leaves the transaction open, so the earlier
      // writes vanish only if the import itself rolls back.
      db_->execute(
          fmt::format("CREATE TRIGGER CI_STOP BEFORE {} ON CONSUMIDOR WHEN"
                      " NEW.CDCONSUMIDOR = '{}' BEGIN SELECT RAISE(ABORT, 'parado'); END",
                      event, victim));
    } else {
      // PostgreSQL triggers need a function. It returns NEW because a BEFORE trigger that returned
      // null would silently drop the row.
      db_->execute(
          fmt::format("CREATE FUNCTION CI_STOP() RETURNS trigger LANGUAGE plpgsql AS $$"
                      " BEGIN IF NEW.CDCONSUMIDOR = '{}' THEN RAISE EXCEPTION 'parado';"
                      " END IF; RETURN NEW; END $$",
                      victim));
      db_->execute(
          fmt::format("CREATE TRIGGER CI_STOP BEFORE {} ON CONSUMIDOR FOR EACH ROW"
                      " EXECUTE FUNCTION CI_STOP()",
                      event));
    }
    Row renamed = consumer("000000000000000000001", "1001");
    renamed["NMCONSUMIDOR"] = "Outro Nome";
    Row typed = consumer("0000000081", "9081");
    // Type 07 is not registered, so the import has to create it before the failure or along with
    // it, and that write must be undone as well.
    typed["CDTIPOCONS"] = "07";
    const Dataset file =
        consumers({renamed, typed, consumer("0000000082", "9082"), consumer("0000000083", "9083")});
    // Counted again on each pass, because the successful import of the first pass leaves its line
    // in HISTIMPCONS.
    const std::string before = count("CONSUMIDOR"), history = count("HISTIMPCONS");
    try {
      import(file, "0000000001", "S");
      ADD_FAILURE() << event << ": no error";
    } catch (const DatabaseError& e) {
      // The database's own text has to reach the caller. A finding thrown as a plain Error would
      // not be caught here and would fail the test.
      EXPECT_NE(std::string(e.what()).find("parado"), std::string::npos) << e.what();
    }
    EXPECT_EQ(count("CONSUMIDOR"), before) << event;
    EXPECT_EQ(count("HISTIMPCONS"), history) << event;
    // The import was asked for adjustments ("S"), so zero entries means that none outlived the
    // failure.
    EXPECT_EQ(count("AJUSALDOPEND"), "0") << event;
    EXPECT_EQ(field("NMCONSUMIDOR", "C001", "000000000000000000001"), "Ana Souza") << event;
    EXPECT_EQ(field("IDATIVOCONS", "C001", "000000000000000000002"), "S") << event;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TIPOCONS WHERE CDTIPOCONS = '07'"), "0") << event;

    db_->execute(sqlite ? "DROP TRIGGER CI_STOP" : "DROP TRIGGER CI_STOP ON CONSUMIDOR");
    // The function can go only after the trigger that uses it; PostgreSQL refuses to drop it
    // earlier.
    if (!sqlite) db_->execute("DROP FUNCTION CI_STOP()");
    // The same file on the same connection: this fails if the broken import left a transaction
    // open. The three inserts are 81, 82 and 83.
    ImportCounts c = import(file, "0000000001");
    EXPECT_EQ(c.inserted, 3) << event;
    EXPECT_EQ(c.inactivated, 1) << event;
    // Back to the seeded state for the other road.
    db_->execute("DELETE FROM AJUSALDOPEND");
    db_->execute(
        "DELETE FROM CONSUMIDOR WHERE CDCONSUMIDOR IN ('0000000081', '0000000082', '0000000083')");
    // The next pass expects no type 07 after its failure, so the one that the successful import
    // created has to go.
    db_->execute("DELETE FROM TIPOCONS WHERE CDTIPOCONS = '07'");
    db_->execute(
        "UPDATE CONSUMIDOR SET NMCONSUMIDOR = 'Ana Souza' WHERE CDCONSUMIDOR = "
        "'000000000000000000001'");
    db_->execute(
        "UPDATE CONSUMIDOR SET IDATIVOCONS = 'S' WHERE CDCONSUMIDOR = '000000000000000000002'");
  }
}

TEST_P(ConsumerImport, anUpdateWritesTheColumnsTheLoaderFeedsAndOnlyThose) {
  // Written straight to the table, so that there is a value which an import could wrongly clear.
  db_->execute(
      "UPDATE CONSUMIDOR SET DSEMAILCONS = 'ana@aurora.com' WHERE CDCLIENTE = 'C001'"
      " AND CDCONSUMIDOR = '000000000000000000001'");
  // Registers layout 0000000005 with the given name for the sixth column; the second call takes
  // the place of the first under the same code. Doubled braces are literal braces to fmt, and the
  // single {} is where the name goes.
  const auto layoutWithEmail = [&](const char* emailField) {
    importLayoutJson(*db_,
                     fmt::format(R"({{"code": "0000000005", "name": "E-mail", "branch": "0001",
      "split": "delimited", "delimiter": ";", "inactivateAbsent": false,
      "tables": [{{"sequence": 1, "columns": [{{"field": "CDCONSUMIDOR", "position": 1}},
        {{"field": "NMCONSUMIDOR", "position": 2}}, {{"field": "CDIDCONSUMID", "position": 3}},
        {{"field": "CDTIPOCONS", "position": 4}}, {{"field": "CDCCUSCLIE", "position": 5}},
        {{"field": "{}", "position": 6}}]}}]}})",
                                 emailField),
                     "email.json");
  };
  Row ana = consumer("000000000000000000001", "1001");
  // The loader finds no field by a name with a blank in front: the row brings no e-mail, and
  // the one registered stays.
  layoutWithEmail(" DSEMAILCONS");
  import(consumers({ana}), "0000000005");
  EXPECT_EQ(field("DSEMAILCONS", "C001", "000000000000000000001"), "ana@aurora.com");
  // A name in small letters feeds the field.
  layoutWithEmail("dsemailcons");
  // Set only now: in the first import the row had no e-mail at all, so a layout wrongly taken to
  // feed the column would have emptied it.
  ana["DSEMAILCONS"] = "ana@novo.com";
  import(consumers({ana}), "0000000005");
  EXPECT_EQ(field("DSEMAILCONS", "C001", "000000000000000000001"), "ana@novo.com");
}

TEST_P(ConsumerImport, anUnknownLayoutIsRefused) {
  EXPECT_THAT(
      [&] { import(consumers({consumer("0000000070", "9070")}), "0000000077"); },
      ::testing::ThrowsMessage<Error>(::testing::HasSubstr("Layout 0000000077 não cadastrado.")));
}

// A caller may send codes as numbers: they are taken by their text, as a text field's would be.
TEST_P(ConsumerImport, codesSentAsNumbersAreTakenByTheirText) {
  // consumers() declares its codes as text, so this test builds a dataset of its own with integer
  // fields for the code, the badge and the type.
  std::vector<FieldDef> defs;
  for (const char* name : {"CDCLIENTE", "NMCONSUMIDOR", "CDCCUSCLIE", "IDVERSALDCON"}) {
    defs.push_back(FieldDef::text(name, 60));
  }
  for (const char* name : {"CDCONSUMIDOR", "CDIDCONSUMID", "CDTIPOCONS"}) {
    defs.push_back(FieldDef::integer(name));
  }
  Dataset t("cdsConsumidor", defs);
  t.createDataset();
  const auto row = [&](std::int64_t consumer, std::int64_t badge) {
    t.append();
    t.setValue("CDCLIENTE", Value("C001"));
    t.setValue("NMCONSUMIDOR", Value("Pessoa"));
    t.setValue("CDCCUSCLIE", Value("ADM"));
    t.setValue("IDVERSALDCON", Value("S"));
    t.setValue("CDCONSUMIDOR", Value(consumer));
    t.setValue("CDIDCONSUMID", Value(badge));
    t.setValue("CDTIPOCONS", Value(std::int64_t{1}));
    t.post();
  };
  // These codes are beyond 2^53, where a double no longer holds every integer: 123456789012345678
  // and 123456789012345679 would both become 123456789012345680. Passing them through a double
  // would make one consumer of the two.
  row(123456789012345678, 987654321098765432);
  row(123456789012345679, 987654321098765432);
  // Two consumers of the file with one badge: the badges are compared by their text.
  try {
    import(t, "0000000002");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("(987654321098765432)"), std::string::npos) << e.what();
  }
  // The second record gets a badge one higher than the first, so the file is now valid, provided
  // the two are told apart to the last digit.
  t.last();
  t.edit();
  t.setValue("CDIDCONSUMID", Value(std::int64_t{987654321098765433}));
  t.post();
  ImportCounts c = import(t, "0000000002");
  EXPECT_EQ(c.inserted, 2);
  EXPECT_EQ(field("CDIDCONSUMID", "C001", "123456789012345678"), "987654321098765432");
  // The number 1 gives the text "1", not the "01" of the other tests.
  EXPECT_EQ(field("CDTIPOCONS", "C001", "123456789012345679"), "1");
}

// An import that cannot take its write lock within the setting (another connection holds it)
// stores nothing and says how long it waited, and the connection is ready for the next import
// once the lock is free.
TEST_P(ConsumerImport, anImportThatCannotTakeTheLockInTimeSaysSoAndTheNextOneRuns) {
  const bool sqlite = GetParam() == Engine::SQLite;
  std::unique_ptr<Database> other = Database::open(
      sqlite ? "sqlite:" + dir_ + "/test.sqlite" : std::string(std::getenv("CONSUMER_IMPORT_PG")));
  // The tables of this run live in their own schema; without this the second connection would not
  // find the CONSUMIDOR that the import uses.
  if (!sqlite) other->execute("SET search_path TO " + schema_);
  ImportSettings settings = fastSettings();
  settings.lockWaitSeconds = 1;
  // The service gets its settings when it is made, so a new one takes the fixture's place.
  service_ = std::make_unique<ImportService>(*db_, settings);
  const std::string historyBefore = count("HISTIMPCONS");
  // On SQLite, IMMEDIATE takes the write lock at once; a plain BEGIN would take none before its
  // first write. On PostgreSQL the table lock does this, and in that mode plain reads still pass.
  other->execute(sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
  if (!sqlite) other->execute("LOCK TABLE CONSUMIDOR IN EXCLUSIVE MODE");
  const Dataset file = consumers({consumer("0000000070", "9070")});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THAT([&] { import(file, "0000000002"); },
              ::testing::ThrowsMessage<DatabaseError>(::testing::StrEq(
                  "Importação não realizada: a base de dados está ocupada por outra importação "
                  "há 1 s; tente novamente")));
  // A little under the second of the setting, to allow for the clock; an import that gave up at
  // once would fail here.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  other->execute("ROLLBACK");
  // Empty because the consumer does not exist, not because the flag is blank.
  EXPECT_EQ(field("IDATIVOCONS", "C001", "0000000070"), "");
  EXPECT_EQ(count("HISTIMPCONS"), historyBefore);
  EXPECT_EQ(import(file, "0000000002").inserted, 1);
  EXPECT_EQ(field("IDATIVOCONS", "C001", "0000000070"), "S");
}

// A lock held elsewhere for less than the setting, and longer than a connection's usual busy
// wait (5 s), is waited for, and the import then runs.
TEST_P(ConsumerImport, anImportWaitsForALockHeldElsewhereAndRunsOnceItIsFree) {
  const bool sqlite = GetParam() == Engine::SQLite;
  std::unique_ptr<Database> other = Database::open(
      sqlite ? "sqlite:" + dir_ + "/test.sqlite" : std::string(std::getenv("CONSUMER_IMPORT_PG")));
  if (!sqlite) other->execute("SET search_path TO " + schema_);
  ImportSettings settings = fastSettings();
  settings.lockWaitSeconds = 30;
  service_ = std::make_unique<ImportService>(*db_, settings);
  other->execute(sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
  if (!sqlite) other->execute("LOCK TABLE CONSUMIDOR IN EXCLUSIVE MODE");
  // The import blocks this thread, so another one has to free the lock. Until the join, only that
  // thread uses the other connection.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    other->execute("ROLLBACK");
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(import(consumers({consumer("0000000071", "9071")}), "0000000002").inserted, 1);
  // The clock starts after the thread does, so slightly less than 5500 ms can pass here; 5400
  // still lies beyond the usual 5 s.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5400));
  // Needed before the end of the test: destroying a thread that was not joined ends the program,
  // and the thread uses the other connection.
  release.join();
  // The connection's usual busy wait is back for what it runs next.
  EXPECT_EQ(db_->busyTimeout(), std::chrono::milliseconds(5000));
}

INSTANTIATE_TEST_SUITE_P(Engines, ConsumerImport,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineName);

}  // namespace
}  // namespace ci::server::testing
