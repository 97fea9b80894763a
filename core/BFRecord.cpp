/*
 * Keeps byte blocks under a lock and hands out deep copies, so a caller can use its list without
 * holding that lock.
 */
#include "core/BFRecord.h"

TBFRec::TBFRec(int capacity) : capacity_(capacity) {}

TBFRec::~TBFRec() { Clear(); }

void TBFRec::Clear() {
  compat::CsGuard g(lock_);
  blocks_.clear();
}

int TBFRec::CopyBlocks(std::vector<TBFBlock>& list) {
  list.clear();
  compat::CsGuard g(lock_);
  list.assign(blocks_.begin(), blocks_.end());
  return static_cast<int>(list.size());
}

void TBFRec::FreeBlocks(std::vector<TBFBlock>& list) { list.clear(); }
