/*
 * Keeps a menu item's shortcut and check mark, calling changed() only when a value differs, and
 * parses the caption's ampersands.
 */
#include "platform/form/menu.hpp"

#include "platform/text.hpp"

namespace ci {

void MenuItem::setShortcut(std::string_view text) {
  if (text == shortcut_) return;
  shortcut_ = text;
  changed(Property::Shortcut);
}

void MenuItem::setChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  changed(Property::Checked);
}

// "&&" stands for a literal ampersand.
std::string MenuItem::plainCaption() const {
  std::string out;
  const std::string& c = caption();
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] == '&') {
      // The increment consumes the pair, so "A&&B" gives "A&B"; a single ampersand is dropped.
      if (i + 1 < c.size() && c[i + 1] == '&') out += c[++i];
      continue;
    }
    out += c[i];
  }
  return out;
}

char MenuItem::accelerator() const {
  const std::string& c = caption();
  for (std::size_t i = 0; i + 1 < c.size(); ++i) {
    if (c[i] != '&') continue;
    if (c[i + 1] == '&') {
      // Without this skip, "A&&B&C" would yield B instead of C.
      ++i;
      continue;
    }
    return upperAscii(c[i + 1]);
  }
  return 0;
}

}  // namespace ci
