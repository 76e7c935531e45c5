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

}  // namespace
}  // namespace ci::import
