#pragma once
// What the benchmark programs share to make a figure trustworthy: the number of alternating
// rounds (BENCH_ROUNDS, at least 3), the median with min and max of a figure over the rounds,
// and the quoting of the peers' command lines.
// A ratio is taken round by round (A1/B1, A2/B2, ...) and then summarised, so a slow spell of
// the machine that hits one round does not tilt it.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline int rounds() {
  const char* r = std::getenv("BENCH_ROUNDS");
  const int n = r ? std::atoi(r) : 3;
  return std::max(n, 3);
}

struct Summary {
  double median = 0, min = 0, max = 0;
};

inline Summary summary(std::vector<double> v) {
  Summary s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

// The round-by-round ratios a[i] / b[i].
inline std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (b[i] > 0) r.push_back(a[i] / b[i]);
  return r;
}

// "0.812 s [0.800, 0.830]"
inline std::string seconds(const std::vector<double>& v) {
  const Summary s = summary(v);
  return fmt::format("{:.3f} s [{:.3f}, {:.3f}]", s.median, s.min, s.max);
}

// A word for /bin/sh that stays one word whatever it holds: the peers run through the shell
// with paths and URLs of the caller's choosing.
inline std::string shellQuote(std::string_view word) {
  std::string q = "'";
  for (const char c : word) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// "1.35 [1.30, 1.41]"
inline std::string ratio(const std::vector<double>& a, const std::vector<double>& b) {
  const Summary s = summary(ratios(a, b));
  return fmt::format("{:.2f} [{:.2f}, {:.2f}]", s.median, s.min, s.max);
}

}  // namespace bench
