// The look at a file before its rows: the encoding each setting reads it in, and the warnings a
// person gets (a Windows-1252 reading of UTF-8, a file of carriage returns without line feeds).
#include "consumer_import/loading/file_survey.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/error.hpp"

namespace ci::import::loading {
namespace {

std::string fixture(std::string_view name) {
  return std::string(CI_TEST_DATA_DIR) + "/loading/" + std::string(name);
}

struct SurveyCase {
  const char* name;
  const char* file;
  EncodingSetting setting;
  FileEncoding read;
  const char* warning;  // a piece of the one warning expected; "" for none
};

void PrintTo(const SurveyCase& c, std::ostream* os) { *os << c.name; }

class Survey : public ::testing::TestWithParam<SurveyCase> {};

TEST_P(Survey, readsInTheSettingsEncodingAndWarnsBeforeTheLoad) {
  const SurveyCase& c = GetParam();
  const std::string path = fixture(c.file);
  const FileSurvey survey = surveyImportFile(path, c.setting);
  EXPECT_EQ(survey.encoding, c.read);
  if (*c.warning == '\0') {
    EXPECT_TRUE(survey.warnings.empty()) << ::testing::PrintToString(survey.warnings);
  } else {
    ASSERT_EQ(survey.warnings.size(), 1u) << ::testing::PrintToString(survey.warnings);
    EXPECT_EQ(survey.warnings[0].rfind("Arquivo '" + path + "'", 0), 0u) << survey.warnings[0];
    EXPECT_NE(survey.warnings[0].find(c.warning), std::string::npos) << survey.warnings[0];
  }
}

constexpr auto k1252 = EncodingSetting::Windows1252;
constexpr auto kUtf8 = EncodingSetting::Utf8;
constexpr auto kAuto = EncodingSetting::Auto;
constexpr auto r1252 = FileEncoding::Windows1252;
constexpr auto rUtf8 = FileEncoding::Utf8;

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Survey,
    ::testing::Values(
        // utf8_names.txt has its first accent on line 1.
        SurveyCase{"utf8Read1252", "utf8_names.txt", k1252, r1252,
                   "linha 1: o arquivo parece estar em UTF-8, mas o layout o lê em Windows-1252"},
        SurveyCase{"utf8ReadUtf8", "utf8_names.txt", kUtf8, rUtf8, ""},
        SurveyCase{"utf8ReadAuto", "utf8_names.txt", kAuto, rUtf8, ""},
        SurveyCase{"bomRead1252", "utf8_bom.txt", k1252, r1252,
                   "linha 1: o arquivo começa com a marca de UTF-8 (BOM)"},
        SurveyCase{"bomReadAuto", "utf8_bom.txt", kAuto, rUtf8, ""},
        SurveyCase{"cp1252Read1252", "cp1252_names.txt", k1252, r1252, ""},
        // Not UTF-8: AUTO reads it as Windows-1252, and that needs no warning.
        SurveyCase{"cp1252ReadAuto", "cp1252_names.txt", kAuto, r1252, ""},
        // The setting is what the person chose; the load then names the first bad value.
        SurveyCase{"cp1252ReadUtf8", "cp1252_names.txt", kUtf8, rUtf8, ""},
        SurveyCase{"asciiRead1252", "lf.txt", k1252, r1252, ""},
        SurveyCase{"asciiReadAuto", "lf.txt", kAuto, rUtf8, ""},
        SurveyCase{"emptyReadAuto", "empty.txt", kAuto, rUtf8, ""},
        SurveyCase{"crOnly", "cr_only.txt", k1252, r1252,
                   "o arquivo não tem quebras de linha LF: 3 CR encontrados"},
        SurveyCase{"crOnlyReadUtf8", "cr_only.txt", kUtf8, rUtf8, "3 CR encontrados"},
        // Carriage returns before line feeds are the usual line break.
        SurveyCase{"crlf", "crlf.txt", k1252, r1252, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class TempFile {
 public:
  explicit TempFile(const std::string& bytes)
      : path_(std::filesystem::temp_directory_path() /
              ("survey_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".txt")) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

TEST(Survey, looksAtTheWholeFileAcrossItsChunks) {
  const std::string ascii(64 << 10, 'a');
  // A character cut by the survey's chunk boundary is still one character.
  TempFile split(std::string(ascii.size() - 1, 'a') + "\xC3\xA9\n" + "b\n");
  EXPECT_EQ(surveyImportFile(split.path(), EncodingSetting::Auto).encoding, FileEncoding::Utf8);
  // A byte that is not UTF-8 far behind the first accent: the file is not UTF-8, no warning.
  TempFile late("Jos\xC3\xA9\n" + ascii + ascii + "\xE9\n");
  EXPECT_EQ(surveyImportFile(late.path(), EncodingSetting::Auto).encoding,
            FileEncoding::Windows1252);
  EXPECT_TRUE(surveyImportFile(late.path(), EncodingSetting::Windows1252).warnings.empty());
  // The line of the first accent counts the lines of the chunks before it.
  std::string lines;
  for (int i = 0; i < 20000; ++i) lines += "linha\n";
  TempFile deep(lines + "Concei\xC3\xA7\xC3\xA3o\n");
  const FileSurvey survey = surveyImportFile(deep.path(), EncodingSetting::Windows1252);
  ASSERT_EQ(survey.warnings.size(), 1u);
  EXPECT_NE(survey.warnings[0].find("linha 20001:"), std::string::npos) << survey.warnings[0];
  // A file that ends inside a character is not UTF-8.
  TempFile cut("abc\xC3");
  EXPECT_EQ(surveyImportFile(cut.path(), EncodingSetting::Auto).encoding,
            FileEncoding::Windows1252);
}

TEST(Survey, aPipeIsLeftForTheLoadToRead) {
  const auto fifo =
      std::filesystem::temp_directory_path() / ("survey_fifo_" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening it would wait for a writer; reading it would take the load's bytes.
  const FileSurvey survey = surveyImportFile(fifo.string(), EncodingSetting::Auto);
  EXPECT_EQ(survey.encoding, FileEncoding::Windows1252);
  EXPECT_TRUE(survey.warnings.empty());
  std::filesystem::remove(fifo);
}

TEST(Survey, aFileThatCannotBeOpenedIsAnErrorNamingIt) {
  try {
    surveyImportFile("/nonexistent/consumidores.txt", EncodingSetting::Auto);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/consumidores.txt"), std::string::npos);
  }
}

}  // namespace
}  // namespace ci::import::loading
