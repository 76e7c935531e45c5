// Layout files: a good file replaces the stored layout, every text as the file gives it, with a
// warning for what the loader reads by a rule of its own; a bad one lists every fault and stores
// nothing; a stored layout exports to a file that imports to the same stored layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "appserver/layout_file.hpp"
#include "platform/error.hpp"
#include "server_db_fixture.hpp"

namespace ci::server::testing {
namespace {

using LayoutFile = ServerDbTest;

// Binary mode keeps the bytes as they are on disk, with no line-end translation, because the
// result is compared byte for byte with an export. A file that cannot be opened gives an empty
// string, so the comparison fails instead of this call throwing.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Every field of every row, as text: what the screen and the loader are given.
std::string asText(Dataset t) {
  std::string out;
  // The field names go first, so two texts differ also when a result has other fields or another
  // field order, even with no rows in it. Tabs and line ends inside values are not escaped: the
  // text serves for comparing, not for reading back.
  for (const FieldDef& f : t.fields()) out += f.name + "\t";
  out += "\n";
  for (RowId r : t.rowsInDefaultOrder()) {
    for (int f = 0; f < t.fieldCount(); ++f) out += t.valueAt(r, f).asText() + "\t";
    out += "\n";
  }
  return out;
}

// The import writes through the database handle and the checks read through the service, so what
// is tested is what the service's callers get. The code is that of a layout the database already
// holds, which the branch default checked at the end also names.
TEST_P(LayoutFile, replacesTheStoredLayoutOfTheSameCode) {
  const std::string json =
      R"({"code": "0000000001", "name": "Curto", "branch": "0002", "split": "delimited",
    "delimiter": "|", "inactivateAbsent": false,
    "tables": [{"sequence": 1, "columns": [{"field": "CDCONSUMIDOR", "position": 1},
                                           {"field": "nmconsumidor", "position": 2}]}]})";
  const LayoutImport stored = importLayoutJson(*db_, json, "short.json");
  EXPECT_EQ(stored.code, "0000000001");
  EXPECT_TRUE(stored.warnings.empty()) << ::testing::PrintToString(stored.warnings);
  std::string all = "T";
  Dataset header = service_->getLayoutImp("0000000001", "", all);
  // One row means the old header was replaced and not joined by a second one. The assertion is
  // fatal because the text() calls below need a row to read from.
  ASSERT_EQ(header.recordCount(), 1);
  EXPECT_EQ(header.text("NMLAYOUTIMP"), "Curto");
  EXPECT_EQ(header.text("IDCARACDELIM"), "|");
  EXPECT_EQ(header.text("IDINACONSARQIMP"), "N");
  Dataset cols = service_->getColLayoutImp("0000000001");
  ASSERT_EQ(cols.recordCount(), 2);
  // Moves to the second column, the one whose name the file gives in lower case. The import
  // accepts that name without a warning and does not raise it to capitals.
  cols.last();
  EXPECT_EQ(cols.text("NMCOLUNAIMP"), "nmconsumidor") << "stored as the file gives it";
  // The branch default that names the layout still does.
  EXPECT_EQ(service_->getDefLayout("0001").text("CDLAYOUTIMP"), "0000000001");
}

