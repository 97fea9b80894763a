// The player engine under the stand-ins: live streams of every family shown
// on a video surface, the source buffer's refusal, speed steps, seeking and
// single frames, the file-end notice, sound, and one owner per port number.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "compat/debuglog.h"
#include "compat/messages.h"
#include "compat/videosurface.h"
#include "emulator/FamilyStreams.h"
#include "emulator/StreamLoop.h"
#include "standins/devlink/G711.h"
#include "standins/devlink/Wire.h"
#include "standins/devlink/HikStreamHeader.h"
#include "standins/devlink/TAStream.h"
#include "standins/playengine/PlayEngine.h"
#include "tests/standins/player/PlayerStreams.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace playertest;
using namespace std::chrono_literals;
using playengine::Port;

namespace {

constexpr UINT kFileEndMsg = 3024;

struct Window {
  std::shared_ptr<compat::MemorySurface> surface = std::make_shared<compat::MemorySurface>();
  HWND wnd = compat::CreateSurfaceWindow(surface);
  ~Window() { compat::UnregisterSink(wnd); }
};

// The port's figures and the pictures its window got, read once no picture
// is on its way from the decoder to the window: every picture decoded then
// is shown or dropped, and the window has each one shown. False when they
// never agree; a picture still being decoded does not count yet.
bool Settled(const Port& port, const Window& w, playengine::LoadStats* load, long* converted) {
  return WaitFor(
      [&] {
        *load = port.Load();
        *converted = w.surface->FrameCount();
        return load->decoded == load->shown + load->droppedLate && *converted == load->shown;
      },
      30s);
}

// Feeds every block, retrying (as the ports do) while the buffer is full.
bool Feed(Port& p, const Stream& s) {
  for (const auto& b : s.blocks) {
    int tries = 0;
    while (!p.InputData(b.data(), b.size())) {
      if (++tries > 2000) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

// Feeds every block once the port took the one before: a camera the machine
// keeps up with, however busy it is. A live port fed faster than it decodes
// drops pictures on purpose, so that a count of them holds only on an idle
// machine.
bool FeedAsTaken(Port& p, const Stream& s) {
  auto input = [](Port* port, const std::uint8_t* data, std::size_t len) { return port->InputData(data, len); };
  auto remain = [](const Port* port) { return port->SourceBufferRemain(); };
  return playertest::FeedAsTaken(input, remain, &p, s.blocks);
}

playengine::LibraryTraits Traits() { return {"test", 40, false}; }

struct LiveCase {
  const char* name;
  Stream (*make)();
};

}  // namespace

TEST(PlayEngineLive, EveryFamilysStreamShowsItsPicturesOnTheSurface) {
  const LiveCase cases[] = {
      {"Hik header + program stream", [] { return HikStream(30, 10); }},
      {"HX stream", [] { return HxStream(30, 10, true); }},
      {"TA stream", [] { return TaStream(30, 10); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s = c.make();
    playengine::Library lib(Traits());
    auto port = lib.Get(3);
    Window w;
    ASSERT_TRUE(port->OpenStream(s.header.data(), s.header.size(), 614400));
    ASSERT_TRUE(port->Play(w.wnd));
    ASSERT_TRUE(FeedAsTaken(*port, s));
    // A program stream's last frame ends only when the next begins.
    EXPECT_TRUE(WaitFor([&] { return w.surface->FrameCount() >= s.frames - 1; }, 10s))
        << w.surface->FrameCount();
    EXPECT_LE(w.surface->FrameCount(), s.frames);
    auto newest = w.surface->Newest();
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->width, s.width);
    EXPECT_EQ(newest->height, s.height);
    EXPECT_EQ(newest->pixels.size(), static_cast<std::size_t>(s.width) * s.height * 4);
    LONG pw = 0, ph = 0;
    EXPECT_TRUE(port->PictureSize(pw, ph));
    EXPECT_EQ(pw, s.width);
    EXPECT_EQ(ph, s.height);
    EXPECT_TRUE(port->Stop());
    EXPECT_TRUE(port->CloseStream());
    EXPECT_FALSE(port->InputData(s.blocks[0].data(), s.blocks[0].size()));
  }
}

TEST(PlayEngineLive, InputDataRefusesABlockThatDoesNotFitAndTakesItAfterAReset) {
  playengine::Library lib(Traits());
  auto port = lib.Get(1);
  const std::size_t size = 64 * 1024;
  ASSERT_TRUE(port->OpenStream(nullptr, 0, size));  // not playing: nothing drains it
  std::vector<std::uint8_t> block(10000, 0x55);
  std::size_t taken = 0;
  while (port->InputData(block.data(), block.size())) taken += block.size();
  EXPECT_EQ(taken, size / block.size() * block.size());
  EXPECT_EQ(port->LastError(), playengine::kErrBufferFull);
  EXPECT_EQ(port->SourceBufferRemain(), static_cast<LONG>(taken));
  // What still fits is taken whole.
  EXPECT_TRUE(port->InputData(block.data(), size - taken));
  EXPECT_TRUE(port->ResetSourceBuffer());
  EXPECT_EQ(port->SourceBufferRemain(), 0);
  EXPECT_TRUE(port->InputData(block.data(), block.size()));
}

TEST(PlayEngineLive, ASecondUserOfABusyNumberIsRefusedAndClosesNothing) {
  Stream s = HikStream(10, 10);
  std::string file = TempPath("busy.mpg");
  WriteFile(file, FileBytes(s));
  playengine::Library lib(Traits());
  auto port = lib.Get(5);
  ASSERT_TRUE(port->OpenStream(s.header.data(), s.header.size(), 614400));
  EXPECT_FALSE(port->OpenFile(file));
  EXPECT_EQ(port->LastError(), playengine::kErrOrder);
  EXPECT_FALSE(port->OpenStream(s.header.data(), s.header.size(), 614400));
  EXPECT_FALSE(port->CloseFile());  // the stream is not a file: it stays
  EXPECT_FALSE(port->StartDataRecord(TempPath("busy.avi"), nullptr, 0));
  EXPECT_TRUE(port->InputData(s.blocks[0].data(), s.blocks[0].size()));
  EXPECT_TRUE(port->CloseStream());
  EXPECT_TRUE(port->OpenFile(file));
  EXPECT_TRUE(port->CloseFile());
}

TEST(PlayEngineControl, SpeedStepsStopAtFourEitherWayAndPlayReturnsToNormal) {
  Stream s = HikStream(10, 10);
  std::string file = TempPath("ladder.mpg");
  WriteFile(file, FileBytes(s));
  playengine::Library lib(Traits());
  auto port = lib.Get(2);
  EXPECT_FALSE(port->Fast());  // nothing open
  ASSERT_TRUE(port->OpenFile(file));
  int expected[] = {1, 2, 3, 4, 4};
  for (int e : expected) {
    EXPECT_TRUE(port->Fast());
    EXPECT_EQ(port->Speed(), e);
  }
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(port->Slow());
  EXPECT_EQ(port->Speed(), -4);
  EXPECT_TRUE(port->Play(nullptr));
  EXPECT_EQ(port->Speed(), 0);
  EXPECT_TRUE(port->CloseFile());
}

class PlayEngineFile : public ::testing::Test {
 protected:
  void SetUp() override {
    s = HikStream(50, 25);
    file = TempPath("file.mpg");
    WriteFile(file, FileBytes(s));
    sink = compat::QueueSink::Create([this](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
      if (msg == kFileEndMsg && wp == 4) ++notices;
      return 0;
    });
    port = lib.Get(4);
    ASSERT_TRUE(port->OpenFile(file));
    port->SetFileEndMsg(sink->Handle(), kFileEndMsg);
    port->SetFileEndCallback([this] { ++callbacks; });
  }
  void PlayToEnd() {
    for (int i = 0; i < 4; ++i) port->Fast();  // sixteen times as fast
    ASSERT_TRUE(sink->PumpUntil([&] { return notices > 0; }, 10000));
  }

  Stream s;
  std::string file;
  playengine::Library lib{Traits()};
  std::shared_ptr<Port> port;
  Window w;
  std::shared_ptr<compat::QueueSink> sink;
  int notices = 0;
  std::atomic<int> callbacks{0};
};

TEST_F(PlayEngineFile, ARecordingKnowsItsLengthFramesAndKeyFrames) {
  EXPECT_EQ(port->TotalFrames(), 50);
  EXPECT_EQ(port->FileTimeMs(), 2000);
  EXPECT_EQ(port->FrameRate(), 25);
  EXPECT_EQ(lib.FileHeadLength(), static_cast<std::int64_t>(s.header.size()));
  playengine::KeyFrameInfo k;
  ASSERT_TRUE(port->KeyFrame(false, 1900, playengine::kByTimeMs, k));
  EXPECT_EQ(k.frameNumber, 25);
  EXPECT_EQ(k.timeMs, 1000);
  EXPECT_EQ(k.pos, s.keyOffsets[1]);
  ASSERT_TRUE(port->KeyFrame(true, 40, playengine::kByTimeMs, k));
  EXPECT_EQ(k.frameNumber, 25);
  ASSERT_TRUE(port->KeyFrame(true, 0, playengine::kByTimeMs, k));
  EXPECT_EQ(k.pos, s.keyOffsets[0]);
  EXPECT_FALSE(port->KeyFrame(true, 1500, playengine::kByTimeMs, k));  // no key frame after
  EXPECT_FALSE(port->KeyFrame(true, 60000, playengine::kByTimeMs, k));
}

TEST_F(PlayEngineFile, PlaysToTheEndWithOneNoticePerEndOfFile) {
  ASSERT_TRUE(port->Play(w.wnd));
  PlayToEnd();
  EXPECT_EQ(w.surface->FrameCount(), 50);
  EXPECT_EQ(port->CurrentFrame(), 49);
  EXPECT_EQ(port->PlayedTimeMs(), 1960);
  // Sitting at the end posts nothing more.
  sink->PumpUntil([] { return false; }, 200);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(callbacks, 1);
  // Played again from the start, the file ends once more.
  ASSERT_TRUE(port->SetPlayedTimeMs(0));
  ASSERT_TRUE(sink->PumpUntil([&] { return notices == 2; }, 10000));
  sink->PumpUntil([] { return false; }, 100);
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(callbacks, 2);
  EXPECT_TRUE(port->CloseFile());
}

TEST_F(PlayEngineFile, SingleFramesStepBothWaysAndSeeksLandOnTheirFrame) {
  ASSERT_TRUE(port->Play(w.wnd));
  ASSERT_TRUE(port->Pause(true));
  ASSERT_TRUE(port->SetCurrentFrame(30));  // decoded on from key frame 25
  ASSERT_TRUE(WaitFor([&] { return port->CurrentFrame() == 30; }, 5s)) << port->CurrentFrame();
  long shown = w.surface->FrameCount();
  ASSERT_TRUE(port->OneByOne());
  ASSERT_TRUE(WaitFor([&] { return port->CurrentFrame() == 31; }, 5s));
  EXPECT_EQ(w.surface->FrameCount(), shown + 1);
  ASSERT_TRUE(port->OneByOneBack());
  ASSERT_TRUE(WaitFor([&] { return port->CurrentFrame() == 30; }, 5s));
  ASSERT_TRUE(port->SetPlayedTimeMs(400));
  ASSERT_TRUE(WaitFor([&] { return port->CurrentFrame() == 10; }, 5s));
  EXPECT_EQ(port->PlayedTimeMs(), 400);
  EXPECT_FALSE(port->SetPlayedTimeMs(5000));
  EXPECT_FALSE(port->SetCurrentFrame(50));
  EXPECT_EQ(notices, 0);
}

TEST_F(PlayEngineFile, SnapshotIsTheDecodedPictureAtFullSize) {
  std::vector<std::uint8_t> bgra;
  int width = 0, height = 0;
  EXPECT_FALSE(port->Snapshot(bgra, width, height));  // nothing decoded yet
  ASSERT_TRUE(port->SetDisplayType(2));  // shown at quarter size
  ASSERT_TRUE(port->Play(w.wnd));
  ASSERT_TRUE(WaitFor([&] { return w.surface->FrameCount() > 0; }, 5s));
  EXPECT_EQ(w.surface->Newest()->width, s.width / 2);
  ASSERT_TRUE(port->Snapshot(bgra, width, height));
  EXPECT_EQ(width, s.width);
  EXPECT_EQ(height, s.height);
  EXPECT_EQ(bgra.size(), static_cast<std::size_t>(s.width) * s.height * 4);
}

namespace {
struct Recording : playengine::PcmSink {
  void Write(LONG port, const std::int16_t* pcm, std::size_t n, int rate) override {
    std::lock_guard lk(m);
    ports.push_back(port);
    samples.insert(samples.end(), pcm, pcm + n);
    this->rate = rate;
  }
  std::size_t Count() {
    std::lock_guard lk(m);
    return samples.size();
  }
  std::mutex m;
  std::vector<LONG> ports;
  std::vector<std::int16_t> samples;
  int rate = 0;
};
}  // namespace

TEST(PlayEngineSound, SoundOfTheSoundingPortReachesTheSinkAtItsVolume) {
  const std::int16_t level = 8000;
  struct Case {
    const char* name;
    Stream stream;
    int rate;
    bool exact;  // G.711 decodes to one known value; MP2 only to something
  } cases[] = {
      {"HX stream, G.711", HxStream(20, 10, true, level), 8000, true},
      {"Hik program stream, MP2", HikStream(50, 25, 320, 180, true), 16000, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Stream& s = c.stream;
    playengine::Library lib(Traits());
    auto sink = std::make_shared<Recording>();
    lib.SetPcmSink(sink);
    auto quiet = lib.Get(6);
    auto loud = lib.Get(7);
    for (auto& p : {quiet, loud}) ASSERT_TRUE(p->OpenStream(s.header.data(), s.header.size(), 0));
    ASSERT_TRUE(loud->SetVolume(0x8000));
    ASSERT_TRUE(lib.PlaySound(7));
    for (auto& p : {quiet, loud}) {
      ASSERT_TRUE(p->Play(nullptr));
      ASSERT_TRUE(Feed(*p, s));
    }
    ASSERT_TRUE(WaitFor([&] { return sink->Count() >= 4000; }, 10s)) << sink->Count();
    std::lock_guard lk(sink->m);
    EXPECT_EQ(sink->rate, c.rate);
    for (LONG p : sink->ports) EXPECT_EQ(p, 7);
    if (c.exact) {
      std::uint8_t code = 0;
      devlink::EncodeALaw(&level, 1, &code);
      std::int16_t decoded = devlink::ALawToLinear(code);
      EXPECT_EQ(sink->samples.front(), decoded * 0x8000 / 0xFFFF);
    }
  }
}

std::vector<std::uint8_t> HikHeader(std::uint16_t audio, std::uint32_t rate, std::uint8_t channels) {
  devlink::HikStreamHeader h{};
  std::memcpy(h.magic, devlink::kHikStreamMagic, 4);
  h.version = 1;
  h.headerSize = sizeof h;
  h.container = devlink::kContainerMpegPs;
  h.videoCodec = devlink::kVideoH264;
  h.audioCodec = audio;
  h.audioRate = rate;
  h.audioChannels = channels;
  const auto* p = reinterpret_cast<const std::uint8_t*>(&h);
  return std::vector<std::uint8_t>(p, p + sizeof h);
}

TEST(PlayEngineSound, AHeaderSoundRateOutOfRangeIsTakenAsTheDefault) {
  struct Case {
    const char* name;
    bool ta;
    std::uint32_t rate;
    int expected;
  } cases[] = {
      {"Hik, 16000", false, 16000, 16000}, {"Hik, 2^29", false, 1u << 29, 8000},
      {"Hik, none", false, 0, 8000},       {"TA, 2^29", true, 1u << 29, 8000},
      {"TA, 48000", true, 48000, 48000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> header = HikHeader(devlink::kAudioG711A, c.rate, 1);
    if (c.ta) {
      auto h = devlink::MakeTAStreamHeader(352, 288, 25, devlink::kTAAudioG711A);
      h.audioRate = c.rate;
      const auto* p = reinterpret_cast<const std::uint8_t*>(&h);
      header.assign(p, p + sizeof h);
    }
    auto empty = std::make_unique<playengine::SourceBuffer>(1024);
    empty->Close();
    auto demux = playengine::MakeStreamDemuxer(
        c.ta ? playengine::Format::Ta : playengine::Format::HikPs, std::move(empty), header.data(),
        header.size());
    ASSERT_TRUE(demux);
    EXPECT_EQ(demux->Info().audioRate, c.expected);
  }
}

// MPEG audio frames in bare PES packets: stereo at 8000 Hz, then mono at
// 24000 Hz. The converter made for the first frame read a second plane the
// mono frame does not have, and took the process down.
std::vector<std::uint8_t> Mp2StereoThenMono(int monoFrames) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i <= monoFrames; ++i) {
    const bool mono = i > 0;  // MPEG-2.5 layer II stereo, then MPEG-2 layer II mono
    const std::uint8_t pes[11] = {0, 0, 1, 0xC0, 0, 15, 0x0F, 0xFF, std::uint8_t(mono ? 0xF5 : 0xE5),
                                  std::uint8_t(mono ? 0x14 : 0x18), std::uint8_t(mono ? 0xC0 : 0x00)};
    bytes.insert(bytes.end(), pes, pes + sizeof pes);
    bytes.resize(bytes.size() + 10);  // the frame's bits: silence
  }
  return bytes;
}

TEST(PlayEngineSound, SoundThatChangesChannelsAndRateMidStreamFollowsEachFrame) {
  ASSERT_EQ(Mp2StereoThenMono(1).size(), 42u);
  // libavcodec stamps a frame with the rate of the frame before: a second
  // mono frame shows the new rate.
  const std::vector<std::uint8_t> bytes = Mp2StereoThenMono(2);
  playengine::Library lib(Traits());
  auto sink = std::make_shared<Recording>();
  lib.SetPcmSink(sink);
  ASSERT_TRUE(lib.PlaySound(3));
  auto port = lib.Get(3);
  // A Hik stream whose header announces MP2 sound, stereo at 8000 Hz.
  const auto h = HikHeader(devlink::kAudioMp2, 8000, 2);
  ASSERT_TRUE(port->OpenStream(h.data(), h.size(), 0));
  ASSERT_TRUE(port->Play(nullptr));
  ASSERT_TRUE(port->InputData(bytes.data(), bytes.size()));
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard lk(sink->m);
    return sink->rate == 24000;
  }, 10s));
  EXPECT_TRUE(port->CloseStream());
  std::lock_guard lk(sink->m);
  EXPECT_EQ(sink->samples.size(), 3u * 1152u);  // a layer II frame holds 1152 samples
}

namespace {
// The streams of an .AVI and its sound blocks, as libavformat reads them.
struct AviContents {
  int videoStreams = 0;
  AVCodecID audio = AV_CODEC_ID_NONE;
  int audioStreams = 0;
  int audioBlocks = 0;
  int decodedSamples = 0;
};

AviContents ReadAvi(const std::string& path) {
  AviContents c;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return c;
  avformat_find_stream_info(fmt, nullptr);
  int audioIndex = -1;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) ++c.videoStreams;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    ++c.audioStreams;
    c.audio = par->codec_id;
    audioIndex = static_cast<int>(i);
  }
  AVCodecContext* dec = nullptr;
  if (audioIndex >= 0) {
    const AVCodecParameters* par = fmt->streams[audioIndex]->codecpar;
    dec = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
    avcodec_parameters_to_context(dec, par);
    avcodec_open2(dec, nullptr, nullptr);
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == audioIndex) {
      ++c.audioBlocks;
      if (avcodec_send_packet(dec, pkt) >= 0)
        while (avcodec_receive_frame(dec, frame) >= 0) c.decodedSamples += frame->nb_samples;
    }
    av_packet_unref(pkt);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return c;
}
}  // namespace

