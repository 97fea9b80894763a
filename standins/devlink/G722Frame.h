#pragma once
// The Hik family's G.722 talk frames: 640 samples of 16 kHz PCM (1280
// bytes) travel as 80 bytes. G.722 proper needs four times that, so the
// frame carries the band below 2 kHz: the audio is decimated by four, coded
// with libavcodec's G.722 and interpolated back on decoding. Both ends keep
// codec state between frames, as a stream codec must.
#include <cstdint>
#include <memory>

namespace devlink {

constexpr int kG722FrameSamples = 640;
constexpr int kG722FrameBytes = 80;

class G722FrameCodec {
 public:
  static std::unique_ptr<G722FrameCodec> CreateEncoder();
  static std::unique_ptr<G722FrameCodec> CreateDecoder();
  ~G722FrameCodec();
  bool Encode(const std::int16_t* pcm, std::uint8_t* out);   // 640 -> 80 bytes
  bool Decode(const std::uint8_t* in, std::int16_t* pcm);    // 80 bytes -> 640

 private:
  G722FrameCodec() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace devlink
