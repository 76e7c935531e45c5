// consumer-import run as a user runs it, on a fresh demo database in a temporary folder: its
// exit codes, its messages, the log file, the network server, and no password anywhere.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The fields hold copies of what one run left behind, so an earlier result stays good after a
// later run overwrites the output files. The default exit of -1 matches no code the tests expect.
// all() puts stderr after stdout, for checks that do not care which stream carried a message and
// for failure texts.
struct RunResult {
  int exit = -1;
  std::string out, err;
  std::string all() const { return out + err; }
};

// Reads the bytes as they are, with no translation of line ends, since several tests compare files
// byte for byte. A file that cannot be opened gives an empty string, the same as an empty file
// does.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes one shell word of any argument. Single quotes switch off all shell expansion; a quote
// inside closes the word, adds an escaped quote and opens it again, so a'b becomes 'a'\''b'. An
// empty argument becomes '' and still reaches the program as an argument, which the case of an
// empty --encoding needs.
std::string shellQuoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Windows-1252, as clients send their files: the accented letters of the test texts.
std::string cp1252(const std::string& utf8) {
  std::string out;
  // In UTF-8 the lead byte C3 stands before the characters U+00C0 to U+00FF, and Windows-1252
  // gives these the single bytes C0 to FF. Adding 0x40 to the second byte yields that byte: "ç" is
  // C3 A7 and becomes E7. ASCII is copied as it is, and so is a sequence with another lead byte,
  // so test texts should keep to these letters.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c == 0xC3 && i + 1 < utf8.size()) {
      out += static_cast<char>(static_cast<unsigned char>(utf8[++i]) + 0x40);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Gives each test a folder and a seeded demo database of its own, and runs the programs as
// separate processes through the shell. Tests see the outcome through exit codes, captured
// streams, files in the folder and queries on the database, not through the programs' classes.
class ConsumerImportCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name, process id and a clock reading together keep tests that run at the same time
    // apart. The clock reading also lets a test call SetUp() a second time and get a new folder
    // with a new database.
    dir_ = fs::temp_directory_path() /
           fmt::format("cli-{}-{}-{}", info->name(), getpid(),
                       std::chrono::steady_clock::now().time_since_epoch().count());
    // The name of a parameterized test holds a "/", so the path can be two folders deep;
    // create_directories makes the missing parent as well.
    fs::create_directories(dir_);
    db_ = (dir_ / "demo.sqlite").string();
    const std::string seed = std::string(CI_SOURCE_DIR) + "/data/demo";
    // The server program creates and fills the database, so the tests start from the schema and
    // rows the product itself writes. A failed assertion here ends SetUp() and GoogleTest then
    // skips the test body, which saves a row of misleading failures.
    ASSERT_EQ(std::system((shellQuoted(CI_SERVER_BIN) + " --db " + shellQuoted(db_) +
                           " seed-demo " + shellQuoted(seed) + " > /dev/null")
                              .c_str()),
              0);
  }
  void TearDown() override {
    // The overload with an error code does not throw when a file cannot be removed, so cleaning up
    // cannot fail a test that passed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Puts the test's database in front of the caller's arguments. db_ is read at the moment of the
  // call, so a test that assigns another path to it sends all later runs there.
  RunResult run(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--db", db_};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(CI_IMPORT_BIN, all);
  }

  // Any of the programs, with exactly these arguments.
  RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& environment = "") {
    // The environment text goes before the program without quotes, because the shell must read it
    // as assignments of the form NAME=value. The program and its arguments are quoted one by one.
    std::string cmd = environment + " " + shellQuoted(program);
    for (const auto& a : args) cmd += " " + shellQuoted(a);
    // Both files are written anew by each run, which is why their content is copied into the
    // result before returning.
    const fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
    // Standard input is /dev/null, so a question to the user meets the end of input at once
    // instead of hanging the test. The cases with --confirm and without --yes rely on this to get
    // the answer "Não".
    cmd += " < /dev/null > " + shellQuoted(out.string()) + " 2> " + shellQuoted(err.string());
    const int status = std::system(cmd.c_str());
    RunResult r;
    // system() returns a wait status, not an exit code. WEXITSTATUS has a meaning only when
    // WIFEXITED holds, so the check comes first and any other ending is reported as -1.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  // Takes UTF-8 text, as the test sources hold it, and stores it as Windows-1252. Bytes that are
  // already encoded, such as the content of a reject file, must be written directly and not passed
  // through here.
  std::string file(const std::string& name, const std::string& utf8Lines) {
    const fs::path p = dir_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is whole before a program opens it.
    std::ofstream(p, std::ios::binary) << cp1252(utf8Lines);
    return p.string();
  }

  // Asks the sqlite3 command line tool, so what is checked is what another process finds in the
  // database file. Its plain output separates columns with "|" and ends each row with a line feed,
  // which explains expected texts such as "ana|1|1\n". The tool must be on the PATH; without it
  // the result is empty.
  std::string sql(const std::string& query) {
    const fs::path out = dir_ / "sql.txt";
    std::system(("sqlite3 " + shellQuoted(db_) + " " + shellQuoted(query) + " > " +
                 shellQuoted(out.string()))
                    .c_str());
    return slurp(out);
  }

  // A clean delimited file for layout 2 (client C001, branch 0001), with passwords.
  std::string cleanFile() {
    // Consumer 1 is already in the demo data and consumer 40 is not, so importing this file
    // updates one and inserts one; the counts expected across the tests rest on that. The last
    // cell of each line is a password, and the tests search outputs for these two texts to see
    // that neither leaks. The second line leaves the cell before the password empty.
    return file("clean.csv",
                "0000000001;Ana Souza;1001;FU;ADM;Administração;ana@x.com;52998224725;Segr3do-Ana\n"
                "0000000040;Caio Mendonça;1040;FU;PROD;Produção;caio@x.com;;Outr0-Caio\n");
  }

  std::vector<std::string> importArgs(const std::string& path) {
    // The order matters to callers: the Endings tests replace the client at index 3 and the layout
    // at index 5. An option added in front would shift both.
    return {"--branch", "0001", "--client", "12345678000190", "--layout", "2", "--file", path};
  }

  fs::path dir_;
  // run() and sql() look this up on each call, so assigning a new path here moves a test to
  // another database.
  std::string db_;
};

TEST_F(ConsumerImportCli, checksAndImportsACleanFileAndExitsZero) {
  auto args = importArgs(cleanFile());
  for (const char* a : {"--check", "--confirm", "--yes", "--operator", "ana"}) args.push_back(a);
  const RunResult r = run(args);
  EXPECT_EQ(r.exit, 0) << r.all();
  EXPECT_NE(r.out.find("Reg. Carregados: 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Importação realizada com sucesso."), std::string::npos) << r.out;
  // The file brings the code with 10 digits and the database holds it with 21, padded with zeros
  // on the left, so queries must use the long form. The accented name also proves that the
  // Windows-1252 bytes were converted on the way in.
  EXPECT_EQ(sql("SELECT NMCONSUMIDOR FROM CONSUMIDOR WHERE CDCONSUMIDOR = "
                "'000000000000000000040';"),
            "Caio Mendonça\n");
  // One history row with one insert and one update: consumer 40 is new and consumer 1 was there
  // before.
  EXPECT_EQ(sql("SELECT NMOPERADOR, NRINSERIDOS, NRATUALIZADOS FROM HISTIMPCONS;"), "ana|1|1\n");
}

// What an import did, said on the line after the success, and learnt again by its key.
TEST_F(ConsumerImportCli, anImportSaysWhatItDidAndItsKeyTellsItAgainLater) {
  auto args = importArgs(cleanFile());
  for (const char* a : {"--confirm", "--yes"}) args.push_back(a);
  const RunResult r = run(args);
  ASSERT_EQ(r.exit, 0) << r.all();
  // The two lines are searched as one text, so the summary must follow the success message
  // directly. The number is 1 because the database is fresh and this is its first import.
  EXPECT_NE(r.out.find("Importação realizada com sucesso.\n"
                       "Importação 1: 1 incluídos, 1 alterados, 0 inativados, 0 ignorados, 1 "
                       "ajustes de saldo pendentes.\n"),
            std::string::npos)
      << r.out;
  const std::string key = sql("SELECT CDCHAVEIMP FROM HISTIMPCONS;");
  ASSERT_EQ(key.size(), 33u) << key;  // 32 hex digits and the line end

  // substr drops the line feed that sqlite3 adds, leaving the bare key of 32 digits.
  const RunResult asked = run({"situacao", key.substr(0, 32)});
  EXPECT_EQ(asked.exit, 0) << asked.all();
  EXPECT_EQ(asked.out,
            "Importação realizada.\nImportação 1: 1 incluídos, 1 alterados, 0 inativados, 0 "
            "ignorados, 1 ajustes de saldo pendentes.\n");
  // A well-formed key that no import carries gets an answer and exit 0, since the question itself
  // succeeded. The key "42" below cannot be a key at all and is a usage mistake with exit 2.
  const RunResult unknown = run({"situacao", "0123456789abcdef0123456789abcdef"});
  EXPECT_EQ(unknown.exit, 0) << unknown.all();
  EXPECT_NE(unknown.out.find("nada foi importado"), std::string::npos) << unknown.out;
  const RunResult bad = run({"situacao", "42"});
  EXPECT_EQ(bad.exit, 2) << bad.all();
  EXPECT_NE(bad.err.find("32 dígitos hexadecimais, não '42'"), std::string::npos) << bad.err;
}