TEST(PlayEngineRecord, AnAviCarriesTheStreamsSoundOrDeclaresNone) {
  struct Case {
    const char* name;
    Stream stream;
    AVCodecID audio;
    int audioBlocks;  // -1: some
  } cases[] = {
      {"Hik program stream, MP2", HikStream(50, 25, 320, 180, true), AV_CODEC_ID_MP2, -1},
      {"HX stream, G.711", HxStream(50, 25, true), AV_CODEC_ID_PCM_ALAW, 50},
      {"HX stream without sound", HxStream(50, 25), AV_CODEC_ID_NONE, 0},
      {"Hik program stream without sound", HikStream(50, 25), AV_CODEC_ID_NONE, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    playengine::Library lib(Traits());
    auto port = lib.Get(81);
    const std::string avi = TempPath("sound.AVI");
    ASSERT_TRUE(port->StartDataRecord(avi, c.stream.header.data(), c.stream.header.size()));
    ASSERT_TRUE(Feed(*port, c.stream));
    ASSERT_TRUE(port->StopDataRecord());
    const AviContents got = ReadAvi(avi);
    EXPECT_EQ(got.videoStreams, 1);
    EXPECT_EQ(got.audioStreams, c.audio == AV_CODEC_ID_NONE ? 0 : 1);
    EXPECT_EQ(got.audio, c.audio);
    if (c.audioBlocks >= 0) {
      EXPECT_EQ(got.audioBlocks, c.audioBlocks);
    } else {
      EXPECT_GT(got.audioBlocks, 10);
    }
    if (c.audio != AV_CODEC_ID_NONE) {
      EXPECT_GT(got.decodedSamples, 8000);
    }
  }
}

// A device thread keeps feeding while the window thread stops, closes and
// reopens the port, and while a recorder starts and stops on another number.
TEST(PlayEngineThreads, FeedingWhileThePortClosesAndReopensIsSafe) {
  Stream s = HxStream(20, 10);
  playengine::Library lib(Traits());
  auto live = lib.Get(8);
  auto recorder = lib.Get(88);
  Window w;
  std::atomic<bool> done{false};
  std::atomic<long> accepted{0};
  auto feed = [&](std::shared_ptr<Port> p) {
    while (!done)
      for (const auto& b : s.blocks)
        if (p->InputData(b.data(), b.size())) ++accepted;
  };
  std::thread liveFeeder(feed, live);
  std::thread recordFeeder(feed, recorder);
  std::string avi = TempPath("cycle.AVI");
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(live->OpenStream(s.header.data(), s.header.size(), 256 * 1024));
    ASSERT_TRUE(live->Play(w.wnd));
    ASSERT_TRUE(recorder->StartDataRecord(avi, s.header.data(), s.header.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(live->Stop());
    EXPECT_TRUE(live->CloseStream());
    recorder->StopDataRecord();  // false when no picture made it in yet
  }
  done = true;
  liveFeeder.join();
  recordFeeder.join();
  EXPECT_GT(accepted, 0);
  EXPECT_EQ(live->CurrentMode(), Port::Mode::None);
  EXPECT_EQ(recorder->CurrentMode(), Port::Mode::None);
}

TEST(PlayEngineControl, DisplayRegionShowsOnlyThePartAskedFor) {
  Stream s = HikStream(20, 10);  // 320 x 180, shown in a 640 x 360 client area
  std::string file = TempPath("region.mpg");
  WriteFile(file, FileBytes(s));
  struct Case {
    const char* name;
    bool hxFlag;  // the flag asks for the whole picture, the rectangle is in client coordinates
    RECT rect;
    bool useRect;
    bool flag;
    int width, height;  // of the next picture shown
  } cases[] = {
      {"region", false, {40, 20, 200, 120}, true, true, 160, 100},
      {"region switched off", false, {40, 20, 200, 120}, true, false, 320, 180},
      {"no rectangle", false, {}, false, true, 320, 180},
      {"HX: client area mapped to the picture", true, {0, 0, 320, 180}, true, false, 160, 90},
      {"HX: whole picture", true, {0, 0, 320, 180}, true, true, 320, 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    playengine::Library lib({"test", 40, c.hxFlag});
    auto port = lib.Get(1);
    Window w;
    ASSERT_TRUE(port->OpenFile(file));
    ASSERT_TRUE(port->Play(w.wnd));
    ASSERT_TRUE(port->Pause(true));
    ASSERT_TRUE(port->OneByOne());
    ASSERT_TRUE(WaitFor([&] { return w.surface->FrameCount() > 0; }, 5s));
    ASSERT_TRUE(port->SetDisplayRegion(c.useRect ? &c.rect : nullptr, c.flag));
    long shown = w.surface->FrameCount();
    ASSERT_TRUE(port->OneByOne());
    ASSERT_TRUE(WaitFor([&] { return w.surface->FrameCount() > shown; }, 5s));
    EXPECT_EQ(w.surface->Newest()->width, c.width);
    EXPECT_EQ(w.surface->Newest()->height, c.height);
    LONG pw = 0, ph = 0;
    ASSERT_TRUE(port->PictureSize(pw, ph));  // the picture itself keeps its size
    EXPECT_EQ(pw, 320);
    EXPECT_TRUE(port->CloseFile());
  }
}

namespace {
// Catches what the process writes to its standard error meanwhile.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(::dup(2)) {
    std::fflush(stderr);
    ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() { Restore(); }
  std::string Restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
    std::string text;
    if (file_) {
      std::rewind(file_);
      for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
      std::fclose(file_);
      file_ = nullptr;
    }
    return text;
  }

 private:
  std::FILE* file_;
  int saved_;
};
}  // namespace

// A stream joined between key frames makes the decoder complain: its errors
// reach the debug output, tagged, and nothing reaches the program's stderr.
TEST(PlayEngineLog, DecoderErrorsGoToTheDebugOutputNotToStandardError) {
  Stream s = HxStream(20, 10);
  s.blocks.erase(s.blocks.begin());  // no parameter sets before the first slice
  std::mutex m;
  std::vector<std::string> lines;
  compat::SetDebugHook([&](const std::string& line) {
    std::lock_guard lk(m);
    lines.push_back(line);
  });
  std::string stderrText;
  {
    StderrCapture capture;
    playengine::Library lib(Traits());
    auto port = lib.Get(9);
    Window w;
    ASSERT_TRUE(port->OpenStream(s.header.data(), s.header.size(), 614400));
    ASSERT_TRUE(port->Play(w.wnd));
    ASSERT_TRUE(Feed(*port, s));
    EXPECT_TRUE(WaitFor([&] { return w.surface->FrameCount() > 0; }, 10s));
    EXPECT_TRUE(port->CloseStream());
    stderrText = capture.Restore();
  }
  compat::SetDebugHook(nullptr);
  EXPECT_EQ(stderrText.find("h264"), std::string::npos) << stderrText;
  std::lock_guard lk(m);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("[VRS] [h264", 0) == 0;
  })) << lines.size() << " debug lines";
}

