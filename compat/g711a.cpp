/*
 * Wraps two codec entries bound at run time, whose signature has no parameter for the size of the
 * output buffer. Each conversion therefore cuts its input until the result fits, then clamps the
 * count it reports to the room.
 */
#include "compat/g711a.h"

#include <algorithm>

#include "compat/library.h"

namespace compat {

namespace {

using CodecFn = int (*)(const unsigned char* src, int srcLen, unsigned char* dst, int* dstLen);

struct EncoderLib {
  CodecFn encode = nullptr;
  CodecFn decode = nullptr;
};

// The static is filled once, on the first call, so a failed load is remembered too and not tried
// again.
const EncoderLib& Lib() {
  static const EncoderLib lib = [] {
    EncoderLib l;
    if (HMODULE m = LoadLibrary("encoder.dll")) {
      l.encode = reinterpret_cast<CodecFn>(GetProcAddress(m, "EncodeG711a"));
      l.decode = reinterpret_cast<CodecFn>(GetProcAddress(m, "DecodeG711a"));
    }
    return l;
  }();
  return lib;
}

}  // namespace

bool G711aReady() { return Lib().encode != nullptr && Lib().decode != nullptr; }

int G711aEncode(const std::uint8_t* pcm, int length, std::uint8_t* out, int room) {
  if (Lib().encode == nullptr || pcm == nullptr || out == nullptr || length <= 0 || room <= 0) return 0;
  // An odd last byte is dropped: length 321 with room 100 gives min(160, 100) * 2 = 200 bytes in.
  const int take = std::min(length / 2, room) * 2;
  int n = 0;
  if (take <= 0 || Lib().encode(pcm, take, out, &n) < 0) return 0;
  return std::clamp(n, 0, room);
}

int G711aDecode(const std::uint8_t* alaw, int length, std::uint8_t* out, int room) {
  if (Lib().decode == nullptr || alaw == nullptr || out == nullptr || length <= 0 || room <= 1) return 0;
  const int take = std::min(length, room / 2);
  int n = 0;
  if (Lib().decode(alaw, take, out, &n) < 0) return 0;
  return std::clamp(n, 0, room);
}

}  // namespace compat
