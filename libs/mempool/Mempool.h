#pragma once
// Mempool: fixed-size blocks from one arena allocated up front, with the C heap
// behind it for larger requests and for when the arena is used up. A pool
// serves one thread at a time; pools are told apart by positive 32-bit handles.
#define MEMPOOL_EXPORT extern "C" __attribute__((visibility("default")))

// A pool of `count` blocks of `blockSize` bytes; 0 when the numbers are
// negative or the arena would not fit in 32 bits. When the arena cannot be
// allocated the pool still works, entirely from the heap.
MEMPOOL_EXPORT int MemoryCreate(int count, int blockSize);
// A pool of 10 blocks of 5120 bytes; the arguments are not read.
MEMPOOL_EXPORT int MemoryCreateEx(int reserved1, int reserved2);
// A block's payload when `size` fits a block and one is free, else `size`
// bytes from the heap; null when the heap fails too, for a negative size and
// for a pool that does not exist.
MEMPOOL_EXPORT void* MemoryAlloc(int pool, int size);
// Gives an address from MemoryAlloc back: a block returns to the pool, heap
// memory to the heap. 1; 0 (doing nothing) for a pool that does not exist.
MEMPOOL_EXPORT int MemoryFree(int pool, void* address, int reserved);
MEMPOOL_EXPORT int MemoryFreeEx(int pool, void* address, int reserved);
// Kept for callers of the full interface: they do nothing and answer 1.
MEMPOOL_EXPORT int MemoryGetSize(int reserved1, int reserved2);
MEMPOOL_EXPORT int MemoryInsert(int reserved1, int reserved2);
MEMPOOL_EXPORT int MemoryIsGood(int reserved1, int reserved2);
// Releases the arena and the pool. Heap memory handed out is the caller's to
// free before.
MEMPOOL_EXPORT void MemoryDestroy(int pool);
