// Undo of an import on a seeded database, both engines, through the remote methods as a caller
// sends them: the tables come back to what they held before the import, an undo that would
// throw away someone else's change is refused unless forced, and what cannot be undone says why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "appserver/dispatcher.hpp"
#include "appserver/import/consumer_writer.hpp"
#include "appserver/import_undo.hpp"
#include "appserver/soci_include.hpp"
#include "platform/error.hpp"
#include "server_db_fixture.hpp"

namespace ci::server::testing {
namespace {

using ::testing::HasSubstr;

// One row of the file to import. The type and cost centre have defaults, so a test names them only
// where they matter, as for C002, whose rows name GERAL.
struct Person {
  const char* client;
  const char* code;
  const char* name;
  const char* type = "01";
  const char* costCentre = "ADM";
};

// Builds the file in memory as a caller's load would send it: text fields only, the amount with a
// decimal comma. Each row carries an opening balance of 12,5, so each gives rise to a balance
// adjustment that the undo must also take back. NMCCUSCLIE is in the layout but never filled.
Dataset consumers(std::initializer_list<Person> people) {
  std::vector<FieldDef> defs;
  for (const char* f : {"CDCLIENTE", "CDCONSUMIDOR", "NMCONSUMIDOR", "CDTIPOCONS", "CDCCUSCLIE",
                        "NMCCUSCLIE", "IDVERSALDCON", "VRMESUBCONS"})
    defs.push_back(FieldDef::text(f, 40));
  Dataset t("cdsConsumidor", defs);
  t.createDataset();
  for (const Person& p : people) {
    t.append();
    t.setValue("CDCLIENTE", Value(p.client));
    t.setValue("CDCONSUMIDOR", Value(p.code));
    t.setValue("NMCONSUMIDOR", Value(p.name));
    t.setValue("CDTIPOCONS", Value(p.type));
    t.setValue("CDCCUSCLIE", Value(p.costCentre));
    t.setValue("IDVERSALDCON", Value("S"));
    t.setValue("VRMESUBCONS", Value("12,5"));
    t.post();
  }
  return t;
}

// Layout 1 inactivates the consumers of the file's clients that it leaves out; layout 2 does
// not.
constexpr const char* kInactivating = "0000000001";
constexpr const char* kKeeping = "0000000002";

// Drives imports and undos through the dispatcher and compares the tables as text. A test takes a
// dump, imports, undoes, and expects the same dump again; what passes from one call to the next is
// in the database, since no service outlives its call.
class ImportUndo : public ServerDbTest {
 protected:
  // The service is built anew with settings_ as they are at that moment, so a test that changes
  // settings_ affects the calls after it and not those before.
  CallResult call(const std::string& method, const std::vector<RemoteArg>& args) {
    ImportService service(*db_, settings_);
    return Dispatcher(service).call(method, args);
  }
  long long import(const Dataset& file, const char* layout) {
    // The arguments go by position. "a" to "i" take the places of the nine message texts, the "S"
    // before false asks for the balance adjustments, and false means that registered consumers are
    // imported too, not only new ones.
    CallResult r = call("setConsumidor", {file, layout, "f.txt", "C001", "a", "b", "c", "d", "e",
                                          "f", "g", "h", "i", "0001", "S", "1", "S", false, "ana"});
    // An EXPECT, because ASSERT returns without a value and does not compile in a function that
    // returns a number.
    EXPECT_TRUE(r.answer.ok) << r.answer.error;
    return countsFromPacket(r.answer.table).importNumber;
  }
  // The number travels as text, so the method has to parse it; whatCannotBeUndoneSaysWhy sends
  // text that is no number.
  CallResult undo(long long number, bool force = false) {
    return call("desfazImportacao", {std::to_string(number), force});
  }

