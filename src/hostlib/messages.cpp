/*
 * Keeps the texts in a vector searched from the front, so the order of adding is kept and a lookup
 * takes longer as the catalog grows. Adding overwrites a known key in place, which leaves at most
 * one entry per key.
 */
#include "hostlib/messages.hpp"

#include <algorithm>

#include "hostlib/host.hpp"
#include "platform/error.hpp"

namespace ci::hostlib {

MessageEntry parseMessageLine(std::string_view line) {
  const auto bar = line.find('|');
  if (bar == std::string_view::npos)
    throw Error("message catalog entry without '|': \"" + std::string(line) + "\"");
  // Only the first bar splits: "A|b|c" gives the key "A" and the text "b|c". Both views point into
  // line, whose characters must outlive the entry.
  return {line.substr(0, bar), line.substr(bar + 1)};
}

void TMessages::add(std::span<const MessageEntry> entries) {
  for (const MessageEntry& e : entries) add(e.key, e.text);
}

void TMessages::add(std::string_view key, std::string_view text) {
  auto at =
      std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
  // A replaced text keeps the entry's old position in entries().
  if (at != entries_.end())
    at->second = text;
  else
    entries_.emplace_back(std::string(key), std::string(text));
}

bool TMessages::has(std::string_view key) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const auto& e) { return e.first == key; });
}

std::string TMessages::missingText(std::string_view key) {
  return "Mensagem não cadastrada: " + std::string(key);
}

std::string TMessages::Msg(std::string_view key) const {
  for (const auto& e : entries_)
    if (e.first == key) return e.second;
  return missingText(key);
}

DialogAnswer TMessages::ShowMsg(std::string_view key, DialogKind kind, DialogButtons buttons,
                                int) const {
  return host().messageDialog(kind, Msg(key), buttons);
}

}  // namespace ci::hostlib
