#pragma once
// A sequence with a movable gap: inserting or erasing next to the last change costs O(1), so a
// long run of inserts at one cursor (a log that writes every new row before its last one) stays
// linear. Random access by position as in a vector.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace ci::detail {

template <typename T>
class GapBuffer {
 public:
  std::size_t size() const { return buf_.size() - gapLength(); }
  bool empty() const { return size() == 0; }

  T operator[](std::size_t i) const { return i < gapBegin_ ? buf_[i] : buf_[i + gapLength()]; }
  T& operator[](std::size_t i) { return i < gapBegin_ ? buf_[i] : buf_[i + gapLength()]; }

  void insert(std::size_t pos, T value) {
    if (gapBegin_ == gapEnd_) growTo(std::max<std::size_t>(16, buf_.size() * 2));
    moveGap(pos);
    buf_[gapBegin_++] = value;
  }
  void push_back(T value) { insert(size(), value); }
  void erase(std::size_t pos) {
    moveGap(pos);
    ++gapEnd_;
  }

  void clear() {
    buf_.clear();
    gapBegin_ = gapEnd_ = 0;
  }
  void release() {
    std::vector<T>().swap(buf_);
    gapBegin_ = gapEnd_ = 0;
  }
  void reserve(std::size_t n) {
    if (n > buf_.size()) growTo(n);
  }
  void assign(std::vector<T> values) {
    buf_ = std::move(values);
    gapBegin_ = gapEnd_ = buf_.size();
  }

  // Calls f(value) for every element in order.
  template <typename F>
  void forEach(F&& f) const {
    for (std::size_t i = 0; i < gapBegin_; ++i) f(buf_[i]);
    for (std::size_t i = gapEnd_; i < buf_.size(); ++i) f(buf_[i]);
  }

  std::vector<T> toVector() const {
    std::vector<T> out;
    out.reserve(size());
    out.insert(out.end(), buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(gapBegin_));
    out.insert(out.end(), buf_.begin() + static_cast<std::ptrdiff_t>(gapEnd_), buf_.end());
    return out;
  }

  // Position of value. Recent changes sit next to the gap, so the search looks there first.
  std::optional<std::size_t> find(T value) const {
    constexpr std::size_t kNear = 64;
    const std::size_t lo = gapBegin_ > kNear ? gapBegin_ - kNear : 0;
    const std::size_t hi = std::min(size(), gapBegin_ + kNear);
    for (std::size_t i = lo; i < hi; ++i)
      if ((*this)[i] == value) return i;
    for (std::size_t i = 0; i < size(); ++i)
      if ((i < lo || i >= hi) && (*this)[i] == value) return i;
    return std::nullopt;
  }

  // Drops every element for which pred(value) is true, keeping the order of the others.
  template <typename P>
  void removeIf(P&& pred) {
    moveGap(size());
    buf_.resize(gapBegin_);
    buf_.erase(std::remove_if(buf_.begin(), buf_.end(), pred), buf_.end());
    gapBegin_ = gapEnd_ = buf_.size();
  }

 private:
  std::size_t gapLength() const { return gapEnd_ - gapBegin_; }

  void moveGap(std::size_t pos) {
    if (pos < gapBegin_) {
      std::move_backward(buf_.begin() + static_cast<std::ptrdiff_t>(pos),
                         buf_.begin() + static_cast<std::ptrdiff_t>(gapBegin_),
                         buf_.begin() + static_cast<std::ptrdiff_t>(gapEnd_));
      gapEnd_ -= gapBegin_ - pos;
      gapBegin_ = pos;
    } else if (pos > gapBegin_) {
      const std::size_t n = pos - gapBegin_;
      std::move(buf_.begin() + static_cast<std::ptrdiff_t>(gapEnd_),
                buf_.begin() + static_cast<std::ptrdiff_t>(gapEnd_ + n),
                buf_.begin() + static_cast<std::ptrdiff_t>(gapBegin_));
      gapBegin_ += n;
      gapEnd_ += n;
    }
  }

  void growTo(std::size_t capacity) {
    std::vector<T> next(capacity);
    const std::size_t tail = buf_.size() - gapEnd_;
    std::copy(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(gapBegin_), next.begin());
    std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(gapEnd_), buf_.end(),
              next.end() - static_cast<std::ptrdiff_t>(tail));
    buf_.swap(next);
    gapEnd_ = capacity - tail;
  }

  std::vector<T> buf_;
  std::size_t gapBegin_ = 0;
  std::size_t gapEnd_ = 0;
};

}  // namespace ci::detail
