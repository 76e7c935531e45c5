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
// destructor) releases the file.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace ci::import::loading
