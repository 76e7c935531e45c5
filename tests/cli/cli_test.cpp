// consumer-import run as a user runs it, on a fresh demo database in a temporary folder: its
// exit codes, its messages, the log file, the network server, and no password anywhere.
#include <gtest/gtest.h>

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

struct RunResult {
  int exit = -1;
  std::string out, err;
  std::string all() const { return out + err; }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string shellQuoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Windows-1252, as clients send their files: the accented letters of the test texts.
std::string cp1252(const std::string& utf8) {
  std::string out;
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

class ConsumerImportCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           fmt::format("cli-{}-{}-{}", info->name(), getpid(),
                       std::chrono::steady_clock::now().time_since_epoch().count());
    fs::create_directories(dir_);
    db_ = (dir_ / "demo.sqlite").string();
    const std::string seed = std::string(CI_SOURCE_DIR) + "/data/demo";
    ASSERT_EQ(std::system((shellQuoted(CI_SERVER_BIN) + " --db " + shellQuoted(db_) +
                           " seed-demo " + shellQuoted(seed) + " > /dev/null")
                              .c_str()),
              0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  RunResult run(const std::vector<std::string>& args) {
    std::string cmd = shellQuoted(CI_IMPORT_BIN) + " --db " + shellQuoted(db_);
    for (const auto& a : args) cmd += " " + shellQuoted(a);
    const fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
    cmd += " < /dev/null > " + shellQuoted(out.string()) + " 2> " + shellQuoted(err.string());
    const int status = std::system(cmd.c_str());
    RunResult r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  std::string file(const std::string& name, const std::string& utf8Lines) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << cp1252(utf8Lines);
    return p.string();
  }

  std::string sql(const std::string& query) {
    const fs::path out = dir_ / "sql.txt";
    std::system(("sqlite3 " + shellQuoted(db_) + " " + shellQuoted(query) + " > " +
                 shellQuoted(out.string()))
                    .c_str());
    return slurp(out);
  }

  // A clean delimited file for layout 2 (client C001, branch 0001), with passwords.
  std::string cleanFile() {
    return file("clean.csv",
                "0000000001;Ana Souza;1001;FU;ADM;Administração;ana@x.com;52998224725;Segr3do-Ana\n"
                "0000000040;Caio Mendonça;1040;FU;PROD;Produção;caio@x.com;;Outr0-Caio\n");
  }

  std::vector<std::string> importArgs(const std::string& path) {
    return {"--branch", "0001", "--client", "12345678000190", "--layout", "2", "--file", path};
  }

  fs::path dir_;
  std::string db_;
};

TEST_F(ConsumerImportCli, checksAndImportsACleanFileAndExitsZero) {
  auto args = importArgs(cleanFile());
  for (const char* a : {"--check", "--confirm", "--yes", "--operator", "ana"}) args.push_back(a);
  const RunResult r = run(args);
  EXPECT_EQ(r.exit, 0) << r.all();
  EXPECT_NE(r.out.find("Reg. Carregados: 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Importação realizada com sucesso."), std::string::npos) << r.out;
  EXPECT_EQ(sql("SELECT NMCONSUMIDOR FROM CONSUMIDOR WHERE CDCONSUMIDOR = "
                "'000000000000000000040';"),
            "Caio Mendonça\n");
  EXPECT_EQ(sql("SELECT NMOPERADOR, NRINSERIDOS, NRATUALIZADOS FROM HISTIMPCONS;"), "ana|1|1\n");
}

// Each way a run ends, with the message that says why.
struct Ending {
  const char* name;
  std::vector<std::string> extra;  // options after the import options
  const char* layout;              // "" keeps layout 2
  const char* client;              // "" keeps the demo client
  bool missingFile;
  int exit;
  const char* message;  // in stdout or stderr
};

class Endings : public ConsumerImportCli, public ::testing::WithParamInterface<Ending> {};

TEST_P(Endings, exitCodeAndMessage) {
  const Ending& e = GetParam();
  auto args = importArgs(e.missingFile ? (dir_ / "nao-existe.csv").string() : cleanFile());
  if (*e.layout) args[5] = e.layout;
  if (*e.client) args[3] = e.client;
  args.insert(args.end(), e.extra.begin(), e.extra.end());
  const RunResult r = run(args);
  EXPECT_EQ(r.exit, e.exit) << r.all();
  EXPECT_NE(r.all().find(e.message), std::string::npos) << r.all();
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Endings,
    ::testing::Values(
        Ending{"questionAnsweredNo", {"--confirm"}, "", "", false, 1, "Confirma a operação? Não"},
        Ending{"unknownLayout", {}, "77", "", false, 1, "Layout não cadastrado."},
        Ending{"clientNotRegistered",
               {},
               "",
               "99999999000191",
               false,
               1,
               "Cliente por Filial não cadastrado."},
        Ending{"missingFile", {}, "", "", true, 3, "Arquivo não encontrado."},
        Ending{"tooManyFiles", {"--file", "x.csv"}, "", "", false, 2, "tem 1 tabela(s)"},
        Ending{"badOption", {"--preview", "-3"}, "", "", false, 2, "--preview"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsumerImportCli, usageErrorsExitTwo) {
  EXPECT_EQ(run({"--client", "12345678000190", "--layout", "2"}).exit, 2);  // no --file
  EXPECT_EQ(run({"--client", "1", "--client-from-file", "--file", "x"}).exit, 2);
  EXPECT_EQ(run({"--server", "nowhere", "--client", "1", "--file", "x"}).exit, 2);
  EXPECT_EQ(run({"--branch", "0009", "--client", "1", "--file", "x"}).exit, 2);
  const RunResult help = run({"--help"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_NE(help.out.find("Exit codes"), std::string::npos);
}

TEST_F(ConsumerImportCli, conversionErrorNamesFileLineColumnAndValue) {
  // Layout 1 reads fixed positions; the birth date of the second line does not exist.
  auto line = [](const char* code, const char* date) {
    return fmt::format("{:<10}{:<30}{:<10}{:<2}{:<10}{:>10}{:<1}{:<10}\n", code, "Ana", "1001",
                       "FU", "ADM", "0000015000", "S", date);
  };
  const std::string path =
      file("fixo.txt", line("0000000001", "01/02/1990") + line("0000000002", "31/02/1990"));
  const RunResult r = run({"--client", "12345678000190", "--layout", "1", "--file", path});
  EXPECT_EQ(r.exit, 3) << r.all();
  EXPECT_NE(r.err.find("fixo.txt"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("linha 2"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("DTNASCCONS"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("31/02/1990"), std::string::npos) << r.err;
}

TEST_F(ConsumerImportCli, blockingLayoutRefusesAnImportWithFindings) {
  // Layout 1 stops on findings: two rows with one consumer code.
  auto line = [](const char* badge) {
    return fmt::format("{:<10}{:<30}{:<10}{:<2}{:<10}{:>10}{:<1}{:<10}\n", "0000000050", "Rui",
                       badge, "FU", "ADM", "0000001000", "S", "01/02/1990");
  };
  const std::string path = file("dup.txt", line("1050") + line("1051"));
  const RunResult r =
      run({"--client", "12345678000190", "--layout", "1", "--file", path, "--confirm", "--yes"});
  EXPECT_EQ(r.exit, 1) << r.all();
  EXPECT_NE(r.out.find("Importação não pode ser realizada"), std::string::npos) << r.out;
  EXPECT_EQ(sql("SELECT COUNT(*) FROM CONSUMIDOR WHERE CDCONSUMIDOR LIKE '%50';"), "0\n");
}

TEST_F(ConsumerImportCli, logCsvHasTheDisplayLabelsAndNoPasswordShowsAnywhere) {
  const std::string path =
      file("log.csv.txt",
           "0000000001;Ana Souza;1001;FU;ADM;Administração;ana@x.com;12345678900;Segr3do-Ana\n"
           "0000000001;Ana Souza;1002;FU;ADM;Administração;ana@x.com;;Outr0-Caio\n");
  const std::string log = (dir_ / "log.csv").string();
  auto args = importArgs(path);
  for (const char* a : {"--check", "--preview", "5", "--log"}) args.push_back(a);
  args.push_back(log);
  const RunResult r = run(args);
  EXPECT_EQ(r.exit, 0) << r.all();
  const std::string csv = slurp(log);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "Código do Cliente,Nome do Consumidor,CDCONSUMIDOR,DSLOGIMP,Código de Identificação,"
            "Código Externo,Tipo Cons.,Centro Custo,Cpf Responsável");
  EXPECT_NE(csv.find("Código do Consumidor em duplicidade no arquivo."), std::string::npos);
  EXPECT_NE(r.out.find("******"), std::string::npos) << r.out;  // the preview masks
  for (const char* secret : {"Segr3do-Ana", "Outr0-Caio"}) {
    EXPECT_EQ(r.all().find(secret), std::string::npos) << secret;
    EXPECT_EQ(csv.find(secret), std::string::npos) << secret;
  }
}

// A server started as a user starts it, on a free loopback port with a token.
class RunningServer {
 public:
  RunningServer(const std::string& db, const fs::path& dir) : log_(dir / "server.log") {
    token_ = (dir / "token").string();
    std::ofstream(token_) << "t0k3n-" << getpid() << "-5f1c0e7a9b3d2c4e6f8a0b1c3d5e7f9a\n";
    fs::permissions(token_, fs::perms::owner_read | fs::perms::owner_write);
    pid_ = fork();
    if (pid_ == 0) {
      FILE* f = std::freopen(log_.c_str(), "w", stderr);
      (void)f;
      execl(CI_SERVER_BIN, CI_SERVER_BIN, "--db", db.c_str(), "--listen", "127.0.0.1:0",
            "--token-file", token_.c_str(), "--threads", "2", static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && url_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string text = slurp(log_);
      const auto at = text.find("http://");
      if (at != std::string::npos) {
        const auto end = text.find_first_of(" \n", at);
        url_ = text.substr(at, end - at);
      }
    }
  }
  ~RunningServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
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
  EXPECT_EQ(net.out, embedded.out);
  EXPECT_EQ(sql("SELECT CDCONSUMIDOR, NMCONSUMIDOR, CDIDCONSUMID, IDATIVOCONS FROM CONSUMIDOR"
                " ORDER BY 1;"),
            embeddedRows);
  const std::string serverLog = server.log();
  EXPECT_EQ(serverLog.find("Segr3do-Ana"), std::string::npos);
  EXPECT_EQ(serverLog.find("t0k3n-"), std::string::npos);

  // A wrong token is a failure of the run, with a message that shows no token.
  std::ofstream(server.tokenFile()) << "wrong\n";
  const RunResult refused = run(netArgs);
  EXPECT_EQ(refused.exit, 3) << refused.all();
  EXPECT_EQ(refused.all().find("wrong"), std::string::npos) << refused.all();
}

}  // namespace
