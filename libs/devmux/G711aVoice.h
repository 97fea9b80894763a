#pragma once
// The talk codec of the adapters whose devices talk G.711 A-law, over the
// platform layer's encoder.dll binding (compat/g711a.h). It has no state of
// its own and never writes past the caller's buffer.
#include <cstdint>

namespace devmux {

class TG711aVoice {
 public:
  TG711aVoice();
  // Whether encoder.dll could be loaded and bound.
  bool Ready() const;
  // 16-bit PCM -> A-law into out (room bytes); the bytes written, 0 when
  // nothing could be coded (no library, no input or no room).
  int Encode(const std::uint8_t* pcm, int length, std::uint8_t* out, int room) const;
  // A-law -> 16-bit PCM into out (room bytes); the bytes written, or 0.
  int Decode(const std::uint8_t* alaw, int length, std::uint8_t* out, int room) const;
};

}  // namespace devmux
