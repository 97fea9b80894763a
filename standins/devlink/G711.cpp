#include "standins/devlink/G711.h"

namespace devlink {

namespace {
// Segment of a magnitude: the position of its highest set bit above the
// quantisation step, 0..7.
int Segment(int magnitude, int base) {
  int seg = 0;
  for (int limit = base; seg < 8 && magnitude >= limit; limit <<= 1) ++seg;
  return seg;
}
}  // namespace

std::uint8_t LinearToALaw(std::int16_t pcm) {
  // A-law works on 13-bit magnitudes; even bits are inverted on the line.
  int v = pcm >> 3;
  int sign = 0x80;
  if (v < 0) {
    sign = 0;
    v = -v - 1;
  }
  if (v > 0xFFF) v = 0xFFF;
  std::uint8_t code;
  const int seg = Segment(v, 32);  // 0 for v < 32, 1 for v < 64, ...
  if (seg == 0)
    code = static_cast<std::uint8_t>(v >> 1);
  else
    code = static_cast<std::uint8_t>((seg << 4) | ((v >> seg) & 0x0F));
  return static_cast<std::uint8_t>((code | sign) ^ 0x55);
}

std::int16_t ALawToLinear(std::uint8_t code) {
  code ^= 0x55;
  const int seg = (code >> 4) & 0x07;
  int v = (code & 0x0F) << 4;
  v += 8;  // middle of the step
  if (seg >= 1) v += 0x100;
  if (seg > 1) v <<= seg - 1;
  return static_cast<std::int16_t>((code & 0x80) ? v : -v);
}

std::uint8_t LinearToMuLaw(std::int16_t pcm) {
  // mu-law works on 14-bit magnitudes with a bias of 33; the code is sent
  // inverted.
  int v = pcm >> 2;
  int mask = 0xFF;
  if (v < 0) {
    v = -v;
    mask = 0x7F;
  }
  if (v > 8159) v = 8159;
  v += 0x21;
  const int seg = Segment(v, 64);  // 0 for v < 64, 1 for v < 128, ...
  // The top of the clipped range lands past the last segment: the largest code.
  const int code = seg >= 8 ? 0x7F : (seg << 4) | ((v >> (seg + 1)) & 0x0F);
  return static_cast<std::uint8_t>(code ^ mask);
}

std::int16_t MuLawToLinear(std::uint8_t code) {
  code = static_cast<std::uint8_t>(~code);
  const int exponent = (code >> 4) & 0x07;
  const int mantissa = code & 0x0F;
  int v = ((mantissa << 3) + 0x84) << exponent;
  v -= 0x84;
  return static_cast<std::int16_t>((code & 0x80) ? -v : v);
}

void EncodeALaw(const std::int16_t* pcm, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = LinearToALaw(pcm[i]);
}
void DecodeALaw(const std::uint8_t* in, std::size_t n, std::int16_t* pcm) {
  for (std::size_t i = 0; i < n; ++i) pcm[i] = ALawToLinear(in[i]);
}
void EncodeMuLaw(const std::int16_t* pcm, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = LinearToMuLaw(pcm[i]);
}
void DecodeMuLaw(const std::uint8_t* in, std::size_t n, std::int16_t* pcm) {
  for (std::size_t i = 0; i < n; ++i) pcm[i] = MuLawToLinear(in[i]);
}

}  // namespace devlink
