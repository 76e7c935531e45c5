/*
 * Turns a JSON packet, held in memory or read from a stream, into a Dataset without building a
 * JSON tree. Source feeds single bytes to the nlohmann SAX parser through SourceIterator, and the
 * parser calls PacketBuilder, whose where_ state decides what each event means. "fields" has to
 * come before "rows", because the table is created from the fields and each cell is checked
 * against its column's type. Every handler either returns true or throws Error, so a rejected
 * packet leaves no partial table behind. take() hands the table over once the outer object has
 * closed.
 */
#include "platform/detail/packet_reader.hpp"

#include <cmath>
#include <istream>
#include <iterator>
#include <limits>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/error.hpp"

namespace ci::detail {

namespace {

using json = nlohmann::json;

// The parser takes its input one character at a time through an iterator; this one walks a
// block of bytes (the whole text, or the current block of a stream, refilled as it runs out) and
// knows how far it got, so that an error found in a value can say where.
class Source {
 public:
  // `done`, when set, hears every so often how many bytes of the text lie behind the parser.
  Source(std::string_view text, const ConsumedBytes* done)
      : start_(text.data()), cur_(text.data()), end_(text.data() + text.size()), done_(done) {
    // Progress is reported only when more than 1 MiB of text remains, so a short text makes no
    // calls; the callback may also be an empty function.
    if (done_ != nullptr && *done_ && text.size() > kReportEvery) nextReport_ = cur_ + kReportEvery;
  }
  // Loads the first block at once, so peek() is valid as soon as atEnd() has answered false.
  explicit Source(std::istream& in) : in_(&in), block_(1 << 16) { refill(); }

  bool atEnd() {
    if (cur_ != end_) return false;
    if (in_) refill();
    return cur_ == end_;
  }
  char peek() const { return *cur_; }
  void advance() {
    // nextReport_ is null for a stream and after the last report, and cur_ never equals it then,
    // so one comparison covers every case.
    if (++cur_ == nextReport_) report();
    // Refilling as soon as a block runs out keeps cur_ on a readable byte unless the input has
    // ended.
    if (cur_ == end_ && in_) refill();
  }
  // Position in the whole input: the blocks already dropped plus the distance into the current
  // one.
  std::size_t consumed() const { return before_ + static_cast<std::size_t>(cur_ - start_); }

 private:
  static constexpr std::size_t kReportEvery = std::size_t{1} << 20;

  void report() {
    // The parser holds what it still needs of the text (the token it is reading) in its own
    // buffer: everything before the current byte has been taken.
    (*done_)(consumed());
    const auto left = static_cast<std::size_t>(end_ - cur_);
    // A text of 2.5 MiB reports at 1 MiB and 2 MiB; the remaining 0.5 MiB is not announced, so the
    // callback cannot take its last call for the end.
    nextReport_ = left > kReportEvery ? cur_ + kReportEvery : nullptr;
  }

  void refill() {
    // The old block must be counted before start_ and cur_ are reset, or consumed() would lose its
    // bytes. On the first call both pointers are null and add 0.
    before_ += static_cast<std::size_t>(cur_ - start_);
    in_->read(block_.data(), static_cast<std::streamsize>(block_.size()));
    const auto n = static_cast<std::size_t>(in_->gcount());
    start_ = cur_ = block_.data();
    end_ = cur_ + n;
    // An empty read is the end of the stream. Dropping in_ stops further reads and leaves cur_ ==
    // end_, which atEnd() reports from then on.
    if (n == 0) in_ = nullptr;
  }

  std::istream* in_ = nullptr;
  std::vector<char> block_;
  // After construction this serves only to measure distance in consumed(); bytes behind cur_ are
  // not read again.
  const char* start_ = nullptr;
  const char* cur_ = nullptr;
  const char* end_ = nullptr;
  std::size_t before_ = 0;
  const ConsumedBytes* done_ = nullptr;
  const char* nextReport_ = nullptr;
};

// A thin handle on a Source, which must outlive it. Copies share the one position, so advancing a
// copy advances them all.
class SourceIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  SourceIterator() = default;  // the end
  explicit SourceIterator(Source* s) : s_(s) {}
  char operator*() const { return s_->peek(); }
  SourceIterator& operator++() {
    s_->advance();
    return *this;
  }
  SourceIterator operator++(int) {
    SourceIterator old = *this;
    ++*this;
    return old;
  }
  // Compares only whether both are at the end, which is all a loop against the end iterator needs;
  // two iterators still inside the input count as equal.
  bool operator==(const SourceIterator& o) const { return atEnd() == o.atEnd(); }
  bool operator!=(const SourceIterator& o) const { return !(*this == o); }

