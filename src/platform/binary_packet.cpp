#include "platform/binary_packet.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <vector>

#include "platform/error.hpp"
#include "platform/text.hpp"

namespace ci {

namespace {

// Type codes of the fields, as they travel.
enum class TypeCode : std::uint8_t { Text = 0, Integer = 1, Float = 2, DateTime = 3, Boolean = 4 };

constexpr std::uint8_t kHiddenFlag = 1;

// A cell of a number field: a marker byte, then the eight bytes of the value when present.
constexpr std::uint8_t kNumberNull = 0;
constexpr std::uint8_t kNumberPresent = 1;
// A cell of a boolean field is one byte.
constexpr std::uint8_t kBoolNull = 0;
constexpr std::uint8_t kBoolFalse = 1;
constexpr std::uint8_t kBoolTrue = 2;

// The least a field definition takes: name, type, size, title, width, format, flags.
constexpr std::size_t kMinFieldBytes = 7;

// What a row and its cells take in a table, beyond the texts' own bytes (the row's place in the
// orders and the storage, a text's end offset, a number and its null mark), and what any packet
// may take beyond four times its size. A real table takes at most about twice its packet.
constexpr std::size_t kRowCost = 16;
constexpr std::size_t kTextCellCost = 2;
constexpr std::size_t kNumberCellCost = 9;
constexpr std::size_t kStorageAllowance = std::size_t{16} << 20;

TypeCode codeOf(FieldType t) {
  switch (t) {
    case FieldType::Text:
      return TypeCode::Text;
    case FieldType::Integer:
      return TypeCode::Integer;
    case FieldType::Float:
      return TypeCode::Float;
    case FieldType::DateTime:
      return TypeCode::DateTime;
    case FieldType::Boolean:
      return TypeCode::Boolean;
  }
  return TypeCode::Text;
}

void writeField(std::string& out, const FieldDef& f) {
  binary::appendText(out, f.name);
  out.push_back(static_cast<char>(codeOf(f.type)));
  binary::appendVarint(out, static_cast<std::uint64_t>(std::max(f.size, 0)));
  binary::appendText(out, f.title);
  binary::appendVarint(out, static_cast<std::uint64_t>(std::max(f.displayWidth, 0)));
  binary::appendText(out, f.displayFormat);
  out.push_back(static_cast<char>(f.visible ? 0 : kHiddenFlag));
}

// One column of a block: the cells of `rows` for field `f`.
void writeColumn(std::string& out, const Dataset& t, const RowId* rows, std::size_t n, int f,
                 FieldType type) {
  switch (type) {
    case FieldType::Text:
      for (std::size_t i = 0; i < n; ++i) binary::appendText(out, t.textViewAt(rows[i], f));
      return;
    case FieldType::Boolean:
      for (std::size_t i = 0; i < n; ++i) {
        const Value v = t.valueAt(rows[i], f);
        out.push_back(static_cast<char>(v.isEmpty()  ? kBoolNull
                                        : v.asBool() ? kBoolTrue
                                                     : kBoolFalse));
      }
      return;
    default:
      for (std::size_t i = 0; i < n; ++i) {
        const Value v = t.valueAt(rows[i], f);
        if (v.isEmpty()) {
          out.push_back(static_cast<char>(kNumberNull));
          continue;
        }
        out.push_back(static_cast<char>(kNumberPresent));
        std::uint64_t raw = 0;
        if (type == FieldType::Integer)
          raw = static_cast<std::uint64_t>(v.asInteger());
        else if (type == FieldType::Float)
          raw = std::bit_cast<std::uint64_t>(v.asNumber());
        else
          raw = std::bit_cast<std::uint64_t>(v.asDateTime().serial());
        binary::appendFixed64(out, raw);
      }
      return;
  }
}

// What a field's definition looks like before the table is made of them.
FieldDef readField(binary::ByteReader& in, std::size_t n) {
  FieldDef f;
  const std::string what = fmt::format("o campo {}", n);
  f.name = std::string(in.text(what));
  if (!binary::validUtf8(f.name)) in.fail(fmt::format("o nome do campo {} não é UTF-8 válido", n));
  const std::size_t typeAt = in.offset();
  const std::uint8_t type = in.byte(what);
  switch (static_cast<TypeCode>(type)) {
    case TypeCode::Text:
      f.type = FieldType::Text;
      break;
    case TypeCode::Integer:
      f.type = FieldType::Integer;
      break;
    case TypeCode::Float:
      f.type = FieldType::Float;
      break;
    case TypeCode::DateTime:
      f.type = FieldType::DateTime;
      break;
    case TypeCode::Boolean:
      f.type = FieldType::Boolean;
      break;
    default:
      in.failAt(typeAt, fmt::format("o campo {} ('{}') tem um tipo desconhecido ({})", n, f.name,
                                    static_cast<int>(type)));
  }
  const auto intProperty = [&](const char* name) {
    const std::size_t at = in.offset();
    const std::uint64_t v = in.varint(what);
    if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
      in.failAt(at,
                fmt::format("o campo {} ('{}'): {} {} está fora do limite", n, f.name, name, v));
    return static_cast<int>(v);
  };
  f.size = intProperty("o tamanho");
  f.title = std::string(in.text(what));
  f.displayWidth = intProperty("a largura");
  f.displayFormat = std::string(in.text(what));
  if (!binary::validUtf8(f.title) || !binary::validUtf8(f.displayFormat))
    in.fail(fmt::format("o título ou o formato do campo {} não é UTF-8 válido", n));
  const std::size_t flagsAt = in.offset();
  const std::uint8_t flags = in.byte(what);
  if ((flags & ~kHiddenFlag) != 0)
    in.failAt(flagsAt, fmt::format("o campo {} ('{}') tem marcas desconhecidas", n, f.name));
  f.visible = (flags & kHiddenFlag) == 0;
  return f;
}

// The fields at the start of a packet (magic included).
std::vector<FieldDef> readFields(binary::ByteReader& in) {
  const std::string_view magic = in.bytes(kBinaryPacketMagic.size(), "o início do pacote");
  if (magic != kBinaryPacketMagic)
    in.failAt(in.offset() - magic.size(), "não é um pacote de dados binário");
  const std::size_t at = in.offset();
  const std::uint64_t count = in.countOfItems("o número de campos", kMinFieldBytes);
  if (count > kMaxBinaryFields)
    in.failAt(at, fmt::format("{} campos, mais do que os {} que um pacote pode ter", count,
                              kMaxBinaryFields));
  std::vector<FieldDef> fields;  // grows as fields arrive: the count is the sender's word
  for (std::uint64_t i = 0; i < count; ++i) fields.push_back(readField(in, fields.size() + 1));
  return fields;
}

// A block header: its rows (0 ends the packet) and the bytes of its cells, checked so that the
// cells can cost no less than a byte each.
struct BlockHeader {
  std::size_t rows = 0;
  std::size_t bytes = 0;
};

BlockHeader readBlockHeader(binary::ByteReader& in, std::size_t fields, std::size_t block) {
  BlockHeader h;
  const std::size_t at = in.offset();
  h.rows =
      static_cast<std::size_t>(in.count(fmt::format("o bloco {}", block), kMaxBinaryBlockRows));
  if (h.rows == 0) return h;
  h.bytes = static_cast<std::size_t>(in.countOfItems(fmt::format("o bloco {}", block), 1));
  // Every cell takes at least one byte (a row of a table without fields, one byte too), so the
  // rows of a packet can never cost more memory than its bytes allow.
  const std::size_t cells = h.rows * std::max<std::size_t>(fields, 1);
  if (cells > kMaxBinaryBlockCells)
    in.failAt(at, fmt::format("o bloco {} tem {} células, mais do que as {} que um bloco pode ter",
                              block, cells, kMaxBinaryBlockCells));
  if (h.bytes < cells)
    in.failAt(at, fmt::format("o bloco {} diz ter {} linhas em {} bytes, menos de um byte por "
                              "célula",
                              block, h.rows, h.bytes));
  return h;
}

// Reads blocks into the table, cell by cell straight from the packet's bytes. What one block
// needs on the side is bounded by kMaxBinaryBlockCells, whatever the packet says.
class BlockDecoder {
 public:
  explicit BlockDecoder(Dataset& table)
      : table_(table), fields_(static_cast<std::size_t>(table.fieldCount())) {
    types_.reserve(fields_);
    for (int f = 0; f < table.fieldCount(); ++f) {
      types_.push_back(table.fieldDef(f).type);
      if (types_.back() != FieldType::Text) numberFields_.push_back(f);
    }
    rowValues_.resize(fields_);
  }

