/*
 * Turns the findings of a check into files a person can mend and load again. One step groups the
 * invalid rows, their log findings and the server's findings by input file and line; another reads
 * each input file once, forwards, copying the listed lines and writing their reasons to a CSV. The
 * two steps are joined only by the list of rejected lines, whose rising order the single read
 * depends on. Target names come from one function, so the test for clashes and the writing agree
 * on them. Both outputs go through a temporary file that replaces the target only when complete.
 */
#include "consumer_import/checking/reject_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/csv_writer.hpp"
#include "platform/error.hpp"

namespace ci::import {

namespace fs = std::filesystem;

std::vector<std::vector<RejectedLine>> rejectedLines(
    const loading::RowOrigins& origins, const std::vector<RowId>& invalidRows,
    const loading::RowFindings& findings,
    const std::vector<loading::ServerRowFinding>& serverFindings) {
  std::vector<std::vector<RejectedLine>> out(origins.files.size());
  // The findings of each row, found by its id.
  std::vector<std::pair<RowId, const loading::RowFindings::Entry*>> byRow;
  byRow.reserve(findings.entries.size());
  // These pairs point into the caller's findings instead of copying them; they are used only
  // within this call.
  for (const auto& f : findings.entries) byRow.emplace_back(f.row, &f);
  // Sorting by row allows the binary searches below, and a stable sort keeps one row's findings in
  // the order they were made.
  std::stable_sort(byRow.begin(), byRow.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<RowId, const std::string*>> byServer;
  byServer.reserve(serverFindings.size());
  for (const auto& f : serverFindings) byServer.emplace_back(f.row, &f.text);
  std::stable_sort(byServer.begin(), byServer.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto addReason = [](RejectedLine& rejected, const std::string& text) {
    if (std::find(rejected.reasons.begin(), rejected.reasons.end(), text) == rejected.reasons.end())
      rejected.reasons.push_back(text);
  };

  // Every row that the checks left invalid or that the server names, once.
  std::vector<RowId> rows = invalidRows;
  for (const auto& [row, text] : byServer)
    if (row != kNoRow) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // Kept apart from the merged rows so that a row named only by the server can be told from one
  // the checks refused: the former gets the server's reasons alone, without its log notes.
  const std::vector<RowId> sortedInvalid = [&] {
    std::vector<RowId> v = invalidRows;
    std::sort(v.begin(), v.end());
    return v;
  }();

  for (RowId row : rows) {
    const loading::RowOrigin origin = origins.of(row);
    // A row with no line in an input file has nothing to copy, so it is left out.
    if (origin.line == 0 || origin.file >= out.size()) continue;
    RejectedLine rejected{origin.line, {}};
    if (std::binary_search(sortedInvalid.begin(), sortedInvalid.end(), row)) {
      auto it = std::lower_bound(byRow.begin(), byRow.end(), row,
                                 [](const auto& f, RowId r) { return f.first < r; });
      // The findings that refuse the row are its reasons; its notes only when it has no other.
      for (const bool blocking : {true, false}) {
        for (auto f = it; f != byRow.end() && f->first == row; ++f)
          if (f->second->blocking == blocking) addReason(rejected, findings.texts[f->second->text]);
        // With a blocking finding A and a note B the row lists only A; the second round, for
        // notes, runs only when the first found nothing.
        if (!rejected.reasons.empty()) break;
      }
    }
    auto s = std::lower_bound(byServer.begin(), byServer.end(), row,
                              [](const auto& f, RowId r) { return f.first < r; });
    // A server text equal to one already taken from the log is not listed twice.
    for (; s != byServer.end() && s->first == row; ++s) addReason(rejected, *s->second);
    out[origin.file].push_back(std::move(rejected));
  }
  // A finding of the whole import concerns every file.
  RejectedLine whole{0, {}};
  for (const auto& [row, text] : byServer)
    if (row == kNoRow) addReason(whole, *text);
  for (auto& lines : out) {
    std::sort(lines.begin(), lines.end(),
              [](const RejectedLine& a, const RejectedLine& b) { return a.line < b.line; });
    if (!whole.reasons.empty()) lines.insert(lines.begin(), whole);
  }
  return out;
}

std::size_t fileLineCount(const std::vector<RejectedLine>& lines) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [](const RejectedLine& l) { return l.line > 0; }));
}

RejectFileNames rejectFileNames(const std::string& sourcePath, const std::string& dir) {
  const std::string name = fs::path(sourcePath).filename().string();
  // The suffix follows the whole name, extension included, so cons.txt and cons.csv get different
  // reject files.
  const fs::path base = fs::path(dir) / (name + ".rejeitadas");
  return {base.string(), base.string() + ".csv"};
}