 private:
  bool atEnd() const { return s_ == nullptr || s_->atEnd(); }
  Source* s_ = nullptr;
};

// Names match exactly, in lower case; anything else gives nullopt, which fieldProperty() turns
// into an error naming the field.
std::optional<FieldType> parseType(std::string_view t) {
  if (t == "text") return FieldType::Text;
  if (t == "int") return FieldType::Integer;
  if (t == "float") return FieldType::Float;
  if (t == "datetime") return FieldType::DateTime;
  if (t == "bool") return FieldType::Boolean;
  return std::nullopt;
}

// The SAX events of one packet. Fields are collected first; when their array ends the table is
// created, and each row's cells are gathered in buffers reused from row to row and go straight
// into the table's storage when the row ends: no row of the packet is staged twice.
class PacketBuilder {
 public:
  PacketBuilder(std::string name, const Source* source) : name_(std::move(name)), source_(source) {}

  Dataset take() {
    // Done is reached only when the outer object closes, and that in turn requires "fields";
    // "rows" may be absent, which gives an empty table.
    if (where_ != Where::Done) fail("o pacote termina antes do fim");
    table_->first();
    return std::move(*table_);
  }

  // -- SAX interface --
  bool null() { return scalar(Scalar::Null); }
  bool boolean(bool v) {
    bool_ = v;
    return scalar(Scalar::Bool);
  }
  bool number_integer(json::number_integer_t v) {
    int_ = v;
    return scalar(Scalar::Int);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    // 9223372036854775808 is one more than an int64 can hold, so it goes on as a double: a float
    // column takes it rounded, an integer column refuses it.
    if (v > static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      float_ = static_cast<double>(v);
      tooBig_ = true;
      return scalar(Scalar::Float);
    }
    int_ = static_cast<std::int64_t>(v);
    return scalar(Scalar::Int);
  }
  bool number_float(json::number_float_t v, const json::string_t&) {
    float_ = v;
    tooBig_ = false;
    return scalar(Scalar::Float);
  }
  bool string(json::string_t& v) {
    // Points into the parser's own string, so it is used only during this call; cell() and
    // fieldProperty() copy what they keep.
    str_ = &v;
    return scalar(Scalar::String);
  }
  bool binary(json::binary_t&) { return scalar(Scalar::Other); }