  void decode(binary::ByteReader& block, std::size_t rows, std::size_t& rowBase) {
    const std::size_t cells = rows * fields_;
    if (texts_.size() < cells) {
      texts_.resize(cells);
      if (!numberFields_.empty()) {
        raw_.resize(cells);
        present_.resize(cells);
      }
    }
    for (std::size_t f = 0; f < fields_; ++f) column(block, f, rows, rowBase);
    if (fields_ == 0) {
      for (std::size_t r = 0; r < rows; ++r)
        if (block.byte("a linha") != 0)
          block.failAt(block.offset() - 1, "uma linha de um pacote sem campos deve ser um byte 0");
    }
    if (!block.atEnd())
      block.fail(fmt::format("o bloco das linhas {} a {} tem {} bytes a mais", rowBase + 1,
                             rowBase + rows, block.left()));
    for (std::size_t r = 0; r < rows; ++r) {
      const std::size_t base = r * fields_;
      for (const int f : numberFields_) {
        const std::size_t c = base + static_cast<std::size_t>(f);
        rowValues_[static_cast<std::size_t>(f)] =
            present_[c] ? value(types_[static_cast<std::size_t>(f)], raw_[c]) : Value();
      }
      table_.appendRow(std::span<const std::string_view>(texts_.data() + base, fields_),
                       rowValues_);
    }
    rowBase += rows;
  }