// An import is listed by history and taken back by undo: the new consumer goes, the updated one
// is as it was before.
TEST_F(ConsumerImportCli, historyListsAnImportAndUndoTakesItBack) {
  // DTALTERACAO is part of the comparison, so undo has to bring back the time of the last change
  // too, not just the name and the active flag. ORDER BY makes two dumps comparable as plain text.
  const std::string dump =
      "SELECT CDCONSUMIDOR, NMCONSUMIDOR, IDATIVOCONS, DTALTERACAO FROM "
      "CONSUMIDOR ORDER BY CDCLIENTE, CDCONSUMIDOR;";
  const std::string before = sql(dump);
  auto args = importArgs(cleanFile());
  for (const char* a : {"--confirm", "--yes", "--operator", "ana"}) args.push_back(a);
  ASSERT_EQ(run(args).exit, 0);
  // Proves that the import did change the table; otherwise the comparison after the undo would
  // pass even if undo did nothing.
  ASSERT_NE(sql(dump), before);

  RunResult r = run({"history"});
  EXPECT_EQ(r.exit, 0) << r.all();
  EXPECT_NE(r.out.find(" ana "), std::string::npos) << r.out;
  // Column widths are part of the expected text, so a change to the layout of the history table
  // shows up here.
  EXPECT_NE(
      r.out.find("        1         1          0         0       1       2          2         0  "
                 "pode ser desfeita"),
      std::string::npos)
      << r.out;

  r = run({"undo", "1"});
  EXPECT_EQ(r.exit, 0) << r.all();
  EXPECT_EQ(r.out,
            "Importação 1 desfeita: 1 consumidor(es) removido(s), 0 inativado(s) (citados por "
            "ajustes de saldo), 1 restaurado(s), 1 ajuste(s) pendente(s) removido(s), 0 tipo(s) "
            "e centro(s) de custo removido(s)\n");
  // The inserted consumer is gone and the updated one has its old values, so the whole dump equals
  // the one taken before the import.
  EXPECT_EQ(sql(dump), before);

  // A second undo fails even with --force: the option does not override the fact that the import
  // is already undone.
  r = run({"undo", "1", "--force"});
  EXPECT_EQ(r.exit, 3);
  // rfind with position 0 can match only at the start, so this tests how the message begins. The
  // rest of it is a time that differs from run to run and is left out.
  EXPECT_EQ(r.err.rfind("erro: Importação 1 já foi desfeita em ", 0), 0u) << r.err;
}

// --json: stdout holds one JSON object and nothing else, for a check with findings and for an
// import; the messages a person reads go to stderr.
TEST_F(ConsumerImportCli, jsonPrintsOneObjectForACheckWithFindingsAndForAnImport) {
  auto problems =
      importArgs(std::string(CI_SOURCE_DIR) + "/data/samples/consumidores_com_problemas.csv");
  for (const char* a : {"--check", "--json"}) problems.push_back(a);
  const RunResult found = run(problems);
  EXPECT_EQ(found.exit, 4) << found.all();
  // The first line feed must be the last character, so nothing may be printed before or after the
  // one line that holds the object.
  ASSERT_EQ(found.out.find('\n'), found.out.size() - 1) << "one line: " << found.out;
  const auto checked = nlohmann::json::parse(found.out);
  EXPECT_EQ(checked["exitCode"], 4);
  // The key is present but null, because a check alone imports nothing; a reader of the JSON can
  // tell "no import" from an import that changed zero rows.
  EXPECT_TRUE(checked["import"].is_null());
  const auto& findings = checked["check"]["findings"];
  ASSERT_FALSE(findings.empty()) << found.out;
  EXPECT_TRUE(findings[0].contains("DSLOGIMP"));
  EXPECT_TRUE(findings[0].contains("CDCONSUMIDOR"));
  EXPECT_NE(found.err.find("Reg. Carregados:"), std::string::npos) << found.err;

  auto clean = importArgs(cleanFile());
  for (const char* a : {"--confirm", "--yes", "--json"}) clean.push_back(a);
  const RunResult imported = run(clean);
  ASSERT_EQ(imported.exit, 0) << imported.all();
  const auto done = nlohmann::json::parse(imported.out);
  EXPECT_EQ(done["exitCode"], 0);
  EXPECT_EQ(done["loaded"], 2);
  // --check was not given here, yet the check part is filled, because --confirm runs a check of
  // its own before it imports.
  EXPECT_TRUE(done["check"]["findings"].empty()) << "the confirmation's own check";
  const auto& outcome = done["import"];
  // Builds the line sqlite3 would print from the numbers in the JSON and compares it with the
  // history row. This ties the JSON to what was stored, without fixing the key, which the test
  // cannot know beforehand.
  EXPECT_EQ(
      sql("SELECT NRIMPORTACAO, NRINSERIDOS, NRATUALIZADOS, NRAJUSTES, CDCHAVEIMP"
          " FROM HISTIMPCONS;"),
      fmt::format("{}|{}|{}|{}|{}\n", outcome["number"].get<int>(), outcome["inserted"].get<int>(),
                  outcome["updated"].get<int>(), outcome["balanceAdjustments"].get<int>(),
                  outcome["key"].get<std::string>()));
  EXPECT_EQ(done["importKey"], outcome["key"]);
  EXPECT_NE(imported.err.find("Importação realizada com sucesso."), std::string::npos);
}

// Each way a run ends, with the message that says why.
struct Ending {
  // Becomes the last part of the test's name, so it must be unique in the list and hold only
  // characters GoogleTest accepts in names: letters, digits and underscore.
  const char* name;
  std::vector<std::string> extra;  // options after the import options
  const char* layout;              // "" keeps layout 2
  const char* client;              // "" keeps the demo client
  // Puts a path that does not exist in place of the clean file.
  bool missingFile;
  int exit;
  const char* message;  // in stdout or stderr
};

// GoogleTest finds this function by the type of its argument and uses it to show a parameter.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

// Combining the fixture with the parameter interface gives each case its own seeded database, so
// cases cannot influence each other and may run in any order.
class Endings : public ConsumerImportCli, public ::testing::WithParamInterface<Ending> {};

TEST_P(Endings, exitCodeAndMessage) {
  const Ending& e = GetParam();
  auto args = importArgs(e.missingFile ? (dir_ / "nao-existe.csv").string() : cleanFile());
  // Empty strings mean "leave as it is". The indexes 5 and 3 are the places of the layout and the
  // client in importArgs().
  if (*e.layout) args[5] = e.layout;
  if (*e.client) args[3] = e.client;
  args.insert(args.end(), e.extra.begin(), e.extra.end());
  const RunResult r = run(args);
  EXPECT_EQ(r.exit, e.exit) << r.all();
  // Both streams are searched together, because some endings are part of the dialogue on stdout
  // and others are errors on stderr.
  EXPECT_NE(r.all().find(e.message), std::string::npos) << r.all();
}

