// consumer-import-server's command line as a user meets it: the help, a wrong command line, the
// administration commands and their failures, all in Portuguese, with a driver's own words kept
// after the sentence that says what failed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "appserver/demo_seed.hpp"
#include "appserver/import_service.hpp"
#include "appserver/schema.hpp"
#include "platform/database.hpp"
#include "server_db_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct RunResult {
  // Stays -1 when the shell did not exit normally, a value none of the tests expects: they look
  // for 0, 1 or 2.
  int exit = -1;
  std::string out, err;
};

// Reads the bytes as they are, so accents and line ends compare exactly. A file that cannot be
// opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes one shell word of any text: inside single quotes only the quote itself is special, so each
// one closes the word, adds an escaped quote and opens it again (it's becomes 'it'\''s'). An empty
// argument becomes '' and still reaches the program as an argument.
std::string shellQuoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Gives each test a folder of its own, where run() starts the program; a relative name such as
// novo.sqlite therefore lands there and can be looked for under dir_.
class ServerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart, and the clock reading keeps
    // the tests of one process apart.
    dir_ = fs::temp_directory_path() /
           ("ci_server_program_" + std::to_string(getpid()) + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // With the error code passed in, a folder that cannot be removed does not throw out of the
    // teardown.
    fs::remove_all(dir_, ec);
  }

  // Runs the program in the test's folder, so that a file it should not create would be seen.
  RunResult run(const std::vector<std::string>& args) {
    // The program's path is resolved after the cd, so CI_SERVER_BIN has to be valid from inside
    // the test's folder. If the cd fails, && keeps the program from running anywhere else.
    std::string cmd = "cd " + shellQuoted(dir_.string()) + " && " + shellQuoted(CI_SERVER_BIN);
    for (const auto& a : args) cmd += " " + shellQuoted(a);
    const fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
    // Input from /dev/null means a program that reads gets end of file instead of waiting at a
    // terminal. The two outputs go to separate files because the tests check which of them a
    // message went to.
    cmd += " < /dev/null > " + shellQuoted(out.string()) + " 2> " + shellQuoted(err.string());
    const int status = std::system(cmd.c_str());
    RunResult r;
    // std::system returns a wait status, not the exit code: on Linux an exit of 2 arrives as 512,
    // and WEXITSTATUS turns it back into 2.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    // The captured output is removed so that the folder keeps only what the program itself made,
    // and the next run starts without it.
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  fs::path dir_;
};