// The faults are of different kinds and sit at different depths: an unknown key, wrong types,
// missing keys, a text that is too long, a repeated sequence and an unregistered branch. One error
// has to carry them all, so the import must go on checking after the first fault.
TEST_P(LayoutFile, aBadFileListsEveryFaultWithWhereItIsAndStoresNothing) {
  const std::string json =
      R"({"code": "0000000001", "name": "Quebrado", "split": "delimited", "delimiter": "||",
    "colour": 1, "branch": "0009", "stopOnFindings": "sim", "encoding": "utf8",
    "tables": [{"sequence": 1, "columns": [
        {"field": "CDCONSUMIDOR"},
        {"position": 5},
        {"field": "NMCONSUMIDOR", "position": "x", "type": "money", "decimals": 1.5},
        {"field": 7, "position": 3},
        {"field": "DSEMAILCONS", "position": 4, "prefix": "0123456789012345678901234567890123456789012345678901"}],
      "conditions": [{"position": 1, "width": 2, "values": ["A", 1]}, {"width": 1}]},
      {"sequence": 1, "columns": {}}]})";
  try {
    importLayoutJson(*db_, json, "broken.json");
    // FAIL returns from the test, so when no error comes the check of the stored columns after the
    // catch block is not reached.
    FAIL() << "no error";
  } catch (const Error& e) {
    const std::string msg = e.what();
    // rfind with start 0 can match only at the beginning, so this is a starts-with test. The count
    // in the message equals the number of parts listed below: a fault added to the JSON needs both
    // a higher count and a new part.
    EXPECT_EQ(msg.rfind("Layout não gravado: 18 problema(s):\n", 0), 0) << msg;
    // Places are counted from 1 in the order of the file, and the field name follows in brackets
    // when the column has a usable one. Column 4 has the number 7 as its field, so it is named by
    // place alone. In condition 1 the value "A" has one character for a width of 2, and value 2 is
    // a number; condition 2 has only a width, which gives two faults, one for each missing key.
    // The prefix has 52 characters against a limit of 50.
    for (const char* part : {
             "broken.json: chave desconhecida \"colour\"",
             "broken.json: \"delimiter\" deve ter um caractere, não \"||\"",
             "broken.json: \"stopOnFindings\" deve ser true ou false",
             "broken.json: \"encoding\" deve ser \"1252\", \"UTF-8\" ou \"AUTO\", não \"utf8\"",
             "broken.json: tabela 1, coluna 1 (CDCONSUMIDOR): falta \"position\"",
             "broken.json: tabela 1, coluna 2: falta \"field\"",
             "tabela 1, coluna 3 (NMCONSUMIDOR): \"type\" deve ser \"text\", \"number\" ou "
             "\"date\", não \"money\"",
             "tabela 1, coluna 3 (NMCONSUMIDOR): \"position\" deve ser um número inteiro, não "
             "\"x\"",
             "tabela 1, coluna 3 (NMCONSUMIDOR): \"decimals\" deve ser um número inteiro, não 1.5",
             "tabela 1, coluna 4: \"field\" deve ser um texto",
             "tabela 1, coluna 5 (DSEMAILCONS): \"prefix\" tem mais de 50 caracteres",
             "tabela 1, condição 1: o valor \"A\" deve ter exatamente 2 caractere(s)",
             "tabela 1, condição 1: o valor 2 deve ser um texto",
             "tabela 1, condição 2: falta \"position\"",
             "tabela 1, condição 2: falta \"values\"",
             "tabela 2: a sequência 1 já é de outra tabela",
             "tabela 2: \"columns\" deve ser uma lista de colunas",
             "broken.json: a filial \"0009\" não está cadastrada",
         }) {
      EXPECT_NE(msg.find(part), std::string::npos) << part << "\n" << msg;
    }
  }
  // The broken file carries the code of this stored layout, and its first table lists five
  // columns. Still finding eight shows that neither the delete nor the insert side of a
  // replacement was left behind.
  EXPECT_EQ(service_->getColLayoutImp("0000000001").recordCount(), 8);  // the stored one is intact
}

TEST_P(LayoutFile, malformedJsonNamesTheByte) {
  try {
    // The text stops where the value of "code" should begin. The check below covers the file name
    // and the start of the message, and leaves the byte number itself open.
    importLayoutJson(*db_, "{\"code\": ", "cut.json");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("cut.json: JSON inválido no byte"), std::string::npos)
        << e.what();
  }
  // The matcher needs something it can call, hence the lambda. A path that cannot be opened is
  // reported as an Error that names the path, before there is any JSON to judge.
  EXPECT_THAT([&] { importLayoutFile(*db_, "/nonexistent/layout.json"); },
              ::testing::ThrowsMessage<Error>(::testing::HasSubstr(
                  "/nonexistent/layout.json: o arquivo de layout não pode ser aberto")));
}

// One layout that uses every rule the loader has for a descriptor that looks wrong.
constexpr const char* kRules = R"({
  "code": "4", "name": "Regras da carga", "branch": "0001", "split": "fixed",
  "tables": [
    {"sequence": 1, "file": "a.txt", "columns": [
      {"field": "CDCONSUMIDOR", "position": 0, "width": 10},
      {"field": "NMCONSUMIDOR", "position": -2, "width": 0},
      {"field": "CDNADA", "position": 11, "width": 3},
      {"field": "vrlimcredcons", "position": 14, "width": 8, "type": "number", "decimals": -1},
      {"field": "cdcliente", "position": 22, "width": 4},
      {"field": " CDIDCONSUMID", "position": 26, "width": -3},
      {"field": "CDTIPOCONS", "position": 30, "width": 2, "fixed": " "},
      {"field": "IDVERSALDCON", "fixed": "S", "prefix": " x ", "suffix": " "}],
     "conditions": [
      {"position": 0, "width": 0, "values": [""]},
      {"position": 1, "width": 1, "values": []},
      {"position": 2, "width": -1, "values": ["", ""]},
      {"position": 3, "width": 2, "values": ["0;", "1 "]}]},
    {"sequence": 7, "file": " b.txt ", "columns": [],
     "conditions": [{"position": 1, "width": 1, "values": ["X"]}]}
  ]})";