// The cases show the meaning of the codes: 1 when the question is answered no or a rule of the
// import stops it, 2 for a mistake in the options, 3 when the run itself fails. In the case of too
// many files the extra --file comes on top of the one in importArgs(), so a layout with one table
// is given two files.
INSTANTIATE_TEST_SUITE_P(
    Cli, Endings,
    ::testing::Values(
        Ending{"questionAnsweredNo", {"--confirm"}, "", "", false, 1, "Confirma a operação? Não"},
        // The balance box as the screen's first activation left it (the branch adjusts, so
        // new consumers only), unless an option says otherwise.
        Ending{"adjustFollowsTheScreen",
               {"--confirm"},
               "",
               "",
               false,
               1,
               "SOMENTE para os novos consumidores. Confirma a operação? Não"},
        Ending{"adjustNewOnly",
               {"--confirm", "--adjust-new-only"},
               "",
               "",
               false,
               1,
               "SOMENTE para os novos consumidores. Confirma a operação? Não"},
        Ending{"adjustAll",
               {"--confirm", "--adjust-all"},
               "",
               "",
               false,
               1,
               "para TODOS os consumidores no arquivo. Confirma a operação? Não"},
        Ending{"unknownLayout", {}, "77", "", false, 1, "Layout não cadastrado."},
        Ending{"clientNotRegistered",
               {},
               "",
               "99999999000191",
               false,
               1,
               "Cliente por Filial não cadastrado."},
        Ending{"missingFile", {}, "", "", true, 3, "Arquivo não encontrado. \n"},
        Ending{"tooManyFiles", {"--file", "x.csv"}, "", "", false, 2, "tem 1 tabela(s)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Mistakes on the command line: exit 2, and a sentence that names the option and what it takes.
struct Mistake {
  // Serves as the test's name, under the same limits as the name of an Ending.
  const char* name;
  std::vector<std::string> args;  // after --db
  // Must be the text that directly follows "erro: ", since the test joins the two before it
  // searches. Several cases give just the beginning of the sentence.
  const char* message;            // on stderr
};

void PrintTo(const Mistake& m, std::ostream* os) { *os << m.name; }

class Mistakes : public ConsumerImportCli, public ::testing::WithParamInterface<Mistake> {};

// Beyond the message, this fixes the shape of all refusals: exit 2, the sentence and a hint at
// --help on stderr, and nothing at all on stdout, so that a script reading stdout does not take an
// error for a result.
TEST_P(Mistakes, areRefusedWithASentenceAndExitTwo) {
  const RunResult r = run(GetParam().args);
  EXPECT_EQ(r.exit, 2) << r.all();
  EXPECT_NE(r.err.find(std::string("erro: ") + GetParam().message), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Use --help"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("0000000000"), std::string::npos) << r.err;  // no parser limits
  EXPECT_TRUE(r.out.empty()) << r.out;
}

// A complete set of import options to which each case adds one mistake. The tests do not create
// x.csv, and the cases still expect exit 2 and not the 3 of a missing file, so the options have to
// be judged before any file is opened.
const std::vector<std::string> kImport{"--client", "12345678000190", "--layout",
                                       "2",        "--file",         "x.csv"};
// Adds at the end, and cases depend on that: a lone "--layout" comes last and has no value after
// it, and "--layout 3" repeats an option that kImport already holds.
std::vector<std::string> importWith(std::vector<std::string> extra) {
  std::vector<std::string> args = kImport;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The cases fall into groups: values of the wrong kind or range, options that are missing,
// repeated or unknown, options that contradict each other, and options that have no effect without
// another one or with a given command. Numbers too large for an integer type are included, so
// parsing must report overflow as a plain refusal. "./x.csv" must be recognised as the same file
// as "x.csv", so comparing the two texts would not be enough.
INSTANTIATE_TEST_SUITE_P(
    Cli, Mistakes,
    ::testing::Values(
        Mistake{"previewNotANumber", importWith({"--preview", "abc"}),
                "--preview espera quantos registros mostrar, um número inteiro (0 ou mais), "
                "não 'abc'"},
        Mistake{"previewNegative", importWith({"--preview", "-3"}), "--preview espera"},
        Mistake{"previewHuge", importWith({"--preview", "99999999999999999999"}),
                "--preview espera"},
        Mistake{"traceWithInformedClient", importWith({"--preview", "2", "--trace"}),
                "--trace mostra como o cliente de cada linha foi encontrado no arquivo: só tem "
                "efeito com --client-from-file"},
        Mistake{"traceWithoutPreview",
                {"--client-from-file", "--file", "x.csv", "--trace"},
                "--trace acrescenta uma coluna à prévia e às alterações: só tem efeito com "
                "--preview N ou --dry-run"},
        Mistake{"noValue", importWith({"--layout"}), "a opção --layout precisa de um valor"},
        Mistake{"givenTwice", importWith({"--layout", "3"}),
                "a opção --layout foi dada mais de uma vez"},
        Mistake{"unknownOption", importWith({"--chek"}), "opção desconhecida: --chek"},
        Mistake{"strayWord",
                {"sim", "--client", "12345678000190", "--file", "x.csv"},
                "argumento inesperado: sim"},
        Mistake{"flagWithValue", importWith({"--check=sim"}), "a opção --check não recebe valor"},
        Mistake{"rejectsWithoutCheck", importWith({"--rejects", "rej"}),
                "--rejects grava as linhas recusadas pela verificação: só tem efeito com --check "
                "ou --confirm"},
        Mistake{"noFile", {"--client", "12345678000190"}, "informe --file"},
        Mistake{"noClient", {"--file", "x.csv"}, "informe --client CNPJ ou --client-from-file"},
        Mistake{"twoClientModes", importWith({"--client-from-file"}),
                "use --client CNPJ ou --client-from-file, não as duas"},
        Mistake{"yesWithoutConfirm", importWith({"--check", "--yes"}),
                "--yes só tem efeito com --confirm"},
        Mistake{"adjustWithoutConfirm", importWith({"--adjust-all"}),
                "--adjust-all só tem efeito com --confirm"},
        Mistake{"bothAdjustments", importWith({"--confirm", "--adjust-all", "--adjust-new-only"}),
                "use --adjust-new-only ou --adjust-all, não as duas"},
        Mistake{"dryRunWithConfirm", importWith({"--dry-run", "--confirm"}),
                "--dry-run simula a importação sem fazê-la: não tem efeito com --confirm"},
        Mistake{"changesWithoutDryRun", importWith({"--check", "--changes", "c.csv"}),
                "--changes grava as alterações da simulação: só tem efeito com --dry-run"},
        Mistake{"changesOverTheImportFile", importWith({"--dry-run", "--changes", "./x.csv"}),
                "--changes ./x.csv é também um --file"},
        Mistake{"logWithoutCheck", importWith({"--log", "log.csv"}),
                "--log grava o log da verificação: só tem efeito com --check ou --confirm"},
        Mistake{"logOverTheImportFile", importWith({"--check", "--log", "./x.csv"}),
                "--log ./x.csv é também um --file: o log tomaria o lugar do arquivo importado"},
        Mistake{"importOptionsWithLayouts",
                {"layouts", "--file", "x.csv", "--check"},
                "o comando layouts só lista os layouts; --file e --check não têm efeito nele"},
        Mistake{"jsonWithLayouts",
                {"layouts", "--json"},
                "o comando layouts só lista os layouts; --json não tem efeito nele"},
        Mistake{"importOptionsWithStatus",
                {"situacao", "0123456789abcdef0123456789abcdef", "--confirm"},
                "o comando situacao só consulta uma importação; --confirm não tem efeito nele"},
        Mistake{"undoWithoutNumber",
                {"undo"},
                "o comando undo precisa do número da importação (veja history)"},
        Mistake{"undoOfNoNumber",
                {"undo", "última"},
                "undo espera o número de uma importação (veja history), não 'última'"},
        Mistake{"importOptionsWithHistory",
                {"history", "--check"},
                "o comando history só lista as importações; --check não tem efeito nele"},
        Mistake{"twoCommands", {"history", "layouts"}, "dê um comando só"},
        Mistake{"statusWithoutKey",
                {"situacao"},
                "o comando situacao precisa da chave da importação, 32 dígitos hexadecimais"},
        Mistake{"encodingUnknown", importWith({"--encoding", "latin1"}),
                "--encoding espera a codificação dos arquivos, 1252, UTF-8 ou AUTO, não 'latin1'"},
        Mistake{"encodingEmpty", importWith({"--encoding", ""}), "--encoding espera"},
        Mistake{"encodingWithLayouts",
                {"layouts", "--encoding", "AUTO"},
                "o comando layouts só lista os layouts; --encoding não tem efeito nele"},
        Mistake{"threadsZero", importWith({"--threads", "0"}),
                "--threads espera quantas threads a carga usa, um número inteiro de 1 a 1024, "
                "não '0'"},
        Mistake{"threadsNotANumber", importWith({"--threads", "todas"}), "--threads espera"},
        Mistake{"threadsHuge", importWith({"--threads", "99999999999"}), "--threads espera"},
        Mistake{"threadsWithLayouts",
                {"layouts", "--threads", "4"},
                "o comando layouts só lista os layouts; --threads não tem efeito nele"},
        Mistake{"tokenWithoutServer", importWith({"--token-file", "t"}),
                "--token-file só tem efeito com --server"},
        Mistake{"serverNotAUrl", importWith({"--server", "nowhere", "--token-file", "t"}),
                "--server espera http://HOST:PORTA ou https://HOST:PORTA, não 'nowhere'"},
        Mistake{"caWithoutServer", importWith({"--server-ca", "ca.pem"}),
                "--server-ca só tem efeito com --server"},
        Mistake{"serverWithoutToken", importWith({"--server", "http://127.0.0.1:1"}),
                "--server precisa de --token-file"},
        Mistake{"serverHostPortWithoutToken", importWith({"--server", "127.0.0.1:1"}),
                "--server precisa de --token-file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsumerImportCli, helpAndVersionSpeakPortugueseAndExitZero) {
  // The help text is tested by a few key phrases and not as a whole, so its wording can grow
  // without touching the test.
  const RunResult help = run({"--help"});
  EXPECT_EQ(help.exit, 0);
  for (const char* text : {"Uso: consumer-import [OPÇÕES] [COMANDO]", "Códigos de saída:",
                           "  4  concluído, mas a verificação gravou ocorrências no log",
                           "Com --server, o banco de --db continua necessário"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
  const RunResult version = run({"--version"});
  EXPECT_EQ(version.exit, 0) << version.all();
  // The output must start with the program's name and contain some digit; the version number
  // itself is not fixed here, so a new release does not break the test.
  EXPECT_EQ(version.out.rfind("consumer-import ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find_first_of("0123456789"), std::string::npos) << version.out;
  // An unknown branch is a typing error as well, named with the database it was looked for in.
  const RunResult branch = run({"--branch", "0009", "--client", "1", "--file", "x"});
  EXPECT_EQ(branch.exit, 2);
  EXPECT_NE(branch.err.find("a filial '0009' não está cadastrada"), std::string::npos);
}

// A mistyped database is refused by both hosts, and nothing is created in its place; the
// command the message proposes makes a database the host then opens.
TEST_F(ConsumerImportCli, aDatabaseThatDoesNotExistIsRefusedAndNotCreated) {
  // The name has one letter too many, as a typing error would. The same path must appear twice in
  // the message, once as what was not found and once inside the command that creates it.
  const std::string missing = (dir_ / "demo.sqlitte").string();
  const std::string expected = "erro: banco de dados não encontrado: " + missing +
                               "; crie-o com consumer-import-server --db " + missing + " migrate\n";
  // Three ways in: an import, a command that lists, and a run with --server. All are to check the
  // local database first, so neither the missing x.csv nor the unreachable server and absent token
  // file may show up in the message.
  for (const auto& args : {importWith({}), std::vector<std::string>{"layouts"},
                           std::vector<std::string>{"--server", "http://127.0.0.1:1",
                                                    "--token-file", "t", "layouts"}}) {
    // The path is given here with the prefix "sqlite:", while the expected message shows it
    // without.
    std::vector<std::string> withDb{"--db", "sqlite:" + missing};
    withDb.insert(withDb.end(), args.begin(), args.end());
    const RunResult r = runProgram(CI_IMPORT_BIN, withDb);
    EXPECT_EQ(r.exit, 3) << r.all();
    // Compares the whole of stderr, so no second message and no hint may follow.
    EXPECT_EQ(r.err, expected);
    // SQLite creates a missing file when it opens a database in its default mode. The check inside
    // the loop makes sure that a refused run did not leave an empty database, which would make the
    // next one fail differently.
    EXPECT_FALSE(fs::exists(missing));
  }
#ifdef CI_BACKOFFICE_BIN
  // Built only where the desktop program exists. The offscreen platform lets Qt start without a
  // display. This host ends with 2, where the command line program ends with 3.
  const RunResult desktop = runProgram(CI_BACKOFFICE_BIN, {"--db", missing, "--branch", "0001"},
                                       "QT_QPA_PLATFORM=offscreen");
  EXPECT_EQ(desktop.exit, 2) << desktop.all();
  EXPECT_NE(desktop.err.find("banco de dados não encontrado: " + missing +
                             "; crie-o com "
                             "consumer-import-server --db " +
                             missing + " migrate"),
            std::string::npos)
      << desktop.err;
  EXPECT_FALSE(fs::exists(missing));
#endif

  // The command of the message, as it stands there: a database the host opens (no branch
  // yet, so the next mistake is the branch's).
  ASSERT_EQ(runProgram(CI_SERVER_BIN, {"--db", missing, "migrate"}).exit, 0);
  // No --branch is given, so the default branch 0001 is looked up. The migrated database has the
  // tables but no such branch, and the error about the branch proves that opening the database
  // worked.
  const RunResult after = runProgram(CI_IMPORT_BIN, {"--db", missing, "layouts"});
  EXPECT_EQ(after.exit, 2) << after.all();
  EXPECT_NE(after.err.find("a filial '0001' não está cadastrada"), std::string::npos);
}

// One sentence that says what failed and where, then the driver's own words.
TEST_F(ConsumerImportCli, aFileThatIsNoDatabaseIsAFailureNamingItThenTheDriversWords) {
  // The file exists, so this takes another path than a missing database: opening is tried and the
  // driver rejects the content.
  const std::string text = (dir_ / "texto.sqlite").string();
  std::ofstream(text) << "isto não é um banco de dados\n";
  const RunResult r = runProgram(CI_IMPORT_BIN, {"--db", text, "layouts"});
  EXPECT_EQ(r.exit, 3) << r.all();
  EXPECT_EQ(r.err.rfind("erro: falha ao abrir o banco de dados " + text + ": ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("file is not a database"), std::string::npos) << r.err;
  // The second search starts just after the first hit, so finding nothing means the phrase stands
  // there once. This catches a message wrapped in another one that says the same.
  EXPECT_EQ(r.err.find("banco de dados", r.err.find("banco de dados") + 1), std::string::npos)
      << "said once: " << r.err;
}

TEST_F(ConsumerImportCli, aFileThatIsMissingOrAFolderIsNamed) {
  const std::string missing = (dir_ / "nao-existe.csv").string();
  const RunResult notThere = run(importArgs(missing));
  EXPECT_EQ(notThere.exit, 3) << notThere.all();
  // The screen's text as it is, then the file on a line of its own.
  EXPECT_NE(notThere.err.find("Arquivo não encontrado. \n" + missing + "\n"), std::string::npos)
      << notThere.err;

  // A folder exists, so a mere test for existence would let it through. It gets its own sentence,
  // and the comparison of all of stderr allows nothing beside it.
  const RunResult folder = run(importArgs(dir_.string()));
  EXPECT_EQ(folder.exit, 3) << folder.all();
  EXPECT_EQ(folder.err, "erro: não é um arquivo: " + dir_.string() + "\n");
}

TEST_F(ConsumerImportCli, conversionErrorNamesFileLineColumnAndValue) {
  // Layout 1 reads fixed positions; the birth date of the second line does not exist.
  auto line = [](const char* code, const char* date) {
    // The widths are 10, 30, 10, 2, 10, 10, 1 and 10, with the date at the end. The layout reads
    // by position, so a value longer than its width would shift the fields after it.
    return fmt::format("{:<10}{:<30}{:<10}{:<2}{:<10}{:>10}{:<1}{:<10}\n", code, "Ana", "1001",
                       "FU", "ADM", "0000015000", "S", date);
  };
  // The first line has a valid date, so the expected "linha 2" shows that lines are really counted
  // and that the error is not simply reported for the start of the file.
  const std::string path =
      file("fixo.txt", line("0000000001", "01/02/1990") + line("0000000002", "31/02/1990"));
  const RunResult r = run({"--client", "12345678000190", "--layout", "1", "--file", path});
  EXPECT_EQ(r.exit, 3) << r.all();
  // A person needs file, line, column and value to find the bad cell, and each is checked on its
  // own so that a failure tells which one is missing.
  EXPECT_NE(r.err.find("fixo.txt"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("linha 2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("DTNASCCONS"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("31/02/1990"), std::string::npos) << r.err;
}

TEST_F(ConsumerImportCli, aUtf8FileIsWarnedOfUnderTheLayoutsEncodingAndReadWithEncodingUtf8) {
  // Layout 2 reads Windows-1252; this file was saved as UTF-8.
  const fs::path path = dir_ / "utf8.csv";
  // Written directly and not through file(), which would turn the text into Windows-1252 and take
  // away the very thing under test.
  std::ofstream(path, std::ios::binary)
      << "0000000001;Ana Souza;1001;FU;ADM;Administração;ana@x.com;;Segr3do-Ana\n"
         "0000000040;Caio Mendonça;1040;FU;PROD;Produção;caio@x.com;;Outr0-Caio\n";
  auto args = importArgs(path.string());
  args.insert(args.end(), {"--preview", "2"});
  // A preview without --confirm imports nothing, so the wrongly read names do no harm. The
  // suspicion is a warning and leaves the exit code at 0.
  const RunResult warned = run(args);
  EXPECT_EQ(warned.exit, 0) << warned.all();
  EXPECT_NE(warned.err.find("aviso: Arquivo '" + path.string() +
                            "', linha 1: o arquivo parece estar em UTF-8, mas o layout o lê em "
                            "Windows-1252 (1252)"),
            std::string::npos)
      << warned.err;
  // Shows what the wrong encoding does: "ç" is the two bytes C3 A7 in UTF-8, and read as
  // Windows-1252 they are the two characters "Ã§".
  EXPECT_NE(warned.out.find("Caio MendonÃ§a"), std::string::npos) << warned.out;

  // The same arguments go on to a second run, now with the encoding stated. The warning must be
  // gone, since the encoding in use agrees with the file.
  args.insert(args.end(), {"--encoding", "UTF-8", "--confirm", "--yes"});
  const RunResult read = run(args);
  EXPECT_EQ(read.exit, 0) << read.all();
  EXPECT_EQ(read.err.find("aviso"), std::string::npos) << read.err;
  EXPECT_NE(read.out.find("Caio Mendonça"), std::string::npos) << read.out;
  EXPECT_EQ(sql("SELECT NMCONSUMIDOR FROM CONSUMIDOR WHERE CDCONSUMIDOR = "
                "'000000000000000000040';"),
            "Caio Mendonça\n");
}

TEST_F(ConsumerImportCli, blockingLayoutRefusesAnImportWithFindings) {
  // Layout 1 stops on findings: two rows with one consumer code.
  auto line = [](const char* badge) {
    return fmt::format("{:<10}{:<30}{:<10}{:<2}{:<10}{:>10}{:<1}{:<10}\n", "0000000050", "Rui",
                       badge, "FU", "ADM", "0000001000", "S", "01/02/1990");
  };
  // Both lines carry consumer code 0000000050 and differ in the badge, 1050 and 1051, so the
  // repeated code is what the check has to find.
  const std::string path = file("dup.txt", line("1050") + line("1051"));
  const RunResult r =
      run({"--client", "12345678000190", "--layout", "1", "--file", path, "--confirm", "--yes"});
  // --yes answers the question but does not get past a blocking layout. The code is 1, an import
  // that was not carried out, and not the 4 that a finished run with findings gives.
  EXPECT_EQ(r.exit, 1) << r.all();
  EXPECT_NE(r.out.find("Importação não pode ser realizada"), std::string::npos) << r.out;
  // Codes are stored with zeros in front, so the pattern looks at the end of the code. Zero rows
  // means that not even the first of the two lines was taken.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCONSUMIDOR LIKE '%50';"), "0\n");
}

TEST_F(ConsumerImportCli, logCsvHasTheDisplayLabelsSafeCellsAndNoPassword) {
  // A name a spreadsheet would run as a formula, on a row the log reports (a repeated code).
  const std::string path =
      file("log.csv.txt",
           "0000000001;=HYPERLINK(\"http://x\",\"abrir\");1001;FU;ADM;Administração;ana@x.com;"
           "12345678900;Segr3do-Ana\n"
           "0000000001;Ana Souza;1002;FU;ADM;Administração;ana@x.com;;Outr0-Caio\n");
  const std::string log = (dir_ / "log.csv").string();
  auto args = importArgs(path);
  // "--log" is last in this list because the path pushed right after the loop is its value;
  // another option added behind it would be taken for the file name.
  for (const char* a : {"--check", "--preview", "5", "--log"}) args.push_back(a);
  args.push_back(log);
  const RunResult r = run(args);
  EXPECT_EQ(r.exit, 4) << r.all();  // done, with findings
  // In the expected header below, the three bytes of the UTF-8 mark stand in a literal of their
  // own. A hexadecimal escape takes in all hexadecimal digits that follow, and the "C" of "Código"
  // is one, so joining the literals would change the last byte.
  const std::string csv = slurp(log);
  // UTF-8 with its mark, so that a spreadsheet shows the accents; ";" between the cells.
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "\xEF\xBB\xBF"
            "Código do Cliente;Nome do Consumidor;CDCONSUMIDOR;DSLOGIMP;Código de Identificação;"
            "Código Externo;Tipo Cons.;Centro Custo;Cpf Responsável");
  // Two protections meet in this cell. The apostrophe in front makes a spreadsheet show the
  // formula as text, and because the value contains quotes it is enclosed in quotes with the inner
  // ones doubled.
  EXPECT_NE(csv.find("C001;\"'=HYPERLINK(\"\"http://x\"\",\"\"abrir\"\")\";000000000000000000001;"
                     "Código do Consumidor em duplicidade no arquivo.;"),
            std::string::npos)
      << csv;
  // The counterpart of the check above: no cell after a separator may start with the bare formula,
  // wherever else the name might appear.
  EXPECT_EQ(csv.find(";=HYPERLINK"), std::string::npos) << csv;
  EXPECT_NE(r.out.find("******"), std::string::npos) << r.out;  // the preview masks
  // The console output and the log are both searched, as the preview and the log reach the user by
  // different ways.
  for (const char* secret : {"Segr3do-Ana", "Outr0-Caio"}) {
    EXPECT_EQ(r.all().find(secret), std::string::npos) << secret;
    EXPECT_EQ(csv.find(secret), std::string::npos) << secret;
  }
}

// A dry run: the check, then what the server would do, with nothing imported; its changes in a
// CSV file; a file the server would refuse ends as a check with findings.
TEST_F(ConsumerImportCli, aDryRunTellsWhatTheImportWouldDoAndImportsNothing) {
  // The number of rows catches inserts and removals, and the latest change time catches updates.
  // Together they serve as a cheap proof that the table was left alone.
  const std::string before = sql("SELECT COUNT(*), MAX(DTALTERACAO) FROM CONSUMIDOR");
  auto args = importArgs(cleanFile());
  const std::string changes = (dir_ / "alteracoes.csv").string();
  args.insert(args.end(), {"--dry-run", "--changes", changes});
  const RunResult r = run(args);
  EXPECT_EQ(r.exit, 0) << r.all();
  EXPECT_NE(r.out.find("Simulação no servidor: 1 a incluir, 1 a alterar, 0 sem alteração"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Alterações ("), std::string::npos) << r.out;
  EXPECT_EQ(sql("SELECT COUNT(*), MAX(DTALTERACAO) FROM CONSUMIDOR"), before);
  EXPECT_EQ(sql("SELECT COUNT(*) FROM HISTIMPCONS"), "0\n");
  const std::string csv = slurp(changes);
  EXPECT_EQ(
      csv.rfind(
          "\xEF\xBB\xBFLinha;Cliente;Consumidor;Nome;Ação;Campo;Valor anterior;Valor novo\r\n", 0),
      0u)
      << csv;
  // An update gives one row per changed field with the old and the new value; here the old one is
  // empty, as the demo consumer had no e-mail address.
  EXPECT_NE(csv.find("1;C001;000000000000000000001;;alterar;DSEMAILCONS;;ana@x.com\r\n"),
            std::string::npos)
      << csv;
  // An insert has no old values to compare with, so the cells for field, old value and new value
  // stay empty.
  EXPECT_NE(csv.find(";incluir;;;\r\n"), std::string::npos) << csv;
  // A password appears among the changes as the fact that one was given. The loop below checks
  // that neither of its real texts is in the file or in the console output.
  EXPECT_NE(csv.find(";CDSENHACONS;;senha informada\r\n"), std::string::npos) << csv;
  for (const char* secret : {"Segr3do-Ana", "Outr0-Caio"}) {
    EXPECT_EQ(r.all().find(secret), std::string::npos) << secret;
    EXPECT_EQ(csv.find(secret), std::string::npos) << secret;
  }

  // A blank last line: the screen's check notes it, the server would refuse the import.
  auto blank = importArgs(
      file("blank.csv", "0000000040;Caio Mendonça;1040;FU;PROD;Produção;caio@x.com;;\n;;;;;;;;\n"));
  // The second line has its separators but no values, so it is loaded as a row with an empty
  // consumer code.
  blank.push_back("--dry-run");
  const RunResult refused = run(blank);
  // Code 4 and not 3: the simulation did its work and has something to report, which is different
  // from a run that failed.
  EXPECT_EQ(refused.exit, 4) << refused.all();
  EXPECT_NE(refused.out.find("O servidor recusaria a importação: "), std::string::npos)
      << refused.out;
  EXPECT_NE(refused.out.find("Linha 2, consumidor (vazio): "), std::string::npos) << refused.out;
  EXPECT_EQ(sql("SELECT COUNT(*), MAX(DTALTERACAO) FROM CONSUMIDOR"), before);
}

// What a script reads from a check alone: 0 for a clean file, 4 for one with findings; the log
// header names the client as the screen shows it.
TEST_F(ConsumerImportCli, aCheckAloneTellsACleanFileFromOneWithFindings) {
  auto clean = importArgs(cleanFile());
  clean.push_back("--check");
  const RunResult ok = run(clean);
  EXPECT_EQ(ok.exit, 0) << ok.all();
  // Even a clean check says in words that nothing was found, so silence is not left to be
  // interpreted.
  EXPECT_NE(ok.out.find("Log: nenhuma ocorrência."), std::string::npos) << ok.out;

  auto problems =
      importArgs(std::string(CI_SOURCE_DIR) + "/data/samples/consumidores_com_problemas.csv");
  problems.push_back("--check");
  const RunResult found = run(problems);
  EXPECT_EQ(found.exit, 4) << found.all();
  EXPECT_NE(found.out.find(" ocorrência(s)), cliente 12345678000190 - Metalúrgica Aurora:\n"),
            std::string::npos)
      << found.out;

  // The clients of the file, by their codes: a client found by its external code and one
  // that is not registered.
  auto line = [](const char* client, const char* code, const char* badge) {
    // A leading "1", then fields of 14, 10, 30, 10, 2, 10 and 8 characters. The client stands in
    // the line itself, which --client-from-file needs.
    return fmt::format("1{:<14}{:<10}{:<30}{:<10}{:<2}{:<10}{:>8}\n", client, code, "Ana", badge,
                       "01", "ENF", "00001000");
  };
  const std::string fromFile =
      file("clientes.txt", line("HSC", "0000000001", "5001") + line("XPTO", "0000000002", "5002"));
  const RunResult listed = run(
      {"--branch", "0002", "--client-from-file", "--layout", "3", "--file", fromFile, "--check"});
  EXPECT_EQ(listed.exit, 4) << listed.all();
  // The client found by "HSC" is named by its registered code C003, while XPTO, which is not
  // registered, appears as the file wrote it.
  EXPECT_NE(listed.out.find(" ocorrência(s)), clientes do arquivo C003, XPTO:\n"),
            std::string::npos)
      << listed.out;
  EXPECT_EQ(listed.out.find("C003_"), std::string::npos) << listed.out;
}

// Every line of a file accounted for, the lines the import skipped handed back byte for byte,
// and once mended, imported to the same end as a file that had been right from the start.
class RejectFiles : public ConsumerImportCli {
 protected:
  // The base SetUp() has to run first, because dir_ and db_, which are used below, get their
  // values there.
  void SetUp() override {
    ConsumerImportCli::SetUp();
    // The client from each line, the lines of kind "1" only, findings that do not block.
    layout_ = (dir_ / "layout.json").string();
    // Positions count from 1 and the columns follow one another without a gap: 2 + 14 = 16, 16 +
    // 10 = 26, and so on up to 68 + 10, so a full line has 77 bytes. line() writes the same widths
    // and must change together with this text. The condition on position 1 lets lines that start
    // with "1" through and filters headers and trailers.
    std::ofstream(layout_) << R"({"code": "0000000009", "name": "Teste", "branch": "0002",
      "split": "fixed", "inactivateAbsent": false, "stopOnFindings": false,
      "removeLeadingZeros": false,
      "tables": [{"sequence": 1, "file": "c.txt",
        "columns": [{"field": "CDCLIENTE", "position": 2, "width": 14},
                    {"field": "CDCONSUMIDOR", "position": 16, "width": 10},
                    {"field": "NMCONSUMIDOR", "position": 26, "width": 30},
                    {"field": "CDIDCONSUMID", "position": 56, "width": 10},
                    {"field": "CDTIPOCONS", "position": 66, "width": 2},
                    {"field": "CDCCUSCLIE", "position": 68, "width": 10}],
        "conditions": [{"position": 1, "width": 1, "values": ["1"]}]}]})";
    addLayout(db_);
  }
  // Takes the database as an argument because tests that go on to a second, freshly seeded
  // database have to register the layout there again.
  void addLayout(const std::string& db) {
    ASSERT_EQ(runProgram(CI_SERVER_BIN, {"--db", db, "layout", "import", layout_}).exit, 0);
  }
  static std::string line(const char* client, const char* code, const char* name,
                          const char* badge) {
    // Returns the line without its end, so that a test can choose LF or CRLF. fmt pads by
    // characters, not by UTF-8 bytes, and file() then turns each accented letter into one byte, so
    // "Davi Conceição" fills its 30 bytes exactly although it takes 16 bytes in UTF-8 for 14
    // letters.
    return fmt::format("1{:<14}{:<10}{:<30}{:<10}{:<2}{:<10}", client, code, name, badge, "F",
                       "ENF");
  }
  // Check, confirmation and reject files in one run. The reject folder is the same for all runs of
  // a test, and files in it are told apart by the name of the imported file.
  std::vector<std::string> importing(const std::string& path) {
    return {"--branch", "0002",      "--client-from-file",
            "--layout", "9",         "--file",
            path,       "--check",   "--confirm",
            "--yes",    "--rejects", (dir_ / "rej").string()};
  }
  // A snapshot of one client's consumers in a fixed order. It leaves out change times, so the
  // results of two imports done at different moments can be compared.
  std::string consumers() {
    return sql(
        "SELECT CDCONSUMIDOR, NMCONSUMIDOR, CDIDCONSUMID FROM CONSUMIDOR WHERE "
        "CDCLIENTE = 'C003' ORDER BY CDCONSUMIDOR;");
  }
  std::string layout_;
};

// The server numbers the rows it is sent; the user reads the file's lines, which the filtered
// header puts one further on.
TEST_F(RejectFiles, theServersFindingsAndChangesNameTheFilesLines) {
  const std::string path =
      file("c.txt", "0CABECALHO\n" + line("HSC", "0000000201", "Ana Souza", "7001") + "\n" +
                        line("HSC", "", "", "") + "\n");
  const std::string changes = (dir_ / "alteracoes.csv").string();
  const std::vector<std::string> base = {"--branch", "0002", "--client-from-file", "--layout", "9",
                                         "--file",   path};
  auto dryRun = base;
  dryRun.insert(dryRun.end(), {"--dry-run", "--changes", changes});
  const RunResult r = run(dryRun);
  EXPECT_EQ(r.exit, 4) << r.all();
  EXPECT_NE(r.out.find("\nLinha 3, consumidor (vazio): "), std::string::npos) << r.out;
  // The line break in front of the "2" ties the number to the start of a row; without it the text
  // could match the end of a longer number.
  EXPECT_NE(slurp(changes).find("\r\n2;C003;000000000000000000201;Ana Souza;incluir;"),
            std::string::npos)
      << slurp(changes);

  // The import refuses with the same finding, named the same way.
  auto confirm = base;
  // The same options as the dry run, with the confirmation instead, so both ways to the server's
  // findings are compared on the same file.
  confirm.insert(confirm.end(), {"--confirm", "--yes"});
  const RunResult refused = run(confirm);
  EXPECT_NE(refused.exit, 0) << refused.all();
  EXPECT_NE(refused.all().find("\nLinha 3, consumidor (vazio): "), std::string::npos)
      << refused.all();
}

TEST_F(RejectFiles, badLinesComeBackAsTheyWereAndOnceMendedImportAsARightFileWould) {
  // A header and a trailer that the line condition filters; a client that is not registered
  // (the loader marks it), a consumer code twice, and a badge that another consumer of the
  // branch holds (the check marks those). Lines end in CRLF; names are Windows-1252.
  const std::vector<std::string> lines = {"0CABECALHO",
                                          line("HSC", "0000000201", "Ana Souza", "7001"),
                                          line("XPTO", "0000000202", "Bruno Lima", "7002"),
                                          line("HSC", "0000000203", "Célia Prado", "7003"),
                                          line("HSC", "0000000203", "Célia Prado Filha", "7004"),
                                          line("HSC", "0000000205", "Davi Conceição", "3001"),
                                          line("HSC", "0000000206", "Eva Gonçalves", "7006"),
                                          "9RODAPE"};
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  const std::string path = file("c.txt", text);

  const RunResult first = run(importing(path));
  ASSERT_EQ(first.exit, 0) << first.all();
  EXPECT_NE(first.out.find("lidas 8 = carregadas 6 + filtradas 2\n"), std::string::npos)
      << first.out;
  // Ana and Eva are inserted. The four ignored are the unregistered client, both lines with code
  // 0000000203 and the badge already in use: a repeated code refuses all its lines and not just
  // the later one, since the program cannot know which is right.
  EXPECT_NE(first.out.find("carregadas 6 = incluídas 2 + alteradas 0 + inalteradas 0 + "
                           "ignoradas 4\n"),
            std::string::npos)
      << first.out;
  // The name of the reject file is that of the imported file with ".rejeitadas" added, and the
  // reasons go beside it with a further ".csv".
  const fs::path rejected = dir_ / "rej" / "c.txt.rejeitadas";
  EXPECT_NE(first.out.find("4 linha(s) recusada(s) de " + path + " em " + rejected.string()),
            std::string::npos)
      << first.out;
  // The original bytes of lines 3 to 6, line ends and encoding kept.
  EXPECT_EQ(slurp(rejected),
            cp1252(lines[2] + "\r\n" + lines[3] + "\r\n" + lines[4] + "\r\n" + lines[5] + "\r\n"));
  // The reasons are kept out of the reject file itself, so that file holds nothing but original
  // lines and can be mended and imported directly. Both refer to lines by their number in the
  // first file.
  const std::string reasons = slurp(dir_ / "rej" / "c.txt.rejeitadas.csv");
  for (const std::string& expected : {std::string("Arquivo;Linha;Motivo\r\n"), path + ";3;",
                                      path + ";4;", path + ";5;", path + ";6;"})
    EXPECT_NE(reasons.find(expected), std::string::npos) << expected << "\n" << reasons;
  EXPECT_EQ(reasons.find(path + ";2;"), std::string::npos) << reasons;
  // A note on a refused line (its cost centre is created) is no reason it was refused.
  EXPECT_EQ(reasons.find("Será incluído automaticamente"), std::string::npos) << reasons;

  // Mended: the client's code, the second consumer's code, a badge of its own.
  std::string mended = slurp(rejected);
  // Each replacement is as long as what it replaces, because the layout reads by position. The
  // search texts include neighbouring bytes so that they match one place: the name picks the
  // second of the two lines with code 0000000203, and the blanks and the "F" after 3001 tie it to
  // the badge column.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"1XPTO          ", "1HSC           "},
           {"0000000203" + cp1252("Célia Prado Filha"), "0000000204" + cp1252("Célia Prado Filha")},
           {"3001      F", "7005      F"}}) {
    const auto at = mended.find(from);
    // Stops the test if a text is not there; replace() at npos would throw and hide which edit
    // failed.
    ASSERT_NE(at, std::string::npos) << from;
    mended.replace(at, from.size(), to);
  }
  const std::string mendedPath = (dir_ / "mended.txt").string();
  // The content was read back as Windows-1252, so it is written as it is and not passed to file()
  // again.
  std::ofstream(mendedPath, std::ios::binary) << mended;
  const RunResult second = run(importing(mendedPath));
  ASSERT_EQ(second.exit, 0) << second.all();
  // Nothing is filtered this time, as the reject file received refused lines only and neither the
  // header nor the trailer.
  EXPECT_NE(second.out.find("lidas 4 = carregadas 4 + filtradas 0\n"), std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find("carregadas 4 = incluídas 4 + alteradas 0 + inalteradas 0 + "
                            "ignoradas 0\n"),
            std::string::npos)
      << second.out;
  EXPECT_EQ(slurp(dir_ / "rej" / "mended.txt.rejeitadas"), "");
  const std::string afterMending = consumers();

  // The file as it should have been, imported once into a fresh database.
  std::string rightBytes = cp1252(text);
  const std::string oldBlock =
      cp1252(lines[2] + "\r\n" + lines[3] + "\r\n" + lines[4] + "\r\n" + lines[5] + "\r\n");
  // Puts the mended lines exactly where the bad ones stood, which gives the file that would have
  // been right from the start, with its header, good lines and trailer.
  rightBytes.replace(rightBytes.find(oldBlock), oldBlock.size(), mended);
  const std::string rightPath = (dir_ / "right.txt").string();
  std::ofstream(rightPath, std::ios::binary) << rightBytes;
  // From here on run() and consumers() work on a new database that has seen no import, so this one
  // import can be compared with the two done before.
  db_ = (dir_ / "fresh.sqlite").string();
  ASSERT_EQ(runProgram(CI_SERVER_BIN,
                       {"--db", db_, "seed-demo", std::string(CI_SOURCE_DIR) + "/data/demo"})
                .exit,
            0);
  addLayout(db_);
  const RunResult once = run(importing(rightPath));
  ASSERT_EQ(once.exit, 0) << once.all();
  EXPECT_NE(once.out.find("carregadas 6 = incluídas 6 + alteradas 0 + inalteradas 0 + "
                          "ignoradas 0\n"),
            std::string::npos)
      << once.out;
  // The central claim of the test: importing the good lines first and the mended ones afterwards
  // ends with the same consumers as a single import of the right file.
  EXPECT_EQ(consumers(), afterMending);
  // Guards the comparison above against two results that are equal because both lack the row, and
  // shows that its accent survived the trip through the reject file.
  EXPECT_NE(afterMending.find("0000000204|Célia Prado Filha|7004"), std::string::npos)
      << afterMending;
}

// A row that only the server refuses (an empty name stops the whole import) comes back with the
// lines the loader and the check refused: after the check, from the server's simulation, and
// after the refused import, from its refusal. The rest imported and the lines mended, the
// registry is as if the file had been right.
TEST_F(RejectFiles, linesTheServerRefusesComeBackBesideTheSkippedOnes) {
  const std::vector<std::string> lines = {"0CABECALHO",
                                          line("HSC", "0000000201", "Ana Souza", "7001"),
                                          line("XPTO", "0000000202", "Bruno Lima", "7002"),
                                          line("HSC", "0000000205", "Davi Conceição", "3001"),
                                          line("HSC", "0000000207", "", "7007"),
                                          line("HSC", "0000000206", "Eva Gonçalves", "7006"),
                                          "9RODAPE"};
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  const std::string path = file("c.txt", text);
  const std::string rej = (dir_ / "rej").string();
  const fs::path rejected = dir_ / "rej" / "c.txt.rejeitadas";
  // The three bad lines stand together, so they form one block that can be compared, cut out and
  // replaced as a whole.
  const std::string badBlock = cp1252(lines[2] + "\n" + lines[3] + "\n" + lines[4] + "\n");

  // Without --confirm nothing is imported, yet the line with the empty name must already be among
  // the refused. That makes three: the client, the badge and the name.
  const RunResult checked = run({"--branch", "0002", "--client-from-file", "--layout", "9",
                                 "--file", path, "--check", "--rejects", rej});
  ASSERT_EQ(checked.exit, 4) << checked.all();
  EXPECT_NE(checked.out.find("3 linha(s) recusada(s) de " + path), std::string::npos)
      << checked.out;
  EXPECT_EQ(slurp(rejected), badBlock);
  const std::string reasons = slurp(dir_ / "rej" / "c.txt.rejeitadas.csv");
  for (const std::string& expected :
       {path + ";3;", path + ";4;", path + ";5;O nome do consumidor não pode ser vazio.\r\n"})
    EXPECT_NE(reasons.find(expected), std::string::npos) << expected << "\n" << reasons;

  // The import is refused for line 5; its refusal hands back the same lines and reasons.
  fs::remove_all(rej);
  const std::string before = consumers();
  // One row that the server refuses stops everything, so the two good lines are not stored either,
  // and the run ends with 3. The reject folder was emptied just before, so the files read next can
  // only come from this run.
  const RunResult refused = run(importing(path));
  EXPECT_EQ(refused.exit, 3) << refused.all();
  EXPECT_EQ(consumers(), before);
  EXPECT_EQ(slurp(rejected), badBlock);
  EXPECT_EQ(slurp(dir_ / "rej" / "c.txt.rejeitadas.csv"), reasons);

  // The rest imported, then the mended lines: a registered client, a badge of its own, a name.
  std::string rest = cp1252(text);
  // What remains is the header, the lines of Ana and Eva and the trailer, so the import can go
  // through.
  rest.erase(rest.find(badBlock), badBlock.size());
  const std::string restPath = (dir_ / "rest.txt").string();
  std::ofstream(restPath, std::ios::binary) << rest;
  ASSERT_EQ(run(importing(restPath)).exit, 0);
  std::string mended = slurp(rejected);
  // The third edit replaces the code and its 30 blanks by the code and a name padded to 30, 40
  // bytes for 40. The code in front is needed to pick the place, as blanks alone would match
  // elsewhere.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"1XPTO          ", "1HSC           "},
           {"3001      F", "7005      F"},
           {"0000000207" + std::string(30, ' '), fmt::format("0000000207{:<30}", "Gil Souza")}}) {
    const auto at = mended.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    mended.replace(at, from.size(), to);
  }
  const std::string mendedPath = (dir_ / "mended.txt").string();
  std::ofstream(mendedPath, std::ios::binary) << mended;
  const RunResult second = run(importing(mendedPath));
  ASSERT_EQ(second.exit, 0) << second.all();
  EXPECT_NE(second.out.find("carregadas 3 = incluídas 3 + alteradas 0 + inalteradas 0 + "
                            "ignoradas 0\n"),
            std::string::npos)
      << second.out;
  const std::string afterMending = consumers();

  std::string rightBytes = cp1252(text);
  // As in the test before, the mended block takes the place of the bad one to form the file that
  // needed no second import.
  rightBytes.replace(rightBytes.find(badBlock), badBlock.size(), mended);
  const std::string rightPath = (dir_ / "right.txt").string();
  std::ofstream(rightPath, std::ios::binary) << rightBytes;
  db_ = (dir_ / "fresh.sqlite").string();
  ASSERT_EQ(runProgram(CI_SERVER_BIN,
                       {"--db", db_, "seed-demo", std::string(CI_SOURCE_DIR) + "/data/demo"})
                .exit,
            0);
  addLayout(db_);
  ASSERT_EQ(run(importing(rightPath)).exit, 0);
  EXPECT_EQ(consumers(), afterMending);
  EXPECT_NE(afterMending.find("0000000207|Gil Souza|7007"), std::string::npos) << afterMending;
}

// A refusal lists its first fifty findings only; every line it refused comes back all the same.
TEST_F(RejectFiles, aLongRefusalHandsBackEveryLineItRefused) {
  std::string text, expected;
  for (int i = 0; i < 52; ++i) {
    const std::string l = line("HSC", fmt::format("{:010}", 301 + i).c_str(), "", "") + "\n";
    text += l;
    expected += l;
  }
  const std::string path = file("c.txt", line("HSC", "0000000300", "Ana", "7300") + "\n" + text);
  auto args = importing(path);
  // Leaves a confirmation without an explicit check. importing() puts --check in its list, which
  // this call needs, because erasing the end iterator is undefined.
  args.erase(std::find(args.begin(), args.end(), std::string("--check")));
  const RunResult refused = run(args);
  EXPECT_EQ(refused.exit, 3) << refused.all();
  // 52 findings less the 50 that are listed leave 2 for the closing line.
  EXPECT_NE(refused.all().find("... e mais 2 inconsistência(s)."), std::string::npos)
      << refused.all();
  EXPECT_EQ(slurp(dir_ / "rej" / "c.txt.rejeitadas"), expected);
}

// With --trace, the preview and the dry run's changes say how each line's client was found.
TEST_F(RejectFiles, traceShowsHowEachClientOfTheFileWasFound) {
  struct Way {
    // The client text as the line of the file holds it, followed by the consumer code and the
    // words the trace column must show for it.
    const char* client;
    const char* code;
    const char* shown;
  };
  // Branch 0002: HSCS is C003's code at the branch (the load drops the "-" of a client value,
  // so the demo's HSC-S cannot be it), SCLARA its external code, HSC a code of the branch's
  // import table; C002 (98765432000155) belongs to branch 0001 only.
  sql("UPDATE CLIENFILIAL SET CDEXCLIENFIL = 'HSCS' WHERE CDCLIENTE = 'C003' AND "
      "CDFILIAL = '0002';");
  // One line for each outcome the test knows, four that find the client and three that do not. The
  // code differs from line to line, so the right row can be found in the output afterwards.
  const Way ways[] = {{"HSCS", "0000000301", "código na filial"},
                      {"11222333000181", "0000000302", "inscrição/cód. externo"},
                      {"SCLARA", "0000000303", "inscrição/cód. externo"},
                      {"HSC", "0000000304", "tabela de importação"},
                      {"XPTO", "0000000305", "não encontrado"},
                      {"98765432000155", "0000000306", "fora da filial"},
                      {"", "0000000307", "vazio"}};
  std::string text;
  // w.code + 6 points at the last four digits, so 0000000301 gets the badge 0301. This gives each
  // consumer a badge of its own and keeps repeated badges out of the test.
  for (const Way& w : ways) text += line(w.client, w.code, "Ana", w.code + 6) + "\n";
  const std::string path = file("c.txt", text);
  const std::vector<std::string> base = {"--branch", "0002", "--client-from-file", "--layout", "9",
                                         "--file",   path};
  auto previewArgs = base;
  previewArgs.insert(previewArgs.end(), {"--preview", "10", "--trace"});
  const RunResult r = run(previewArgs);
  ASSERT_EQ(r.exit, 0) << r.all();
  EXPECT_NE(r.out.find("Cliente encontrado por"), std::string::npos) << r.out;
  for (const Way& w : ways) {
    // Eleven zeros and the ten digits of the file make the 21 digits in which the preview shows a
    // code. Searching for the full form avoids a hit on the shorter badge.
    const auto at = r.out.find(std::string("00000000000") + w.code);
    ASSERT_NE(at, std::string::npos) << w.code << "\n" << r.out;
    // Cuts from the code to the end of that line, so the words must stand in the row of their own
    // consumer and not in a neighbouring one.
    const std::string row = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(row.find(w.shown), std::string::npos) << w.client << ": " << row;
  }
  // The preview without --trace has no such column.
  auto plain = base;
  plain.insert(plain.end(), {"--preview", "10"});
  EXPECT_EQ(run(plain).out.find("Cliente encontrado por"), std::string::npos);

  // The changes of a dry run: the rows the server would insert, each with its way.
  const std::string changes = (dir_ / "alteracoes.csv").string();
  auto dryArgs = base;
  dryArgs.insert(dryArgs.end(), {"--dry-run", "--trace", "--changes", changes});
  // The exit code is not compared, as the file contains clients that cannot be found; what counts
  // is that the file of changes was written.
  const RunResult dry = run(dryArgs);
  const std::string csv = slurp(changes);
  ASSERT_FALSE(csv.empty()) << dry.all();
  EXPECT_NE(csv.find(";Cliente encontrado por\r\n"), std::string::npos) << csv;
  for (const char* expected : {";000000000000000000301;", ";000000000000000000304;"}) {
    const auto at = csv.find(expected);
    ASSERT_NE(at, std::string::npos) << expected << "\n" << csv;
    const std::string row = csv.substr(at, csv.find("\r\n", at) - at);
    // The comparison goes through string_view because == on two char pointers would compare
    // addresses and not text. The leading ";" shows that the words are in a cell of their own.
    EXPECT_NE(
        row.find(std::string_view(expected) == ";000000000000000000301;" ? ";código na filial"
                                                                         : ";tabela de importação"),
        std::string::npos)
        << row;
  }
}

// A log that cannot be written is a failure, known before anything is imported; one that can
// replaces the old file only once it is whole.
TEST_F(ConsumerImportCli, aLogFileThatCannotBeWrittenFailsBeforeTheImport) {
  // The folder in this path does not exist, so the file cannot be created, whatever rights the
  // user running the tests has.
  const std::string nowhere = (dir_ / "nao-existe" / "log.csv").string();
  auto args = importArgs(cleanFile());
  for (const char* a : {"--check", "--confirm", "--yes", "--log"}) args.push_back(a);
  args.push_back(nowhere);
  const RunResult r = run(args);
  EXPECT_EQ(r.exit, 3) << r.all();
  EXPECT_NE(r.err.find("erro: --log: não foi possível gravar o arquivo '" + nowhere + "'"),
            std::string::npos)
      << r.err;
  // The import was confirmed with --yes, and still no history row exists, so the log's target must
  // have been tried before the import began.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM HISTIMPCONS;"), "0\n");

  // A folder as the target is refused with its own words, and with a check alone, so the refusal
  // does not depend on --confirm. The lambda builds the argument list in place.
  const RunResult folder = run([&] {
    auto a = importArgs(cleanFile());
    for (const char* x : {"--check", "--log"}) a.push_back(x);
    a.push_back(dir_.string());
    return a;
  }());
  EXPECT_EQ(folder.exit, 3) << folder.all();
  EXPECT_NE(folder.err.find("é uma pasta"), std::string::npos) << folder.err;
}

// A server started as a user starts it, on a free loopback port with a token.
class RunningServer {
 public:
  // Writes the token file, starts the server as a child process and returns once its address is
  // known. Port 0 lets the system pick a free port, so tests running side by side do not collide.
  // The real port has to be learnt from the log, and if it does not appear url() stays empty,
  // which callers must check.
  RunningServer(const std::string& db, const fs::path& dir) : log_(dir / "server.log") {
    token_ = (dir / "token").string();
    std::ofstream(token_) << "t0k3n-" << getpid() << "-5f1c0e7a9b3d2c4e6f8a0b1c3d5e7f9a\n";
    fs::permissions(token_, fs::perms::owner_read | fs::perms::owner_write);
    pid_ = fork();
    // In the child, stderr is turned into the log file before the program is replaced, since the
    // parent reads the address from there.
    if (pid_ == 0) {
      FILE* f = std::freopen(log_.c_str(), "w", stderr);
      (void)f;
      execl(CI_SERVER_BIN, CI_SERVER_BIN, "--db", db.c_str(), "--listen", "127.0.0.1:0",
            "--token-file", token_.c_str(), "--threads", "2", static_cast<char*>(nullptr));
      // Reached only when the program could not be started. _exit() ends the child without running
      // the exit handlers or flushing the stream buffers it copied from the test process.
      _exit(127);
    }
    // Waits in steps of 50 ms, at most 200 times, so about ten seconds, and stops as soon as the
    // address is there.
    for (int i = 0; i < 200 && url_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string text = slurp(log_);
      const auto at = text.find("http://");
      if (at != std::string::npos) {
        // The address ends at the first blank or line feed after it, so words that follow on the
        // same line are left out.
        const auto end = text.find_first_of(" \n", at);
        url_ = text.substr(at, end - at);
      }
    }
  }
  ~RunningServer() {
    // A failed fork() leaves -1 here, and kill() with -1 would signal every process the user may
    // signal, so the check is essential.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waiting collects the child's exit status and makes sure the server has ended before the
      // fixture removes the folder with its database.
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& url() const { return url_; }
  const std::string& tokenFile() const { return token_; }
  std::string log() const { return slurp(log_); }

 private:
  fs::path log_;
  std::string token_;
  std::string url_;
  // Greater than zero only in the parent after a successful fork(), which is the condition for the
  // destructor to stop anything.
  pid_t pid_ = -1;
};

TEST_F(ConsumerImportCli, networkServerGivesTheResultsOfTheEmbeddedOne) {
  auto args = importArgs(cleanFile());
  for (const char* a : {"--check", "--confirm", "--yes"}) args.push_back(a);
  const RunResult embedded = run(args);
  ASSERT_EQ(embedded.exit, 0) << embedded.all();
  const std::string embeddedRows =
      sql("SELECT CDCONSUMIDOR, NMCONSUMIDOR, CDIDCONSUMID, IDATIVOCONS FROM CONSUMIDOR"
          " ORDER BY 1;");

  // Changes dir_ and db_, so all that is needed from the first run has been copied into variables
  // before. The server must be started after this call to open the new database.
  SetUp();  // a fresh database for the second run
  RunningServer server(db_, dir_);
  ASSERT_FALSE(server.url().empty()) << server.log();
  auto netArgs = importArgs(cleanFile());
  for (const std::string& a :
       {std::string("--server"), server.url(), std::string("--token-file"), server.tokenFile(),
        std::string("--check"), std::string("--confirm"), std::string("--yes")})
    netArgs.push_back(a);
  const RunResult net = run(netArgs);
  EXPECT_EQ(net.exit, 0) << net.all() << server.log();
  // The whole output is compared, including the import's number, which is the same because both
  // databases are fresh. The imported file lies in another folder this time, so equality also
  // means that stdout does not depend on its path.
  EXPECT_EQ(net.out, embedded.out);
  EXPECT_EQ(sql("SELECT CDCONSUMIDOR, NMCONSUMIDOR, CDIDCONSUMID, IDATIVOCONS FROM CONSUMIDOR"
                " ORDER BY 1;"),
            embeddedRows);
  const std::string serverLog = server.log();
  EXPECT_EQ(serverLog.find("Segr3do-Ana"), std::string::npos);
  // Searches for the fixed beginning of the token, which is enough to notice it in any line of the
  // server's log.
  EXPECT_EQ(serverLog.find("t0k3n-"), std::string::npos);

  // A wrong token is a failure of the run, with a message that shows no token.
  std::ofstream(server.tokenFile()) << "wrong\n";
  // The arguments contain the path of the token file and not the token, so the same list now makes
  // the client send the new content. The refusal counts as a failed run, code 3, and not as a
  // mistake in the options.
  const RunResult refused = run(netArgs);
  EXPECT_EQ(refused.exit, 3) << refused.all();
  EXPECT_EQ(refused.all().find("wrong"), std::string::npos) << refused.all();
}

}  // namespace
