#include "appserver/layout_document.hpp"

#include <algorithm>

#include "appserver/text_util.hpp"

namespace ci::server {

bool hasFixedValue(const LayoutColumn& column) {
  return std::any_of(column.fixed.begin(), column.fixed.end(),
                     [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7F; });
}

bool positionOptional(const LayoutDocument&, const LayoutColumn& column) {
  return hasFixedValue(column);
}

bool widthOptional(const LayoutDocument& layout, const LayoutColumn& column) {
  return hasFixedValue(column) || layout.split == "delimited";
}

bool splitConditionValues(std::string_view stored, int width, std::vector<std::string>& values) {
  values.clear();
  const auto chars = static_cast<std::size_t>(std::max(width, 0));
  while (!stored.empty()) {
    const std::string_view value = utf8Prefix(stored, chars);
    // Fewer than `width` characters left: no value of this list.
    if (chars > 0 && utf8Prefix(value, chars - 1).size() == value.size()) return false;
    values.emplace_back(value);
    stored.remove_prefix(value.size());
    // The separator, whatever character it is (the loader does not look at it).
    stored.remove_prefix(utf8Prefix(stored, 1).size());
  }
  return true;
}

}  // namespace ci::server