 private:
  static Value value(FieldType type, std::uint64_t raw) {
    switch (type) {
      case FieldType::Integer:
        return Value(static_cast<std::int64_t>(raw));
      case FieldType::Float:
        return Value(std::bit_cast<double>(raw));
      case FieldType::DateTime:
        return Value(DateTime(std::bit_cast<double>(raw)));
      case FieldType::Boolean:
        return Value(raw != 0);
      case FieldType::Text:
        break;
    }
    return {};
  }

  [[noreturn]] void cellError(const binary::ByteReader& in, std::size_t at, std::size_t row,
                              std::size_t f, std::string_view what) const {
    in.failAt(at, fmt::format("linha {}, coluna {} ({}): {}", row, f + 1,
                              table_.fieldDef(static_cast<int>(f)).name, what));
  }

  void column(binary::ByteReader& in, std::size_t f, std::size_t rows, std::size_t rowBase) {
    // The cells' messages are made only when one is wrong: this loop runs for every cell.
    const auto need = [&](std::size_t bytes, std::size_t r) {
      if (in.left() < bytes)
        cellError(in, in.offset(), rowBase + r + 1, f, "a célula termina antes do fim do bloco");
    };
    switch (types_[f]) {
      case FieldType::Text: {
        std::string_view* texts = texts_.data() + f;
        for (std::size_t r = 0; r < rows; ++r) {
          const std::size_t at = in.offset();
          const std::string_view t = in.text("o texto");
          if (!binary::validUtf8(t))
            cellError(in, at, rowBase + r + 1, f, "o texto não é UTF-8 válido");
          texts[r * fields_] = t;
        }
        return;
      }
      case FieldType::Boolean:
        for (std::size_t r = 0; r < rows; ++r) {
          const std::size_t c = r * fields_ + f;
          need(1, r);
          const std::size_t at = in.offset();
          const std::uint8_t b = in.byte("a célula");
          if (b != kBoolNull && b != kBoolFalse && b != kBoolTrue)
            cellError(in, at, rowBase + r + 1, f,
                      fmt::format("{} não é um booleano (0 vazio, 1 falso, 2 verdadeiro)", b));
          present_[c] = b != kBoolNull;
          raw_[c] = b == kBoolTrue ? 1 : 0;
        }
        return;
      default:
        for (std::size_t r = 0; r < rows; ++r) {
          const std::size_t c = r * fields_ + f;
          need(1, r);
          const std::size_t at = in.offset();
          const std::uint8_t marker = in.byte("a célula");
          present_[c] = marker == kNumberPresent;
          if (marker == kNumberNull) continue;
          if (marker != kNumberPresent)
            cellError(
                in, at, rowBase + r + 1, f,
                fmt::format("marca de célula {} desconhecida (0 vazia, 1 com valor)", marker));
          need(8, r);
          raw_[c] = in.fixed64("a célula");
          if (types_[f] == FieldType::DateTime && !showableDate(raw_[c]))
            cellError(in, at, rowBase + r + 1, f, "não é uma data e hora entre os anos 1 e 9999");
        }
        return;
    }
  }