  // Every row of the tables an import changes, as text, in key order.
  std::string dump() {
    // The history tables are left out on purpose: an undone import stays in the history, so they
    // differ after an undo. Compare only dumps of the same engine, as each engine casts numbers
    // and times to text in its own way.
    std::string out;
    // The column list comes from the import's own writer, so a column added there is compared here
    // too without a change to this test.
    const std::string consumerColumns = import_run::insertColumnList();
    for (const auto& [table, columns, order] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"CONSUMIDOR", consumerColumns, "CDCLIENTE, CDCONSUMIDOR"},
             {"TIPOCONS", "CDTIPOCONS, NMTIPOCONS", "CDTIPOCONS"},
             {"CCUSCLIE", "CDCLIENTE, CDCCUSCLIE, NMCCUSCLIE", "CDCLIENTE, CDCCUSCLIE"},
             {"AJUSALDOPEND",
              "NRAJUSALDO, NRIMPORTACAO, CDCLIENTE, CDCONSUMIDOR, VRAJUSALDO, DTMOVIMENTO,"
              " IDPROCESSADO",
              "NRAJUSALDO"}}) {
      // Joins the columns of a table into one SQL text expression, so that rows of different
      // shapes are read the same way. "CDTIPOCONS, NMTIPOCONS" becomes two COALESCE terms with '|'
      // between them.
      std::string expr;
      std::string_view rest = columns;
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        std::string_view c = rest.substr(0, comma);
        while (c.front() == ' ') c.remove_prefix(1);
        if (!expr.empty()) expr += " || '|' || ";
        // Without COALESCE a single NULL would make the whole concatenated row NULL. The '~' also
        // keeps NULL apart from an empty text, so an undo that put back one for the other would
        // show.
        expr += fmt::format("COALESCE(CAST({} AS VARCHAR(2000)), '~')", c);
        rest = comma == std::string_view::npos ? "" : rest.substr(comma + 1);
      }
      out += "== " + table + "\n";
      // Ordering by the key makes the dump independent of where the engine stores the rows; an
      // updated or reinserted row may otherwise come back in another place.
      soci::rowset<std::string> rows = (db_->session().prepare << fmt::format(
                                            "SELECT {} FROM {} ORDER BY {}", expr, table, order));
      for (const std::string& r : rows) out += r + "\n";
    }
    return out;
  }

  // Passed to the service at each call. A setting written to SERVERSETTING has no effect on these
  // calls until the test copies it here.
  ImportSettings settings_ = fastSettings();
};

