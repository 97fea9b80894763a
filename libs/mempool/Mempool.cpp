#include "libs/mempool/Mempool.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;

// Every block starts with this header; the caller gets the bytes after it.
// The links are block numbers, so the header keeps its 8 bytes on any
// platform.
struct TBlockHeader {
  std::uint32_t prev;
  std::uint32_t next;
};
static_assert(sizeof(TBlockHeader) == 8);

class TPool {
 public:
  TPool(std::uint32_t count, std::uint32_t blockSize, std::uint64_t arenaSize)
      : blockSize_(blockSize), stride_(blockSize + std::uint64_t(sizeof(TBlockHeader))), arenaSize_(arenaSize) {
    arena_ = arenaSize > 0 ? static_cast<unsigned char*>(std::malloc(arenaSize)) : nullptr;
    if (!arena_) return;
    // The last block ends up at the head, as the blocks are pushed in order.
    for (std::uint32_t i = 0; i < count; ++i) Push(i);
  }
  ~TPool() { std::free(arena_); }
  TPool(const TPool&) = delete;
  TPool& operator=(const TPool&) = delete;

  void* Alloc(std::uint32_t size) {
    if (size <= blockSize_ && arena_ && head_ != kNoBlock) return Payload(Pop());
    return std::malloc(size);
  }

  void Free(void* address) {
    // Compared as numbers: the address may come from any allocation.
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const auto start = reinterpret_cast<std::uintptr_t>(arena_);
    if (arena_ && at > start && at < start + arenaSize_) {
      Push(static_cast<std::uint32_t>((at - start) / stride_));
      return;
    }
    std::free(address);
  }

 private:
  TBlockHeader& Header(std::uint32_t block) {
    return *reinterpret_cast<TBlockHeader*>(arena_ + block * stride_);
  }
  void* Payload(std::uint32_t block) { return arena_ + block * stride_ + sizeof(TBlockHeader); }

  void Push(std::uint32_t block) {
    Header(block) = {kNoBlock, head_};
    if (head_ != kNoBlock) Header(head_).prev = block;
    head_ = block;
  }

  std::uint32_t Pop() {
    const std::uint32_t block = head_;
    head_ = Header(block).next;
    if (head_ != kNoBlock) Header(head_).prev = kNoBlock;
    Header(block) = {kNoBlock, kNoBlock};
    return block;
  }

  std::uint32_t blockSize_;
  std::uint64_t stride_;
  std::uint64_t arenaSize_;
  unsigned char* arena_ = nullptr;
  std::uint32_t head_ = kNoBlock;
};

// Pools by handle. The lock guards only the table: each pool itself serves
// one thread at a time.
struct TPoolTable {
  std::mutex m;
  std::map<int, std::unique_ptr<TPool>> pools;
  int lastHandle = 0;
};

TPoolTable& Table() {
  static TPoolTable table;
  return table;
}

TPool* FindPool(int handle) {
  TPoolTable& t = Table();
  std::lock_guard g(t.m);
  auto it = t.pools.find(handle);
  return it == t.pools.end() ? nullptr : it->second.get();
}

int AddPool(std::unique_ptr<TPool> pool) {
  TPoolTable& t = Table();
  std::lock_guard g(t.m);
  do {
    t.lastHandle = t.lastHandle == INT_MAX ? 1 : t.lastHandle + 1;
  } while (t.pools.count(t.lastHandle));
  t.pools.emplace(t.lastHandle, std::move(pool));
  return t.lastHandle;
}

}  // namespace

MEMPOOL_EXPORT int MemoryCreate(int count, int blockSize) {
  if (count < 0 || blockSize < 0) return 0;
  // The arena size is kept in 32 bits: a product beyond that is refused
  // instead of wrapping to a small arena that blocks would run past.
  const std::uint64_t arenaSize = std::uint64_t(count) * (std::uint64_t(blockSize) + sizeof(TBlockHeader));
  if (arenaSize > 0xFFFFFFFFu) return 0;
  try {
    return AddPool(std::make_unique<TPool>(count, blockSize, arenaSize));
  } catch (...) {
    return 0;
  }
}

MEMPOOL_EXPORT int MemoryCreateEx(int, int) { return MemoryCreate(10, 5120); }

MEMPOOL_EXPORT void* MemoryAlloc(int pool, int size) {
  TPool* p = FindPool(pool);
  if (!p || size < 0) return nullptr;
  return p->Alloc(static_cast<std::uint32_t>(size));
}

MEMPOOL_EXPORT int MemoryFree(int pool, void* address, int) {
  TPool* p = FindPool(pool);
  if (!p) return 0;
  p->Free(address);
  return 1;
}

MEMPOOL_EXPORT int MemoryFreeEx(int pool, void* address, int reserved) __attribute__((alias("MemoryFree")));

MEMPOOL_EXPORT int MemoryGetSize(int, int) { return 1; }
MEMPOOL_EXPORT int MemoryInsert(int, int) __attribute__((alias("MemoryGetSize")));
MEMPOOL_EXPORT int MemoryIsGood(int, int) __attribute__((alias("MemoryGetSize")));

MEMPOOL_EXPORT void MemoryDestroy(int pool) {
  std::unique_ptr<TPool> gone;
  TPoolTable& t = Table();
  std::lock_guard g(t.m);
  auto it = t.pools.find(pool);
  if (it == t.pools.end()) return;
  gone = std::move(it->second);
  t.pools.erase(it);
}