namespace {

// Camera-like HX stream blocks (B frames between references, a key frame a
// second): the header and `frames` blocks.
Stream CameraHxStream(int frames) {
  Stream s;
  auto loop = devemu::EncodeCameraLoop(320, 180, 25, 50, 25, 3, 300000);
  auto family = loop ? devemu::MakeFamilyStream(devlink::kFamilyHx, loop, 1) : nullptr;
  if (!family) return s;
  s.header = family->header;
  for (int i = 0; i < frames; ++i) {
    std::vector<std::uint8_t> b;
    family->muxer->Next(&b);
    s.blocks.push_back(std::move(b));
  }
  s.frames = frames;
  s.width = 320;
  s.height = 180;
  return s;
}

}  // namespace

// A live port fed at its stream's own rate (a block every 40 ms), never more
// than a picture ahead of its decoder however slow the machine, has no
// backlog and so drops nothing: every picture decoded is converted and
// shown, and every picture fed is decoded but the few the decoder still
// holds for reordering when the feed stops.
TEST(PlayEngineLive, APortFedAtItsStreamsRateKeepsEveryPicture) {
  const Stream s = CameraHxStream(75);
  ASSERT_EQ(s.blocks.size(), 75u);
  playengine::Library lib(Traits());
  auto port = lib.Get(6);
  Window w;
  ASSERT_TRUE(port->SetStreamOpenMode(0));
  ASSERT_TRUE(port->OpenStream(s.header.data(), s.header.size(), 614400));
  ASSERT_TRUE(port->Play(w.wnd));
  auto due = std::chrono::steady_clock::now();
  for (const auto& b : s.blocks) {
    std::this_thread::sleep_until(due);
    due += 40ms;
    ASSERT_TRUE(WaitFor([&] { return port->SourceBufferRemain() == 0; }, 10s));
    ASSERT_TRUE(port->InputData(b.data(), b.size()));
  }
  EXPECT_TRUE(WaitFor([&] { return port->Load().decoded >= 73; }, 10s)) << port->Load().decoded;
  playengine::LoadStats load;
  long converted = 0;
  EXPECT_TRUE(Settled(*port, w, &load, &converted)) << "decoded " << load.decoded << ", shown " << load.shown
                                                    << ", converted " << converted;
  EXPECT_TRUE(port->CloseStream());
  EXPECT_EQ(load.droppedLate, 0);
  EXPECT_EQ(load.skippedToKey, 0);
  EXPECT_EQ(load.nonRefSpells, 0);
  EXPECT_GE(load.decoded, 73);  // the decoder holds back at most two pictures
  EXPECT_LE(load.decoded, 75);
}

