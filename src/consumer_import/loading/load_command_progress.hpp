#pragma once
// What the load command's progress display needs beside the loader: a pacer that lets a long
// loop repaint by time rather than per line, and the scale that maps a file's bytes onto the
// progress bar's whole-number range.
#include <chrono>
#include <cstdint>
#include <functional>

namespace ci::import::loading {

// A repaint is due when `interval` has passed since the last one. The clock is read only on
// every `stride`-th call, so a loop can ask once per line at almost no cost.
//
// Call sequence: due() once per line; repaint when it answers true.
class RepaintPacer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit RepaintPacer(std::chrono::milliseconds interval = std::chrono::milliseconds(30),
                        unsigned stride = 64, Clock clock = &std::chrono::steady_clock::now);

  bool due();

 private:
  std::chrono::milliseconds interval_;
  unsigned stride_;
  unsigned calls_ = 0;
  Clock clock_;
  std::chrono::steady_clock::time_point last_;
};

// A file's size in bytes on a bar whose range is a whole number: sizes beyond its range are
// divided down, so the bar's maximum and every position stay in step and never overflow.
class ProgressScale {
 public:
  explicit ProgressScale(std::uint64_t fileSize);

  int maximum() const { return maximum_; }
  // The bar's position for a byte count; never beyond the maximum.
  int position(std::uint64_t bytes) const;

 private:
  std::uint64_t divisor_ = 1;
  int maximum_ = 0;
};

}  // namespace ci::import::loading
