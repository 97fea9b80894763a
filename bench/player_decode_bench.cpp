// The player engine's cost to decode and convert N live streams for display,
// as ratios against baselines measured in the same run: bare libavcodec
// decoding of the same streams, and that decoding plus the engine's own BGRA
// conversion of every picture (what any player that shows them must spend).
// All are measured in process CPU time, so that the engine's thread per port
// earns it nothing; the engine's side includes the source buffer, the
// demuxing, the conversion and the hand-over to the video surfaces.
//
// The engine's cost is taken per picture shown, so that a round in which a
// busy machine made the ports shed pictures still compares like with like;
// such a round is named.
//
// Goal: at most 1.15 against bare decoding.
//   player_decode_bench [rounds [pictures per stream]]   (default 5 rounds of 250)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BareDecode.h"
#include "bench/Rounds.h"
#include "compat/messages.h"
#include "compat/videosurface.h"
#include "emulator/StreamLoop.h"
#include "libs/shared/HXStream.h"
#include "standins/playengine/PlayEngine.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int kStreams = 8;
int kFrames = 250;  // 10 s at 25 fps
constexpr int kGop = 25;

using benchbase::CpuSeconds;

struct LiveStream {
  std::vector<std::uint8_t> header;
  std::vector<std::vector<std::uint8_t>> blocks;
};

template <typename T>
void Append(std::vector<std::uint8_t>& out, const T& record) {
  std::size_t at = out.size();
  out.resize(at + sizeof record);
  std::memcpy(out.data() + at, &record, sizeof record);
}

// The Hik family's stream (header + program stream) as the emulator sends it.
LiveStream HikLive(const std::shared_ptr<const devemu::VideoLoop>& loop) {
  LiveStream s;
  s.header = devemu::HikStreamHeaderFor(*loop, nullptr);
  auto mux = devemu::PsMuxer::Create(loop, nullptr);
  for (std::size_t i = 0; i < loop->frames.size(); ++i) {
    std::vector<std::uint8_t> block;
    mux->Next(&block);
    s.blocks.push_back(std::move(block));
  }
  return s;
}

// The HX family's stream: whole frames behind their headers.
LiveStream HxLive(const std::shared_ptr<const devemu::VideoLoop>& loop) {
  LiveStream s;
  Append(s.header, HXMakeStreamHeader(0));
  for (std::size_t i = 0; i < loop->frames.size(); ++i) {
    const auto& f = loop->frames[i];
    std::vector<std::uint8_t> block;
    Append(block, HXMakeVideoFrameHeader(static_cast<std::uint32_t>(f.data.size()),
                                         static_cast<std::uint32_t>(i * 40), f.key));
    block.insert(block.end(), f.data.begin(), f.data.end());
    s.blocks.push_back(std::move(block));
  }
  return s;
}

