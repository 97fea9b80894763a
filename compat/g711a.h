#pragma once
// G.711 A-law talk audio through encoder.dll (EncodeG711a, DecodeG711a),
// loaded by name on first use and kept for the life of the process. The
// calls keep no state and never write past the caller's buffer: input that
// would not fit is cut to whole samples that do.
#include <cstdint>

namespace compat {

// Whether encoder.dll could be loaded and both entries bound.
bool G711aReady();
// 16-bit PCM -> A-law into out (room bytes, one per sample); the bytes
// written, 0 when nothing could be coded (no library, no input or no room).
int G711aEncode(const std::uint8_t* pcm, int length, std::uint8_t* out, int room);
// A-law -> 16-bit PCM into out (room bytes, two per coded byte); the bytes
// written, or 0.
int G711aDecode(const std::uint8_t* alaw, int length, std::uint8_t* out, int room);

}  // namespace compat
