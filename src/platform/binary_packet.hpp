#pragma once
// Data packets in their binary form: the same table as the JSON packet (fields with their
// properties, rows), laid out for speed. Rows travel in blocks; inside a block the cells go
// column by column, texts as length-prefixed UTF-8. The layout, byte by byte, is written down in
// docs/server-rpc.md ("The binary form").
//
// The reader checks every length and count against the bytes that are left before it takes
// anything, reserves nothing from a size it was told, and hands the table's cells straight to
// the table's storage: a packet costs about its own size again as a table, and nothing more.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/dataset.hpp"
#include "platform/packet.hpp"

namespace ci {

// The first bytes of every binary packet.
inline constexpr std::string_view kBinaryPacketMagic = "CIP1";
// Rows per block as the writer cuts them; a reader takes blocks of up to kMaxBinaryBlockRows.
inline constexpr std::size_t kBinaryBlockRows = 1024;
inline constexpr std::size_t kMaxBinaryBlockRows = 65536;
// Fields of a packet at most: far more than any table of the system has, and few enough that
// their definitions cost little whatever a packet claims.
inline constexpr std::size_t kMaxBinaryFields = 4096;
// Cells (rows times fields) in one block at most: what the reader keeps aside for a block.
inline constexpr std::size_t kMaxBinaryBlockCells = std::size_t{1} << 20;

void writeBinaryPacket(const Dataset& table, std::ostream& out);
std::string toBinaryPacket(const Dataset& table);

// Reads a binary packet that fills `bytes` exactly into a new table. A malformed packet is an
// Error that says, in Portuguese, what is wrong and at which byte; nothing is half-filled.
// `consumed` hears after every block how many bytes at the start are done with.
Dataset readBinaryPacket(std::string_view bytes, std::string name = {},
                         const ConsumedBytes& consumed = {});

// The length of the binary packet at the start of `bytes`, found from its block headers
// without decoding a cell (how a call's arguments are told apart before any is decoded). A
// header that does not fit in `bytes` is an Error.
std::size_t binaryPacketExtent(std::string_view bytes);

namespace binary {

// Unsigned LEB128: seven bits a byte, low bits first, at most ten bytes.
void appendVarint(std::string& out, std::uint64_t v);
void appendFixed64(std::string& out, std::uint64_t v);
inline void appendText(std::string& out, std::string_view s) {
  appendVarint(out, s.size());
  out.append(s);
}

// Walks a span of bytes; every read checks what is left and throws Error naming the byte where
// it went wrong (offsets are counted from `base`, the start of the whole body).
class ByteReader {
 public:
  // `subject` opens every message: what the bytes were meant to be.
  explicit ByteReader(std::string_view bytes, std::size_t base = 0,
                      std::string_view subject = "Pacote de dados binário inválido")
      : s_(bytes), base_(base), subject_(subject) {}

  std::size_t offset() const { return base_ + pos_; }
  std::size_t left() const { return s_.size() - pos_; }
  bool atEnd() const { return pos_ == s_.size(); }

  std::uint8_t byte(std::string_view what) {
    if (pos_ >= s_.size()) endsEarly(what);
    return static_cast<std::uint8_t>(s_[pos_++]);
  }
  std::uint64_t varint(std::string_view what) {
    // Most counts and lengths fit in the first byte.
    if (pos_ < s_.size() && static_cast<std::uint8_t>(s_[pos_]) < 0x80)
      return static_cast<std::uint8_t>(s_[pos_++]);
    return longVarint(what);
  }
  std::uint64_t fixed64(std::string_view what);
  // A length-prefixed text, as a view of the bytes (not checked as UTF-8).
  std::string_view text(std::string_view what) {
    const std::size_t at = pos_;
    const std::uint64_t n = varint(what);
    if (n > left()) textTooLong(at, n, what);
    const std::string_view t(s_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return t;
  }
  std::string_view bytes(std::size_t n, std::string_view what);
  // A count that must not exceed `max` (what each item costs at least bounds it by the bytes
  // that are left).
  std::uint64_t count(std::string_view what, std::uint64_t max);
  // A count of items that take at least `leastBytesEach` of the bytes after it each.
  std::uint64_t countOfItems(std::string_view what, std::size_t leastBytesEach);

  [[noreturn]] void fail(std::string_view what) const;
  [[noreturn]] void failAt(std::size_t offset, std::string_view what) const;

 private:
  std::uint64_t longVarint(std::string_view what);
  [[noreturn]] void endsEarly(std::string_view what) const;
  [[noreturn]] void textTooLong(std::size_t at, std::uint64_t n, std::string_view what) const;

  std::string_view s_;
  std::size_t base_;
  std::string_view subject_;
  std::size_t pos_ = 0;
};

// Whether `s` is well-formed UTF-8.
bool validUtf8Tail(std::string_view s);
inline bool validUtf8(std::string_view s) {
  // ASCII texts, the most of a consumer table, decided here, eight bytes at a time.
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t high = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    high |= w;
  }
  for (; n > 0; ++p, --n) high |= static_cast<unsigned char>(*p);
  return (high & 0x8080808080808080ull) == 0 || validUtf8Tail(s);
}

}  // namespace binary
}  // namespace ci
