// The device emulator over the wire, through the devlink client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "emulator/DeviceEmulator.h"
#include "emulator/TestPattern.h"
#include "standins/devlink/HikStreamHeader.h"
#include "standins/devlink/Link.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;
using namespace devlink;

using testsupport::WaitFor;

// A device with the default set-up on 127.0.0.1, at a port of the system's choosing.
devemu::Device* AddDevice(devemu::Emulator& emu) {
  devemu::DeviceConfig cfg;
  cfg.host = "127.0.0.1";
  cfg.port = 0;
  return emu.AddDevice(cfg);
}

// A logged-in session that records what the device sends, and which blocks
// (frames) of a program stream begin a group of pictures: those that carry
// the stream map.
struct Client {
  std::mutex m;
  std::vector<std::uint8_t> header, data;
  int headers = 0, blocks = 0;
  std::vector<int> keys;
  Link link{[this](const FrameHeader& h, const std::uint8_t* p, std::size_t n) {
              static const std::uint8_t kMap[] = {0, 0, 1, 0xBC};
              std::lock_guard<std::mutex> lock(m);
              if (h.type == kStreamHeader) {
                ++headers;
                header.assign(p, p + n);
              } else if (h.type == kStreamData) {
                if (std::search(p, p + n, kMap, kMap + 4) != p + n) keys.push_back(blocks);
                ++blocks;
                data.insert(data.end(), p, p + n);
              }
            },
            [] {}};
  bool Login(const std::string& host, std::uint16_t port) {
    if (link.Connect(host, port, kFamilyHik, 2000) != kOk) return false;
    Writer w;
    w.Str("admin").Str("12345");
    std::vector<std::uint8_t> reply;
    if (link.Request(kLogin, w, &reply) != kOk) return false;
    Reader r(reply);
    link.SetSession(r.U32());
    return r.ok();
  }
  std::uint32_t Open(int channel, int kind) {
    Writer w;
    w.U16(static_cast<std::uint16_t>(channel)).U8(static_cast<std::uint8_t>(kind));
    return link.Request(kStreamOpen, w);
  }
  int Blocks() {
    std::lock_guard<std::mutex> lock(m);
    return blocks;
  }
};

TEST(Emulator, DevicesShareAPortOnTheirOwnLoopbackAddresses) {
  devemu::Emulator emu;
  devemu::DeviceConfig a;
  a.host = "127.0.0.2";
  a.port = 0;
  a.name = "FRONT";
  auto* first = emu.AddDevice(a);
  ASSERT_NE(first, nullptr);
  devemu::DeviceConfig b = a;
  b.host = "127.0.0.3";
  b.port = first->Port();
  b.name = "BACK";
  auto* second = emu.AddDevice(b);
  ASSERT_NE(second, nullptr) << "port " << first->Port() << " taken on 127.0.0.3";
  Client c1, c2;
  ASSERT_TRUE(c1.Login("127.0.0.2", first->Port()));
  ASSERT_TRUE(c2.Login("127.0.0.3", first->Port()));
  EXPECT_EQ(first->Sessions(), 1);
  EXPECT_EQ(second->Sessions(), 1);
  // Anything off loopback is refused before it is bound.
  devemu::DeviceConfig outside = a;
  outside.host = "192.0.2.10";
  EXPECT_EQ(emu.AddDevice(outside), nullptr);
}

TEST(Emulator, RecordingOfHeaderAndStreamPlaysAfterItsHeader) {
  devemu::Emulator emu;
  auto* d = AddDevice(emu);
  Client c;
  ASSERT_TRUE(c.Login("127.0.0.1", d->Port()));
  ASSERT_EQ(c.Open(1, 0), kOk);
  ASSERT_TRUE(WaitFor([&] { return c.Blocks() >= 50; }));
  const std::string path = ::testing::TempDir() + "emulator_recording.mpg";
  {
    std::lock_guard<std::mutex> lock(c.m);
    EXPECT_EQ(c.headers, 1);
    ASSERT_EQ(c.header.size(), sizeof(HikStreamHeader));
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(c.header.data()), c.header.size());
    f.write(reinterpret_cast<const char*>(c.data.data()), c.data.size());
  }
  AVFormatContext* fmt = nullptr;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "skip_initial_bytes", "40", 0);
  ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, &opts), 0);
  av_dict_free(&opts);
  ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
  bool video = false, audio = false;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const auto* p = fmt->streams[i]->codecpar;
    if (p->codec_id == AV_CODEC_ID_H264 && p->width == 352 && p->height == 288) video = true;
    if (p->codec_id == AV_CODEC_ID_MP2) audio = true;
  }
  EXPECT_TRUE(video);
  EXPECT_TRUE(audio);
  // Two seconds of 25 frames: timestamps run on across the replayed loop.
  EXPECT_GE(fmt->duration, 1800000);
  avformat_close_input(&fmt);
  std::remove(path.c_str());
}

// The lumas of the pictures a recording of header and stream decodes to.
std::vector<std::vector<std::uint8_t>> DecodeRecording(const std::string& path) {
  std::vector<std::vector<std::uint8_t>> pictures;
  AVFormatContext* fmt = nullptr;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "skip_initial_bytes", "40", 0);
  const bool opened = avformat_open_input(&fmt, path.c_str(), nullptr, &opts) == 0;
  av_dict_free(&opts);
  if (!opened) return pictures;
  const int video = avformat_find_stream_info(fmt, nullptr) >= 0
                        ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                        : -1;
  const AVCodec* codec = video >= 0 ? avcodec_find_decoder(fmt->streams[video]->codecpar->codec_id) : nullptr;
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[video]->codecpar) >= 0 &&
      avcodec_open2(ctx, codec, nullptr) == 0) {
    auto receive = [&] {
      while (avcodec_receive_frame(ctx, frame) == 0) {
        std::vector<std::uint8_t> y;
        for (int row = 0; row < frame->height; ++row)
          y.insert(y.end(), frame->data[0] + row * frame->linesize[0],
                   frame->data[0] + row * frame->linesize[0] + frame->width);
        pictures.push_back(std::move(y));
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == video && avcodec_send_packet(ctx, pkt) >= 0) receive();
      av_packet_unref(pkt);
    }
    avcodec_send_packet(ctx, nullptr);
    receive();
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return pictures;
}

