/*
 * Turns 16-bit PCM into G.711 A-law and back, sizing each buffer for the full result and then
 * cutting it to the count the library reports.
 */
#include "core/G711VoiceCore.h"

#include "compat/g711a.h"

TG711VoiceCore::TG711VoiceCore() { compat::G711aReady(); }

bool TG711VoiceCore::Ready() const { return compat::G711aReady(); }

std::vector<BYTE> TG711VoiceCore::Encode(const BYTE* pcm, int length) const {
  if (pcm == nullptr || length <= 0) return {};
  // The division rounds down: 321 bytes of PCM get room for 160 codes.
  std::vector<BYTE> out(static_cast<std::size_t>(length / 2));
  out.resize(static_cast<std::size_t>(compat::G711aEncode(pcm, length, out.data(), static_cast<int>(out.size()))));
  return out;
}

std::vector<BYTE> TG711VoiceCore::Decode(const BYTE* alaw, int length) const {
  if (alaw == nullptr || length <= 0) return {};
  std::vector<BYTE> out(static_cast<std::size_t>(length) * 2);
  out.resize(static_cast<std::size_t>(compat::G711aDecode(alaw, length, out.data(), static_cast<int>(out.size()))));
  return out;
}