// Camera-like content: a detailed texture panning under the lens, at the
// bit rate of a sub stream. The emulator's test picture is mostly flat and
// decodes several times faster than any real scene.
std::shared_ptr<devemu::VideoLoop> TexturedLoop(int w, int h, int frames, int gop,
                                                std::uint32_t seed) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!codec) return nullptr;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = w;
  ctx->height = h;
  ctx->time_base = AVRational{1, 25};
  ctx->framerate = AVRational{25, 1};
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->gop_size = gop;
  ctx->max_b_frames = 0;
  ctx->bit_rate = 1'500'000;
  av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
  av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return nullptr;
  }
  const int tw = w * 2, th = h * 2;
  std::vector<std::uint8_t> tex(static_cast<std::size_t>(tw) * th);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& t : tex) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    t = static_cast<std::uint8_t>(64 + (x & 127));
  }
  for (int y = 1; y < th; ++y)  // soften the noise into texture
    for (int i = 1; i < tw; ++i) {
      std::size_t k = static_cast<std::size_t>(y) * tw + i;
      tex[k] = static_cast<std::uint8_t>((tex[k] * 2 + tex[k - 1] + tex[k - tw]) / 4);
    }
  auto loop = std::make_shared<devemu::VideoLoop>();
  loop->codecId = codec->id;
  loop->width = w;
  loop->height = h;
  AVFrame* f = av_frame_alloc();
  f->width = w;
  f->height = h;
  f->format = AV_PIX_FMT_YUV420P;
  av_frame_get_buffer(f, 32);
  AVPacket* pkt = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, pkt) >= 0) {
      devemu::EncodedPacket e;
      e.data.assign(pkt->data, pkt->data + pkt->size);
      e.pts = pkt->pts;
      e.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
      loop->frames.push_back(std::move(e));
      av_packet_unref(pkt);
    }
  };
  for (int i = 0; i < frames; ++i) {
    av_frame_make_writable(f);
    int ox = (i * 3) % w, oy = (i * 2) % h;
    for (int y = 0; y < h; ++y)
      std::memcpy(f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0],
                  tex.data() + static_cast<std::size_t>(y + oy) * tw + ox, static_cast<std::size_t>(w));
    for (int y = 0; y < h / 2; ++y)
      for (int i2 = 0; i2 < w / 2; ++i2) {
        f->data[1][y * f->linesize[1] + i2] = static_cast<std::uint8_t>(128 + ((i2 + i) & 31));
        f->data[2][y * f->linesize[2] + i2] = static_cast<std::uint8_t>(128 - ((y + i) & 31));
      }
    f->pts = i;
    avcodec_send_frame(ctx, f);
    drain();
  }
  avcodec_send_frame(ctx, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&ctx);
  return static_cast<int>(loop->frames.size()) == frames ? loop : nullptr;
}

// Baseline: the same streams decoded bare, side by side, without or with the conversion.
// Paced, a picture every 40 ms as the engine gets them.
double BareDecode(const std::vector<std::shared_ptr<const devemu::VideoLoop>>& loops, bool convert,
                  bool paced = false) {
  bool complete = false;
  const double cpu = benchbase::DecodeSideBySide(loops, kFrames, convert, &complete, 0, 0, paced ? 40 : 0);
  if (!complete) std::fprintf(stderr, "bare: lost frames\n");
  return cpu;
}

struct EngineRound {
  double cpu = 0;
  long shown = 0;  // pictures the surfaces got, of all streams
  bool complete = false;  // every surface got every picture
};