// The test has two halves: the warnings tell how the loader will read each odd value, and the rows
// read back show that the value itself was stored untouched. Position -2, for example, is
// announced as read as 1 but stays -2 in the table.
TEST_P(LayoutFile, whatTheLoaderReadsByItsOwnRulesIsStoredAsGivenWithAWarning) {
  const LayoutImport stored = importLayoutJson(*db_, kRules, "regras.json");
  // The code is the one value that is changed on the way in: "4" is filled with zeros on the left
  // to ten characters. Look-ups through the service below use that full form.
  EXPECT_EQ(stored.code, "0000000004");
  // Comparing the whole vector fixes the order and rules out extra warnings: first the code, then
  // for each table its columns followed by its conditions. Tables are named by place, so the one
  // with sequence 7 is "tabela 2". Column 8 and condition 4 give no warning: a fixed value needs
  // no position, and a semicolon or blank inside a condition value is allowed.
  EXPECT_EQ(stored.warnings,
            (std::vector<std::string>{
                "regras.json: código \"4\" gravado como \"0000000004\", a forma em que a tela o "
                "procura",
                "regras.json: tabela 1, coluna 1 (CDCONSUMIDOR): posição 0 será lida como 1",
                "regras.json: tabela 1, coluna 2 (NMCONSUMIDOR): posição -2 será lida como 1",
                "regras.json: tabela 1, coluna 2 (NMCONSUMIDOR): largura 0: a coluna não lê nada "
                "da linha",
                "regras.json: tabela 1, coluna 3 (CDNADA): \"CDNADA\" não é um campo do "
                "consumidor: o valor lido não vai para nenhum campo",
                "regras.json: tabela 1, coluna 4 (vrlimcredcons): \"vrlimcredcons\" alimenta "
                "VRLIMCREDCONS sem a regra de valores monetários, que só vale para o nome em "
                "maiúsculas",
                "regras.json: tabela 1, coluna 4 (vrlimcredcons): casas decimais -1 serão lidas "
                "como 0",
                "regras.json: tabela 1, coluna 5 (cdcliente): \"cdcliente\" alimenta CDCLIENTE "
                "sem a remoção de \".\", \"/\" e \"-\", que só vale para o nome em maiúsculas",
                "regras.json: tabela 1, coluna 6 ( CDIDCONSUMID): \" CDIDCONSUMID\" não é um "
                "campo do consumidor: o valor lido não vai para nenhum campo",
                "regras.json: tabela 1, coluna 6 ( CDIDCONSUMID): largura -3 será lida como 0: a "
                "coluna não lê nada da linha",
                "regras.json: tabela 1, coluna 7 (CDTIPOCONS): valor fixo em branco não conta: a "
                "coluna lê a linha",
                "regras.json: tabela 1, condição 1: posição 0 será lida como 1",
                "regras.json: tabela 1, condição 1: largura 0: toda linha atende à condição",
                "regras.json: tabela 1, condição 2: sem valores aceitos: todas as linhas serão "
                "rejeitadas",
                "regras.json: tabela 1, condição 3: largura -1 será lida como 0: toda linha "
                "atende à condição",
                "regras.json: tabela 2: sem colunas próprias: a carga lê o seu arquivo, como os "
                "demais, com as colunas de todas as tabelas do layout",
                "regras.json: tabela 2: as condições desta tabela não são usadas: a carga "
                "filtra todos os arquivos pelas da tabela de sequência 1",
            }));

  Dataset cols = service_->getColLayoutImp("0000000004");
  std::vector<std::string> got;
  for (RowId r : cols.rowsInDefaultOrder()) {
    std::string row;
    // The brackets make blanks visible, so a stored " " shows as [ ] and differs from an empty
    // value, shown as [].
    for (const char* f : {"NMCOLUNAIMP", "NRPOSICOLLAY", "NRTAMCOLLAY", "NRCASASDECIM",
                          "DSDEFACOLLAY", "DSCONCATESQ", "DSCONCATDIR"})
      row += "[" + cols.valueAt(r, cols.fieldIndex(f)).asText() + "]";
    got.push_back(row);
  }
  // The last column gives neither position nor width in the file, and both are stored as 0. That
  // is the same 0 the first column gives explicitly as its position, but only the first is warned
  // about, since the last takes its value from "fixed".
  EXPECT_EQ(got, (std::vector<std::string>{
                     "[CDCONSUMIDOR][0][10][0][][][]",
                     "[NMCONSUMIDOR][-2][0][0][][][]",
                     "[CDNADA][11][3][0][][][]",
                     "[vrlimcredcons][14][8][-1][][][]",
                     "[cdcliente][22][4][0][][][]",
                     "[ CDIDCONSUMID][26][-3][0][][][]",
                     "[CDTIPOCONS][30][2][0][ ][][]",
                     "[IDVERSALDCON][0][0][0][S][ x ][ ]",
                 }));
  // Conditions are fetched one table at a time, by the table's sequence; this reads those of
  // sequence 1 only.
  Dataset conds = service_->getValLayout("0000000004", "1");
  std::vector<std::string> lists;
  for (RowId r : conds.rowsInDefaultOrder())
    lists.push_back(conds.valueAt(r, conds.fieldIndex("NRPOSINIVALLAY")).asText() + "/" +
                    conds.valueAt(r, conds.fieldIndex("NRTAMVALLAY")).asText() + "/" +
                    conds.valueAt(r, conds.fieldIndex("DSVALVALLAY")).asText());
  // Each value is followed by a semicolon: no values give an empty text, one empty value gives ";"
  // and two give ";;". With width 2, "0;" and "1 " become "0;;1 ;", where the first semicolon
  // belongs to the value. The list can therefore be split only by counting characters by the
  // width, not by searching for semicolons.
  EXPECT_EQ(lists, (std::vector<std::string>{"0/0/;", "1/1/", "2/-1/;;", "3/2/0;;1 ;"}));
  Dataset tables = service_->getTabLayoutImp("0000000004");
  // The last row is the table with sequence 7, whose file name must keep the blanks on both sides.
  tables.last();
  EXPECT_EQ(tables.text("NMARQLAYIMP"), " b.txt ");
  // The server's look-ups see a column for the fields the loader feeds, and only for those.
  EXPECT_TRUE(service_->getExistLayout("0000000004", "VRLIMCREDCONS"));
  // This name was stored with a leading blank, so the look-up by the bare name finds nothing.
  // VRLIMCREDCONS above is found although it was stored in lower case: letter case is ignored,
  // blanks are not.
  EXPECT_FALSE(service_->getExistLayout("0000000004", "CDIDCONSUMID"));
}