  bool start_object(std::size_t) {
    // Skipping is tested first in each start handler, so that nothing inside an ignored value can
    // change where_.
    if (skipping()) return true;
    switch (where_) {
      case Where::Start:
        where_ = Where::Top;
        return true;
      case Where::Fields:
        where_ = Where::Field;
        field_ = FieldDef{};
        // The size a field keeps when the packet gives none.
        field_.size = 20;
        seenName_ = seenType_ = false;
        return true;
      case Where::Row:
        // cellError() does not return, so control cannot fall into the next case.
        cellError("um objeto não é valor de célula");
      case Where::Field:
        skipUnknownProperty("um objeto");
        return true;
      default:
        containerError("um objeto");
    }
    return true;
  }
  bool end_object() {
    if (unskip()) return true;
    if (where_ == Where::Field) {
      // The field is not yet in fields_, hence the + 1 for its number counted from 1.
      const std::size_t n = fields_.size() + 1;
      if (!seenName_) fail(fmt::format("o campo {} não tem \"name\"", n));
      if (!seenType_) fail(fmt::format("o campo {} ('{}') não tem \"type\"", n, field_.name));
      fields_.push_back(std::move(field_));
      where_ = Where::Fields;
    } else if (where_ == Where::Top) {
      if (!table_) fail("falta \"fields\"");
      where_ = Where::Done;
    }
    return true;
  }
  bool start_array(std::size_t) {
    if (skipping()) return true;
    if (where_ == Where::Top && key_ == Key::Fields) {
      // table_ is set once the first "fields" list has ended, and fields_ has been moved from by
      // then, so table_ is what catches a second list.
      if (table_ || !fields_.empty()) fail("\"fields\" aparece duas vezes");
      where_ = Where::Fields;
      return true;
    }
    if (where_ == Where::Top && key_ == Key::Rows) {
      if (!table_) fail("\"rows\" vem antes de \"fields\"");
      if (rowsSeen_) fail("\"rows\" aparece duas vezes");
      rowsSeen_ = true;
      where_ = Where::Rows;
      return true;
    }
    if (where_ == Where::Rows) {
      // Counted on entry, so row_ is the number, from 1, of the row being read; messages about a
      // row that never opened use row_ + 1.
      ++row_;
      column_ = 0;
      where_ = Where::Row;
      return true;
    }
    if (where_ == Where::Row) cellError("uma lista não é valor de célula");
    if (where_ == Where::Field) {
      skipUnknownProperty("uma lista");
      return true;
    }
    containerError("uma lista");
    return true;
  }
  bool end_array() {
    if (unskip()) return true;
    switch (where_) {
      case Where::Fields:
        try {
          table_.emplace(name_, std::move(fields_));
        } catch (const Error& e) {
          // Rethrown through fail() so that a field list refused by the table also tells the
          // position in the packet.
          fail(e.what());
        }
        table_->createDataset();
        // Sized once, as the number of columns is now fixed; cell() later indexes these buffers by
        // column_.
        texts_.assign(table_->fields().size(), std::string());
        views_.assign(texts_.size(), std::string_view());
        values_.assign(texts_.size(), Value());
        where_ = Where::Top;
        key_ = Key::None;
        break;
      case Where::Rows:
        where_ = Where::Top;
        key_ = Key::None;
        break;
      case Where::Row:
        // Only a short row can fail here, because cell() and cellError() already stop at the first
        // surplus cell.
        if (column_ != table_->fieldCount())
          fail(fmt::format("a linha {} tem {} células; o pacote tem {} campos", row_, column_,
                           table_->fieldCount()));
        // The views are taken only when the row is complete, since assigning a text may move its
        // buffer and leave an earlier view dangling.
        for (std::size_t f = 0; f < texts_.size(); ++f) views_[f] = texts_[f];
        table_->appendRow(views_, values_);
        where_ = Where::Rows;
        break;
      default:
        break;
    }
    return true;
  }
  bool key(json::string_t& k) {
    if (skipDepth_ > 0) return true;
    if (where_ == Where::Top) {
      key_ = k == "fields" ? Key::Fields : k == "rows" ? Key::Rows : Key::Other;
      // The value has not arrived yet: the flag makes the next scalar vanish, or the next object
      // or array open a skipped stretch.
      if (key_ == Key::Other) skipNext_ = true;  // room for more in a later version
    } else if (where_ == Where::Field) {
      fieldKey_ = k;
    }
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    std::string what = e.what();
    // The library prefixes "[json.exception.parse_error.101] parse error at line 1, column 5: ".
    if (const auto p = what.rfind(": "); p != std::string::npos) what = what.substr(p + 2);
    // Throws instead of returning false, so parse() has no result of sax_parse to check.
    throw Error(fmt::format("Pacote de dados inválido no byte {}: {}", position, what));
  }

 private:
  enum class Where { Start, Top, Fields, Field, Rows, Row, Done };
  enum class Key { None, Fields, Rows, Other };
  enum class Scalar { Null, Bool, Int, Float, String, Other };

  [[noreturn]] void fail(const std::string& what) const {
    throw Error(
        fmt::format("Pacote de dados inválido perto do byte {}: {}", source_->consumed(), what));
  }
  [[noreturn]] void cellError(const std::string& what) const {
    // A surplus cell has no field definition to look up, so it must be reported before fieldDef()
    // is called.
    if (column_ >= table_->fieldCount())
      fail(fmt::format("a linha {} tem mais de {} células", row_, table_->fieldCount()));
    const std::string& field = table_->fieldDef(column_).name;
    fail(fmt::format("linha {}, coluna {} ({}): {}", row_, column_ + 1, field, what));
  }
  [[noreturn]] void containerError(const char* kind) const {
    if (where_ == Where::Start) fail("um pacote de dados é um objeto JSON");
    if (where_ == Where::Top && key_ == Key::Fields) fail("\"fields\" deve ser uma lista");
    if (where_ == Where::Top && key_ == Key::Rows) fail("\"rows\" deve ser uma lista");
    if (where_ == Where::Fields)
      fail(fmt::format("o campo {} é {}, não um objeto", fields_.size() + 1, kind));
    if (where_ == Where::Rows) fail(fmt::format("a linha {} é {}, não uma lista", row_ + 1, kind));
    fail(fmt::format("{} fora do lugar", kind));
  }
  // An object or array as the value of a field property: known properties are scalars, an
  // unknown one is skipped whole.
  void skipUnknownProperty(const char* kind) {
    if (fieldKey_ == "name" || fieldKey_ == "type" || fieldKey_ == "size" || fieldKey_ == "title" ||
        fieldKey_ == "displayWidth" || fieldKey_ == "displayFormat" || fieldKey_ == "visible")
      fail(fmt::format("campo {}: \"{}\" não pode ser {}", fields_.size() + 1, fieldKey_, kind));
    // The opening event of this container is being handled now, so it counts as depth 1 and its
    // own closing event brings the depth back to 0.
    skipDepth_ = 1;
  }

