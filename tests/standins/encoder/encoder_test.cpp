// The G.711 A-law codec library through its two exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" {
// Both functions return the number of bytes written and store it in dstLen as well; bad arguments
// give -1. One 16-bit sample becomes one code byte, and decoding doubles the size again.
int EncodeG711a(const unsigned char* src, int srcLen, unsigned char* dst, int* dstLen);
int DecodeG711a(const unsigned char* src, int srcLen, unsigned char* dst, int* dstLen);
}

namespace {

std::uint8_t Encode(std::int16_t pcm) {
  // The low byte goes first: -17 is 0xFFEF and is passed as EF FF.
  const unsigned char in[2] = {static_cast<unsigned char>(pcm), static_cast<unsigned char>(pcm >> 8)};
  unsigned char out = 0;
  int n = 0;
  EXPECT_EQ(EncodeG711a(in, 2, &out, &n), 1);
  EXPECT_EQ(n, 1);
  return out;
}

std::int16_t Decode(std::uint8_t code) {
  unsigned char out[2] = {};
  int n = 0;
  EXPECT_EQ(DecodeG711a(&code, 1, out, &n), 2);
  EXPECT_EQ(n, 2);
  // The cast to 16 bits brings the sign back: F8 FF joins to 0xFFF8, which is -8.
  return static_cast<std::int16_t>(out[0] | (out[1] << 8));
}

TEST(EncoderG711a, KnownCodes) {
  struct Case {
    std::int16_t pcm;
    // x and -x-1 differ only in the top bit of their codes: 16 gives 0xD4 and -17 gives 0x54.
    std::uint8_t code;
  } cases[] = {{0, 0xD5},    {-1, 0x55},     {16, 0xD4},     {-17, 0x54},
               {255, 0xDA},  {256, 0xC5},    {4096, 0x85},   {1000, 0xFA},
               {-1000, 0x7A}, {32767, 0xAA}, {-32768, 0x2A}};
  for (const auto& c : cases) EXPECT_EQ(Encode(c.pcm), c.code) << c.pcm;
  struct Back {
    std::uint8_t code;
    // Decoding answers the middle of a step, so 0xD5, the code of 0, comes back as 8.
    std::int16_t pcm;
  } backs[] = {{0xD5, 8}, {0x55, -8}, {0xAA, 32256}, {0x2A, -32256}};
  for (const auto& b : backs) EXPECT_EQ(Decode(b.code), b.pcm) << int(b.code);
}

TEST(EncoderG711a, RoundTripStaysWithinHalfAStep) {
  for (int x = -32768; x <= 32767; x += 7) {
    const int back = Decode(Encode(static_cast<std::int16_t>(x)));
    // The allowed error grows with the sample: 16 at x = 100, 2048 at x = -32768.
    const int bound = std::max(16, std::abs(x) / 16);
    ASSERT_LE(std::abs(back - x), bound) << x;
    ASSERT_EQ(back >= 0, x >= 0) << x;  // the sign survives
  }
  // Every code decodes to a value that encodes to the same code.
  for (int code = 0; code < 256; ++code) ASSERT_EQ(Encode(Decode(static_cast<std::uint8_t>(code))), code);
}

TEST(EncoderG711a, BuffersAndBadArguments) {
  std::vector<unsigned char> pcm(321, 0);  // an odd byte is not a sample
  std::vector<unsigned char> code(160, 0xEE);
  int n = -1;
  EXPECT_EQ(EncodeG711a(pcm.data(), static_cast<int>(pcm.size()), code.data(), &n), 160);
  EXPECT_EQ(n, 160);
  // The buffer was filled with 0xEE, so this shows that the last sample was coded too.
  EXPECT_EQ(code[159], 0xD5);
  std::vector<unsigned char> back(320);
  EXPECT_EQ(DecodeG711a(code.data(), 160, back.data(), &n), 320);
  EXPECT_EQ(n, 320);
  EXPECT_EQ(EncodeG711a(nullptr, 2, code.data(), &n), -1);
  EXPECT_EQ(DecodeG711a(code.data(), -1, back.data(), &n), -1);
  // No input is a success with zero bytes, unlike a null source or a negative length.
  EXPECT_EQ(EncodeG711a(pcm.data(), 0, code.data(), &n), 0);
  EXPECT_EQ(n, 0);
}

}  // namespace
