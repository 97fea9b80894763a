#include "libs/devmux/G711aVoice.h"

#include <algorithm>

#include "compat/library.h"

namespace devmux {

namespace {

using CodecFn = int (*)(const unsigned char* src, int srcLen, unsigned char* dst, int* dstLen);

struct EncoderLib {
  CodecFn encode = nullptr;
  CodecFn decode = nullptr;
};

const EncoderLib& Lib() {
  static const EncoderLib lib = [] {
    EncoderLib l;
    if (compat::HMODULE m = compat::LoadLibrary("encoder.dll")) {
      l.encode = reinterpret_cast<CodecFn>(compat::GetProcAddress(m, "EncodeG711a"));
      l.decode = reinterpret_cast<CodecFn>(compat::GetProcAddress(m, "DecodeG711a"));
    }
    return l;
  }();
  return lib;
}

}  // namespace

TG711aVoice::TG711aVoice() { Lib(); }

bool TG711aVoice::Ready() const { return Lib().encode != nullptr && Lib().decode != nullptr; }

int TG711aVoice::Encode(const std::uint8_t* pcm, int length, std::uint8_t* out, int room) const {
  if (Lib().encode == nullptr || pcm == nullptr || out == nullptr || length <= 0 || room <= 0) return 0;
  // One output byte per 16-bit sample: at most room samples are coded.
  const int take = std::min(length / 2, room) * 2;
  int n = 0;
  if (take <= 0 || Lib().encode(pcm, take, out, &n) < 0) return 0;
  return std::clamp(n, 0, room);
}

int TG711aVoice::Decode(const std::uint8_t* alaw, int length, std::uint8_t* out, int room) const {
  if (Lib().decode == nullptr || alaw == nullptr || out == nullptr || length <= 0 || room <= 1) return 0;
  // Two output bytes per coded byte.
  const int take = std::min(length, room / 2);
  int n = 0;
  if (Lib().decode(alaw, take, out, &n) < 0) return 0;
  return std::clamp(n, 0, room);
}

}  // namespace devmux
