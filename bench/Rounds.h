#pragma once
// Figures of alternating rounds: the median, and the range the rounds spanned.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace benchbase {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// "median (min..max)" with the given printf format for each number.
inline std::string MedianRange(const std::vector<double>& v, const char* fmt = "%.2f") {
  if (v.empty()) return "-";
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  char a[32], b[32], c[32];
  std::snprintf(a, sizeof a, fmt, Median(v));
  std::snprintf(b, sizeof b, fmt, *lo);
  std::snprintf(c, sizeof c, fmt, *hi);
  return std::string(a) + " (" + b + ".." + c + ")";
}

}  // namespace benchbase