  // For "extra": {"a": [1]}, the key sets skipNext_, the object makes the depth 1 and the list 2;
  // the two closing events take it back to 0 through unskip().
  bool skipping() {
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    if (skipNext_) {
      skipNext_ = false;
      skipDepth_ = 1;
      return true;
    }
    return false;
  }
  // True when the closing event belongs to a skipped value; the caller must then leave where_
  // alone.
  bool unskip() {
    if (skipDepth_ == 0) return false;
    --skipDepth_;
    return true;
  }

  static const char* scalarName(Scalar s) {
    switch (s) {
      case Scalar::Null:
        return "null";
      case Scalar::Bool:
        return "um booleano";
      case Scalar::Int:
        return "um número inteiro";
      case Scalar::Float:
        return "um número";
      case Scalar::String:
        return "um texto";
      case Scalar::Other:
        return "dados binários";
    }
    return "um valor";
  }

  bool scalar(Scalar s) {
    if (skipDepth_ > 0) return true;
    if (skipNext_) {
      skipNext_ = false;
      return true;
    }
    switch (where_) {
      case Where::Row:
        cell(s);
        return true;
      case Where::Field:
        fieldProperty(s);
        return true;
      case Where::Start:
        fail("um pacote de dados é um objeto JSON");
      case Where::Top:
        // key_ can only be Fields or Rows here, because the value of an unknown key was already
        // dropped through skipNext_.
        fail(fmt::format("\"{}\" deve ser uma lista", key_ == Key::Fields ? "fields" : "rows"));
      case Where::Fields:
        fail(fmt::format("o campo {} é {}, não um objeto", fields_.size() + 1, scalarName(s)));
      case Where::Rows:
        fail(fmt::format("a linha {} é {}, não uma lista", row_ + 1, scalarName(s)));
      case Where::Done:
        fail("conteúdo a mais depois do pacote");
    }
    return true;
  }

  // Stores one scalar property of the current field. An unknown name matches no branch and is
  // ignored; a repeated one overwrites the earlier value. Null is not accepted for a known
  // property.
  void fieldProperty(Scalar s) {
    const std::size_t n = fields_.size() + 1;
    auto expect = [&](Scalar want, const char* what) {
      if (s != want) fail(fmt::format("campo {}: \"{}\" deve ser {}", n, fieldKey_, what));
    };
    if (fieldKey_ == "name") {
      expect(Scalar::String, "um texto");
      field_.name = *str_;
      seenName_ = true;
    } else if (fieldKey_ == "type") {
      expect(Scalar::String, "um texto");
      const auto t = parseType(*str_);
      if (!t)
        fail(fmt::format("campo {}: tipo desconhecido '{}' (text, int, float, datetime ou bool)", n,
                         *str_));
      field_.type = *t;
      seenType_ = true;
    } else if (fieldKey_ == "size" || fieldKey_ == "displayWidth") {
      expect(Scalar::Int, "um número inteiro");
      // Checked while still 64 bits wide, so the cast to int below cannot cut the value.
      if (int_ < 0 || int_ > std::numeric_limits<int>::max())
        fail(fmt::format("campo {}: \"{}\" {} está fora do limite", n, fieldKey_, int_));
      (fieldKey_ == "size" ? field_.size : field_.displayWidth) = static_cast<int>(int_);
    } else if (fieldKey_ == "title") {
      expect(Scalar::String, "um texto");
      field_.title = *str_;
    } else if (fieldKey_ == "displayFormat") {
      expect(Scalar::String, "um texto");
      field_.displayFormat = *str_;
    } else if (fieldKey_ == "visible") {
      expect(Scalar::Bool, "true ou false");
      field_.visible = bool_;
    }
  }