TEST_F(ServerProgram, helpIsInPortuguese) {
  const RunResult r = run({"--help"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("consumer-import-server: o servidor de aplicação da importação de "
                                "consumidores"));
  EXPECT_THAT(r.out, HasSubstr("Uso: consumer-import-server [OPÇÕES] [COMANDO]\n"));
  EXPECT_THAT(r.out, HasSubstr("Mostra esta ajuda e sai"));
  EXPECT_THAT(r.out, HasSubstr("Cria ou atualiza o esquema do banco de dados e sai"));
  // The checks above would pass on a half-translated help, so the English headings must also be
  // absent.
  EXPECT_THAT(r.out, Not(HasSubstr("Options")));
  EXPECT_THAT(r.out, Not(HasSubstr("Subcommands")));

  // Neither --db nor ARQUIVO is given here, yet the exit is 0: asking for help comes before the
  // check for required arguments.
  const RunResult sub = run({"layout", "import", "--help"});
  EXPECT_EQ(sub.exit, 0) << sub.err;
  EXPECT_THAT(sub.out, HasSubstr("Uso: consumer-import-server layout import [OPÇÕES] ARQUIVO\n"));
  EXPECT_THAT(sub.out, HasSubstr("Argumentos:\n"));
  EXPECT_THAT(sub.out, Not(HasSubstr("REQUIRED")));
}

TEST_F(ServerProgram, aWrongCommandLineIsAUsageErrorThatSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    // Only the middle of the line: the loop below adds the program's name before it and the
    // pointer to --help after it.
    std::string message;
  };
  // Where a command line has two wrong words, the message names the first: --bogus and not
  // --other, now and not please. The numbers 0 and 86401 lie just outside their ranges of 1 to 256
  // and 0 to 86400.
  const Case cases[] = {
      {{}, "falta --db, o banco de dados"},
      {{"--db"}, "a opção --db precisa de um valor"},
      {{"--db", "a.sqlite", "--db", "b.sqlite"},
       "a opção --db foi dada mais de uma vez; dê-a uma vez só"},
      {{"--db", "x.sqlite", "--bogus", "--other"}, "opção desconhecida: --bogus"},
      {{"--db", "x.sqlite", "migrate", "now", "please"}, "argumento inesperado: now"},
      {{"--db", "x.sqlite", "--threads", "0"},
       "--threads: espera um número inteiro de 1 a 256, não '0'"},
      {{"--db", "x.sqlite", "--max-request-mb", "muito"},
       "--max-request-mb: espera um número inteiro de 1 a 1048576, não 'muito'"},
      {{"--db", "x.sqlite", "--lock-wait", "86401"},
       "--lock-wait: espera um número inteiro de 0 a 86400, não '86401'"},
      {{"--db", "x.sqlite", "--tls-cert", "/nonexistent/server.crt"},
       "--tls-cert: o arquivo '/nonexistent/server.crt' não existe"},
      {{"--db", "x.sqlite", "--tls-key", "/"}, "--tls-key: '/' é uma pasta, não um arquivo"},
      {{"--db", "x.sqlite", "layout"}, "layout pede um comando: import ou export"},
      {{"--db", "x.sqlite", "layout", "import"}, "falta ARQUIVO: Arquivo de layout (JSON)"},
      {{"--db", "x.sqlite", "layout", "export"}, "falta LAYOUT: Código do layout"},
      {{"token"}, "token pede um comando: new"},
      {{"--db", "x.sqlite"}, "para servir é preciso --token-file (sem token, sem serviço)"},
      {{"--db", "x.sqlite", "--max-request-mb", "8", "--max-total-request-mb", "4"},
       "--max-total-request-mb (4) não pode ser menor que --max-request-mb (8)"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " " + a;
    // Names the command line in any failure below, since all the cases share the same checks.
    SCOPED_TRACE(shown);
    const RunResult r = run(c.args);
    // 2 is kept for a wrong command line; a well-formed command that fails exits with 1, as the
    // next tests expect.
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "consumer-import-server: " + c.message + "; veja --help\n");
  }
  // Refused before anything was opened: no database appeared.
  EXPECT_FALSE(fs::exists(dir_ / "x.sqlite"));
  EXPECT_FALSE(fs::exists(dir_ / "a.sqlite"));
}