// The engine: one port per stream, fed as a device thread feeds it, at the
// stream's own rate (a block every 40 ms), and shown on a surface. A live
// port fed faster than real time sheds pictures, which would leave the
// engine less work than the baseline. The round ends when every surface has
// every picture, or a deadline after the feed's end.
// The library lives across rounds as the program's does: its ports keep
// their frame pools from one stream to the next.
EngineRound EngineDecode(playengine::Library& lib, const std::vector<LiveStream>& streams, int expectFrames) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::shared_ptr<compat::MemorySurface>> surfaces;
  std::vector<HWND> windows;
  EngineRound round;
  const double t0 = CpuSeconds();
  for (std::size_t i = 0; i < streams.size(); ++i) {
    auto port = lib.Get(static_cast<LONG>(i));
    surfaces.push_back(std::make_shared<compat::MemorySurface>());
    windows.push_back(compat::CreateSurfaceWindow(surfaces.back()));
    port->SetStreamOpenMode(0);
    port->OpenStream(streams[i].header.data(), streams[i].header.size(), 614400);
    port->Play(windows.back());
  }
  const auto begin = Clock::now();
  std::vector<std::thread> feeders;
  for (std::size_t i = 0; i < streams.size(); ++i)
    feeders.emplace_back([&, i] {
      auto port = lib.Get(static_cast<LONG>(i));
      auto due = begin;
      for (const auto& b : streams[i].blocks) {
        std::this_thread::sleep_until(due);
        due += std::chrono::milliseconds(40);
        while (!port->InputData(b.data(), b.size()))  // as the ports retry
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  for (auto& t : feeders) t.join();
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  round.complete = true;
  for (auto& s : surfaces) {
    while (s->FrameCount() < expectFrames && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    round.shown += s->FrameCount();
    round.complete = round.complete && s->FrameCount() >= expectFrames;
  }
  round.cpu = CpuSeconds() - t0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    lib.Get(static_cast<LONG>(i))->CloseStream();
    compat::UnregisterSink(windows[i]);
  }
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_ERROR);
  const int rounds = benchbase::Arg(argc, argv, 1, 5);
  kFrames = benchbase::Arg(argc, argv, 2, kFrames, 2 * kGop);
  using benchbase::MedianRange;
  struct Content {
    const char* name;
    std::vector<std::shared_ptr<const devemu::VideoLoop>> loops;
  } contents[2] = {{"emulator test picture", {}}, {"textured, 1.5 Mb/s", {}}};
  for (int i = 0; i < kStreams; ++i) {
    contents[0].loops.push_back(devemu::EncodeVideoLoop(640, 360, 25, kFrames, kGop, 100 + i, nullptr));
    contents[1].loops.push_back(TexturedLoop(640, 360, kFrames, kGop, 100 + i));
  }
  bool measured = true;
  for (auto& c : contents) {
    for (const auto& loop : c.loops)
      if (!loop) {
        std::fprintf(stderr, "no video encoder\n");
        return 1;
      }
    std::printf("%s: %s, %d streams of %d frames, 640x360, fed at 25 a second (%s)\n", c.name,
                avcodec_get_name(static_cast<AVCodecID>(c.loops[0]->codecId)), kStreams, kFrames,
                benchbase::LoadAverage().c_str());
    std::vector<LiveStream> hik, hx;
    for (const auto& loop : c.loops) {
      hik.push_back(HikLive(loop));
      hx.push_back(HxLive(loop));
    }
    struct Variant {
      const char* name;
      const std::vector<LiveStream>* streams;
      int frames;  // a program stream's last frame ends only with the next
    } variants[] = {{"Hik program stream", &hik, kFrames - 1}, {"HX stream", &hx, kFrames}};
    for (const auto& v : variants) {
      std::vector<double> bare, converted, paced, engine, ratio, overConversion, overPaced, shownShare;
      playengine::Library lib(playengine::LibraryTraits{"bench", 0, false});
      // Rounds alternate the sides, so that a busy spell of the machine
      // falls on all of them; medians and ranges, since one run varies up to 1.3x.
      for (int r = 0; r < rounds; ++r) {
        bare.push_back(BareDecode(c.loops, false));
        converted.push_back(BareDecode(c.loops, true));
        paced.push_back(BareDecode(c.loops, false, true));
        const EngineRound e = EngineDecode(lib, *v.streams, v.frames);
        const double expected = static_cast<double>(kStreams) * v.frames;
        shownShare.push_back(e.shown / expected);
        if (!e.complete)
          std::printf("  %-20s round %d: the surfaces showed %ld of %.0f pictures within 10 s of the feed's end\n",
                      v.name, r + 1, e.shown, expected);
        if (e.shown == 0) continue;
        // The engine's CPU for the pictures it showed, as if it had shown them all.
        engine.push_back(e.cpu * expected / static_cast<double>(e.shown));
        ratio.push_back(engine.back() / bare.back());
        overConversion.push_back(engine.back() / converted.back());
        overPaced.push_back(engine.back() / paced.back());
      }
      if (engine.empty()) {
        std::printf("  %-20s no round showed a picture: nothing measured\n", v.name);
        measured = false;
        continue;
      }
      std::printf("  %-20s CPU s, medians and ranges of %d rounds: bare decoding %s, decoding + conversion %s, "
                  "engine %s; share of pictures shown %s\n",
                  v.name, rounds, MedianRange(bare, "%.3f").c_str(), MedianRange(converted, "%.3f").c_str(),
                  MedianRange(engine, "%.3f").c_str(), MedianRange(shownShare, "%.3f").c_str());
      std::printf("  %-20s engine / bare decoding %s (goal <= 1.15); engine / (decoding + conversion) %s\n", "",
                  MedianRange(ratio, "%.3f").c_str(), MedianRange(overConversion, "%.3f").c_str());
      std::printf("  %-20s bare decoding paced at 25 a second %s; engine / paced bare decoding %s\n", "",
                  MedianRange(paced, "%.3f").c_str(), MedianRange(overPaced, "%.3f").c_str());
    }
  }
  return measured ? 0 : 1;
}
