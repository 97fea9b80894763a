// The G.711 A-law codec library of the talk paths: 16-bit PCM to A-law and
// back. The caller owns both buffers; the destination must hold half the
// source length when encoding and twice the source length when decoding.
#include <cstdint>

#include "standins/devlink/G711.h"

#define ENCODER_EXPORT extern "C" __attribute__((visibility("default")))

// Answers the bytes written (also stored in *dstLen), or -1 for bad
// arguments. An odd trailing PCM byte is not a sample and is ignored.
ENCODER_EXPORT int EncodeG711a(const unsigned char* src, int srcLen, unsigned char* dst, int* dstLen) {
  if (src == nullptr || dst == nullptr || srcLen < 0) return -1;
  const int samples = srcLen / 2;
  for (int i = 0; i < samples; ++i) {
    // PCM arrives as little-endian bytes, whatever its alignment.
    const auto pcm = static_cast<std::int16_t>(src[2 * i] | (src[2 * i + 1] << 8));
    dst[i] = devlink::LinearToALaw(pcm);
  }
  if (dstLen != nullptr) *dstLen = samples;
  return samples;
}

ENCODER_EXPORT int DecodeG711a(const unsigned char* src, int srcLen, unsigned char* dst, int* dstLen) {
  if (src == nullptr || dst == nullptr || srcLen < 0) return -1;
  for (int i = 0; i < srcLen; ++i) {
    const auto pcm = static_cast<std::uint16_t>(devlink::ALawToLinear(src[i]));
    dst[2 * i] = static_cast<unsigned char>(pcm);
    dst[2 * i + 1] = static_cast<unsigned char>(pcm >> 8);
  }
  if (dstLen != nullptr) *dstLen = srcLen * 2;
  return srcLen * 2;
}