// Export, import of the export, export again: the same bytes, and the layout tables the screen
// and the loader read are the same as after importing the original file.
void expectRoundTrip(Database& db, ImportService& service, const std::string& code) {
  // The snapshot is taken before the export because the import further down replaces the layout in
  // the same database.
  std::string all = "T";
  const std::string before = asText(service.getLayoutImp(code, "", all)) +
                             asText(service.getTabLayoutImp(code)) +
                             asText(service.getColLayoutImp(code));
  std::string conditionsBefore;
  Dataset tables = service.getTabLayoutImp(code);
  // Conditions are read per table, so the table list gives the sequences to ask for. The same list
  // is used again after the import; a table lost or added by then shows up in the comparison of
  // the table rows.
  for (RowId r : tables.rowsInDefaultOrder())
    conditionsBefore += asText(
        service.getValLayout(code, tables.valueAt(r, tables.fieldIndex("NRSEQTABELAY")).asText()));

  // The code passed in must be the stored ten-character form, since it is compared with the code
  // the import returns. A short form such as "4" would export but fail that check.
  const std::string exported = exportLayoutJson(db, code);
  const LayoutImport again = importLayoutJson(db, exported, "exportado.json");
  EXPECT_EQ(again.code, code);
  // Comparing the texts catches what the row comparison does not cover, such as a default that is
  // written out on one pass and left out on the next.
  EXPECT_EQ(exportLayoutJson(db, code), exported);

  const std::string after = asText(service.getLayoutImp(code, "", all)) +
                            asText(service.getTabLayoutImp(code)) +
                            asText(service.getColLayoutImp(code));
  std::string conditionsAfter;
  for (RowId r : tables.rowsInDefaultOrder())
    conditionsAfter += asText(
        service.getValLayout(code, tables.valueAt(r, tables.fieldIndex("NRSEQTABELAY")).asText()));
  EXPECT_EQ(after, before);
  EXPECT_EQ(conditionsAfter, conditionsBefore);
}

