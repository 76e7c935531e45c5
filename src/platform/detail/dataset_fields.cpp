/*
 * Splits semicolon-separated field names and builds the map from each field to where its cells are
 * kept. The layout is made in one pass over the definitions, which throws at the first bad one and
 * numbers text fields apart from the others while it fills the name lookup.
 */
#include "platform/detail/dataset_fields.hpp"

#include <fmt/format.h>

#include "platform/error.hpp"

namespace ci::detail {

std::vector<std::string_view> splitFieldNames(std::string_view names) {
  std::vector<std::string_view> out;
  while (!names.empty()) {
    const std::size_t semi = names.find(';');
    std::string_view part = names.substr(0, semi);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // The views point into the caller's text, which must outlive them.
    if (!part.empty()) out.push_back(part);
    if (semi == std::string_view::npos) break;
    names.remove_prefix(semi + 1);
  }
  return out;
}

FieldLayout FieldLayout::of(std::vector<FieldDef> defs, std::string_view table) {
  FieldLayout layout;
  int texts = 0;
  int numbers = 0;
  for (std::size_t i = 0; i < defs.size(); ++i) {
    const FieldDef& f = defs[i];
    if (f.name.empty()) throw Error(fmt::format("O campo {} de '{}' não tem nome", i + 1, table));
    if (f.type == FieldType::Text && f.size < 1)
      throw Error(
          fmt::format("O campo '{}' de '{}' tem tamanho {}; um campo texto precisa de pelo menos 1",
                      f.name, table, f.size));
    // emplace refuses a name already present, ignoring case, so "Id" and "ID" clash.
    if (!layout.byName_.emplace(f.name, static_cast<int>(i)).second)
      throw Error(fmt::format("O campo '{}' aparece duas vezes em '{}'", f.name, table));
    if (f.type == FieldType::Text) {
      // Slots count per kind, so Text, Integer, Text get 0, 0, 1; a slot means nothing without the
      // field's type.
      layout.slot_.push_back(texts++);
      layout.textFields_.push_back(static_cast<int>(i));
      layout.textFieldSizes_.push_back(static_cast<std::size_t>(f.size));
    } else {
      layout.slot_.push_back(numbers++);
      layout.numberFields_.push_back(static_cast<int>(i));
    }
  }
  // Moved only now, since the loop reads defs.
  layout.fields_ = std::move(defs);
  return layout;
}

}  // namespace ci::detail
