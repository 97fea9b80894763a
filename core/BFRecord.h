#pragma once
// The block buffer each hub stream keeps for the start of an alarm recording:
// the blocks it holds are written ahead of the block that started the file.
// Nothing fills it yet, so a flush writes no blocks of its own.
#include <cstdint>
#include <list>
#include <vector>

#include "compat/thread.h"
#include "compat/wintypes.h"

using TBFBlock = std::vector<BYTE>;

class TBFRec {
 public:
  explicit TBFRec(int capacity);
  ~TBFRec();
  TBFRec(const TBFRec&) = delete;
  TBFRec& operator=(const TBFRec&) = delete;

  void Clear();
  // Empties list, then appends a copy of every held block in order.
  int CopyBlocks(std::vector<TBFBlock>& list);
  static void FreeBlocks(std::vector<TBFBlock>& list);

  int Capacity() const { return capacity_; }

 private:
  int capacity_;
  std::list<TBFBlock> blocks_;
  compat::TCriticalSection lock_;
};
