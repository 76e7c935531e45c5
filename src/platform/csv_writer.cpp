#include "platform/csv_writer.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

#include "platform/dataset.hpp"
#include "platform/error.hpp"

namespace ci {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "-5", "-12,50", "-0.5": a number a spreadsheet reads as one, never as a formula.
bool isNegativeNumber(std::string_view t) {
  if (t.size() < 2 || t[0] != '-' || !isDigit(t[1])) return false;
  bool separator = false;
  for (std::size_t i = 2; i < t.size(); ++i) {
    if (isDigit(t[i])) continue;
    if ((t[i] == ',' || t[i] == '.') && !separator && i + 1 < t.size() && isDigit(t[i + 1])) {
      separator = true;
      continue;
    }
    return false;
  }
  return true;
}

bool startsFormula(std::string_view t) {
  return !t.empty() && std::string_view("=+-@\t\r").find(t.front()) != std::string_view::npos &&
         !isNegativeNumber(t);
}

std::vector<int> visibleFields(const Dataset& table) {
  std::vector<int> fields;
  for (int f = 0; f < table.fieldCount(); ++f)
    if (table.fieldDef(f).visible) fields.push_back(f);
  return fields;
}

[[noreturn]] void cannotWrite(const std::string& path, std::string_view reason) {
  throw Error(fmt::format("não foi possível gravar o arquivo '{}': {}", path, reason));
}

[[noreturn]] void cannotWriteErrno(const std::string& path) {
  cannotWrite(path, std::strerror(errno));
}

// A new, empty file beside path, under a hidden name that no one else can have taken: the
// final file's folder, so that the rename that puts it in place never crosses file systems.
std::string createSibling(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path target(path);
  if (std::filesystem::is_directory(target, ec)) cannotWrite(path, "é uma pasta");
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string name = (folder / fmt::format(".{}.XXXXXX", target.filename().string())).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) cannotWriteErrno(path);
  // A file written over keeps its permissions; a new one gets what the umask allows, as any
  // file the user creates (mkstemp's own are for the owner alone).
  struct stat st {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  ::close(fd);
  return name;
}

// Writes the file under a temporary name beside it and renames it into place once complete.
void saveByRename(const std::string& path, const std::function<void(std::ostream&)>& write) {
  const std::string temporary = createSibling(path);
  try {
    {
      std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
      if (!file) cannotWriteErrno(path);
      write(file);
      file.close();
      if (!file) cannotWrite(path, "a gravação falhou (disco cheio?)");
    }
    // On disk before it replaces the old file, so that a crash leaves one or the other whole.
    const int fd = ::open(temporary.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
      const int saved = errno;
      if (fd >= 0) ::close(fd);
      errno = saved;
      cannotWriteErrno(path);
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) cannotWriteErrno(path);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

}  // namespace

std::string csvCell(std::string_view text) {
  std::string cell;
  cell.reserve(text.size() + 3);
  if (startsFormula(text)) cell += '\'';
  cell += text;
  if (cell.find_first_of(std::string{kCsvSeparator} + "\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

void CsvWriter::start() {
  if (started_) return;
  out_ << kByteOrderMark;
  started_ = true;
}

void CsvWriter::cell(std::string_view text) {
  start();
  if (inRow_) out_ << kCsvSeparator;
  out_ << csvCell(text);
  inRow_ = true;
}

void CsvWriter::endRow() {
  start();
  out_ << "\r\n";
  inRow_ = false;
}

void writeCsv(const Dataset& table, std::ostream& out) {
  CsvWriter csv(out);
  const std::vector<int> fields = visibleFields(table);
  for (int f : fields) csv.cell(table.fieldDef(f).label());
  csv.endRow();
  if (!table.active()) return;
  for (RowId row : table.visibleRows()) {
    for (int f : fields) {
      if (table.fieldDef(f).type == FieldType::Text)
        csv.cell(table.textViewAt(row, f));
      else
        csv.cell(table.valueAt(row, f).asText());
    }
    csv.endRow();
  }
}

void checkCsvTarget(const std::string& path) {
  const std::string probe = createSibling(path);
  ::unlink(probe.c_str());
}

void saveCsv(const Dataset& table, const std::string& path) {
  saveByRename(path, [&](std::ostream& out) { writeCsv(table, out); });
}

void saveCsvRows(const std::string& path, const std::function<void(CsvWriter&)>& rows) {
  saveByRename(path, [&](std::ostream& out) {
    CsvWriter csv(out);
    rows(csv);
  });
}

}  // namespace ci
