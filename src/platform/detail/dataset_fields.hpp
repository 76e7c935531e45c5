#pragma once
// The fields of a table and where each one's cells are kept: a text field by its slot in the
// row's text entry, any other field by its number column. Built once from the definitions, so
// that the storage, the orders and the staging of an edit all read the same map; names are
// looked up case-insensitively, without an upper-cased copy.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dataset.hpp"
#include "platform/text.hpp"

namespace ci::detail {

// Field names are looked up case-insensitively on every value(name) call, so the map hashes and
// compares without building an upper-cased copy.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const {
    std::uint64_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(upperAscii(c))) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return equalsAsciiNoCase(a, b); }
};

// The names of "A; B;C", blanks around each trimmed, empty ones left out.
std::vector<std::string_view> splitFieldNames(std::string_view names);

class FieldLayout {
 public:
  // The layout of `defs`. Throws Error naming the field and `table` when a field has no name, a
  // text field has a size below 1 or a name appears twice.
  static FieldLayout of(std::vector<FieldDef> defs, std::string_view table);

  const std::vector<FieldDef>& fields() const { return fields_; }
  const FieldDef& field(int f) const { return fields_[static_cast<std::size_t>(f)]; }
  // Display properties (title, width, visible) may change while the table is open.
  FieldDef& field(int f) { return fields_[static_cast<std::size_t>(f)]; }
  std::size_t count() const { return fields_.size(); }
  bool isText(int f) const { return field(f).type == FieldType::Text; }
  // The field's text slot, or its number column.
  int slot(int f) const { return slot_[static_cast<std::size_t>(f)]; }

  // Field numbers of the text fields in slot order, and of the others in column order.
  const std::vector<int>& textFields() const { return textFields_; }
  const std::vector<int>& numberFields() const { return numberFields_; }
  // Characters allowed, by text slot (the bulk append reads them from one array).
  const std::vector<std::size_t>& textFieldSizes() const { return textFieldSizes_; }

  // Case-insensitive; -1 when absent.
  int find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? -1 : it->second;
  }

 private:
  std::vector<FieldDef> fields_;
  std::unordered_map<std::string, int, NameHash, NameEqual> byName_;
  std::vector<int> slot_;
  std::vector<int> textFields_;
  std::vector<int> numberFields_;
  std::vector<std::size_t> textFieldSizes_;
};

}  // namespace ci::detail