// Stacks two imports and undoes them from the last to the first, comparing the tables at each
// level: after the second undo with the state between the imports, after the first with the seed.
TEST_P(ImportUndo, undoingImportsOneByOneGivesBackTheTablesAsTheyWereBeforeEach) {
  const std::string seeded = dump();
  const long long first = import(consumers({{"C001", "000000000000000000001", "Ana Maria"},
                                            {"C001", "0000000070", "Nova Pessoa"},
                                            {"C002", "0000000071", "Outra Pessoa", "01", "GERAL"}}),
                                 kKeeping);
  const std::string afterFirst = dump();
  // The second updates one consumer of the first and one of the seed, inserts one with a type
  // and a cost centre it creates, and inactivates the other active consumers of C001.
  const long long second = import(consumers({{"C001", "0000000070", "Nova Pessoa Alterada"},
                                             {"C001", "000000000000000000002", "Bruno Alterado"},
                                             {"C001", "0000000072", "Terceira", "09", "NOVO"}}),
                                  kInactivating);
  // Makes sure that the second import really created a type and inactivated a consumer. Otherwise
  // the equal dumps below would prove nothing about undoing either.
  ASSERT_EQ(scalar("SELECT COUNT(*) FROM TIPOCONS WHERE CDTIPOCONS = '09'"), "1");
  ASSERT_EQ(
      scalar("SELECT NRINATIVADOS FROM HISTIMPCONS WHERE NRIMPORTACAO = " + std::to_string(second)),
      "1");

  CallResult undone = undo(second);
  ASSERT_TRUE(undone.answer.ok) << undone.answer.error;
  // The one removed is 0000000072, the only consumer that the second import inserted; 0000000070
  // was there already from the first.
  EXPECT_EQ(undone.answer.table.value("NRREMOVIDOS").asInteger(), 1);
  EXPECT_EQ(undone.answer.table.value("NRRESTAURADOS").asInteger(), 3);  // 2 updated, 1 inactive
  // One adjustment for each of the three rows of the second file. Those of the first import have
  // to stay, which the dump below checks.
  EXPECT_EQ(undone.answer.table.value("NRAJUSTES").asInteger(), 3);
  // The type 09 and the cost centre NOVO, which the import created because the file named them.
  EXPECT_EQ(undone.answer.table.value("NRCRIADOS").asInteger(), 2);
  EXPECT_EQ(dump(), afterFirst);

  ASSERT_TRUE(undo(first).answer.ok);
  EXPECT_EQ(dump(), seeded);

  // Both stay in the history, undone, and cannot be undone again.
  Dataset history = call("getHistoricoImportacao", {}).answer.table;
  ASSERT_EQ(history.recordCount(), 2);
  for (history.first(); !history.eof(); history.next())
    EXPECT_FALSE(history.value("DTDESFEITA").asText().empty());
  // Only the start of the message is compared, since it goes on with the time of the undo.
  EXPECT_THAT(undo(first).answer.error,
              HasSubstr(fmt::format("Importação {} já foi desfeita em", first)));
  // The images kept for an undo go away with it; with both imports undone none is left.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM HISTIMPCONSANT"), "0");
}

// Two consumers inserted by the same import part ways in its undo: the one whose adjustment was
// processed in the meantime stays in the registry, inactive, and the other is deleted. The two
// counts of the answer keep them apart.
TEST_P(ImportUndo, aConsumerWhoseAdjustmentWasProcessedIsKeptInactive) {
  const long long n = import(
      consumers({{"C001", "0000000070", "Nova Pessoa"}, {"C001", "0000000071", "Outra Pessoa"}}),
      kKeeping);
  db_->execute("UPDATE AJUSALDOPEND SET IDPROCESSADO = 'S' WHERE CDCONSUMIDOR = '0000000070'");
  CallResult undone = undo(n);
  ASSERT_TRUE(undone.answer.ok) << undone.answer.error;
  EXPECT_EQ(undone.answer.table.value("NRREMOVIDOS").asInteger(), 1);
  EXPECT_EQ(undone.answer.table.value("NRINATIVADOS").asInteger(), 1);
  EXPECT_EQ(scalar("SELECT IDATIVOCONS FROM CONSUMIDOR WHERE CDCONSUMIDOR = '0000000070'"), "N");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCONSUMIDOR = '0000000071'"), "0");
  // The processed adjustment is still there and still marked as processed; the undo takes back
  // only what was pending.
  EXPECT_EQ(scalar("SELECT IDPROCESSADO FROM AJUSALDOPEND"), "S");
}

