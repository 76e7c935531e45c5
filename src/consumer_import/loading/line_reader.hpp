#pragma once
// Reads an import file line by line in large chunks, handing out each line as a view of the raw
// bytes. A line ends at a line feed; carriage returns are never part of it; a last line without a
// line feed is read to the end of the file, and a line feed at the very end opens no further
// line. A byte 26 at the very end of the file is the old end-of-file mark, not data; a file of no
// bytes has no lines.
//
// What a file can do to the reader is bounded: a line longer than the limit is an error rather
// than a buffer that grows with it, and a regular file whose size or modification time changes
// while it is read (truncated, rewritten, still being copied) is an error before any line read
// after the change is handed out, so a half-written last line never becomes a row.
//
// Call sequence: open(path), then next(line) until it returns false; close() (or the
// destructor) releases the file. ChunkedFile reads one file in pieces on several threads.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace ci::import::loading {

// The longest line a load reads unless the host says otherwise: far beyond any consumer
// record, far below what would strain the machine.
inline constexpr std::size_t kDefaultMaxLineBytes = 1 << 20;

struct LineReaderOptions {
  // Bytes of a line without its line break (line feed and a carriage return before it).
  std::size_t maxLineBytes = kDefaultMaxLineBytes;
  // A UTF-8 byte-order mark at the start of the file is not part of the first line.
  bool skipUtf8ByteOrderMark = false;
};

// The lines of a piece of a file as its raw bytes: line feeds and carriage returns included,
// the last line of the file possibly without its line feed. The buffer is reused piece after
// piece.
struct LineChunk {
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  std::size_t begin = 0, end = 0;  // its lines are buffer[begin, end)
  std::uint64_t lines = 0;

  std::string_view text() const { return {buffer.get() + begin, end - begin}; }
};

// The message of a line longer than the limit, as the reader words it.
std::string lineTooLongMessage(const std::string& path, std::uint64_t line, std::size_t limit);

// Calls f(line, lineNumber) for every line of `bytes` (whole lines, the first numbered
// firstLine), carriage returns removed, as LineReader::next() hands them out; a line longer
// than the limit is a ci::Error (the lines before it have been handed out). `scratch` holds a
// line with carriage returns inside it.
template <class F>
void forEachLine(std::string_view bytes, std::uint64_t firstLine, const std::string& path,
                 std::size_t maxLineBytes, std::string& scratch, F&& f);

// A failure of a piece whose message names a line: the line is known only once the pieces
// before it are counted.
struct ChunkReadFailure {
  enum class Kind { Changed, LineTooLong } kind;
  std::uint64_t linesBefore = 0;  // the piece's lines before the one the message names
  std::string what;               // Changed: how the file changed
  std::string message(const std::string& path, std::uint64_t firstLine, std::size_t limit) const;
};

// A regular file read in pieces by several threads at once. Piece k holds the lines that start
// within bytes [k * chunkBytes, (k + 1) * chunkBytes) of the file, so that the pieces in order
// are the file's lines in order, each once, whoever reads which piece when. The guards of
// LineReader hold: a byte-order mark (when asked) and the end-of-file mark are not data, a
// line longer than the limit is refused before its piece's buffer grows past it, and a change
// of the file since it was opened fails a piece read after it.
class ChunkedFile {
 public:
  // Throws ci::Error naming the file when it cannot be opened.
  ChunkedFile(const std::string& path, std::size_t chunkBytes, const LineReaderOptions& options);
  ~ChunkedFile();
  ChunkedFile(const ChunkedFile&) = delete;
  ChunkedFile& operator=(const ChunkedFile&) = delete;

  // Size in bytes when opened; 0 when it is not a regular file (then it has no pieces).
  std::uint64_t fileSize() const { return size_; }
  std::uint64_t chunkCount() const;
  // Reads piece k into `chunk` (begin, end, lines). May run on several threads at once. Throws
  // ChunkReadFailure, or ci::Error when reading fails.
  void read(std::uint64_t k, LineChunk& chunk) const;

 private:
  // Bytes [from, to) of the file into chunk.buffer at `at`; fewer at the end of the file.
  std::size_t readAt(LineChunk& chunk, std::size_t at, std::uint64_t from, std::uint64_t to) const;

  std::string path_;
  std::size_t chunkBytes_;
  LineReaderOptions options_;
  int fd_ = -1;
  struct stat opened_ {};
  std::uint64_t size_ = 0;
};

class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Throws ci::Error naming the file when it cannot be opened.
  void open(const std::string& path, const LineReaderOptions& options = {});
  void close();

  // The next line's bytes without line feed and carriage returns; valid until the next call.
  // Throws ci::Error naming the file and the line when reading fails, when the line is longer
  // than the limit, or when the file has changed since it was opened.
  bool next(std::string_view& line);

  // Size of the file in bytes, as its directory entry gives it (0 when unknown).
  std::uint64_t fileSize() const { return size_; }
  // 1-based number of the line last returned.
  std::uint64_t lineNumber() const { return lineNo_; }
  // Bytes of the file consumed so far, line feeds included.
  std::uint64_t bytesRead() const { return consumed_; }

 private:
  bool fill();  // more bytes into the buffer; false at the end of the file
  void checkUnchanged() const;
  [[noreturn]] void throwLineTooLong() const;

  std::FILE* file_ = nullptr;
  std::string path_;
  LineReaderOptions options_;
  bool regular_ = false;  // a regular file, whose size and time say whether it changed
  struct stat opened_ {};
  std::vector<char> buf_;
  std::size_t begin_ = 0, end_ = 0;  // unread bytes are buf_[begin_, end_)
  bool eof_ = false;
  std::uint64_t size_ = 0, lineNo_ = 0, consumed_ = 0;
  std::string stripped_;  // a line with carriage returns inside it, without them
};

template <class F>
void forEachLine(std::string_view bytes, std::uint64_t firstLine, const std::string& path,
                 std::size_t maxLineBytes, std::string& scratch, F&& f) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  std::uint64_t lineNo = firstLine;
  while (p < end) {
    const auto* lf =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    std::string_view raw(p, static_cast<std::size_t>((lf ? lf : end) - p));
    p = lf ? lf + 1 : end;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (raw.size() > maxLineBytes) throw Error(lineTooLongMessage(path, lineNo, maxLineBytes));
    if (std::memchr(raw.data(), '\r', raw.size())) {
      scratch.clear();
      for (char ch : raw)
        if (ch != '\r') scratch += ch;
      raw = scratch;
    }
    f(raw, lineNo);
    ++lineNo;
  }
}

}  // namespace ci::import::loading
