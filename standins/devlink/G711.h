#pragma once
// G.711 A-law and mu-law, sample by sample (16-bit linear PCM).
#include <cstddef>
#include <cstdint>

namespace devlink {

std::uint8_t LinearToALaw(std::int16_t pcm);
std::int16_t ALawToLinear(std::uint8_t code);
std::uint8_t LinearToMuLaw(std::int16_t pcm);
std::int16_t MuLawToLinear(std::uint8_t code);

// Whole buffers: n samples in, n codes out and back.
void EncodeALaw(const std::int16_t* pcm, std::size_t n, std::uint8_t* out);
void DecodeALaw(const std::uint8_t* in, std::size_t n, std::int16_t* pcm);
void EncodeMuLaw(const std::int16_t* pcm, std::size_t n, std::uint8_t* out);
void DecodeMuLaw(const std::uint8_t* in, std::size_t n, std::int16_t* pcm);

}  // namespace devlink
