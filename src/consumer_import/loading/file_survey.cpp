#include "consumer_import/loading/file_survey.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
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

// The offset of the first byte beyond ASCII; bytes.size() when there is none. Eight bytes at a
// time: a file of plain ASCII is looked at to its end.
std::size_t firstNonAscii(std::string_view bytes) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    if (w & kHigh) break;
  }
  for (; i < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) & 0x80) return i;
  return bytes.size();
}

// The 1-based line of the byte at `offset`: the file read again from its start, which only a
// warning needs.
std::uint64_t lineAt(std::FILE* file, const std::string& path, std::uint64_t offset,
                     std::vector<char>& buf) {
  if (std::fseek(file, 0, SEEK_SET) != 0)
    throw Error(fmt::format("Erro ao ler o arquivo '{}': {}", path, std::strerror(errno)));
  std::uint64_t line = 1;
  while (offset > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(offset, buf.size()));
    const std::size_t got = std::fread(buf.data(), 1, want, file);
    if (got == 0) break;
    line += static_cast<std::uint64_t>(std::count(buf.data(), buf.data() + got, '\n'));
    offset -= got;
  }
  return line;
}

std::string readAsUtf8Advice() {
  return "acentos e cedilhas serão carregados trocados. Se o arquivo é UTF-8, escolha a "
         "codificação UTF-8 ou AUTO no layout.";
}

}  // namespace

FileSurvey surveyImportFile(const std::string& path, EncodingSetting setting) {
  // A pipe or a device can be read once only (and opening one waits for its writer): its bytes
  // are the load's, not the survey's, and AUTO reads it as Windows-1252.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    FileSurvey survey;
    if (setting == EncodingSetting::Utf8) survey.encoding = FileEncoding::Utf8;
    return survey;
  }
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
  std::uint64_t offset = 0;           // of the chunk in the file
  std::optional<std::uint64_t> firstNonAsciiAt;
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
    if (!firstNonAsciiAt) {
      const std::size_t at = firstNonAscii(fresh);
      if (at < fresh.size()) firstNonAsciiAt = offset + at;
    }
    offset += got;
    // Bytes before the first one beyond ASCII are well-formed UTF-8 already.
    if (validityNeeded && wellFormed && firstNonAsciiAt) {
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
    } else if (validityNeeded && wellFormed && firstNonAsciiAt) {
      survey.warnings.push_back(
          fmt::format("Arquivo '{}', linha {}: o arquivo parece estar em UTF-8, mas o layout o "
                      "lê em Windows-1252 (1252): {}",
                      path, lineAt(file.get(), path, *firstNonAsciiAt, buf), readAsUtf8Advice()));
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
