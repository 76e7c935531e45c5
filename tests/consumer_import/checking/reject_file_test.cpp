// The reject file holds the refused lines exactly as the file has them, numbered as the load
// numbers them, whatever the line ends; its reasons are the findings that refuse each row.
#include "consumer_import/checking/reject_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/error.hpp"

namespace ci::import {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::uint64_t> lines;
  std::string rejected;
};

class RejectDir : public ::testing::Test {
 protected:
  RejectDir() : dir_(fs::temp_directory_path() / ("rejects-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_ / "out");
  }
  ~RejectDir() override { fs::remove_all(dir_); }

  std::string source(const std::string& bytes) {
    const fs::path p = dir_ / "in.txt";
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::vector<RejectedLine> at(const std::vector<std::uint64_t>& lines) {
    std::vector<RejectedLine> out;
    for (std::uint64_t l : lines) out.push_back({l, {"motivo " + std::to_string(l)}});
    return out;
  }

  fs::path dir_;
};

class RejectFile : public RejectDir, public ::testing::WithParamInterface<Case> {};

TEST_P(RejectFile, copiesTheLinesByteForByte) {
  const std::string path = source(GetParam().bytes);
  writeRejects(path, at(GetParam().lines), (dir_ / "out").string());
  EXPECT_EQ(slurp(dir_ / "out" / "in.txt.rejeitadas"), GetParam().rejected);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RejectFile,
    ::testing::Values(
        Case{"lineFeeds", "a\nb\nc\n", {2}, "b\n"},
        Case{"crlfAndLoneCarriageReturn", "a\r\nb\rx\r\nc\r\n", {2, 3}, "b\rx\r\nc\r\n"},
        Case{"lastLineWithoutLineBreak", "a\nb", {1, 2}, "a\nb"},
        Case{"endOfFileMarkIsNoData", "a\nb\x1A", {2}, "b"},
        Case{"emptyLineAndCp1252", "\n\xe9\xe7\n", {1, 2}, "\n\xe9\xe7\n"},
        Case{"nothingRefused", "a\n", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// One CSV row per reason; a line the file no longer has (it changed since the load) fails
// the write and leaves no reject file behind.
TEST_F(RejectDir, reasonsPerLineAndALineNoLongerInTheFileFails) {
  const std::string path = source("a\nb\n");
  writeRejects(path, {{1, {}}, {2, {"um", "dois; com aspas \""}}}, (dir_ / "out").string());
  EXPECT_EQ(slurp(dir_ / "out" / "in.txt.rejeitadas.csv"),
            "\xEF\xBB\xBF"
            "Arquivo;Linha;Motivo\r\n" +
                path + ";1;Registro marcado como inválido\r\n" + path + ";2;um\r\n" + path +
                ";2;\"dois; com aspas \"\"\"\r\n");

  fs::remove(dir_ / "out" / "in.txt.rejeitadas");
  EXPECT_THROW(
      try {
        writeRejects(path, at({2, 3}), (dir_ / "out").string());
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("não tem mais a linha 3"), std::string::npos)
            << e.what();
        throw;
      },
      Error);
  EXPECT_FALSE(fs::exists(dir_ / "out" / "in.txt.rejeitadas"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "in.txt.rejeitadas.tmp"));
}

// The rows the checks left invalid and those the server refuses the import for, each line once
// and in line order per file; a server finding of no row is a reason for every file, with no
// line, and copies nothing.
TEST_F(RejectDir, checkAndServerFindingsMergePerFileAndAWholeImportFindingHasNoLine) {
  loading::RowOrigins origins;
  origins.files = {"a.txt", (dir_ / "in.txt").string()};
  origins.lineByRow = {2, 5, 3, 1};  // rows 0 and 1 from the first file, 2 and 3 the second's
  origins.fileEnds = {2, 4};
  loading::RowFindings findings;
  findings.texts = {"Código repetido", "Será incluído automaticamente"};
  findings.entries = {{1, 0, true}, {1, 1, false}, {2, 1, false}};
  const std::vector<loading::ServerRowFinding> server = {
      {3, "Nome vazio"}, {1, "Nome vazio"}, {kNoRow, "Layout sem tabela"}, {3, "Nome vazio"}};
  const auto perFile = rejectedLines(origins, {2, 1}, findings, server);
  const auto shown = [](const std::vector<RejectedLine>& lines) {
    std::string out;
    for (const RejectedLine& l : lines) {
      out += std::to_string(l.line) + ":";
      for (const std::string& r : l.reasons) out += r + "|";
      out += " ";
    }
    return out;
  };
  ASSERT_EQ(perFile.size(), 2u);
  EXPECT_EQ(shown(perFile[0]), "0:Layout sem tabela| 5:Código repetido|Nome vazio| ");
  EXPECT_EQ(shown(perFile[1]),
            "0:Layout sem tabela| 1:Nome vazio| 3:Será incluído automaticamente| ");
  EXPECT_EQ(fileLineCount(perFile[1]), 2u);

  source("a\nb\nc\n");
  writeRejects(origins.files[1], perFile[1], (dir_ / "out").string());
  EXPECT_EQ(slurp(dir_ / "out" / "in.txt.rejeitadas"), "a\nc\n");
  const std::string& path = origins.files[1];
  EXPECT_EQ(slurp(dir_ / "out" / "in.txt.rejeitadas.csv"),
            "\xEF\xBB\xBF"
            "Arquivo;Linha;Motivo\r\n" +
                path + ";;Layout sem tabela\r\n" + path + ";1;Nome vazio\r\n" + path +
                ";3;Será incluído automaticamente\r\n");
}

}  // namespace
}  // namespace ci::import
