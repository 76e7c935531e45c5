#include "consumer_import/loading/line_reader.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/error.hpp"

namespace ci::import::loading {
namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr char kEndOfFileMark = 26;

}  // namespace

LineReader::~LineReader() { close(); }

void LineReader::open(const std::string& path, const LineReaderOptions& options) {
  close();
  path_ = path;
  options_ = options;
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    throw Error(
        fmt::format("Não foi possível abrir o arquivo '{}': {}", path, std::strerror(errno)));
  }
  opened_ = {};
  const bool known = ::fstat(fileno(file_), &opened_) == 0;
  regular_ = known && S_ISREG(opened_.st_mode);
  size_ = known && opened_.st_size > 0 ? static_cast<std::uint64_t>(opened_.st_size) : 0;
  buf_.resize(kChunk);
  begin_ = end_ = 0;
  eof_ = false;
  lineNo_ = consumed_ = 0;
  if (options_.skipUtf8ByteOrderMark) {
    fill();
    if (std::string_view(buf_.data(), end_).starts_with("\xEF\xBB\xBF")) {
      begin_ = 3;
      consumed_ = 3;
    }
  }
}

namespace {

// How the file changed since `opened`; nothing when it did not. Throws ci::Error when its entry
// cannot be read.
std::optional<std::string> changeOf(int fd, const struct stat& opened, const std::string& path) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) {
    throw Error(fmt::format("Erro ao ler o arquivo '{}': {}", path, std::strerror(errno)));
  }
  const bool sameSize = now.st_size == opened.st_size;
  if (sameSize && now.st_mtim.tv_sec == opened.st_mtim.tv_sec &&
      now.st_mtim.tv_nsec == opened.st_mtim.tv_nsec)
    return std::nullopt;
  return sameSize ? std::string("a data de modificação mudou")
                  : fmt::format("tinha {} bytes, agora tem {}", opened.st_size, now.st_size);
}

std::string fileChangedMessage(const std::string& path, std::uint64_t line,
                               const std::string& what) {
  return fmt::format(
      "Arquivo '{}', linha {}: o arquivo mudou enquanto era lido ({}); a carga foi "
      "interrompida. Carregue-o de novo quando ele estiver completo.",
      path, line, what);
}

}  // namespace

void LineReader::checkUnchanged() const {
  if (!regular_) return;
  if (const auto what = changeOf(fileno(file_), opened_, path_))
    throw Error(fileChangedMessage(path_, lineNo_ + 1, *what));
}

std::string lineTooLongMessage(const std::string& path, std::uint64_t line, std::size_t limit) {
  return fmt::format(
      "Arquivo '{}', linha {}: a linha tem mais de {} bytes, o limite de uma linha; a carga foi "
      "interrompida.",
      path, line, limit);
}

void LineReader::throwLineTooLong() const {
  throw Error(lineTooLongMessage(path_, lineNo_ + 1, options_.maxLineBytes));
}

void LineReader::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

bool LineReader::fill() {
  if (eof_ || !file_) return false;
  // Keep the unread tail (a line that runs across the chunk boundary) at the front.
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buf_.size() - end_ < kChunk / 2) buf_.resize(buf_.size() * 2);
  const std::size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
  if (got == 0 && std::ferror(file_)) {
    throw Error(fmt::format("Erro ao ler o arquivo '{}': {}", path_, std::strerror(errno)));
  }
  // After every read, the end of the file included: bytes read before a change were the file's
  // as it was opened; none read after it are handed out.
  checkUnchanged();
  if (got == 0) {
    eof_ = true;
    // The end-of-file mark only counts as the very last byte of the file.
    if (end_ > begin_ && buf_[end_ - 1] == kEndOfFileMark) {
      --end_;
      ++consumed_;
    }
    return false;
  }
  end_ += got;
  return true;
}

bool LineReader::next(std::string_view& line) {
  if (!file_) return false;
  std::size_t scanned = begin_;
  const char* lf = nullptr;
  for (;;) {
    lf = static_cast<const char*>(std::memchr(buf_.data() + scanned, '\n', end_ - scanned));
    if (lf) break;
    // Every unread byte belongs to this line: past the limit (and room for a carriage return
    // before its line feed), it is refused before the buffer grows any further.
    if (const std::size_t unread = end_ - begin_; unread > 1 && unread - 1 > options_.maxLineBytes)
      throwLineTooLong();
    scanned = end_;
    const std::size_t offset = scanned - begin_;
    if (!fill()) break;
    scanned = begin_ + offset;
  }
  std::string_view raw;
  if (lf) {
    raw = std::string_view(buf_.data() + begin_,
                           static_cast<std::size_t>(lf - (buf_.data() + begin_)));
    begin_ += raw.size() + 1;
    consumed_ += raw.size() + 1;
  } else {
    if (begin_ == end_) return false;  // nothing after the last line feed
    raw = std::string_view(buf_.data() + begin_, end_ - begin_);
    begin_ = end_;
    consumed_ += raw.size();
  }
  // Usually a carriage return is the last byte only; anything else needs a copy without them.
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  if (raw.size() > options_.maxLineBytes) throwLineTooLong();
  ++lineNo_;
  if (std::memchr(raw.data(), '\r', raw.size())) {
    stripped_.clear();
    for (char ch : raw) {
      if (ch != '\r') stripped_ += ch;
    }
    raw = stripped_;
  }
  line = raw;
  return true;
}

std::string ChunkReadFailure::message(const std::string& path, std::uint64_t firstLine,
                                      std::size_t limit) const {
  const std::uint64_t line = firstLine + linesBefore;
  return kind == Kind::Changed ? fileChangedMessage(path, line, what)
                               : lineTooLongMessage(path, line, limit);
}