TEST_P(ImportUndo, aLaterChangeOfTheSameConsumersRefusesTheUndoUnlessForced) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The two cases need different evidence. An import right after the first can carry the same
  // change time, so the time alone cannot reveal it; a direct UPDATE leaves no trace in the import
  // history, so only its change time can.
  const std::vector<Case> cases = {
      {"a later import of the same second",
       [this] {
         import(consumers({{ "C001", "0000000070", "De Novo" }}), kKeeping);
       }},
      {"a change by another program",
       [this] {
         db_->execute(
             "UPDATE CONSUMIDOR SET NMCONSUMIDOR = 'Mudou', DTALTERACAO = '2030-01-01 00:00:00'"
             " WHERE CDCONSUMIDOR = '0000000070'");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both consumers must be absent when a case starts, so that its import inserts them. Left over
    // from the case before, they would be updated instead, and the undo would restore 0000000071
    // rather than delete it.
    db_->execute("DELETE FROM AJUSALDOPEND");
    db_->execute("DELETE FROM CONSUMIDOR WHERE CDCONSUMIDOR IN ('0000000070', '0000000071')");
    const long long n = import(
        consumers({{"C001", "0000000070", "Nova Pessoa"}, {"C001", "0000000071", "Outra Pessoa"}}),
        kKeeping);
    c.change();
    // Taken after the later change, so that the refused undo is shown to leave that change in
    // place as well.
    const std::string before = dump();
    CallResult refused = undo(n);
    ASSERT_FALSE(refused.answer.ok);
    // Only 0000000070 is counted and listed. 0000000071 came with the same import but nobody has
    // touched it since, so it is no obstacle.
    EXPECT_EQ(refused.answer.error,
              fmt::format("Importação {} não desfeita: 1 consumidor(es) alterado(s) depois dela, "
                          "por outra importação ou outra alteração:\n"
                          "Cliente C001, consumidor 0000000070\n"
                          "Para desfazê-la mesmo assim, force o desfazer (--force).",
                          n));
    EXPECT_EQ(dump(), before);
    // The refusal has left the import as it was, so the same number can be undone by force
    // afterwards.
    CallResult forced = undo(n, true);
    ASSERT_TRUE(forced.answer.ok) << forced.answer.error;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCONSUMIDOR = '0000000071'"), "0");
  }
}

// What stands in the way of an undo is a later change of the same consumer, not the mere existence
// of a later import, so imports can be undone out of order when their consumers differ.
TEST_P(ImportUndo, aLaterImportOfOtherConsumersDoesNotStandInTheWay) {
  const long long n = import(consumers({{"C001", "0000000070", "Nova Pessoa"}}), kKeeping);
  import(consumers({{ "C002", "0000000080", "Outra", "01", "GERAL" }}), kKeeping);
  ASSERT_TRUE(undo(n).answer.ok);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCONSUMIDOR IN ('0000000070', "
                   "'0000000080')"),
            "1");
}

TEST_P(ImportUndo, whatCannotBeUndoneSaysWhy) {
  db_->execute("INSERT INTO SERVERSETTING (NMSETTING, DSVALOR) VALUES ('import.undo', '2')");
  // The inner catch checks the message and throws again, so that EXPECT_THROW still sees the
  // exception. Without the outer check, a read that accepted the value 2 would pass unnoticed.
  EXPECT_THROW(
      {
        try {
          readImportSettings(*db_);
        } catch (const Error& e) {
          EXPECT_STREQ(e.what(),
                       "A configuração import.undo do servidor vale 2; use 1 (guardar o "
                       "necessário para desfazer as importações) ou 0.");
          throw;
        }
      },
      Error);
  db_->execute("UPDATE SERVERSETTING SET DSVALOR = '0' WHERE NMSETTING = 'import.undo'");
  // Only this one setting is taken from the table; the others stay those of the fixture.
  settings_.keepBeforeImages = readImportSettings(*db_).keepBeforeImages;
  ASSERT_FALSE(settings_.keepBeforeImages);
  const long long n = import(consumers({{"C001", "0000000070", "Nova Pessoa"}}), kKeeping);
  const std::string kept = dump();
  struct Case {
    std::string number, error;
  };
  // One case for each reason: an import that exists but kept no images, a number that no import
  // has, a text that is no number, and zero, which is refused as invalid and not as not found.
  for (const Case& c : std::vector<Case>{
           {std::to_string(n),
            fmt::format("Importação {} não pode ser desfeita: não guardou os consumidores como "
                        "eram antes dela.",
                        n)},
           {"99", "Importação 99 não encontrada."},
           {"dois", "Número de importação inválido: 'dois'."},
           {"0", "Número de importação inválido: '0'."},
       }) {
    CallResult r = call("desfazImportacao", {c.number, false});
    EXPECT_FALSE(r.answer.ok);
    EXPECT_EQ(r.answer.error, c.error);
  }
  EXPECT_EQ(dump(), kept);
  // With the setting at 0 the import stored no image at all, which is why it cannot be undone.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM HISTIMPCONSANT"), "0");
}

