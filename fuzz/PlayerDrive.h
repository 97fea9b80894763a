#pragma once
// What a player port does with a demuxed stream, without its threads: every
// packet is decoded (pictures converted for display, sound to PCM), as a port
// that plays with sound on would.
#include <cstdint>
#include <vector>

#include "standins/playengine/Codec.h"
#include "standins/playengine/Demux.h"

extern "C" {
#include <libavutil/log.h>
}

namespace fuzzdrive {

// Bounds the work per input: a fuzzer wants many short runs.
constexpr int kMaxPackets = 500;

inline void QuietLibav() { av_log_set_level(AV_LOG_QUIET); }

inline void PlayAll(playengine::Demuxer& demux) {
  playengine::VideoDecoder video;
  playengine::AudioDecoder audio;
  playengine::FrameConverter convert;
  const playengine::StreamInfo info = demux.Info();
  video.Open(info);
  audio.Open(info);
  const auto onFrame = [&](AVFrame* f) {
    convert.Convert(f, 0, 0, 0, 0, 0, 0, playengine::Colour{});
  };
  playengine::Packet pk;
  for (int n = 0; n < kMaxPackets && demux.Next(pk); ++n) {
    if (pk.video)
      video.Decode(&pk, onFrame);
    else if (audio.IsOpen())
      audio.Decode(pk, [](std::int16_t*, std::size_t, int) {});
  }
  video.Decode(nullptr, onFrame);
}

}  // namespace fuzzdrive
