#pragma once
// The talk codec of the HX and P2P adapters: G.711 A-law through encoder.dll
// (EncodeG711a, DecodeG711a). It keeps no state of its own; the library is
// loaded once by the first codec made.
#include <vector>

#include "compat/wintypes.h"

class TG711VoiceCore {
 public:
  TG711VoiceCore();
  // Whether encoder.dll could be loaded and bound.
  bool Ready() const;
  // 16-bit PCM -> A-law (half the bytes); empty on failure.
  std::vector<BYTE> Encode(const BYTE* pcm, int length) const;
  // A-law -> 16-bit PCM (twice the bytes); empty on failure.
  std::vector<BYTE> Decode(const BYTE* alaw, int length) const;
};
