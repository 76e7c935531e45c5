#include "consumer_import/loading/line_reader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "consumer_import/loading/text_encoding.hpp"
#include "platform/error.hpp"

namespace ci::import::loading {
namespace {

std::string fixture(std::string_view name) {
  return std::string(CI_TEST_DATA_DIR) + "/loading/" + std::string(name);
}

std::vector<std::string> readAll(const std::string& path, const LineReaderOptions& options = {}) {
  LineReader reader;
  reader.open(path, options);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.next(line)) lines.emplace_back(line);
  return lines;
}

struct LineEndingCase {
  const char* file;
  std::vector<std::string> lines;
};

class LineEndings : public ::testing::TestWithParam<LineEndingCase> {};

TEST_P(LineEndings, YieldTheSameLines) {
  EXPECT_EQ(readAll(fixture(GetParam().file)), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LineEndings,
    ::testing::Values(LineEndingCase{"crlf.txt", {"ABC  123", "DEF  456"}},
                      LineEndingCase{"lf.txt", {"ABC  123", "DEF  456"}},
                      LineEndingCase{"no_final_lf.txt", {"ABC  123", "DEF  456"}},
                      LineEndingCase{"eof_mark.txt", {"ABC  123", "DEF  456"}},
                      LineEndingCase{"empty.txt", {}},
                      LineEndingCase{"empty_line.txt", {"ABC  123", "", "DEF  456"}},
                      // a carriage return inside a line is dropped too
                      LineEndingCase{"cp1252.txt", {"Jos\xe9;\x80 5;ab"}}),
    [](const auto& info) {
      std::string n = info.param.file;
      return n.substr(0, n.find('.'));
    });

class TempFile {
 public:
  explicit TempFile(const std::string& bytes)
      : path_(std::filesystem::temp_directory_path() /
              ("h5_lines_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".txt")) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

TEST(LineReader, EndOfFileMarkCountsOnlyAsTheLastByte) {
  TempFile f(
      std::string("a\x1a"
                  "b\n\x1a\n",
                  6));
  EXPECT_EQ(readAll(f.path()), (std::vector<std::string>{"a\x1a"
                                                         "b",
                                                         "\x1a"}));
  TempFile onlyMark("\x1a");
  EXPECT_TRUE(readAll(onlyMark.path()).empty());
}

TEST(LineReader, LinesRunAcrossChunksAndLongerThanOneChunk) {
  std::string longLine(3 << 20, 'x');
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += std::to_string(i) + "\r\n";
  bytes += longLine + "\nend";
  TempFile f(bytes);
  const auto lines = readAll(f.path(), {.maxLineBytes = 4 << 20});
  ASSERT_EQ(lines.size(), 200002u);
  EXPECT_EQ(lines[123456], "123456");
  EXPECT_EQ(lines[200000], longLine);
  EXPECT_EQ(lines.back(), "end");
}

TEST(LineReader, CountsLinesAndBytes) {
  LineReader reader;
  reader.open(fixture("crlf.txt"));
  EXPECT_EQ(reader.fileSize(), 20u);
  std::string_view line;
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(reader.lineNumber(), 1u);
  EXPECT_EQ(reader.bytesRead(), 10u);
  ASSERT_TRUE(reader.next(line));
  EXPECT_FALSE(reader.next(line));
  EXPECT_EQ(reader.bytesRead(), 20u);
}

TEST(LineReader, MissingFileIsAnErrorNamingIt) {
  LineReader reader;
  try {
    reader.open("/nonexistent/consumidores.txt");
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/consumidores.txt"), std::string::npos);
  }
}

TEST(TextEncoding, DecodesEveryByteOneToOne) {
  std::string scratch;
  EXPECT_EQ(cp1252ToUtf8("abc", scratch), "abc");
  EXPECT_EQ(cp1252ToUtf8("Jos\xe9", scratch), "José");
  EXPECT_EQ(cp1252ToUtf8("\x80\x9f\x8a\x81", scratch), "€ŸŠ\u0081");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8;
  appendCp1252AsUtf8(utf8, all);
  EXPECT_EQ(utf8Length(utf8), 256u);
  EXPECT_EQ(utf8ToCp1252(utf8), all);
  EXPECT_EQ(utf8ToCp1252("§"), "\xa7");
  EXPECT_EQ(utf8ToCp1252("☃"), std::nullopt);
  EXPECT_EQ(utf8Substr("açúcar", 1, 3), "çúc");
  EXPECT_EQ(utf8Substr("ab", 1, 5), "b");
  EXPECT_EQ(utf8Substr("ab", 4, 5), "");
}

TEST(TextEncoding, DecodingIntoABufferMatchesDecodingIntoAString) {
  // The buffer form copies runs of ASCII in blocks: a byte above 0x7F at every offset of texts
  // of every length up to past two blocks, and every byte value, must decode as the string form.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::vector<std::string> texts = {all, "", "Jo\xe3o da Concei\xe7\xe3o"};
  for (std::size_t n = 1; n <= 20; ++n)
    for (std::size_t at = 0; at < n; ++at) {
      std::string t(n, 'a');
      t[at] = static_cast<char>(0x80 + at % 32);
      texts.push_back(t);
      texts.push_back(std::string(n, 'z'));
    }
  for (const std::string& t : texts) {
    std::string expected;
    appendCp1252AsUtf8(expected, t);
    std::string buffer(t.size() * 3, '\0');
    buffer.resize(cp1252ToUtf8(std::string_view(t), buffer.data()));
    EXPECT_EQ(buffer, expected) << t.size();
  }
}

}  // namespace
}  // namespace ci::import::loading