// The history row keeps how the caller's load accounted for its lines, when it sends it.
TEST_P(ImportUndo, theHistoryKeepsTheLineAccountThatTheCallerSends) {
  // Appends the optional arguments to the 19 that any caller sends: the import key as the 20th and
  // the line account as the 21st.
  const auto importWith = [&](const char* code, std::vector<RemoteArg> extra) {
    const Dataset file = consumers({{"C001", code, "Nova Pessoa"}});
    std::vector<RemoteArg> args = {file, kKeeping, "f.txt", "C001", "a", "b", "c", "d",   "e",  "f",
                                   "g",  "h",      "i",     "0001", "S", "1", "S", false, "ana"};
    args.insert(args.end(), extra.begin(), extra.end());
    return call("setConsumidor", args);
  };
  const std::string key = "0123456789abcdef0123456789abcdef";
  // The account is lines read, loaded and filtered out, and the last two must add up to the first:
  // 8 = 6 + 2.
  ASSERT_TRUE(importWith("0000000070", {key, "8;6;2"}).answer.ok);
  ASSERT_TRUE(importWith("0000000071", {}).answer.ok) << "an older caller sends none";
  // Each text breaks one rule: two parts, a sum of 7 instead of 8, a negative part although -6 +
  // 14 is 8, four parts, letters, and an empty part that would add up if it were taken as zero.
  for (const char* bad : {"8;6", "8;6;1", "8;-6;14", "8;6;2;0", "a;b;c", "8;;8"}) {
    const CallResult r = importWith("0000000072", {"", bad});
    EXPECT_THAT(r.answer.error, HasSubstr(fmt::format("Contagem de linhas inválida: '{}'", bad)));
  }
  // The account is checked before anything is stored, so a bad one leaves no consumer behind.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCONSUMIDOR = '0000000072'"), "0");

  Dataset history = call("getHistoricoImportacao", {}).answer.table;
  ASSERT_EQ(history.recordCount(), 2);
  history.first();  // the latest first
  // An import without an account keeps the columns empty, not zero, and historyText shows them as
  // "-". Zero would claim that a file without lines was read.
  EXPECT_TRUE(history.value("NRLINHASLIDAS").isEmpty());
  history.next();
  EXPECT_EQ(history.value("NRLINHASLIDAS").asInteger(), 8);
  EXPECT_EQ(history.value("NRLINHASCARREG").asInteger(), 6);
  EXPECT_EQ(history.value("NRLINHASFILTR").asInteger(), 2);
  const std::string text = historyText(history);
  EXPECT_THAT(text, HasSubstr("   lidas carregadas filtradas  situação"));
  EXPECT_THAT(text, HasSubstr("       8          6         2  "));
  EXPECT_THAT(text, HasSubstr("       -          -         -  "));
}

// Consumers of C001 with a debit limit (VRLIMDEBCONS, which layout 1 feeds), "" for none.
Dataset withLimits(std::initializer_list<std::pair<const char*, const char*>> codeAndLimit) {
  std::vector<FieldDef> defs;
  for (const char* f : {"CDCLIENTE", "CDCONSUMIDOR", "NMCONSUMIDOR", "CDTIPOCONS", "CDCCUSCLIE",
                        "IDVERSALDCON", "VRLIMDEBCONS"})
    defs.push_back(FieldDef::text(f, 40));
  Dataset t("cdsConsumidor", defs);
  t.createDataset();
  for (const auto& [code, limit] : codeAndLimit) {
    t.append();
    t.setValue("CDCLIENTE", Value("C001"));
    t.setValue("CDCONSUMIDOR", Value(code));
    t.setValue("NMCONSUMIDOR", Value("Pessoa"));
    t.setValue("CDTIPOCONS", Value("01"));
    t.setValue("CDCCUSCLIE", Value("ADM"));
    t.setValue("IDVERSALDCON", Value("S"));
    // An empty limit is left unset, so the row has no value in that field.
    if (*limit) t.setValue("VRLIMDEBCONS", Value(limit));
    t.post();
  }
  return t;
}