  // A date-time that no text form can show (not finite, beyond the years 1 to 9999) would fail
  // wherever it is shown or sent on.
  static bool showableDate(std::uint64_t raw) {
    try {
      const CivilDateTime c = DateTime(std::bit_cast<double>(raw)).civil();
      return c.year >= 1 && c.year <= 9999;
    } catch (const ConversionError&) {
      return false;
    }
  }

  Dataset& table_;
  std::size_t fields_;
  std::vector<FieldType> types_;
  std::vector<int> numberFields_;
  // The cells of one block, row by row: texts as views of the packet's bytes, numbers raw.
  std::vector<std::string_view> texts_;
  std::vector<std::uint64_t> raw_;
  std::vector<std::uint8_t> present_;
  std::vector<Value> rowValues_;
};

}  // namespace

namespace binary {

void appendVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void appendFixed64(std::string& out, std::uint64_t v) {
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  out.append(b, 8);
}

void ByteReader::endsEarly(std::string_view what) const {
  fail(fmt::format("{} termina antes do fim", what));
}

void ByteReader::textTooLong(std::size_t at, std::uint64_t n, std::string_view what) const {
  failAt(base_ + at, fmt::format("{}: um texto de {} bytes onde restam só {}", what, n, left()));
}

std::uint64_t ByteReader::longVarint(std::string_view what) {
  const std::size_t start = pos_;
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    if (pos_ >= s_.size()) failAt(base_ + start, fmt::format("{} termina antes do fim", what));
    const auto b = static_cast<std::uint8_t>(s_[pos_++]);
    // The tenth byte may carry only the 64th bit.
    if (shift == 63 && b > 1) failAt(base_ + start, fmt::format("{}: número grande demais", what));
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return v;
  }
}

std::uint64_t ByteReader::fixed64(std::string_view what) {
  if (left() < 8) fail(fmt::format("{} termina antes do fim", what));
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(s_[pos_ + i])) << (8 * i);
  pos_ += 8;
  return v;
}

std::string_view ByteReader::bytes(std::size_t n, std::string_view what) {
  if (n > left()) fail(fmt::format("{} termina antes do fim", what));
  const std::string_view t = s_.substr(pos_, n);
  pos_ += n;
  return t;
}

std::uint64_t ByteReader::count(std::string_view what, std::uint64_t max) {
  const std::size_t at = pos_;
  const std::uint64_t n = varint(what);
  if (n > max)
    failAt(base_ + at, fmt::format("{}: {} é mais do que cabe (no máximo {})", what, n, max));
  return n;
}

std::uint64_t ByteReader::countOfItems(std::string_view what, std::size_t leastBytesEach) {
  const std::size_t at = pos_;
  const std::uint64_t n = varint(what);
  const std::uint64_t max = left() / leastBytesEach;
  if (n > max)
    failAt(base_ + at, fmt::format("{}: {} é mais do que cabe (no máximo {})", what, n, max));
  return n;
}

void ByteReader::fail(std::string_view what) const { failAt(offset(), what); }

