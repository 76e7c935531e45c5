// consumer-import-server's layout commands as a user runs them: the warnings of an import on
// standard error, the export on standard output or into a file, and a failure that leaves an
// existing file as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct RunResult {
  // Stays -1 unless the command exits normally, so a run that ended any other way matches neither
  // the 0 nor the 1 that the tests expect.
  int exit = -1;
  std::string out, err;
};

std::string slurp(const fs::path& p) {
  // Binary mode keeps the bytes as they are for the comparisons. A file that cannot be opened
  // reads as an empty string, so the tests ask fs::exists when absence is what matters.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& p, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // command reads it.
  std::ofstream(p, std::ios::binary) << text;
}

std::string shellQuoted(const std::string& arg) {
  std::string q = "'";
  // A quote inside the argument closes the quoted run, adds an escaped quote and opens a new run:
  // a'b becomes 'a'\''b'.
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class LayoutCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test processes running at once, and the clock separates tests
    // within one process.
    dir_ = fs::temp_directory_path() /
           ("ci_layout_cmd_" + std::to_string(getpid()) + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_);
    db_ = (dir_ / "demo.sqlite").string();
    // Runs last because run() needs both dir_ and db_. A failure here is fatal, so the test body
    // is skipped.
    ASSERT_EQ(run({"seed-demo", std::string(CI_SOURCE_DIR) + "/data/demo"}).exit, 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  RunResult run(const std::vector<std::string>& args) {
    std::string cmd = shellQuoted(CI_SERVER_BIN) + " --db " + shellQuoted(db_);
    for (const auto& a : args) cmd += " " + shellQuoted(a);
    const fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
    // Each run overwrites the same two files, so run() reads them back before it returns. A test
    // must not use out.txt or err.txt in dir_ for its own files.
    cmd += " < /dev/null > " + shellQuoted(out.string()) + " 2> " + shellQuoted(err.string());
    const int status = std::system(cmd.c_str());
    RunResult r;
    // std::system returns a wait status, not the exit code: on Linux an exit of 1 arrives as 256.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  fs::path dir_;
  std::string db_;
};

TEST_F(LayoutCommand, importWarnsExportWritesTheFileAndExportingItsImportGivesTheSameBytes) {
  const fs::path file = dir_ / "regras.json";
  spit(file, R"({"code": "5", "name": "Regras", "branch": "0001", "split": "fixed",
    "tables": [{"sequence": 1, "columns": [{"field": "CDCONSUMIDOR", "position": 0, "width": 10},
                                           {"field": "nmconsumidor", "position": 11, "width": 30}]}]})");
  RunResult r = run({"layout", "import", file.string()});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "Layout 0000000005 gravado a partir de " + file.string() + "\n");
  EXPECT_NE(r.err.find("consumer-import-server: aviso: " + file.string() +
                       ": tabela 1, coluna 1 (CDCONSUMIDOR): posição 0 será lida como 1\n"),
            std::string::npos)
      << r.err;

  const RunResult out = run({"layout", "export", "5"});
  ASSERT_EQ(out.exit, 0) << out.err;
  EXPECT_EQ(out.err, "");
  // The export gives position 0 as the file had it, not the 1 that the warning says will be read.
  EXPECT_NE(out.out.find("{\"field\": \"CDCONSUMIDOR\", \"position\": 0, \"width\": 10}"),
            std::string::npos)
      << out.out;
  const fs::path exported = dir_ / "exportado.json";
  ASSERT_EQ(run({"layout", "export", "0000000005", exported.string()}).exit, 0);
  // "5" and "0000000005" name the same layout, so the file and standard output must agree byte for
  // byte.
  EXPECT_EQ(slurp(exported), out.out);
  EXPECT_FALSE(fs::exists(exported.string() + ".part"));

  ASSERT_EQ(run({"layout", "import", exported.string()}).exit, 0);
  EXPECT_EQ(run({"layout", "export", "5"}).out, out.out);
}

TEST_F(LayoutCommand, aFailureSaysWhyAndLeavesTheFileAsItWas) {
  const fs::path kept = dir_ / "guardado.json";
  spit(kept, "o que já estava\n");
  RunResult r = run({"layout", "export", "99", kept.string()});
  EXPECT_EQ(r.exit, 1);
  // Compares the whole of standard error, so an extra line would fail the test too.
  EXPECT_EQ(r.err, "consumer-import-server: Layout 0000000099 não cadastrado.\n");
  EXPECT_EQ(slurp(kept), "o que já estava\n");
  EXPECT_FALSE(fs::exists(kept.string() + ".part"));

  const fs::path bad = dir_ / "ruim.json";
  spit(bad, R"({"code": "1", "name": "Ruim", "split": "fixed", "tables": [{"columns": [{}]}]})");
  r = run({"layout", "import", bad.string()});
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("Layout não gravado: 3 problema(s):\n" + bad.string() +
                       ": tabela 1, coluna 1: falta \"field\"\n"),
            std::string::npos)
      << r.err;
  // The stored layout of that code is untouched.
  EXPECT_NE(run({"layout", "export", "1"}).out.find("Consumidores - posições fixas"),
            std::string::npos);
}

}  // namespace
