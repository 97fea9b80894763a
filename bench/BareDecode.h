#pragma once
// The baseline the benchmarks hold the player engine against: libavcodec
// decoding of encoded loops with the engine's decode thread settings (one
// thread per decoder, a decoder per stream on a thread of its own), and, when
// asked, the engine's own conversion of every picture for display, which any
// player that shows the pictures must spend.
#include <time.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "emulator/StreamLoop.h"
#include "standins/playengine/Codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace benchbase {

inline double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Decodes `frames` frames of the loop, replayed from its start as often as
// needed; answers the pictures decoded.
// With convert, every picture is converted as the windows show it: at
// outW x outH (0: the picture's own size). With paceMs, a picture every
// paceMs as a player at the stream's rate decodes them: on a busy machine
// a picture decoded after a wait costs more than one decoded straight after
// the last (its decoder's state is no longer in the caches).
inline int DecodeLoop(const devemu::VideoLoop& loop, int frames, bool convert, int outW = 0, int outH = 0,
                      int paceMs = 0) {
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(loop.codecId));
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  playengine::FrameConverter converter;
  int decoded = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) >= 0) {
      ++decoded;
      if (convert) converter.Convert(frame, 0, 0, 0, 0, outW, outH, playengine::Colour{});
      av_frame_unref(frame);
    }
  };
  auto due = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    if (paceMs > 0) {
      std::this_thread::sleep_until(due);
      due += std::chrono::milliseconds(paceMs);
    }
    const auto& e = loop.frames[static_cast<std::size_t>(f) % loop.frames.size()];
    av_new_packet(pkt, static_cast<int>(e.data.size()));
    std::memcpy(pkt->data, e.data.data(), e.data.size());
    avcodec_send_packet(ctx, pkt);
    av_packet_unref(pkt);
    drain();
  }
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return decoded;
}

inline double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Process CPU seconds while every loop decodes `frames` frames on a thread of
// its own, as the engine's ports do (cores shared the same way); false in
// `complete` when a decoder lost pictures. In `threadsCpu`, the CPU seconds
// of the decoding threads alone: what the baseline costs when the process
// also runs a program beside it, whose own cost it must not count.
inline double DecodeSideBySide(const std::vector<std::shared_ptr<const devemu::VideoLoop>>& loops,
                               int frames, bool convert, bool* complete = nullptr, int outW = 0,
                               int outH = 0, int paceMs = 0, double* threadsCpu = nullptr) {
  const double start = CpuSeconds();
  std::vector<int> decoded(loops.size());
  std::vector<double> own(loops.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < loops.size(); ++i)
    threads.emplace_back([&, i] {
      const double begin = ThreadCpuSeconds();
      decoded[i] = DecodeLoop(*loops[i], frames, convert, outW, outH, paceMs);
      own[i] = ThreadCpuSeconds() - begin;
    });
  for (auto& t : threads) t.join();
  const double cpu = CpuSeconds() - start;
  if (threadsCpu) {
    *threadsCpu = 0;
    for (double c : own) *threadsCpu += c;
  }
  if (complete) {
    *complete = true;
    for (int d : decoded) *complete = *complete && d == frames;
  }
  return cpu;
}

}  // namespace benchbase