namespace {

// A live port whose every picture takes 8 ms more to decode, fed the
// stream's blocks by `feed` (given the port and the mean bytes a picture);
// its load figures once it worked off what waited, and the pictures its
// surface got.
struct SlowPortRun {
  playengine::LoadStats load;
  long converted = 0;
  bool drained = false;
  bool settled = false;
};

SlowPortRun RunSlowPort(const Stream& s, const std::function<void(Port&, std::size_t)>& feed) {
  std::size_t total = 0;
  for (const auto& b : s.blocks) total += b.size();
  playengine::Library lib(Traits());
  lib.SetExtraDecodeTime(8ms);
  auto port = lib.Get(5);
  Window w;
  SlowPortRun run;
  if (!port->SetStreamOpenMode(0) || !port->OpenStream(s.header.data(), s.header.size(), 16 * 1024 * 1024) ||
      !port->Play(w.wnd))
    return run;
  feed(*port, total / s.blocks.size());
  run.drained = WaitFor([&] { return port->SourceBufferRemain() == 0; }, 30s);
  run.settled = Settled(*port, w, &run.load, &run.converted);
  port->CloseStream();
  return run;
}

// What any shedding keeps: every picture decoded is either shown or dropped,
// and only the pictures shown were converted.
void ExpectShedBeforeConverting(const SlowPortRun& run) {
  EXPECT_TRUE(run.drained);
  EXPECT_TRUE(run.settled) << "decoded " << run.load.decoded << ", shown " << run.load.shown << ", dropped "
                           << run.load.droppedLate << ", converted " << run.converted
                           << ": a picture was neither shown nor dropped, or one not shown was converted";
  EXPECT_GE(run.load.shown, 10) << "pictures keep coming";
}

}  // namespace