TEST_F(ServerProgram, administrationCommandsReportInPortuguese) {
  RunResult r = run({"--db", "novo.sqlite", "migrate"});
  EXPECT_EQ(r.exit, 0) << r.err;
  // The expected number comes from the library, so a new schema version needs no change here.
  EXPECT_EQ(r.out, "Esquema do banco de dados na versão " +
                       std::to_string(ci::server::latestSchemaVersion()) + "\n");

  r = run({"--db", "novo.sqlite", "seed-demo", std::string(CI_SOURCE_DIR) + "/data/demo"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out,
            "Dados de demonstração carregados de " + std::string(CI_SOURCE_DIR) + "/data/demo\n");

  // The command line is well formed and the folder is missing, so this is a failure of the command
  // (1), without the pointer to --help.
  r = run({"--db", "novo.sqlite", "seed-demo", "sem-dados"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err,
            "consumer-import-server: sem-dados/seed.json: o arquivo dos dados de demonstração não "
            "pode ser aberto\n");
}

TEST_F(ServerProgram, historyListsTheImportsAndUndoTakesOneBack) {
  // An absolute path, because the test process opens this database too and its working folder is
  // not dir_.
  const std::string db = (dir_ / "demo.sqlite").string();
  RunResult r = run({"--db", db, "history"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "Nenhuma importação registrada\n");
  {
    // The import is made in this process through ImportService. The block closes the connection
    // before the program opens the same file again.
    auto conn = ci::Database::open(db);
    ci::server::migrate(*conn);
    ci::server::seedDemo(*conn, std::string(CI_SOURCE_DIR) + "/data/demo");
    ci::Dataset file("cdsConsumidor",
                     {ci::FieldDef::text("CDCLIENTE", 21), ci::FieldDef::text("CDCONSUMIDOR", 21),
                      ci::FieldDef::text("NMCONSUMIDOR", 50), ci::FieldDef::text("CDTIPOCONS", 2),
                      ci::FieldDef::text("CDCCUSCLIE", 10), ci::FieldDef::text("IDVERSALDCON", 1)});
    file.createDataset();
    // Two new codes: they are the 2 included in the history line and the 2 consumers removed by
    // the undo below.
    for (const char* code : {"0000000070", "0000000071"}) {
      file.append();
      file.setValue("CDCLIENTE", ci::Value("C001"));
      file.setValue("CDCONSUMIDOR", ci::Value(code));
      file.setValue("NMCONSUMIDOR", ci::Value("Pessoa"));
      file.setValue("CDTIPOCONS", ci::Value("01"));
      file.setValue("CDCCUSCLIE", ci::Value("ADM"));
      file.setValue("IDVERSALDCON", ci::Value("S"));
      file.post();
    }
    ci::server::ImportService service(*conn, ci::server::testing::fastSettings());
    std::string client = "C001", mode = "S";
    // The layout code, the file name and the operator ana given here come back in the history
    // line. As the first import of a new database it gets number 1, which undo takes.
    service.setConsumidor(file, "0000000002", "novos.txt", client, "a", "b", "c", "d", "e", "f",
                          "g", "h", "i", "0001", mode, "1", "N", false, "ana");
  }
  r = run({"--db", db, "history"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("incluídos alterados inativados ignorados ajustes   lidas "
                               "carregadas filtradas  situação"));
  // MatchesRegex has to match the whole output, so the first group takes in the heading lines; the
  // dots in the date and time stand for digits that change with each run. The three hyphens are
  // the lines read, loaded and filtered, which this import was given no counts for.
  EXPECT_THAT(r.out, ::testing::MatchesRegex(
                         "(.|\n)*\n     1  20..-..-.. ..:..:..  ana         0000000002  "
                         "        2         0          0         0       0       -          -   "
                         "      -  pode ser desfeita  "
                         "novos.txt\n"));

  r = run({"--db", db, "undo", "1"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out,
            "Importação 1 desfeita: 2 consumidor(es) removido(s), 0 inativado(s) (citados por "
            "ajustes de saldo), 0 restaurado(s), 0 ajuste(s) pendente(s) removido(s), 0 tipo(s) "
            "e centro(s) de custo removido(s)\n");
  // An undone import stays in the history with its state changed; only the start of the year is
  // checked because the time varies.
  r = run({"--db", db, "history"});
  EXPECT_THAT(r.out, HasSubstr("desfeita em 20"));

  r = run({"--db", db, "undo", "1"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_THAT(r.err, StartsWith("consumer-import-server: Importação 1 já foi desfeita em 20"));
  // --force does not help with a number that no import has.
  r = run({"--db", db, "undo", "7", "--force"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err, "consumer-import-server: Importação 7 não encontrada.\n");
  // Refused while the command line is read, hence 2 and the pointer to --help, unlike the unknown
  // number 7, which is well formed and exits with 1.
  r = run({"--db", db, "undo", "x"});
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.err,
            "consumer-import-server: N: espera um número inteiro de 1 a 2147483647, não "
            "'x'; veja --help\n");
}

TEST_F(ServerProgram, aDatabaseFailureSaysWhatFailedThenTheDriversWords) {
  // A file that is not a database: the driver's text follows the sentence that names the file.
  std::ofstream(dir_ / "texto.sqlite") << "isto não é um banco de dados, é um texto qualquer\n";
  RunResult r = run({"--db", "texto.sqlite", "migrate"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_THAT(r.err, StartsWith("consumer-import-server: falha ao abrir o banco de dados "
                                "texto.sqlite: "));
  EXPECT_THAT(r.err, HasSubstr("file is not a database"));

  // An unknown scheme is refused by name, not taken for the name of a SQLite file.
  r = run({"--db", "mysql://host/db", "migrate"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_THAT(r.err, StartsWith("consumer-import-server: 'mysql://' não é um tipo de banco de "
                                "dados que este programa conheça"));

  // A database a newer program has upgraded is left as it is, and the message says why.
  const fs::path newer = dir_ / "futuro.sqlite";
  {
    auto db = ci::Database::open(newer.string());
    ci::server::migrate(*db);
    // The rows of the real versions stay; the added one is the highest, so the schema's version
    // reads as 999.
    db->execute("INSERT INTO SCHEMAVERSION (NRVERSAO, DTAPLICACAO) VALUES (999, '2030-01-01')");
  }
  r = run({"--db", newer.string(), "migrate"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.err, "consumer-import-server: O banco de dados " + newer.string() +
                       " está na versão 999 do esquema, mais nova que a deste programa (" +
                       std::to_string(ci::server::latestSchemaVersion()) +
                       "): use a versão do programa que o atualizou.\n");
  // A new connection, opened after the program has ended, reads what the refused migrate left in
  // the file.
  auto db = ci::Database::open(newer.string());
  EXPECT_EQ(ci::server::schemaVersion(*db), 999);
}

}  // namespace
