#include "consumer_import/loading/file_survey.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace ci::import::loading {
namespace {

constexpr std::size_t kChunk = 64 << 10;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::size_t firstNonAscii(std::string_view bytes) {
  const auto it = std::find_if(bytes.begin(), bytes.end(),
                               [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
  return static_cast<std::size_t>(it - bytes.begin());
}

std::string readAsUtf8Advice() {
  return "acentos e cedilhas serão carregados trocados. Se o arquivo é UTF-8, escolha a "
         "codificação UTF-8 ou AUTO no layout.";
}

}  // namespace

FileSurvey surveyImportFile(const std::string& path, EncodingSetting setting) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw Error(
        fmt::format("Não foi possível abrir o arquivo '{}': {}", path, std::strerror(errno)));
  }
  // Room for a chunk behind the few bytes of a character cut by the previous chunk.
  std::vector<char> buf(kChunk + 4);
  std::size_t carried = 0;
  bool started = false, byteOrderMark = false;
  bool lineFeed = false;
  std::uint64_t carriageReturns = 0;  // before the first line feed
  std::uint64_t lineFeedsBefore = 0;  // in the chunks before the first non-ASCII byte
  std::uint64_t firstNonAsciiLine = 0;
  bool wellFormed = true;
  bool validityNeeded = setting != EncodingSetting::Utf8;
  for (;;) {
    const std::size_t got = std::fread(buf.data() + carried, 1, kChunk, file.get());
    if (got == 0) {
      if (std::ferror(file.get()))
        throw Error(fmt::format("Erro ao ler o arquivo '{}': {}", path, std::strerror(errno)));
      break;
    }
    const std::string_view fresh(buf.data() + carried, got);
    if (!started) {
      started = true;
      byteOrderMark = fresh.starts_with(kByteOrderMark);
      // Read as Windows-1252, a byte-order mark is warning enough; AUTO must know the rest.
      if (byteOrderMark && setting == EncodingSetting::Windows1252) validityNeeded = false;
    }
    if (!lineFeed) {
      const auto* lf = static_cast<const char*>(std::memchr(fresh.data(), '\n', fresh.size()));
      const std::size_t upTo = lf ? static_cast<std::size_t>(lf - fresh.data()) : fresh.size();
      carriageReturns += static_cast<std::uint64_t>(
          std::count(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(upTo), '\r'));
      lineFeed = lf != nullptr;
    }
    if (firstNonAsciiLine == 0) {
      const std::size_t at = firstNonAscii(fresh);
      const std::string_view before = fresh.substr(0, at);
      lineFeedsBefore += static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
      if (at < fresh.size()) firstNonAsciiLine = lineFeedsBefore + 1;
    }
    if (validityNeeded && wellFormed) {
      const std::string_view all(buf.data(), carried + got);
      const std::size_t whole = utf8WellFormedPrefix(all);
      carried = 0;
      if (whole < all.size()) {
        const std::string_view rest = all.substr(whole);
        if (utf8CutCharacter(rest)) {
          std::memmove(buf.data(), rest.data(), rest.size());
          carried = rest.size();
        } else {
          wellFormed = false;
        }
      }
    }
    if (lineFeed && (!validityNeeded || !wellFormed)) break;
  }
  if (carried > 0) wellFormed = false;  // the file ends inside a character

  FileSurvey survey;
  survey.encoding =
      setting == EncodingSetting::Utf8 || (setting == EncodingSetting::Auto && wellFormed)
          ? FileEncoding::Utf8
          : FileEncoding::Windows1252;
  if (survey.encoding == FileEncoding::Windows1252) {
    if (byteOrderMark) {
      survey.warnings.push_back(
          fmt::format("Arquivo '{}', linha 1: o arquivo começa com a marca de UTF-8 (BOM), mas "
                      "o layout o lê em Windows-1252 (1252): {}",
                      path, readAsUtf8Advice()));
    } else if (validityNeeded && wellFormed && firstNonAsciiLine > 0) {
      survey.warnings.push_back(
          fmt::format("Arquivo '{}', linha {}: o arquivo parece estar em UTF-8, mas o layout o "
                      "lê em Windows-1252 (1252): {}",
                      path, firstNonAsciiLine, readAsUtf8Advice()));
    }
  }
  if (!lineFeed && carriageReturns > 0) {
    survey.warnings.push_back(
        fmt::format("Arquivo '{}': o arquivo não tem quebras de linha LF: {} CR encontrados. Ele "
                    "é lido como uma única linha; converta as quebras de linha para LF ou CR+LF.",
                    path, carriageReturns));
  }
  return survey;
}

}  // namespace ci::import::loading
