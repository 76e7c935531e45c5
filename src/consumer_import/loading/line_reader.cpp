#include "consumer_import/loading/line_reader.hpp"

#include <fmt/format.h>

#include <sys/stat.h>
#include <algorithm>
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

void LineReader::checkUnchanged() const {
  if (!regular_) return;
  struct stat now {};
  if (::fstat(fileno(file_), &now) != 0) {
    throw Error(fmt::format("Erro ao ler o arquivo '{}': {}", path_, std::strerror(errno)));
  }
  const bool sameSize = now.st_size == opened_.st_size;
  if (sameSize && now.st_mtim.tv_sec == opened_.st_mtim.tv_sec &&
      now.st_mtim.tv_nsec == opened_.st_mtim.tv_nsec)
    return;
  const std::string what =
      sameSize ? std::string("a data de modificação mudou")
               : fmt::format("tinha {} bytes, agora tem {}", opened_.st_size, now.st_size);
  throw Error(
      fmt::format("Arquivo '{}', linha {}: o arquivo mudou enquanto era lido ({}); a carga foi "
                  "interrompida. Carregue-o de novo quando ele estiver completo.",
                  path_, lineNo_ + 1, what));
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

bool LineReader::nextChunk(LineChunk& chunk, std::size_t bytes) {
  if (!file_) return false;
  // The unread bytes (the start of a line the last chunk did not end, or what open() read)
  // begin the chunk.
  const std::size_t carried = end_ - begin_;
  const std::size_t wanted = carried + std::max<std::size_t>(bytes, 1);
  if (chunk.capacity < wanted) {
    // Room for a longer carried line next time too, so that a reused chunk keeps its buffer
    // (and its pages, already in memory).
    const std::size_t capacity = wanted + std::max<std::size_t>(wanted / 16, 4096);
    chunk.bytes.reset(new char[capacity]);
    chunk.capacity = capacity;
  }
  std::memcpy(chunk.bytes.get(), buf_.data() + begin_, carried);
  begin_ = end_ = 0;
  std::size_t size = carried;
  const char* lf = nullptr;
  for (;;) {
    if (!eof_) {
      const std::size_t room = chunk.capacity - size;
      const std::size_t got = std::fread(chunk.bytes.get() + size, 1, room, file_);
      if (got < room && std::ferror(file_)) {
        throw Error(fmt::format("Erro ao ler o arquivo '{}': {}", path_, std::strerror(errno)));
      }
      checkUnchanged();
      size += got;
      // fread stops short only at the end of the file (or on an error, handled above).
      if (got < room) {
        eof_ = true;
        // The end-of-file mark only counts as the very last byte of the file.
        if (size > 0 && chunk.bytes[size - 1] == kEndOfFileMark) {
          --size;
          ++consumed_;
        }
      }
    }
    if (eof_) break;
    lf = static_cast<const char*>(memrchr(chunk.bytes.get(), '\n', size));
    if (lf) break;
    // The whole chunk is one line so far: bounded by the limit (and room for a carriage return
    // before its line feed) before it grows any further.
    if (size > 1 && size - 1 > options_.maxLineBytes) throwLineTooLong();
    std::unique_ptr<char[]> larger(new char[chunk.capacity * 2]);
    std::memcpy(larger.get(), chunk.bytes.get(), size);
    chunk.bytes = std::move(larger);
    chunk.capacity *= 2;
  }
  // At the end of the file every byte is handed out; before it, the lines up to the last line
  // feed, the rest waiting for the next chunk.
  const std::size_t take = eof_ ? size : static_cast<std::size_t>(lf - chunk.bytes.get()) + 1;
  if (take < size) {
    buf_.resize(std::max(buf_.size(), size - take));
    std::memcpy(buf_.data(), chunk.bytes.get() + take, size - take);
    end_ = size - take;
  }
  chunk.size = take;
  if (take == 0) return false;
  std::uint64_t lines = 0;
  const char* const stop = chunk.bytes.get() + take;
  for (const char* p = chunk.bytes.get();
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p))));
       ++p)
    ++lines;
  if (chunk.bytes[take - 1] != '\n') ++lines;
  chunk.firstLine = lineNo_ + 1;
  chunk.lines = lines;
  lineNo_ += lines;
  consumed_ += take;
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

}  // namespace ci::import::loading
