/*
 * Checks how LineReader cuts a file into lines and when it stops, and how the encoding functions
 * convert and check bytes. readAll opens a reader and copies its lines into strings; stopOf runs
 * readAll and turns an Error into its text, so limit tests compare strings. Input comes from
 * fixtures or from TempFile, which removes its file when it goes out of scope. The TextEncoding
 * tests work on bytes in memory and need no files.
 */
#include "consumer_import/loading/line_reader.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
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

// A line is handed out as a view, and the reader may reuse the memory behind it at the following
// call, so it is copied at once. Errors from open and next pass through to the caller.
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

TEST_P(LineEndings, yieldTheSameLines) {
  EXPECT_EQ(readAll(fixture(GetParam().file)), GetParam().lines);
}

// The first four files differ in their line breaks or their ending and must still give equal
// lines. An empty file gives no line at all, while an empty line between two others counts as a
// line.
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
    // A case is named by its fixture, in camel case: no_final_lf.txt is noFinalLf.
    [](const auto& info) {
      // GoogleTest accepts only ASCII letters, digits and underscores in a case name, so the loop
      // stops at the dot of the extension.
      std::string name;
      bool upper = false;
      for (const char* c = info.param.file; *c && *c != '.'; ++c) {
        if (*c == '_') {
          upper = true;
        } else {
          name += upper ? upperAscii(*c) : *c;
          upper = false;
        }
      }
      return name;
    });