void ByteReader::failAt(std::size_t offset, std::string_view what) const {
  throw Error(fmt::format("{} no byte {}: {}", subject_, offset, what));
}

bool validUtf8Tail(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // Eight ASCII bytes at a time: most texts of a consumer table are nothing else.
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8SequenceLength(s.substr(i));
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace binary

void writeBinaryPacket(const Dataset& table, std::ostream& out) {
  std::string head(kBinaryPacketMagic);
  const std::vector<FieldDef>& fields = table.fields();
  binary::appendVarint(head, fields.size());
  for (const FieldDef& f : fields) writeField(head, f);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));

  const std::vector<RowId> rows = table.rowsInDefaultOrder();
  std::string cells;
  std::string header;
  // A wide table gets shorter blocks, so that no block has more cells than a reader takes.
  const std::size_t blockRows = std::max<std::size_t>(
      1,
      std::min(kBinaryBlockRows, kMaxBinaryBlockCells / std::max<std::size_t>(fields.size(), 1)));
  for (std::size_t start = 0; start < rows.size(); start += blockRows) {
    const std::size_t n = std::min(blockRows, rows.size() - start);
    cells.clear();
    for (std::size_t f = 0; f < fields.size(); ++f)
      writeColumn(cells, table, rows.data() + start, n, static_cast<int>(f), fields[f].type);
    if (fields.empty()) cells.append(n, '\0');
    header.clear();
    binary::appendVarint(header, n);
    binary::appendVarint(header, cells.size());
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(cells.data(), static_cast<std::streamsize>(cells.size()));
  }
  out.put('\0');  // a block of no rows ends the packet
}

std::string toBinaryPacket(const Dataset& table) {
  std::ostringstream out;
  writeBinaryPacket(table, out);
  return std::move(out).str();
}

Dataset readBinaryPacket(std::string_view bytes, std::string name, const ConsumedBytes& consumed) {
  binary::ByteReader in(bytes);
  std::vector<FieldDef> fields = readFields(in);
  const std::size_t fieldCount = fields.size();
  Dataset table;
  try {
    table = Dataset(std::move(name), std::move(fields));
  } catch (const Error& e) {
    in.fail(e.what());
  }
  table.createDataset();
  BlockDecoder decoder(table);
  std::size_t textFields = 0;
  for (int f = 0; f < table.fieldCount(); ++f)
    if (table.fieldDef(f).type == FieldType::Text) ++textFields;
  const std::size_t numberFields = fieldCount - textFields;
  std::size_t rowBase = 0;
  std::size_t storage = 0;  // what the table is thought to take, at most
  for (std::size_t block = 1;; ++block) {
    const BlockHeader h = readBlockHeader(in, fieldCount, block);
    if (h.rows == 0) break;
    const std::size_t at = in.offset();
    // An empty cell takes a byte here and more in the table (a number always its eight): a
    // packet of little but empty cells is refused before it costs more than a few times its
    // size, so that the request limits still bound the memory of a call.
    storage +=
        h.rows * (kRowCost + textFields * kTextCellCost + numberFields * kNumberCellCost) + h.bytes;
    if (storage > 4 * (at + h.bytes) + kStorageAllowance)
      in.failAt(at, fmt::format("as linhas até a {} ocupariam na memória mais de quatro vezes o "
                                "tamanho do pacote (quase só células vazias)",
                                rowBase + h.rows));
    binary::ByteReader cells(in.bytes(h.bytes, "o bloco"), at);
    decoder.decode(cells, h.rows, rowBase);
    if (consumed) consumed(in.offset());
  }
  if (!in.atEnd()) in.fail(fmt::format("{} bytes depois do fim do pacote", in.left()));
  table.first();
  return table;
}

std::size_t binaryPacketExtent(std::string_view bytes) {
  binary::ByteReader in(bytes);
  const std::size_t fields = readFields(in).size();
  for (std::size_t block = 1;; ++block) {
    const BlockHeader h = readBlockHeader(in, fields, block);
    if (h.rows == 0) break;
    in.bytes(h.bytes, "o bloco");
  }
  return in.offset();
}

}  // namespace ci