// A live port fed faster than it can decode (a block every 4 ms, twice the
// pace it decodes at) sheds load instead of queueing: it drops pictures
// before converting them or leaves them undecoded, and it decodes no picture
// but a key frame while a hundred or more wait. On a busy machine the feed
// may run far ahead of a starved decoder, and which way it sheds depends on
// how far; what it lets wait before it decodes does not.
TEST(PlayEngineLive, APortFedFasterThanItDecodesDropsBeforeConvertingAndHoldsABoundedQueue) {
  const Stream s = CameraHxStream(600);
  ASSERT_EQ(s.blocks.size(), 600u);
  const SlowPortRun run = RunSlowPort(s, [&](Port& port, std::size_t) {
    for (const auto& b : s.blocks) {
      ASSERT_TRUE(port.InputData(b.data(), b.size()));
      std::this_thread::sleep_for(4ms);
    }
  });
  ExpectShedBeforeConverting(run);
  EXPECT_GT(run.load.droppedLate + run.load.skippedToKey, 0) << "the port shed nothing";
  EXPECT_LT(run.load.maxWaitingDecoded, Port::kToKeyPictures) << run.load.maxWaitingBytes << " bytes waited at most";
}

// A port kept behind by a set number of pictures (some 40 waiting, 320 ms
// of work or more) is late: it drops pictures before converting them, one in
// each 50 ms of the stream kept, and lets its decoder skip the pictures
// nothing refers to. The backlog is held by the feed whatever the machine's
// speed, so the port's choice is the same on a busy machine.
TEST(PlayEngineLive, APortKeptBehindDropsLatePicturesBeforeConvertingAndSkipsNonReferencePictures) {
  const Stream s = HxStream(600, 25);
  ASSERT_EQ(s.blocks.size(), 600u);
  const SlowPortRun run = RunSlowPort(s, [&](Port& port, std::size_t perPicture) {
    for (const auto& b : s.blocks) {
      ASSERT_TRUE(WaitFor([&] { return port.SourceBufferRemain() < static_cast<LONG>(40 * perPicture); }, 30s));
      ASSERT_TRUE(port.InputData(b.data(), b.size()));
    }
  });
  ExpectShedBeforeConverting(run);
  EXPECT_GT(run.load.droppedLate, 0);
  EXPECT_GT(run.load.nonRefSpells, 0);
}
