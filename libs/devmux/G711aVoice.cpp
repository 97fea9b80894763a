/*
 * Passes the talk codec's calls straight to the platform layer's G.711 binding. The constructor
 * asks for it once up front, and Ready reports the answer.
 */
#include "libs/devmux/G711aVoice.h"

#include "compat/g711a.h"

namespace devmux {

TG711aVoice::TG711aVoice() { compat::G711aReady(); }

bool TG711aVoice::Ready() const { return compat::G711aReady(); }

int TG711aVoice::Encode(const std::uint8_t* pcm, int length, std::uint8_t* out, int room) const {
  return compat::G711aEncode(pcm, length, out, room);
}

int TG711aVoice::Decode(const std::uint8_t* alaw, int length, std::uint8_t* out, int room) const {
  return compat::G711aDecode(alaw, length, out, room);
}

}  // namespace devmux