TEST_P(LayoutFile, everySampleLayoutIsItsOwnExportAndRoundTrips) {
  const std::filesystem::path dir = std::filesystem::path(CI_SOURCE_DIR) / "data" / "layouts";
  // Counts the samples tested, so that the loop cannot pass by finding none. A sample added to or
  // removed from the directory needs the expected number at the end changed.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    // Puts the file name into every failure message of this pass, including those raised inside
    // expectRoundTrip, which knows only the code.
    SCOPED_TRACE(entry.path().filename().string());
    const LayoutImport stored = importLayoutFile(*db_, entry.path().string());
    EXPECT_TRUE(stored.warnings.empty()) << ::testing::PrintToString(stored.warnings);
    // The samples are written as the export writes them, so they are what users get back.
    EXPECT_EQ(exportLayoutJson(*db_, stored.code), readFile(entry.path().string()));
    // Uses the code the import returned, not one taken from the file name, because that is the
    // form under which the layout is stored.
    expectRoundTrip(*db_, *service_, stored.code);
  }
  EXPECT_EQ(files, 3);
}

TEST_P(LayoutFile, aLayoutOfEveryLoaderRuleRoundTripsWithItsWarnings) {
  const LayoutImport first = importLayoutJson(*db_, kRules, "regras.json");
  expectRoundTrip(*db_, *service_, "0000000004");
  // The export accepts the short code "4" and finds 0000000004. The file name given to the import
  // must be the same as the first time, as each warning begins with it.
  const LayoutImport again = importLayoutJson(*db_, exportLayoutJson(*db_, "4"), "regras.json");
  // The same warnings, but for the code, which the export writes as stored.
  EXPECT_EQ(again.warnings,
            std::vector<std::string>(first.warnings.begin() + 1, first.warnings.end()));
}

// The input is a raw string, so \t reaches the importer as a JSON escape, is stored as a tab and
// has to come out as \t again. Quotes and backslashes are escaped in the same way, while the
// accented letters are written as they are.
TEST_P(LayoutFile, exportWritesWhatTheFileNeedsInTheFormatsOrder) {
  importLayoutJson(*db_, R"({"code": "0000000009", "name": "Dois \"tipos\"", "split": "delimited",
    "delimiter": "\t", "inactivateAbsent": false, "removeLeadingZeros": true,
    "tables": [{"sequence": 2, "columns": []},
               {"sequence": 1, "file": "c:\\dados\\ação.txt", "columns": [
                 {"field": "DTNASCCONS", "position": 3, "width": 8, "type": "date"},
                 {"field": "IDVERSALDCON", "position": 3, "fixed": "N"}],
                "conditions": [{"position": 1, "width": 2, "values": ["01", "02"]}]}]})",
                   "dois.json");
  // The tables come in as 2, 1 and go out by sequence. "stopOnFindings" and the empty "file" are
  // written although the input leaves them out; a missing branch, width or condition list stays
  // out. The position of the fixed column is kept even though its value does not come from the
  // line. The closing line end is part of the expected text.
  EXPECT_EQ(exportLayoutJson(*db_, "9"), R"({
  "code": "0000000009",
  "name": "Dois \"tipos\"",
  "split": "delimited",
  "delimiter": "\t",
  "inactivateAbsent": false,
  "stopOnFindings": true,
  "removeLeadingZeros": true,
  "tables": [
    {
      "sequence": 1,
      "file": "c:\\dados\\ação.txt",
      "columns": [
        {"field": "DTNASCCONS", "position": 3, "width": 8, "type": "date"},
        {"field": "IDVERSALDCON", "position": 3, "fixed": "N"}
      ],
      "conditions": [
        {"position": 1, "width": 2, "values": ["01", "02"]}
      ]
    },
    {
      "sequence": 2,
      "file": "",
      "columns": []
    }
  ]
}
)");
}

