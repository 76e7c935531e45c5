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
// Call sequence: open(path), then next(line) until it returns false, or nextChunk(chunk) until
// it returns false (a parallel load: whole lines in large pieces; the two are not mixed);
// close() (or the destructor) releases the file.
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

// A run of whole lines of a file as its raw bytes: line feeds and carriage returns included,
// the last line of the file possibly without its line feed. forEachLine hands out each line as
// next() would.
struct LineChunk {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0, capacity = 0;
  std::uint64_t firstLine = 0;  // 1-based number of its first line
  std::uint64_t lines = 0;

  std::string_view text() const { return {bytes.get(), size}; }
};

// The message of a line longer than the limit, as the reader words it.
std::string lineTooLongMessage(const std::string& path, std::uint64_t line, std::size_t limit);

// Calls f(line, lineNumber) for every line of the chunk, carriage returns removed; a line longer
// than the limit is a ci::Error (the lines before it have been handed out). `scratch` holds a line
// with carriage returns inside it.
template <class F>
void forEachLine(const LineChunk& chunk, const std::string& path, std::size_t maxLineBytes,
                 std::string& scratch, F&& f);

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
  // The next run of whole lines, at least `bytes` of them unless the file ends sooner, into
  // `chunk` (its buffer reused when large enough). The same guards as next(): a line longer than
  // the limit that has no line feed within the chunk, and a change of the file, are errors
  // before any byte read after them is handed out.
  bool nextChunk(LineChunk& chunk, std::size_t bytes);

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
void forEachLine(const LineChunk& chunk, const std::string& path, std::size_t maxLineBytes,
                 std::string& scratch, F&& f) {
  const char* p = chunk.bytes.get();
  const char* const end = p + chunk.size;
  std::uint64_t lineNo = chunk.firstLine;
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