class TempFile {
 public:
  // Two objects alive at the same time have different addresses, which keeps their files apart
  // within one run. The stream is a temporary and closes at the end of its statement, so the bytes
  // are written before a reader opens the path.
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

TEST(LineReader, endOfFileMarkCountsOnlyAsTheLastByte) {
  // The literal is split because "\x1ab" would be read as one longer hex escape. The text holds a
  // mark inside a line and one before the final line feed; neither is the last byte, so both
  // remain data.
  TempFile f(
      std::string("a\x1a"
                  "b\n\x1a\n",
                  6));
  EXPECT_EQ(readAll(f.path()), (std::vector<std::string>{"a\x1a"
                                                         "b",
                                                         "\x1a"}));
  // A file holding just the mark gives no line, not one empty line.
  TempFile onlyMark("\x1a");
  EXPECT_TRUE(readAll(onlyMark.path()).empty());
}

TEST(LineReader, linesRunAcrossChunksAndLongerThanOneChunk) {
  std::string longLine(3 << 20, 'x');
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += std::to_string(i) + "\r\n";
  bytes += longLine + "\nend";
  TempFile f(bytes);
  // The 3 MiB line is above the default limit of 1048576 bytes, so the limit has to be raised for
  // it to be read.
  const auto lines = readAll(f.path(), {.maxLineBytes = 4 << 20});
  // 200000 numbered lines, the long one and "end". The numbers start at 0, so the line at an index
  // holds that index.
  ASSERT_EQ(lines.size(), 200002u);
  EXPECT_EQ(lines[123456], "123456");
  EXPECT_EQ(lines[200000], longLine);
  EXPECT_EQ(lines.back(), "end");
}

TEST(LineReader, countsLinesAndBytes) {
  LineReader reader;
  reader.open(fixture("crlf.txt"));
  EXPECT_EQ(reader.fileSize(), 20u);
  std::string_view line;
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(reader.lineNumber(), 1u);
  // The count includes the line break: 8 bytes of text plus CR and LF. After the second line it
  // therefore reaches the file size of 20.
  EXPECT_EQ(reader.bytesRead(), 10u);
  ASSERT_TRUE(reader.next(line));
  EXPECT_FALSE(reader.next(line));
  EXPECT_EQ(reader.bytesRead(), 20u);
}

// What the line reader says when it stops, or nothing when it reads every line.
std::string stopOf(const std::string& path, const LineReaderOptions& options) {
  try {
    readAll(path, options);
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

TEST(LineReader, aLineLongerThanTheLimitEndsTheReadNamingFileAndLine) {
  // long_line.txt: lines of 6, 6 and 29 bytes, then 7.
  const std::string path = fixture("long_line.txt");
  // The limit is inclusive: 29 bytes pass at 29 and fail at 28.
  EXPECT_EQ(stopOf(path, {.maxLineBytes = 29}), "") << "a line of exactly the limit is read";
  EXPECT_EQ(stopOf(path, {.maxLineBytes = 28}),
            "Arquivo '" + path +
                "', linha 3: a linha tem mais de 28 bytes, o limite de uma linha; a carga foi "
                "interrompida.");
  // The carriage return of a line break is not part of the line; the last line has no break.
  TempFile crlf("abcd\r\nefgh");
  EXPECT_EQ(stopOf(crlf.path(), {.maxLineBytes = 4}), "");
  EXPECT_NE(stopOf(crlf.path(), {.maxLineBytes = 3}).find("linha 1:"), std::string::npos);
  TempFile last("ab\nabcdef");
  EXPECT_NE(stopOf(last.path(), {.maxLineBytes = 5}).find("linha 2:"), std::string::npos);
  // A line without a line feed anywhere is refused once it passes the limit, long before the
  // buffer would hold it whole.
  TempFile huge(std::string(5 << 20, 'x'));
  EXPECT_NE(stopOf(huge.path(), {}).find("linha 1: a linha tem mais de 1048576 bytes"),
            std::string::npos);
}

TEST(LineReader, aByteOrderMarkIsLeftOutOnlyWhenAskedAndOnlyAtTheStart) {
  const std::string path = fixture("utf8_bom.txt");
  const auto kept = readAll(path);
  ASSERT_EQ(kept.size(), 2u);
  // The mark is written as a separate literal because the digits 01 would otherwise be taken into
  // the hex escape before them.
  EXPECT_EQ(kept[0],
            "\xEF\xBB\xBF"
            "01;José;x;SP");
  const auto skipped = readAll(path, {.skipUtf8ByteOrderMark = true});
  EXPECT_EQ(skipped, (std::vector<std::string>{"01;José;x;SP", "02;Ana;y;RJ"}));
  TempFile inside(
      "a\n\xEF\xBB\xBF"
      "b\n");
  EXPECT_EQ(readAll(inside.path(), {.skipUtf8ByteOrderMark = true})[1],
            "\xEF\xBB\xBF"
            "b");
  // Once the mark is skipped nothing is left, so the file counts as empty.
  TempFile onlyMark("\xEF\xBB\xBF");
  EXPECT_TRUE(readAll(onlyMark.path(), {.skipUtf8ByteOrderMark = true}).empty());
}

TEST(LineReader, aFileThatChangesWhileItIsReadEndsTheReadBeforeALineReadAfterTheChange) {
  // More than one chunk of lines, so that the reader goes back to the file after the change.
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += "linha " + std::to_string(i) + "\n";
  for (const bool sameSize : {false, true}) {
    SCOPED_TRACE(sameSize ? "rewritten, same size" : "truncated");
    TempFile f(bytes);
    LineReader reader;
    reader.open(f.path());
    std::string_view line;
    // Reading one line makes the reader load its first chunk before the file is changed. The
    // change must then be noticed when it goes back for more.
    ASSERT_TRUE(reader.next(line));
    if (sameSize) {
      // Opening with ios::in as well keeps the existing content; without it the stream would empty
      // the file and the size would change too. Five bytes are replaced by five others.
      std::ofstream(f.path(), std::ios::binary | std::ios::in) << "LINHA";
      // The size is unchanged here, so the modification time is the sole sign of the change. It is
      // moved five seconds ahead because a quick rewrite could otherwise land on the same
      // timestamp.
      std::filesystem::last_write_time(
          f.path(), std::filesystem::last_write_time(f.path()) + std::chrono::seconds(5));
    } else {
      // Cut in the middle of a line: that half line must never be handed out.
      std::filesystem::resize_file(f.path(), bytes.size() / 2 + 3);
    }
    std::vector<std::string> lines;
    try {
      while (reader.next(line)) lines.emplace_back(line);
      FAIL() << "no error";
    } catch (const Error& e) {
      const std::string what = e.what();
      // rfind with position 0 tests whether the message starts with this text.
      EXPECT_EQ(what.rfind("Arquivo '" + f.path() + "', linha ", 0), 0u) << what;
      EXPECT_NE(what.find(sameSize ? "o arquivo mudou enquanto era lido (a data de modificação "
                                     "mudou)"
                                   : "o arquivo mudou enquanto era lido (tinha"),
                std::string::npos)
          << what;
    }
    // Only the lines of the first chunk, each whole.
    EXPECT_LT(lines.size(), 200000u);
    for (std::size_t i = 0; i < lines.size(); ++i)
      ASSERT_EQ(lines[i], "linha " + std::to_string(i + 1));
  }
}

TEST(LineReader, missingFileIsAnErrorNamingIt) {
  LineReader reader;
  try {
    reader.open("/nonexistent/consumidores.txt");
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/consumidores.txt"), std::string::npos);
  }
}

TEST(TextEncoding, decodesEveryByteOneToOne) {
  std::string scratch;
  EXPECT_EQ(cp1252ToUtf8("abc", scratch), "abc");
  EXPECT_EQ(cp1252ToUtf8("Jos\xe9", scratch), "José");
  // 0x81 has no character in Windows-1252 and is mapped to the control character U+0081. Giving
  // such bytes a code point of their own is what lets the 256 bytes below survive the way to UTF-8
  // and back.
  EXPECT_EQ(cp1252ToUtf8("\x80\x9f\x8a\x81", scratch), "€ŸŠ\u0081");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8;
  appendCp1252AsUtf8(utf8, all);
  EXPECT_EQ(utf8Length(utf8), 256u);
  EXPECT_EQ(utf8ToCp1252(utf8), all);
  EXPECT_EQ(utf8ToCp1252("§"), "\xa7");
  // The snowman has no Windows-1252 byte. The result is nullopt, not a replacement character.
  EXPECT_EQ(utf8ToCp1252("☃"), std::nullopt);
  // Start and length count characters, not bytes. A length past the end is cut to what is there,
  // and a start past the end gives an empty text.
  EXPECT_EQ(utf8Substr("açúcar", 1, 3), "çúc");
  EXPECT_EQ(utf8Substr("ab", 1, 5), "b");
  EXPECT_EQ(utf8Substr("ab", 4, 5), "");
}

TEST(TextEncoding, wellFormedUtf8IsToldFromEverythingElse) {
  struct Case {
    std::string bytes;
    std::size_t wellFormed;  // the prefix made of whole, well-formed characters
  };
  // Sixteen letters on both sides put the special byte behind a long run of ASCII. With é the
  // whole text is good, 16 + 2 + 16 = 34 bytes; with a bare E9 the good part ends at 16.
  const std::string a16(16, 'a');
  const std::vector<Case> cases = {
      {"", 0},
      {"José da Conceição € 😀", std::string("José da Conceição € 😀").size()},
      {a16 + "\xC3\xA9" + a16, 34},
      {a16 + "\xE9" + a16, 16},  // a Windows-1252 letter
      {"ab\x80", 2},             // a continuation without its lead
      {"\xC0\x80", 0},           // overlong forms
      {"\xE0\x80\xAF", 0},
      {"\xF0\x8F\xBF\xBF", 0},
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 7},  // U+FFFF and U+10FFFF are characters
      {"a\xE2\x82", 1},                     // cut short
      {"a\xE2\x82z", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(utf8WellFormedPrefix(c.bytes), c.wellFormed) << ::testing::PrintToString(c.bytes);

  for (const char* cut : {"\xC3", "\xE2\x82", "\xF0\x9F\x98"})
    EXPECT_TRUE(utf8CutCharacter(cut)) << ::testing::PrintToString(cut);
  // None of these is a character that merely lacks its end. A lone 80 has no lead byte, E0 cannot
  // be followed by 80, and C3 followed by a is wrong whatever comes next.
  for (const char* whole : {"", "a", "\xC3\xA9", "\xE2\x82\xAC", "\x80", "\xE0\x80",
                            "\xC3"
                            "a"})
    EXPECT_FALSE(utf8CutCharacter(whole)) << ::testing::PrintToString(whole);
}

TEST(TextEncoding, settingsAreTheirThreeNames) {
  EXPECT_EQ(parseEncodingSetting("1252"), EncodingSetting::Windows1252);
  // An empty or blank setting means Windows-1252, the same as a layout without the field.
  EXPECT_EQ(parseEncodingSetting(""), EncodingSetting::Windows1252);
  EXPECT_EQ(parseEncodingSetting("  "), EncodingSetting::Windows1252);
  EXPECT_EQ(parseEncodingSetting(" utf-8 "), EncodingSetting::Utf8);
  EXPECT_EQ(parseEncodingSetting("Auto"), EncodingSetting::Auto);
  // Close spellings are refused, not guessed at: UTF8 without its hyphen is no setting.
  for (const char* other : {"UTF8", "latin1", "cp1252", "1252x"})
    EXPECT_EQ(parseEncodingSetting(other), std::nullopt) << other;
  for (auto s : {EncodingSetting::Windows1252, EncodingSetting::Utf8, EncodingSetting::Auto})
    EXPECT_EQ(parseEncodingSetting(encodingSettingName(s)), s);
}

TEST(TextEncoding, decodingIntoABufferMatchesDecodingIntoAString) {
  // The buffer form copies runs of ASCII in blocks: a byte above 0x7F at every offset of texts
  // of every length up to past two blocks, and every byte value, must decode as the string form.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::vector<std::string> texts = {all, "", "Jo\xe3o da Concei\xe7\xe3o"};
  for (std::size_t n = 1; n <= 20; ++n)
    for (std::size_t at = 0; at < n; ++at) {
      std::string t(n, 'a');
      // The offset also picks the byte, from 0x80 up to 0x93, so characters of different UTF-8
      // lengths take part.
      t[at] = static_cast<char>(0x80 + at % 32);
      texts.push_back(t);
      texts.push_back(std::string(n, 'z'));
    }
  for (const std::string& t : texts) {
    std::string expected;
    appendCp1252AsUtf8(expected, t);
    // A Windows-1252 character takes at most three bytes in UTF-8, as € does (E2 82 AC), so three
    // times the input is enough. The function writes into the buffer and returns the length, to
    // which the buffer is then cut.
    std::string buffer(t.size() * 3, '\0');
    buffer.resize(cp1252ToUtf8(std::string_view(t), buffer.data()));
    EXPECT_EQ(buffer, expected) << t.size();
  }
}

}  // namespace
}  // namespace ci::import::loading
