#pragma once
// Figures of alternating rounds: the median, and the range the rounds spanned.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// The command line's argument i as a number of at least `least`, else `fallback`:
// every benchmark takes its rounds first, then its sizes, so that a short run
// (one round, small sizes) checks that it still measures.
inline int Arg(int argc, char** argv, int i, int fallback, int least = 1) {
  return argc > i ? std::max(least, std::atoi(argv[i])) : fallback;
}

// The machine's load averages (1, 5 and 15 minutes) as uptime prints them:
// the figures beside them mean little on a busy machine.
inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return "load average " + one + " " + five + " " + fifteen;
}

}  // namespace benchbase
