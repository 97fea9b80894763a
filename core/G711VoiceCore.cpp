#include "core/G711VoiceCore.h"

#include <mutex>

#include "compat/library.h"

namespace {

using CodecFn = int (*)(const unsigned char* src, int srcLen, unsigned char* dst, int* dstLen);

struct EncoderLib {
  CodecFn encode = nullptr;
  CodecFn decode = nullptr;
};

// Loaded on first use and kept until the process ends.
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

TG711VoiceCore::TG711VoiceCore() { Lib(); }

bool TG711VoiceCore::Ready() const { return Lib().encode && Lib().decode; }

std::vector<BYTE> TG711VoiceCore::Encode(const BYTE* pcm, int length) const {
  if (!Lib().encode || pcm == nullptr || length <= 0) return {};
  std::vector<BYTE> out(static_cast<std::size_t>(length / 2));
  int n = 0;
  if (Lib().encode(pcm, length, out.data(), &n) < 0) return {};
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::vector<BYTE> TG711VoiceCore::Decode(const BYTE* alaw, int length) const {
  if (!Lib().decode || alaw == nullptr || length <= 0) return {};
  std::vector<BYTE> out(static_cast<std::size_t>(length) * 2);
  int n = 0;
  if (Lib().decode(alaw, length, out.data(), &n) < 0) return {};
  out.resize(static_cast<std::size_t>(n));
  return out;
}