// The test picture's clock shows the time of day: pictures a loop (two
// seconds) apart show different times in the text box, and the same moving
// picture beside it.
TEST(Emulator, TheTestPictureClockRunsOnAcrossTheLoop) {
  devemu::Emulator emu;
  auto* d = AddDevice(emu);
  Client c;
  ASSERT_TRUE(c.Login("127.0.0.1", d->Port()));
  ASSERT_EQ(c.Open(1, 0), kOk);
  constexpr int kLoop = 50;  // two seconds of 25 frames
  ASSERT_TRUE(WaitFor([&] { return c.Blocks() >= 2 * kLoop + 5; }, 15s));
  const std::string path = ::testing::TempDir() + "emulator_clock.mpg";
  {
    std::lock_guard<std::mutex> lock(c.m);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(c.header.data()), c.header.size());
    f.write(reinterpret_cast<const char*>(c.data.data()), c.data.size());
  }
  const auto pictures = DecodeRecording(path);
  std::remove(path.c_str());
  ASSERT_GE(pictures.size(), std::size_t{2 * kLoop});
  const int width = 352, height = 288;
  const devemu::TextBox box = devemu::TestPictureTextBox(width, height, 3, 9);
  ASSERT_GT(box.width, 0);
  for (int at : {0, 10}) {
    SCOPED_TRACE("picture " + std::to_string(at));
    const auto& a = pictures[at];
    const auto& b = pictures[at + kLoop];
    ASSERT_EQ(a.size(), std::size_t(width * height));
    ASSERT_EQ(b.size(), a.size());
    int inBox = 0, outside = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const bool differs = std::abs(int(a[y * width + x]) - int(b[y * width + x])) > 40;
        if (differs) ++(x < box.width && y < box.height ? inBox : outside);
      }
    EXPECT_GT(inBox, 20) << "the clock shows the same time a loop later";
    EXPECT_LT(outside, width * height / 100) << "the moving picture differs a loop later";
  }
}

TEST(Emulator, SilencedDeviceSendsTheHeaderAndNothingMore) {
  devemu::Emulator emu;
  auto* d = AddDevice(emu);
  devemu::Faults f;
  f.silence = true;
  d->SetFaults(f);
  Client c;
  ASSERT_TRUE(c.Login("127.0.0.1", d->Port()));
  ASSERT_EQ(c.Open(2, 1), kOk);
  std::this_thread::sleep_for(200ms);
  std::lock_guard<std::mutex> lock(c.m);
  EXPECT_EQ(c.headers, 1);
  EXPECT_EQ(c.blocks, 0);
}

// A device may be set to a longer group of pictures and to ignore key frame
// requests, as many cameras do: its key frames then come every group and no
// sooner, a request notwithstanding. By default a stream begins with a key
// frame and a request brings the next at once.
TEST(Emulator, KeyFramesComeEveryGroupAndARequestBringsOneOnlyWhenHonoured) {
  for (const bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "ignoring requests" : "honouring requests");
    devemu::Emulator emu;
    devemu::DeviceConfig cfg;
    cfg.host = "127.0.0.1";
    cfg.port = 0;
    cfg.gopSeconds = 2;
    cfg.ignoreKeyFrameRequests = ignore;
    auto* d = emu.AddDevice(cfg);
    ASSERT_NE(d, nullptr);
    Client c;
    ASSERT_TRUE(c.Login("127.0.0.1", d->Port()));
    ASSERT_EQ(c.Open(1, 0), kOk);
    // The first key frame, then a request a few frames after it.
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(c.m);
      return !c.keys.empty() && c.blocks >= c.keys.front() + 5;
    }));
    int asked;
    {
      std::lock_guard<std::mutex> lock(c.m);
      asked = c.blocks;
      if (!ignore) EXPECT_EQ(c.keys.front(), 0) << "the stream began within a group";
    }
    Writer key;
    key.U16(1).U8(0);
    ASSERT_EQ(c.link.Request(kKeyFrame, key), kOk);
    ASSERT_TRUE(WaitFor([&] { return c.Blocks() >= asked + 60; }, 10s));
    std::lock_guard<std::mutex> lock(c.m);
    ASSERT_GE(c.keys.size(), 2u);
    if (ignore) {
      for (std::size_t i = 1; i < c.keys.size(); ++i) EXPECT_EQ(c.keys[i] - c.keys[i - 1], 50) << "key frame " << i;
    } else {
      EXPECT_LT(c.keys[1], c.keys[0] + 50) << "the request brought no key frame before the group's end";
    }
  }
}

TEST(Emulator, RequestsNeedTheSessionOfTheLogin) {
  devemu::Emulator emu;
  auto* d = AddDevice(emu);
  Client c;
  ASSERT_EQ(c.link.Connect("127.0.0.1", d->Port(), kFamilyHik, 2000), kOk);
  EXPECT_EQ(c.Open(1, 0), kNoSession);
  Link other([](const FrameHeader&, const std::uint8_t*, std::size_t) {}, [] {});
  EXPECT_EQ(other.Connect("127.0.0.1", d->Port(), kFamilyHx, 2000), kUnsupported);
}

}  // namespace