  // Checks one value against its column's type and puts it in the row buffers: texts in texts_,
  // the rest in values_. column_ moves on only after success, so an error names the right column.
  void cell(Scalar s) {
    if (column_ >= table_->fieldCount())
      fail(fmt::format("a linha {} tem mais de {} células", row_, table_->fieldCount()));
    const FieldType type = table_->fieldDef(column_).type;
    const auto at = static_cast<std::size_t>(column_);
    // Both buffers still hold the previous row. Without this reset, a null under a cell that held
    // "abc" would store "abc" again.
    texts_[at].clear();
    values_[at] = Value();
    // Null fits every type. In a text column it leaves the same empty buffers as "", so the table
    // receives the two alike.
    if (s == Scalar::Null) {
      ++column_;
      return;
    }
    auto wrong = [&](const char* want) {
      cellError(fmt::format("esperava {}, veio {}", want, scalarName(s)));
    };
    switch (type) {
      case FieldType::Text:
        if (s != Scalar::String) wrong("um texto");
        texts_[at].assign(*str_);
        break;
      case FieldType::Integer:
        // A whole number written as a float is accepted: 3.0 becomes 3, while 3.5 is an error. The
        // 9.2e18 limit lies below 2^63 (about 9.223e18), which keeps the cast within int64.
        if (s == Scalar::Float && !tooBig_ && std::trunc(float_) == float_ &&
            std::fabs(float_) < 9.2e18) {
          int_ = static_cast<std::int64_t>(float_);
        } else if (s != Scalar::Int) {
          wrong("um número inteiro");
        }
        values_[at] = Value(int_);
        break;
      case FieldType::Float:
        if (s == Scalar::Int)
          values_[at] = Value(static_cast<double>(int_));
        else if (s == Scalar::Float)
          values_[at] = Value(float_);
        else
          wrong("um número");
        break;
      case FieldType::DateTime:
        if (s != Scalar::String) wrong("um texto de data e hora (YYYY-MM-DDTHH:MM:SS)");
        try {
          // A malformed date raises ConversionError, caught here so that the message can give the
          // row, the column and the text.
          values_[at] = Value(DateTime::parseIso(*str_));
        } catch (const ConversionError&) {
          cellError(fmt::format("'{}' não é uma data e hora (YYYY-MM-DDTHH:MM:SS)", *str_));
        }
        break;
      case FieldType::Boolean:
        if (s != Scalar::Bool) wrong("true ou false");
        values_[at] = Value(bool_);
        break;
    }
    ++column_;
  }

  std::string name_;
  const Source* source_;
  Where where_ = Where::Start;
  Key key_ = Key::None;
  std::string fieldKey_;
  std::vector<FieldDef> fields_;
  FieldDef field_;
  bool seenName_ = false;
  bool seenType_ = false;
  bool rowsSeen_ = false;
  std::optional<Dataset> table_;
  // The cells of the row being read, one entry per field.
  std::vector<std::string> texts_;
  std::vector<std::string_view> views_;
  std::vector<Value> values_;
  int row_ = 0;
  int column_ = 0;
  int skipDepth_ = 0;
  bool skipNext_ = false;

  bool bool_ = false;
  std::int64_t int_ = 0;
  double float_ = 0;
  bool tooBig_ = false;
  json::string_t* str_ = nullptr;
};

// The builder keeps a pointer to source for its error positions, so both live until take() has
// returned the table.
Dataset parse(Source& source, std::string name) {
  PacketBuilder builder(std::move(name), &source);
  json::sax_parse(SourceIterator(&source), SourceIterator(), &builder);
  return builder.take();
}

}  // namespace

// The text is read in place, not copied, so it must stay readable ahead of the parser until this
// returns.
Dataset readPacketText(std::string_view text, std::string name, const ConsumedBytes& consumed) {
  Source source(text, &consumed);
  return parse(source, std::move(name));
}

// Reads blocks of 64 KiB ahead of the parser, so after an error the stream may stand well past the
// byte named in the message. There are no progress calls in this form.
Dataset readPacketStream(std::istream& in, std::string name) {
  Source source(in);
  return parse(source, std::move(name));
}

}  // namespace ci::detail