std::string rejectTargetConflict(const std::vector<std::string>& files, const std::string& dir) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const RejectFileNames names = rejectFileNames(files[i], dir);
    for (std::size_t j = 0; j < files.size(); ++j) {
      std::error_code ec;
      // Inputs of the same name from different folders would share one target, since the folder is
      // dropped from the name.
      if (j != i && rejectFileNames(files[j], dir).lines == names.lines)
        return fmt::format("{} serviria a dois arquivos de mesmo nome", names.lines);
      // Loading a.txt together with a.txt.rejeitadas from the chosen folder is caught here: the
      // first file's rejects would overwrite the second input. A target that does not exist yet
      // gives an error code and false, so it is no conflict.
      if (fs::equivalent(files[j], names.lines, ec) || fs::equivalent(files[j], names.reasons, ec))
        return fmt::format("{} substituiria o arquivo {}", names.lines, files[j]);
    }
  }
  return {};
}

namespace {

[[noreturn]] void failWriting(const std::string& path, int error) {
  throw Error(
      fmt::format("Não foi possível gravar o arquivo '{}': {}", path, std::strerror(error)));
}

// A file written beside its place and renamed over it once complete.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::string path) : path_(std::move(path)), temp_(path_ + ".tmp") {
    out_.open(temp_, std::ios::binary | std::ios::trunc);
    if (!out_) failWriting(path_, errno);
  }
  // Runs on every early exit, so a failed write leaves the former target as it was. The error code
  // form of remove keeps the destructor from throwing while another error unwinds.
  ~ReplacingFile() {
    if (!committed_) {
      out_.close();
      std::error_code ec;
      fs::remove(temp_, ec);
    }
  }
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  std::ofstream& out() { return out_; }
  void commit() {
    // Flushing brings out a write error, such as a full disk, before the rename can replace a good
    // file.
    out_.flush();
    if (!out_) failWriting(path_, errno);
    out_.close();
    std::error_code ec;
    fs::rename(temp_, path_, ec);
    if (ec)
      throw Error(fmt::format("Não foi possível gravar o arquivo '{}': {}", path_, ec.message()));
    // Set only after the rename, so that a failed rename still removes the temporary file.
    committed_ = true;
  }

 private:
  // The temporary name is built from path_, so path_ must stay declared first.
  std::string path_, temp_;
  std::ofstream out_;
  bool committed_ = false;
};

}  // namespace

void writeRejects(const std::string& sourcePath, const std::vector<RejectedLine>& lines,
                  const std::string& dir) {
  const RejectFileNames names = rejectFileNames(sourcePath, dir);
  // Binary mode keeps carriage returns, so they are copied as they stand.
  std::ifstream in(sourcePath, std::ios::binary);
  if (!in)
    throw Error(
        fmt::format("Não foi possível ler o arquivo '{}': {}", sourcePath, std::strerror(errno)));
  {
    ReplacingFile rejects(names.lines);
    // Lines are numbered as the load numbers them: each ends at a line feed, which (with any
    // carriage return before it) is copied with it; a last line without one is copied to the
    // end of the file, less the old end-of-file mark.
    std::string line;
    std::uint64_t lineNo = 0;
    std::size_t next = 0;
    while (next < lines.size() && lines[next].line == 0) ++next;
    while (next < lines.size() && std::getline(in, line)) {
      ++lineNo;
      if (lineNo != lines[next].line) continue;
      ++next;
      // The end is flagged here only when the line had no line feed, so none is added to the copy.
      if (in.eof()) {
        if (!line.empty() && line.back() == '\x1A') line.pop_back();
        rejects.out() << line;
      } else {
        rejects.out() << line << '\n';
      }
    }
    // Thrown before the commit, so no partial reject file takes the target's place.
    if (next < lines.size())
      throw Error(fmt::format(
          "O arquivo '{}' não tem mais a linha {}: foi alterado depois da carga; carregue-o "
          "de novo",
          sourcePath, lines[next].line));
    rejects.commit();
  }
  ReplacingFile reasons(names.reasons);
  CsvWriter csv(reasons.out());
  for (const char* title : {"Arquivo", "Linha", "Motivo"}) csv.cell(title);
  csv.endRow();
  for (const RejectedLine& rejected : lines) {
    // A row marked invalid without any finding still gets one CSV row, so each copied line has a
    // reason.
    static const std::vector<std::string> kNoFinding{"Registro marcado como inválido"};
    for (const std::string& reason : rejected.reasons.empty() ? kNoFinding : rejected.reasons) {
      csv.cell(sourcePath);
      csv.cell(rejected.line > 0 ? std::to_string(rejected.line) : std::string());
      csv.cell(reason);
      csv.endRow();
    }
  }
  reasons.commit();
}

}  // namespace ci::import
