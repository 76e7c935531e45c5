#pragma once
// The message catalog component (TMessages, a window's msgPadrao): keyed texts that a module
// fills with its own entries, looked up at the moment of use and shown through the host.
//
// Keys are matched exactly, letter case counting. A key the catalog lacks gives a text that
// names it ("Mensagem não cadastrada: KEY"), so a missing entry shows up on the screen and in
// the log rather than crashing the action; has() tells whether a key is present.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/form/form_host.hpp"

namespace ci::hostlib {

struct MessageEntry {
  std::string_view key;
  std::string_view text;
};

// "key|text": the key is everything before the first "|", the text everything after it.
// A line without "|" is an Error that quotes it.
MessageEntry parseMessageLine(std::string_view line);

class TMessages {
 public:
  TMessages() = default;
  explicit TMessages(std::span<const MessageEntry> catalog) { add(catalog); }

  // Adds entries; a key already present takes the new text.
  void add(std::span<const MessageEntry> entries);
  void add(std::string_view key, std::string_view text);
  bool has(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }
  // The entries in the order they were added.
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

  // The key's text; for a missing key, missingText(key).
  std::string Msg(std::string_view key) const;
  static std::string missingText(std::string_view key);

  // Shows the key's text as a modal dialog through the registered host and returns the answer:
  // a question is (Confirmation, YesNo), answered Yes or No; a notice is (Information, Ok).
  // helpContext is accepted for the callers' sake and not used.
  DialogAnswer ShowMsg(std::string_view key, DialogKind kind, DialogButtons buttons,
                       int helpContext = 0) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace ci::hostlib
