/*
 * Writes a table as one JSON object and reads such text back into a table. Writing goes from the
 * field descriptions to the rows in the table's default order, through a buffer that passes large
 * pieces on to the stream; toPacket gathers those pieces in a string. Reading is left to the
 * packet reader in detail, and the functions here only choose its stream or its text entry.
 */
#include "platform/packet.hpp"

#include <cmath>
#include <ostream>
#include <sstream>

#include <fmt/format.h>

#include "platform/detail/packet_reader.hpp"
#include "platform/text.hpp"

namespace ci {

namespace {

const char* typeName(FieldType t) {
  switch (t) {
    case FieldType::Text:
      return "text";
    case FieldType::Integer:
      return "int";
    case FieldType::Float:
      return "float";
    case FieldType::DateTime:
      return "datetime";
    case FieldType::Boolean:
      return "bool";
  }
  return "text";
}

// Buffers the output and hands it to the stream in large pieces.
class JsonWriter {
 public:
  // The 4096 bytes beyond the limit take the small piece that crosses it, so the buffer need not
  // grow for that.
  explicit JsonWriter(std::ostream& out) : out_(out) { buf_.reserve(kFlushAt + 4096); }
  // Nothing is flushed here: whoever uses the writer must end with flush(), or the buffered tail
  // never reaches the stream.
  ~JsonWriter() = default;

  void raw(std::string_view s) {
    buf_.append(s);
    maybeFlush();
  }
  // No flush check here or in number(), so the buffer can pass the limit until the next raw text
  // or string.
  void raw(char c) { buf_.push_back(c); }

  // A JSON string. Bytes that are not well-formed UTF-8 become U+FFFD, so a stray Latin-1
  // byte in a cell cannot make the whole packet unreadable.
  void string(std::string_view s) {
    buf_.push_back('"');
    std::size_t run = 0;
    std::size_t i = 0;
    // Plain bytes are copied as whole runs, from run up to i. For ab"c the quote at i = 2 first
    // sends out ab, then its escape; run becomes 3 and the last flushRun adds c.
    auto flushRun = [&] { buf_.append(s.data() + run, i - run); };
    while (i < s.size()) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      flushRun();
      if (c < 0x80) {
        switch (c) {
          case '"':
            buf_.append("\\\"");
            break;
          case '\\':
            buf_.append("\\\\");
            break;
          case '\n':
            buf_.append("\\n");
            break;
          case '\r':
            buf_.append("\\r");
            break;
          case '\t':
            buf_.append("\\t");
            break;
          case '\b':
            buf_.append("\\b");
            break;
          case '\f':
            buf_.append("\\f");
            break;
          default:
            fmt::format_to(std::back_inserter(buf_), "\\u{:04x}", c);
            break;
        }
        ++i;
      } else if (const std::size_t n = utf8SequenceLength(s.substr(i))) {
        buf_.append(s.data() + i, n);
        i += n;
      } else {
        // Only one byte is replaced and reading resumes at the next: byte E9 followed by the
        // letter a gives U+FFFD, then a.
        buf_.append("\xEF\xBF\xBD");
        ++i;
      }
      run = i;
    }
    flushRun();
    buf_.push_back('"');
    maybeFlush();
  }

  template <typename T>
  void number(T v) {
    fmt::format_to(std::back_inserter(buf_), "{}", v);
  }

  void flush() {
    out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  void maybeFlush() {
    if (buf_.size() >= kFlushAt) flush();
  }
  std::ostream& out_;
  std::string buf_;
};

// Attributes at their default are left out: a visible Integer field A without title, width or
// format is just {"name":"A","type":"int"}.
void writeField(JsonWriter& w, const FieldDef& f) {
  w.raw("{\"name\":");
  w.string(f.name);
  w.raw(",\"type\":\"");
  w.raw(typeName(f.type));
  w.raw('"');
  if (f.type == FieldType::Text) {
    w.raw(",\"size\":");
    w.number(f.size);
  }
  if (!f.title.empty()) {
    w.raw(",\"title\":");
    w.string(f.title);
  }
  if (f.displayWidth > 0) {
    w.raw(",\"displayWidth\":");
    w.number(f.displayWidth);
  }
  if (!f.displayFormat.empty()) {
    w.raw(",\"displayFormat\":");
    w.string(f.displayFormat);
  }
  if (!f.visible) w.raw(",\"visible\":false");
  w.raw('}');
}

// The type must be that of field f, as it picks the accessor. Null is tested first, so an empty
// cell is never written as a zero or an empty string.
void writeCell(JsonWriter& w, const Dataset& t, RowId r, int f, FieldType type) {
  if (t.isNullAt(r, f)) {
    w.raw("null");
    return;
  }
  switch (type) {
    case FieldType::Text:
      w.string(t.textViewAt(r, f));
      return;
    case FieldType::Integer:
      w.number(t.valueAt(r, f).asInteger());
      return;
    case FieldType::Float: {
      const double d = t.valueAt(r, f).asNumber();
      if (!std::isfinite(d))
        w.raw("null");  // JSON has no infinity or NaN
      else if (d == 0 && std::signbit(d))
        w.raw("-0.0");  // "-0" would read back as the whole number 0
      else
        w.number(d);
      return;
    }
    case FieldType::DateTime:
      w.raw('"');
      w.raw(t.valueAt(r, f).asDateTime().toIso());
      w.raw('"');
      return;
    case FieldType::Boolean:
      w.raw(t.valueAt(r, f).asBool() ? "true" : "false");
      return;
  }
}

}  // namespace

void writePacket(const Dataset& table, std::ostream& out) {
  JsonWriter w(out);
  w.raw("{\"fields\":[");
  const std::vector<FieldDef>& fields = table.fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) w.raw(',');
    writeField(w, fields[i]);
  }
  w.raw("],\"rows\":[");
  bool firstRow = true;
  const int n = table.fieldCount();
  for (RowId r : table.rowsInDefaultOrder()) {
    w.raw(firstRow ? "[" : ",[");
    firstRow = false;
    for (int f = 0; f < n; ++f) {
      if (f > 0) w.raw(',');
      writeCell(w, table, r, f, fields[static_cast<std::size_t>(f)].type);
    }
    w.raw(']');
  }
  w.raw("]}");
  // Sends what is left below the flush limit; a small packet goes out entirely here.
  w.flush();
}

std::string toPacket(const Dataset& table) {
  std::ostringstream out;
  writePacket(table, out);
  return std::move(out).str();
}

Dataset readPacket(std::istream& in, std::string name) {
  return detail::readPacketStream(in, std::move(name));
}

Dataset readPacket(std::string_view json, std::string name) {
  // The empty callback means that no progress is reported.
  return detail::readPacketText(json, std::move(name), {});
}

Dataset readPacket(std::string_view json, std::string name, const ConsumedBytes& consumed) {
  return detail::readPacketText(json, std::move(name), consumed);
}

void loadPacket(Dataset& target, std::string_view json) {
  // Parsed into a separate table first, so a malformed packet throws before the target is touched.
  Dataset loaded = readPacket(json, target.name());
  target.loadFrom(std::move(loaded));
}

}  // namespace ci