// An import keeps only what it changes, and its undo puts exactly that back: a value made empty,
// an empty one given a value, and of a file imported again as it is, only the change time.
TEST_P(ImportUndo, anUndoPutsBackWhatTheImportChanged) {
  import(withLimits({{"0000000070", "10,00"}, { "0000000071", "" }}), kInactivating);
  // As if that import had been long ago, so that the change time tells the imports apart.
  db_->execute(
      "UPDATE CONSUMIDOR SET DTALTERACAO = '2020-01-02 03:04:05'"
      " WHERE CDCONSUMIDOR IN ('0000000070', '0000000071')");
  // Each case ends with the tables equal to this dump, so the next one starts from the same state
  // and can be compared with it too.
  const std::string before = dump();

  struct Case {
    const char* name;
    Dataset file;
    const char* kept;  // the images that keep nothing but the key and the times
  };
  for (const Case& c :
       {Case{"the same file again", withLimits({{"0000000070", "10,00"}, {"0000000071", ""}}), "2"},
        Case{"a limit emptied, another given",
             withLimits({{"0000000070", ""}, {"0000000071", "7,5"}}), "0"}}) {
    SCOPED_TRACE(c.name);
    const long long n = import(c.file, kInactivating);
    const std::string images = " FROM HISTIMPCONSANT WHERE NRIMPORTACAO = " + std::to_string(n);
    // A mask of 0 means that no column changed, unlike a NULL mask, which marks an image of the
    // whole row. The same file gives 2 such images. In the other case both limits change, 10,00 to
    // empty and empty to 7,5, so there are 0.
    EXPECT_EQ(scalar("SELECT COUNT(*)" + images +
                     " AND NRMASCCOLALT = 0 AND NMCONSUMIDOR IS NULL AND VRLIMDEBCONS IS NULL"
                     " AND DTALTERACAO IS NOT NULL"),
              c.kept);
    // The import writes the change time even where the file changes nothing else. This shows that
    // the undo below has something to put back in the first case too.
    EXPECT_NE(scalar("SELECT CAST(DTALTERACAO AS VARCHAR(19)) FROM CONSUMIDOR"
                     " WHERE CDCONSUMIDOR = '0000000070'"),
              "2020-01-02 03:04:05");
    CallResult undone = undo(n);
    ASSERT_TRUE(undone.answer.ok) << undone.answer.error;
    EXPECT_EQ(undone.answer.table.value("NRRESTAURADOS").asInteger(), 2);
    EXPECT_EQ(dump(), before);
  }
}

