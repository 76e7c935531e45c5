#pragma once
// An open-addressing table of ids, 8 bytes a slot: a million keys of the file in 16 MB where
// node-based maps of strings took ten times that. The caller keeps what the ids stand for and
// says when two are the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace ci::server::import_run {

// No id, no row position.
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

inline std::uint32_t hashOf(std::string_view a) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(a));
}
inline std::uint32_t hashOf(std::string_view a, std::string_view b) {
  const std::size_t h = std::hash<std::string_view>{}(a);
  return static_cast<std::uint32_t>(h * 0x9E3779B97F4A7C15ull ^ std::hash<std::string_view>{}(b));
}

class IdTable {
 public:
  // The id that stands for the same thing, or kNone.
  template <class Same>
  std::uint32_t find(std::uint32_t hash, Same&& same) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& s = slots_[at];
      if (s.id == kNone) return kNone;
      if (s.hash == hash && same(s.id)) return s.id;
    }
  }
  // The id already standing for the same thing, or `id` newly entered.
  template <class Same>
  std::uint32_t findOrAdd(std::uint32_t hash, std::uint32_t id, Same&& same) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& s = slots_[at];
      if (s.id == kNone) {
        s = {hash, id};
        ++used_;
        return id;
      }
      if (s.hash == hash && same(s.id)) return s.id;
    }
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t id = kNone;
  };
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.id == kNone) continue;
      std::size_t at = s.hash & mask;
      while (slots_[at].id != kNone) at = (at + 1) & mask;
      slots_[at] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace ci::server::import_run
