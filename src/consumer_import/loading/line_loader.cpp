#include "consumer_import/loading/line_loader.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "consumer_import/loading/column_rules.hpp"
#include "consumer_import/loading/import_value_error.hpp"
#include "consumer_import/loading/line_reader.hpp"
#include "consumer_import/loading/text_encoding.hpp"
#include "hostlib/text_routines.hpp"
#include "platform/error.hpp"

namespace ci::import::loading {

LineLoader::LineLoader(const LoadSetup& setup, ResolutionLookups& lookups, Dataset& cdsConsumidor,
                       RowBuffer& arValues)
    : setup_(setup),
      table_(cdsConsumidor),
      values_(arValues),
      resolver_(setup.client, lookups),
      filler_(cdsConsumidor, resolver_, setup.rows),
      splitter_(makeSplitter(setup.layout)),
      raw_(setup.layout.columns.size()) {
  // Every load starts from an empty buffer: a field that this layout does not name must not
  // repeat what an earlier load left in its slot.
  values_.clear();
  slots_.clear();
  for (const CompiledColumn& c : setup.layout.columns)
    plainText_.push_back(c.type == ColumnType::Text && !c.money && !c.clientCode &&
                         !c.hasFixedValue && c.concatLeft.empty() && c.concatRight.empty());
}

LineLoader::~LineLoader() = default;

// Always inlined into the two functions below: as a function of its own (a template, so one
// that every translation unit may hold) the compiler would not move its failure paths out of
// the hot loop, which costs the Windows-1252 load a few percent.
template <bool Utf8>
[[gnu::always_inline]] inline void LineLoader::convertColumnsAs(std::string_view line,
                                                                const std::string& path,
                                                                std::uint64_t lineNo) {
  splitter_->split(line, raw_);
  slots_.beginLine();
  const auto& columns = setup_.layout.columns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const CompiledColumn& c = columns[i];
    if (plainText_[i]) {
      // The column rule would keep the text as it is: an ASCII text stays a view of the line
      // (valid until the row is appended), any other is decoded straight into the slots.
      const std::string_view raw = raw_[i];
      if (isBlank(raw))
        slots_.setText(c.slot, {});
      else if (isAscii(raw))
        slots_.setTextView(c.slot, raw);
      else if constexpr (Utf8)
        slots_.setTextView(c.slot, checkedUtf8(raw, line, c, path, lineNo));
      else
        slots_.setDecodedText(c.slot, raw);
      continue;
    }
    const std::string_view v = c.hasFixedValue ? std::string_view(c.fixedValue)
                               : Utf8          ? checkedUtf8(raw_[i], line, c, path, lineNo)
                                               : cp1252ToUtf8(raw_[i], decoded_);
    try {
      applyColumnRule(c, v, slots_, scratch_);
    } catch (const ConversionError&) {
      throw ImportValueError(path, lineNo, c.targetName, std::string(v),
                             c.slot != 0 && isSecretField(c.targetName));
    }
  }
}

void LineLoader::convertColumns(std::string_view line, const std::string& path,
                                std::uint64_t lineNo) {
  convertColumnsAs<false>(line, path, lineNo);
}

void LineLoader::convertUtf8Columns(std::string_view line, const std::string& path,
                                    std::uint64_t lineNo) {
  convertColumnsAs<true>(line, path, lineNo);
}

std::string_view LineLoader::checkedUtf8(std::string_view raw, std::string_view line,
                                         const CompiledColumn& column, const std::string& path,
                                         std::uint64_t lineNo) const {
  if (isAscii(raw)) return raw;
  const std::size_t whole = utf8WellFormedPrefix(raw);
  if (whole == raw.size()) return raw;
  // The value as Windows-1252 would read it: a file in that code page shows its names as they
  // are, and a character cut in two by a column's width shows where the cut is.
  std::string shown;
  appendCp1252AsUtf8(shown, raw);
  const auto at = static_cast<std::size_t>(raw.data() - line.data()) + whole + 1;
  throw ImportValueError(
      path, lineNo, column.targetName, std::move(shown),
      column.slot != 0 && isSecretField(column.targetName),
      fmt::format("não é texto UTF-8 (byte 0x{:02X} na posição {} da linha); o arquivo não está "
                  "em UTF-8, ou a coluna corta um caractere ao meio",
                  static_cast<unsigned char>(raw[whole]), at));
}

bool LineLoader::acceptedByFilter(std::string_view line, const std::string& path,
                                  std::uint64_t lineNo) const {
  try {
    return (utf8_ ? setup_.utf8Filter : setup_.filter).accepts(line);
  } catch (const ConversionError& e) {
    throw ConversionError(fmt::format("Arquivo '{}', linha {}: condição do layout inválida: {}",
                                      path, lineNo, e.what()));
  }
}

std::uint64_t LineLoader::loadFile(const std::string& path, const ProgressCallback& progress,
                                   FileEncoding encoding) {
  utf8_ = encoding == FileEncoding::Utf8;
  if (utf8_ && setup_.layout.mode == SplitMode::Delimited && setup_.layout.delimiter &&
      (static_cast<unsigned char>(*setup_.layout.delimiter) & 0x80) != 0) {
    // In UTF-8 such a character is several bytes; the fields are cut at one.
    std::string delimiter;
    appendCp1252AsUtf8(delimiter, std::string_view(&*setup_.layout.delimiter, 1));
    throw Error(fmt::format(
        "Arquivo '{}': o delimitador '{}' do layout não é um caractere ASCII e não separa os "
        "campos de um arquivo UTF-8; use um delimitador ASCII ou a codificação 1252.",
        path, delimiter));
  }
  LineReader reader;
  reader.open(path, {setup_.maxLineBytes, utf8_});
  LoadProgress p;
  p.maximum = reader.fileSize();
  std::string_view line;
  bool first = true;
  while (reader.next(line)) {
    if (first) {
      // Room for the file's rows up front, guessed from its first line, so that the table's
      // columns do not regrow (copy and fault in pages again) while they fill. A first line
      // shorter than any real record (a header) is not allowed to inflate the guess.
      first = false;
      // The guess is capped: a huge file (or a size that lies) must not reserve more than the
      // machine has; beyond the cap the columns grow as they fill.
      constexpr std::size_t kShortestRecord = 64;
      constexpr std::uint64_t kMostRowsReserved = 1 << 21;
      const std::size_t perRow = std::max(line.size() + 1, kShortestRecord);
      table_.reserve(static_cast<std::size_t>(table_.recordCount()) +
                     static_cast<std::size_t>(std::min(p.maximum / perRow, kMostRowsReserved)) + 1);
    }
    if (setup_.filter.active() && !acceptedByFilter(line, path, reader.lineNumber())) continue;
    if (utf8_)
      convertUtf8Columns(line, path, reader.lineNumber());
    else
      convertColumns(line, path, reader.lineNumber());
    filler_.append(slots_, RowSource{path, reader.lineNumber()});
    ++p.rows;
    ++rowCount_;
    // The bar counts a carriage return and line feed per row whatever the file holds, so it is
    // held at its maximum rather than run past it.
    p.position = std::min(p.maximum, p.position + line.size() + 2);
    if (progress) progress(p);
  }
  // The row buffer ends holding the last line's values, as if every line had gone through it.
  if (p.rows > 0)
    for (int slot = 0; slot < kFieldSlots; ++slot) values_[slot] = slots_.value(slot);
  if (progress) progress(p);
  return p.rows;
}

}  // namespace ci::import::loading
