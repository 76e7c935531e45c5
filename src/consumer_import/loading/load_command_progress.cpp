/*
 * Limits repaints first by call count and then by elapsed time, and fits file sizes into an int
 * range with a whole-number divisor.
 */
#include "consumer_import/loading/load_command_progress.hpp"

#include <algorithm>
#include <limits>

namespace ci::import::loading {

RepaintPacer::RepaintPacer(std::chrono::milliseconds interval, unsigned stride, Clock clock)
    : interval_(interval),
      stride_(std::max(1u, stride)),
      clock_(std::move(clock)),
      last_(clock_()) {}

bool RepaintPacer::due() {
  if (++calls_ < stride_) return false;
  // The count restarts even when the interval has not passed yet, so the clock is next read a full
  // stride later.
  calls_ = 0;
  const auto now = clock_();
  if (now - last_ < interval_) return false;
  last_ = now;
  return true;
}

namespace {
constexpr std::uint64_t kBarRange = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
}

ProgressScale::ProgressScale(std::uint64_t fileSize) {
  // A file of 5,000,000,000 bytes gives 2 + 1 = 3 and a maximum of 1,666,666,666; the + 1 also
  // keeps the divisor above 0 for small files.
  divisor_ = fileSize / kBarRange + 1;
  maximum_ = static_cast<int>(fileSize / divisor_);
}

int ProgressScale::position(std::uint64_t bytes) const {
  return static_cast<int>(
      std::min<std::uint64_t>(bytes / divisor_, static_cast<std::uint64_t>(maximum_)));
}

}  // namespace ci::import::loading
