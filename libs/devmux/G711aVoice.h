#pragma once
// The talk codec of the adapters whose devices talk G.711 A-law: a thin
// wrapper over encoder.dll's EncodeG711a and DecodeG711a, loaded by name on
// first use and kept for the life of the process. It has no state of its
// own and never writes past the caller's buffer: input that would not fit
// is cut to whole samples that do.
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
