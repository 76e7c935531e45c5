#pragma once
// Turns the raw text of one column into the typed value of its slot in the row buffer: implied
// decimals, money amounts, dates, numbers, and text with its prefix and suffix. A later column
// with the same target overwrites the slot.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "consumer_import/loading/compiled_layout.hpp"
#include "consumer_import/loading/record_model.hpp"
#include "platform/datetime.hpp"
#include "platform/value.hpp"

namespace ci::import::loading {

// The row buffer of one line as the loader keeps it: the same kinds of value as the slots of a
// RowBuffer, with every text in one byte buffer that the next line reuses, so converting a line
// allocates nothing once the buffer has grown to the longest line.
//
// Call sequence: beginLine(), then the column rules; the texts read back stay valid until the
// next beginLine(). A slot keeps its value until it is written again, so a slot written on one
// line must be written on every line (every column of a layout writes its slot on every line).
class LineSlots {
 public:
  enum class Kind : unsigned char { Empty, Text, Integer, Float, Date };

  void beginLine() { used_ = 0; }
  void clear();  // every slot empty

  void setText(int slot, std::string_view text) { setText(slot, text, {}, {}); }
  // The three pieces one after the other.
  void setText(int slot, std::string_view left, std::string_view middle, std::string_view right);
  // A text that stays valid and unchanged until the slots are read for the last time (a view of
  // the line): kept as a view, not copied.
  void setTextView(int slot, std::string_view text) {
    cells_[idx(slot)] = {Kind::Text, 0, static_cast<std::uint32_t>(text.size()), 0, 0, text.data()};
  }
  // Windows-1252 bytes decoded into the slot's text.
  void setDecodedText(int slot, std::string_view cp1252);
  void setInteger(int slot, std::int64_t n) {
    cells_[idx(slot)] = {Kind::Integer, 0, 0, static_cast<double>(n), n, nullptr};
  }
  void setFloat(int slot, double d) { cells_[idx(slot)] = {Kind::Float, 0, 0, d, 0, nullptr}; }
  void setDate(int slot, DateTime d) {
    cells_[idx(slot)] = {Kind::Date, 0, 0, d.serial(), 0, nullptr};
  }

  Kind kind(int slot) const { return cells_[idx(slot)].kind; }
  // The text of a Text slot; empty for any other kind.
  std::string_view text(int slot) const {
    const Cell& c = cells_[idx(slot)];
    if (c.kind != Kind::Text) return {};
    return {c.view ? c.view : bytes_.data() + c.offset, c.length};
  }
  // As Value::asNumber of the slot's value.
  double number(int slot) const;
  // The slot as the Value a RowBuffer would hold.
  Value value(int slot) const;

 private:
  struct Cell {
    Kind kind = Kind::Empty;
    std::uint32_t offset = 0, length = 0;
    double number = 0;  // Float; Date: its serial
    std::int64_t integer = 0;
    const char* view = nullptr;  // a text kept as a view; else the text is in bytes_
  };
  static std::size_t idx(int slot) { return static_cast<std::size_t>(slot); }
  // Room for n more bytes; the texts sit at offsets, so growing moves nothing they need.
  char* reserve(std::size_t n) {
    if (used_ + n > bytes_.size()) bytes_.resize(std::max(bytes_.size() * 2, used_ + n + 4096));
    return bytes_.data() + used_;
  }

  std::array<Cell, kFieldSlots> cells_{};
  std::string bytes_;  // its size is the room; used_ bytes hold the line's texts
  std::size_t used_ = 0;
};

// Reusable working texts of the column rules.
struct ColumnScratch {
  std::string a, b, c;
};

// v is the column's raw value, already UTF-8 (it may not point into the slots' own texts).
// Throws ci::ConversionError when v must be read as a number or a date and is not one.
void applyColumnRule(const CompiledColumn& column, std::string_view v, LineSlots& slots,
                     ColumnScratch& scratch);
void applyColumnRule(const CompiledColumn& column, std::string_view v, RowBuffer& values);

// A comma in front of the last `places` characters of v (in front of v when it is no longer).
std::string insertImpliedDecimals(std::string_view v, int places);
void insertImpliedDecimals(std::string_view v, int places, std::string& out);

// A decimal-comma number (blanks around, sign, exponent allowed) written "###0.00": exactly two
// decimals, rounded half away from zero, computed on the decimal digits, never through binary
// floating point. Throws ci::ConversionError naming the text when it is not a number.
std::string formatMoney(std::string_view v);
void formatMoney(std::string_view v, std::string& out);

// DDMMYYYY rewritten as DD/MM/YYYY; a text that holds a "/" is returned as it is.
std::string withDateSlashes(std::string_view v);

}  // namespace ci::import::loading
