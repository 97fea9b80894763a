#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "libs/mempool/Mempool.h"

namespace {

// A pool handle destroyed at the end of the test.
struct Pool {
  explicit Pool(int handle) : h(handle) {}
  ~Pool() { MemoryDestroy(h); }
  int h;
};

std::uintptr_t At(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Blocks of one arena lie `stride` bytes apart.
bool Adjacent(const void* a, const void* b, std::uintptr_t stride) {
  return At(a) - At(b) == stride || At(b) - At(a) == stride;
}

// Whether p lies in the arena of `count` blocks whose lowest payload is `first`.
bool InArena(const void* p, const void* first, std::uintptr_t stride, int count) {
  const std::uintptr_t start = At(first) - 8;
  return At(p) >= start && At(p) < start + stride * count;
}

TEST(Mempool, TwoBlocksThenTheHeapAndAFreedBlockComesBack) {
  Pool pool(MemoryCreate(2, 100));
  ASSERT_GT(pool.h, 0);
  void* first = MemoryAlloc(pool.h, 100);
  void* second = MemoryAlloc(pool.h, 100);
  void* third = MemoryAlloc(pool.h, 100);
  ASSERT_TRUE(first && second && third);
  EXPECT_TRUE(Adjacent(first, second, 108)) << "both from one arena, 8-byte header apart";
  EXPECT_FALSE(InArena(third, std::min(first, second, std::less<>()), 108, 2));
  std::memset(first, 0xAB, 100);  // the whole payload is the caller's
  std::memset(second, 0xCD, 100);

  EXPECT_EQ(MemoryFree(pool.h, first, 0), 1);
  EXPECT_EQ(MemoryAlloc(pool.h, 50), first);
  EXPECT_EQ(MemoryFreeEx(pool.h, third, 0), 1);  // back to the heap
  EXPECT_EQ(MemoryFree(pool.h, first, 0), 1);
  EXPECT_EQ(MemoryFree(pool.h, second, 0), 1);
}

TEST(Mempool, ARequestLargerThanABlockComesFromTheHeap) {
  Pool pool(MemoryCreate(2, 100));
  void* big = MemoryAlloc(pool.h, 101);
  void* a = MemoryAlloc(pool.h, 1);
  void* b = MemoryAlloc(pool.h, 1);
  ASSERT_TRUE(big && a && b);
  EXPECT_TRUE(Adjacent(a, b, 108)) << "the blocks stayed free for small requests";
  std::memset(big, 0, 101);
  for (void* p : {big, a, b}) MemoryFree(pool.h, p, 0);
}

TEST(Mempool, CreateExMakesTenBlocksOf5120Bytes) {
  Pool pool(MemoryCreateEx(-7, 12345));
  std::vector<char*> blocks;
  for (int i = 0; i < 10; ++i) blocks.push_back(static_cast<char*>(MemoryAlloc(pool.h, 5120)));
  // Ten blocks of one arena, 5128 bytes apart from the last to the first.
  std::vector<char*> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_EQ(sorted[i] - sorted[i - 1], 5128);
  void* eleventh = MemoryAlloc(pool.h, 1);
  EXPECT_FALSE(InArena(eleventh, sorted.front(), 5128, 10)) << "the arena is used up";
  MemoryFree(pool.h, eleventh, 0);
  for (char* p : blocks) MemoryFree(pool.h, p, 0);
}

TEST(Mempool, RefusesArenasBeyond32BitsNegativeNumbersAndUnknownPools) {
  // 2^20 blocks of 4096 + 8 bytes wrap to a small 32-bit product.
  EXPECT_EQ(MemoryCreate(1 << 20, 4096), 0);
  EXPECT_EQ(MemoryCreate(-1, 100), 0);
  EXPECT_EQ(MemoryCreate(2, -100), 0);
  EXPECT_EQ(MemoryAlloc(0, 10), nullptr);
  int dummy = 0;
  EXPECT_EQ(MemoryFree(0, &dummy, 0), 0);
  MemoryDestroy(0);

  const int gone = MemoryCreate(1, 16);
  MemoryDestroy(gone);
  EXPECT_EQ(MemoryAlloc(gone, 10), nullptr);
}

TEST(Mempool, AnEmptyPoolServesFromTheHeap) {
  Pool pool(MemoryCreate(0, 100));
  ASSERT_GT(pool.h, 0);
  void* p = MemoryAlloc(pool.h, 10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MemoryFree(pool.h, p, 0), 1);
}

TEST(Mempool, ReservedEntriesAnswerOne) {
  EXPECT_EQ(MemoryGetSize(0, 0), 1);
  EXPECT_EQ(MemoryInsert(5, 6), 1);
  EXPECT_EQ(MemoryIsGood(-1, 9), 1);
}

}  // namespace