TEST_P(LayoutFile, theFilesEncodingIsStoredAndWrittenBackOnlyWhenItIsNotTheDefault) {
  // The name is "UTF" and not "UTF-8", so the search for "UTF-8" further down finds the encoding
  // and replaces that alone. The table gives no sequence, which the import accepts.
  const std::string json = R"({"code": "8", "name": "UTF", "split": "delimited", "delimiter": ";",
    "encoding": "UTF-8", "tables": [{"columns": [{"field": "CDCONSUMIDOR", "position": 1}]}]})";
  importLayoutJson(*db_, json, "utf.json");
  std::string all = "T";
  EXPECT_EQ(service_->getLayoutImp("0000000008", "", all).text("IDCODIFARQ"), "UTF-8");
  const std::string exported = exportLayoutJson(*db_, "8");
  // Checks the place as well as the value: the encoding comes directly after the delimiter.
  EXPECT_NE(exported.find("  \"delimiter\": \";\",\n  \"encoding\": \"UTF-8\",\n"),
            std::string::npos)
      << exported;
  expectRoundTrip(*db_, *service_, "0000000008");
  // "1252" said in so many words stores the default, which the export leaves unsaid.
  importLayoutJson(*db_, std::string(json).replace(json.find("UTF-8"), 5, "1252"), "utf.json");
  // Here the same code is imported a second time, so the UTF-8 stored before must be overwritten
  // and not kept.
  EXPECT_EQ(service_->getLayoutImp("0000000008", "", all).text("IDCODIFARQ"), "1252");
  EXPECT_EQ(exportLayoutJson(*db_, "8").find("encoding"), std::string::npos);

  // Written by another program: read as the loader reads it, letter case and blanks aside.
  db_->execute("UPDATE LAYOUTIMP SET IDCODIFARQ = ' auto' WHERE CDLAYOUTIMP = '0000000008'");
  // The stored ' auto' is not rewritten; the export trims and capitalises it to one of the names
  // the import accepts, so that the file can be read back.
  EXPECT_NE(exportLayoutJson(*db_, "8").find("\"encoding\": \"AUTO\""), std::string::npos);
  // A name outside the known encodings must stop the export. Written out as it stands, it would
  // give a file that the import rejects.
  db_->execute("UPDATE LAYOUTIMP SET IDCODIFARQ = 'latin1' WHERE CDLAYOUTIMP = '0000000008'");
  try {
    exportLayoutJson(*db_, "8");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "Layout 0000000008: a codificação de arquivo \"latin1\" não existe, e um "
                 "arquivo de layout não a representa.");
  }
}

TEST_P(LayoutFile, exportRefusesAnUnknownCodeAndAListItCannotWrite) {
  try {
    exportLayoutJson(*db_, "99");
    FAIL() << "no error";
  } catch (const Error& e) {
    // The request was for "99", and the message shows the code as it was looked up, filled to ten
    // characters.
    EXPECT_STREQ(e.what(), "Layout 0000000099 não cadastrado.");
  }
  // Written by another program: the last value is shorter than the width.
  db_->execute(
      "INSERT INTO VALLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NRSEQVALLAY, NRPOSINIVALLAY,"
      " NRTAMVALLAY, DSVALVALLAY) VALUES ('0000000003', 1, 2, 2, 2, '01;0')");
  // With width 2 the list '01;0' gives "01", a semicolon and then a single character, so it cannot
  // be cut into whole values. Only a condition row was inserted, so the layout itself must already
  // be in the test database. The message names the table by its sequence, as there is no file
  // whose order could be counted.
  try {
    exportLayoutJson(*db_, "3");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("tabela de sequência 1, condição 2: a lista de valores "
                                         "\"01;0\" não se divide em valores de 2 caractere(s)"),
              std::string::npos)
        << e.what();
  }
}

// The brackets are balanced, so depth is the only thing wrong with the JSON. Reading 100000 levels
// by recursion could exhaust the stack; the limit of 16 turns that into an ordinary Error that
// names the file.
TEST_P(LayoutFile, nestingBeyondAnyLayoutIsAFaultOfTheFile) {
  const std::string deep =
      R"({"code": "9", "tables": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_THAT([&] { importLayoutJson(*db_, deep, "deep.json"); },
              ::testing::ThrowsMessage<Error>(::testing::HasSubstr(
                  "deep.json: JSON inválido: mais de 16 níveis de listas e objetos aninhados")));
}

TEST_P(LayoutFile, numberBeyondADoubleIsAFaultOfTheFile) {
  try {
    // 1E400 is correct JSON syntax but lies beyond the largest double, about 1.8E308. The number
    // is what gets reported, not that "tables" should be a list. Only the start of the message and
    // the number as written are checked.
    importLayoutJson(*db_, R"({"code": "9", "tables": 1E400})", "huge.json");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("huge.json: JSON inválido: "), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("1E400"), std::string::npos) << e.what();
  }
}

// Every test above runs once for each engine, with engineName supplying the suffix of its name.
// SQL written directly in a test must therefore be valid in both SQLite and PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Engines, LayoutFile, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         engineName);

}  // namespace
}  // namespace ci::server::testing
