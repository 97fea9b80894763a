#pragma once
// The binding of the Hik player library (PlayM4.dll): loaded once, shared by
// every PlayM4 port. Entries are looked up without a test; a missing entry
// stays empty and the ports fail the operation instead of calling it.
#include "platform/PlayM4.h"

struct TPlayM4Api {
  using FramePos = PLAYM4_FRAME_POS;
  static constexpr DWORD ByFrameTime = PLAYM4_BY_FRAMETIME;
#define PLAYM4_API_SLOT(name, result, params) PFN_PlayM4_##name name = nullptr;
  PLAYM4_ENTRIES(PLAYM4_API_SLOT)
#undef PLAYM4_API_SLOT
};

// Loads PlayM4.dll on the first call (later calls answer the first result)
// and sets the JPEG quality of snapshots to 100. Answers whether it loaded.
bool LoadPlayM4();
bool PlayM4Loaded();
// The entry table; every entry is empty until LoadPlayM4 has succeeded.
const TPlayM4Api& PlayM4Api();