// A forced undo puts back what the import changed over a later change of the same consumers,
// and leaves alone what the later change did to the columns the import did not change.
TEST_P(ImportUndo, aForcedUndoKeepsTheLaterChangesOfWhatTheImportLeftAlone) {
  import(consumers({{ "C001", "0000000070", "Nova Pessoa" }}), kKeeping);
  // Changes only the name: the type is 01 in both files, so it is in the layout but not among the
  // columns that the import changed.
  const long long n = import(consumers({{"C001", "0000000070", "Nome Novo"}}), kKeeping);
  db_->execute(
      "UPDATE CONSUMIDOR SET NRTELECONS = '5555', CDTIPOCONS = '02',"
      " DTALTERACAO = '2030-01-01 00:00:00' WHERE CDCONSUMIDOR = '0000000070'");
  // The later change touches neither the name nor any other column that the import changed, and
  // still refuses the undo: the check goes by consumer, not by column.
  ASSERT_FALSE(undo(n).answer.ok);
  CallResult forced = undo(n, true);
  ASSERT_TRUE(forced.answer.ok) << forced.answer.error;
  const auto stored = [&](const char* column) {
    return scalar(fmt::format(
        "SELECT {} FROM CONSUMIDOR WHERE CDCLIENTE = 'C001' AND CDCONSUMIDOR = '0000000070'",
        column));
  };
  EXPECT_EQ(stored("NMCONSUMIDOR"), "Nova Pessoa");
  EXPECT_EQ(stored("NRTELECONS"), "5555");  // not in the layout
  EXPECT_EQ(stored("CDTIPOCONS"), "02");    // in it, but not changed by the import
  // The change time is written by the import, so the forced undo replaces the later one along with
  // the name.
  EXPECT_NE(stored("CAST(DTALTERACAO AS VARCHAR(19))"), "2030-01-01 00:00:00");
}

// Imports kept before there was a mask of the changed columns hold the whole row, with no mask:
// their undo puts the whole row back.
TEST_P(ImportUndo, anImageKeptWholeIsPutBackWhole) {
  import(consumers({{"C001", "000000000000000000001", "Ana Maria"},
                    { "C001",
                      "0000000070",
                      "Nova Pessoa" }}),
         kKeeping);
  const std::string afterFirst = dump();
  // A copy of the rows between the two imports, which is what whole images of the second import
  // must hold. The dump does not read this table, so it does not disturb the comparison.
  db_->execute("CREATE TABLE CI_ROWS_BEFORE AS SELECT * FROM CONSUMIDOR");
  const long long second = import(consumers({{"C001", "0000000070", "Nova Pessoa Alterada"},
                                             {"C001", "000000000000000000002", "Bruno Alterado"},
                                             {"C001", "0000000072", "Terceira", "09", "NOVO"}}),
                                  kInactivating);
  // The images of the second import as an import wrote them before the mask.
  std::string sets = "NRMASCCOLALT = NULL";
  // Builds one assignment for each column that an import writes, taking the value from the copy by
  // client and code. The split relies on ", " between the names.
  const std::string columns = import_run::insertColumnList();
  for (std::string_view rest = columns; !rest.empty();) {
    const auto comma = rest.find(", ");
    const std::string_view c = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? "" : rest.substr(comma + 2);
    // The key stays as it is, since the subqueries find the copied row by it.
    if (c == "CDCLIENTE" || c == "CDCONSUMIDOR") continue;
    sets += fmt::format(
        ", {0} = (SELECT O.{0} FROM CI_ROWS_BEFORE O WHERE O.CDCLIENTE = HISTIMPCONSANT.CDCLIENTE"
        " AND O.CDCONSUMIDOR = HISTIMPCONSANT.CDCONSUMIDOR)",
        c);
  }
  // Images of inserted consumers, marked 'I', are left alone: 0000000072 has no row in the copy,
  // so its columns would only become NULL.
  db_->execute(fmt::format(
      "UPDATE HISTIMPCONSANT SET {} WHERE NRIMPORTACAO = {} AND IDACAOIMP <> 'I'", sets, second));
  // Checks that the images now hold whole rows. The inactivated consumer kept its name, so a
  // masked image would have none, and the count would stay below 3.
  ASSERT_EQ(scalar(fmt::format("SELECT COUNT(*) FROM HISTIMPCONSANT WHERE NRIMPORTACAO = {}"
                               " AND IDACAOIMP <> 'I' AND NMCONSUMIDOR IS NOT NULL",
                               second)),
            "3");  // two updated, one inactivated
  CallResult undone = undo(second);
  ASSERT_TRUE(undone.answer.ok) << undone.answer.error;
  EXPECT_EQ(dump(), afterFirst);
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportUndo, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         engineName);

}  // namespace
}  // namespace ci::server::testing
