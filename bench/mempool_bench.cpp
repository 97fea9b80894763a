// The memory pool's cost against the C heap, as ratios measured in the same
// run (median of alternating rounds, since one run here varies by up to
// 1.3x): bursts of 10 blocks of 5120 bytes taken and given back, the
// pattern MemoryCreateEx is sized for, through the pool's entry points and
// through malloc and free.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/mempool/Mempool.h"

namespace {

constexpr int kBursts = 2'000'000;
constexpr int kBlocks = 10;
constexpr int kSize = 5120;
constexpr int kRounds = 5;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Touches one byte of each block so that neither side can skip the work.
template <class Alloc, class Free>
double Run(Alloc alloc, Free release) {
  void* blocks[kBlocks];
  unsigned sum = 0;
  const double start = Seconds();
  for (int b = 0; b < kBursts; ++b) {
    for (auto& p : blocks) {
      p = alloc(kSize);
      static_cast<unsigned char*>(p)[b % kSize] = static_cast<unsigned char>(b);
    }
    for (auto* p : blocks) {
      sum += static_cast<unsigned char*>(p)[b % kSize];
      release(p);
    }
  }
  const double took = Seconds() - start;
  if (sum == 1) std::puts("");
  return took;
}

}  // namespace

int main() {
  const int pool = MemoryCreateEx(0, 0);
  std::vector<double> poolTimes, heapTimes;
  for (int r = 0; r < kRounds; ++r) {
    poolTimes.push_back(Run([&](int n) { return MemoryAlloc(pool, n); },
                            [&](void* p) { MemoryFree(pool, p, 0); }));
    heapTimes.push_back(Run([](int n) { return std::malloc(static_cast<std::size_t>(n)); },
                            [](void* p) { std::free(p); }));
  }
  MemoryDestroy(pool);
  const double p = Median(poolTimes), h = Median(heapTimes);
  std::printf("%d bursts of %d blocks of %d bytes (median of %d alternating rounds):\n", kBursts, kBlocks, kSize,
              kRounds);
  std::printf("  pool  %6.3f s\n  heap  %6.3f s  (the pool takes %.2fx the heap's time)\n", p, h, p / h);
  return 0;
}