ChunkedFile::ChunkedFile(const std::string& path, std::size_t chunkBytes,
                         const LineReaderOptions& options)
    : path_(path), chunkBytes_(std::max<std::size_t>(chunkBytes, 1)), options_(options) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    throw Error(
        fmt::format("Não foi possível abrir o arquivo '{}': {}", path, std::strerror(errno)));
  }
  if (::fstat(fd_, &opened_) == 0 && S_ISREG(opened_.st_mode) && opened_.st_size > 0)
    size_ = static_cast<std::uint64_t>(opened_.st_size);
}

ChunkedFile::~ChunkedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t ChunkedFile::chunkCount() const { return (size_ + chunkBytes_ - 1) / chunkBytes_; }

std::size_t ChunkedFile::readAt(LineChunk& chunk, std::size_t at, std::uint64_t from,
                                std::uint64_t to) const {
  to = std::min(to, size_);
  if (to <= from) return 0;
  const auto want = static_cast<std::size_t>(to - from);
  if (chunk.capacity < at + want) {
    // Room to spare, so that the next pieces keep the buffer (and its pages).
    const std::size_t capacity = (at + want) + (at + want) / 8;
    std::unique_ptr<char[]> larger(new char[capacity]);
    if (at > 0) std::memcpy(larger.get(), chunk.buffer.get(), at);
    chunk.buffer = std::move(larger);
    chunk.capacity = capacity;
  }
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n =
        ::pread(fd_, chunk.buffer.get() + at + got, want - got, static_cast<off_t>(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw Error(fmt::format("Erro ao ler o arquivo '{}': {}", path_, std::strerror(errno)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // After every read: bytes read before a change were the file's as it was opened; a piece
  // read after it is not handed out. A file cut short shows here too.
  if (auto what = changeOf(fd_, opened_, path_))
    throw ChunkReadFailure{ChunkReadFailure::Kind::Changed, 0, std::move(*what)};
  if (got < want)
    throw ChunkReadFailure{ChunkReadFailure::Kind::Changed, 0,
                           fmt::format("tinha {} bytes, agora tem menos", size_)};
  return got;
}

void ChunkedFile::read(std::uint64_t k, LineChunk& chunk) const {
  const std::uint64_t nominalBegin = k * chunkBytes_;
  const std::uint64_t nominalEnd = std::min(size_, nominalBegin + chunkBytes_);
  // From the byte before the piece, which tells whether a line starts at its first byte.
  const std::uint64_t from = k == 0 ? 0 : nominalBegin - 1;
  // A little past the piece: its last line mostly ends there.
  constexpr std::size_t kLookAhead = 64 << 10;
  std::size_t have = readAt(chunk, 0, from, nominalEnd + kLookAhead);
  const char* b = chunk.buffer.get();
  const auto offset = [&](std::uint64_t position) {
    return static_cast<std::size_t>(position - from);
  };
  chunk.lines = 0;

  // Its first line: the one after the first line feed from the byte before the piece on; none
  // when no line starts inside the piece.
  std::size_t begin = 0;
  if (k == 0) {
    if (options_.skipUtf8ByteOrderMark && std::string_view(b, have).starts_with("\xEF\xBB\xBF"))
      begin = 3;
  } else {
    const std::size_t span = offset(nominalEnd);
    const auto* lf = static_cast<const char*>(std::memchr(b, '\n', std::min(span, have)));
    begin = lf ? static_cast<std::size_t>(lf - b) + 1 : span;
  }
  const bool last = nominalEnd == size_;
  if (begin >= offset(nominalEnd)) {
    chunk.begin = chunk.end = begin;
    return;
  }

  // Its end: after the line feed that ends the line holding its last byte; the end of the file
  // for the last piece.
  std::size_t end = 0;
  if (last) {
    end = offset(size_);
  } else {
    std::size_t scan = offset(nominalEnd) - 1;
    // Where the line that runs past the piece starts, for the limit.
    const char* before = static_cast<const char*>(memrchr(b + begin, '\n', scan - begin));
    const std::size_t lineStart = before ? static_cast<std::size_t>(before - b) + 1 : begin;
    for (;;) {
      const auto* lf = static_cast<const char*>(std::memchr(b + scan, '\n', have - scan));
      if (lf) {
        end = static_cast<std::size_t>(lf - b) + 1;
        break;
      }
      const std::size_t unread = have - lineStart;
      if (unread > 1 && unread - 1 > options_.maxLineBytes) {
        std::uint64_t linesBefore = 0;
        for (const char* p = b + begin;
             (p = static_cast<const char*>(
                  std::memchr(p, '\n', static_cast<std::size_t>(b + lineStart - p))));
             ++p)
          ++linesBefore;
        throw ChunkReadFailure{ChunkReadFailure::Kind::LineTooLong, linesBefore, {}};
      }
      if (from + have >= size_) {  // the file's last line, without a line feed
        end = have;
        break;
      }
      scan = have;
      have += readAt(chunk, have, from + have, from + have + std::max(have, kLookAhead));
      b = chunk.buffer.get();
    }
  }
  // The end-of-file mark only counts as the very last byte of the file.
  if (from + end == size_ && end > begin && b[end - 1] == 26) --end;

  std::uint64_t lines = 0;
  for (const char* p = b + begin;
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(b + end - p))));
       ++p)
    ++lines;
  if (end > begin && b[end - 1] != '\n') ++lines;
  chunk.begin = begin;
  chunk.end = end;
  chunk.lines = lines;
}

}  // namespace ci::import::loading
