// The memory pool's cost against the C heap, as ratios measured in the same
// run (median of alternating rounds, since one run here varies by up to
// 1.3x): bursts of 10 blocks of 5120 bytes taken and given back, the
// pattern MemoryCreateEx is sized for, through the pool's entry points and
// through malloc and free.
//   mempool_bench [rounds [bursts]]   (default 5 rounds of 2,000,000 bursts)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/Rounds.h"
#include "libs/mempool/Mempool.h"

namespace {

int kBursts = 2'000'000;
constexpr int kBlocks = 10;
constexpr int kSize = 5120;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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

int main(int argc, char** argv) {
  const int rounds = benchbase::Arg(argc, argv, 1, 5);
  kBursts = benchbase::Arg(argc, argv, 2, kBursts);
  const std::string load = benchbase::LoadAverage();
  const int pool = MemoryCreateEx(0, 0);
  std::vector<double> poolTimes, heapTimes;
  std::vector<double> ratio;
  for (int r = 0; r < rounds; ++r) {
    poolTimes.push_back(Run([&](int n) { return MemoryAlloc(pool, n); },
                            [&](void* p) { MemoryFree(pool, p, 0); }));
    heapTimes.push_back(Run([](int n) { return std::malloc(static_cast<std::size_t>(n)); },
                            [](void* p) { std::free(p); }));
    ratio.push_back(poolTimes.back() / heapTimes.back());
  }
  MemoryDestroy(pool);
  using benchbase::MedianRange;
  std::printf("%d bursts of %d blocks of %d bytes (medians and ranges of %d alternating rounds; %s):\n", kBursts,
              kBlocks, kSize, rounds, load.c_str());
  std::printf("  pool  %s s\n  heap  %s s\n  the pool takes %sx the heap's time\n",
              MedianRange(poolTimes, "%.3f").c_str(), MedianRange(heapTimes, "%.3f").c_str(),
              MedianRange(ratio).c_str());
  return 0;
}
