#pragma once
// The import screen's message catalog: every text its logic shows, writes into the log or sends
// to the application server, by key, in catalog order. The window fills its msgPadrao with it.
// Texts are kept exactly, inner double blanks, trailing blank and unfilled "%s" included.
#include <cstddef>
#include <span>

#include "hostlib/messages.hpp"

namespace ci::import {

inline constexpr std::size_t kMessageCount = 58;

std::span<const hostlib::MessageEntry, kMessageCount> messageCatalog();

}  // namespace ci::import
