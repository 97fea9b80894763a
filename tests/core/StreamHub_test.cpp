// The stream hub, its readers and the preview-opening thread against an
// adapter without a library: sharing, the header hand-over, recording files
// and the lifetime of closed readers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "compat/library.h"
#include "compat/paths.h"
#include "compat/messages.h"
#include "compat/videosurface.h"
#include "core/RealPlayCore.h"
#include "core/StreamCore.h"
#include "core/TMRPCore.h"
#include "core/hikRPCore.h"
#include "core/unDVRDataCore.h"
#include "core/unPreChannelThread.h"
#include "libs/shared/HXStream.h"
#include "standins/devlink/HikStreamHeader.h"
#include "standins/devlink/TAStream.h"
#include "tests/core/FakeDVR.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;

class CountingReader : public TNetDVRDirect {
 public:
  explicit CountingReader(std::atomic<int>* freed) : freed_(freed) {}
  ~CountingReader() override {
    if (onFree) onFree(*this);
    ++*freed_;
  }
  std::function<void(CountingReader&)> onFree;

 private:
  std::atomic<int>* freed_;
};

// A record-only reader of (dvr, channel, stream) as the recording engine makes it.
void Bind(TNetDVRDirect& r, FakeDVR& dvr, int channel, int stream = 0) {
  r.SetDVR(&dvr, 0, false);
  r.Host = dvr.Host;
  r.Port = dvr.Port;
  r.Channel = channel;
  r.SubStream = static_cast<BYTE>(stream);
  r.RecordKind = 1;
}

class StreamHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hub.AddDVR(&dvr);
    for (int c = 0; c < dvr.ChannelCount; ++c) hub.Devices()[0]->AddChannel(c);
    // the library hands the header over at once when a stream opens
    dvr.onOpen = [this](int channel, int stream) { dvr.Header(channel, stream, "HDR!", 4); };
    hub.SetActive(true);
  }
  void TearDown() override { hub.SetActive(false); }

  ScratchFolder scratch;
  FakeDVR dvr;
  TStreamMgr hub{nullptr};
};

TEST_F(StreamHubTest, ReadersOfOneStreamShareOneDeviceOpen) {
  TNetDVRDirect a, b, other;
  Bind(a, dvr, 0);
  Bind(b, dvr, 0);
  Bind(other, dvr, 0, 1);
  for (TNetDVRDirect* r : {&a, &b, &other}) {
    ASSERT_TRUE(hub.AddReader(r));
    ASSERT_TRUE(hub.OpenReader(r));
    EXPECT_EQ(r->HeaderLength, 4);
  }
  EXPECT_EQ(dvr.opens, 2);  // main and sub stream once each
  EXPECT_FALSE(hub.AddReader(&a)) << "a reader is listed once";
  EXPECT_TRUE(hub.RemoveReader(&a));
  EXPECT_TRUE(hub.RemoveReader(&b));
  EXPECT_FALSE(hub.RemoveReader(&a));
  EXPECT_TRUE(hub.RemoveReader(&other));
}

// A saved desktop queues its windows before their devices have logged in:
// the re-open pass opens such a window once its device is on line, well
// before a silent stream's twelve seconds.
TEST_F(StreamHubTest, AWindowQueuedBeforeItsDeviceLoggedInOpensOnceItHas) {
  dvr.Active = false;
  TNetDVRDirect live;
  Bind(live, dvr, 0);
  live.RecordKind = 0;
  ASSERT_TRUE(hub.AddReader(&live));
  EXPECT_FALSE(hub.OpenReader(&live));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(dvr.opens, 0) << "not while the device is off line";
  dvr.Active = true;
  EXPECT_TRUE(testsupport::WaitFor([&] { return live.Opened.load(); }, 8s));
  EXPECT_EQ(live.HeaderLength, 4);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(dvr.opens, 1) << "an opened reader is not opened again";
  EXPECT_TRUE(hub.RemoveReader(&live));
}

TEST_F(StreamHubTest, LookupsFailForUnknownChannelsRemovedDevicesAndAnInactiveHub) {
  TNetDVRDirect r;
  Bind(r, dvr, 5);  // the device mirror has channels 0 and 1 only
  EXPECT_FALSE(hub.AddReader(&r));
  Bind(r, dvr, 0);
  dvr.Removed = true;
  EXPECT_FALSE(hub.AddReader(&r));
  EXPECT_FALSE(hub.OpenReader(&r));
  dvr.Removed = false;
  hub.SetActive(false);
  EXPECT_FALSE(hub.AddReader(&r));
  EXPECT_EQ(dvr.opens, 0);
}

// A gate a test holds a library call at: the call says it arrived, then
// waits for the test to let it go (never longer than a few seconds).
struct Gate {
  std::promise<void> arrived, release;
  std::shared_future<void> released = release.get_future().share();
  void Hold() {
    arrived.set_value();
    released.wait_for(5s);
  }
  bool Reached() { return arrived.get_future().wait_for(5s) == std::future_status::ready; }
};

TEST_F(StreamHubTest, AReaderOpeningWhileAnotherOpensJoinsItsStream) {
  Gate gate;
  dvr.onOpen = [&](int channel, int stream) {
    gate.Hold();
    dvr.Header(channel, stream, "HDR!", 4);
  };
  TNetDVRDirect a, b;
  Bind(a, dvr, 0);
  Bind(b, dvr, 0);
  ASSERT_TRUE(hub.AddReader(&a));
  ASSERT_TRUE(hub.AddReader(&b));
  auto first = std::async(std::launch::async, [&] { return hub.OpenReader(&a); });
  ASSERT_TRUE(gate.Reached());
  auto second = std::async(std::launch::async, [&] { return hub.OpenReader(&b); });
  second.wait_for(100ms);  // time to give up, for an open that would
  gate.release.set_value();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(b.HeaderLength, 4);
  EXPECT_EQ(dvr.opens, 1);
  hub.RemoveReader(&a);
  hub.RemoveReader(&b);
}

// A player whose data input the test holds, as a decoder busy with a block.
class HeldPlayer : public THikRPC {
 public:
  bool InputData(const void*, int) override {
    gate.Hold();
    return true;
  }
  Gate gate;
};

TEST_F(StreamHubTest, FreeingTheHubWaitsForTheBlockInFlight) {
  TNetDVRDirect r;
  Bind(r, dvr, 0);
  auto player = std::make_unique<HeldPlayer>();
  HeldPlayer* held = player.get();
  player->Opened = true;
  r.Player = std::move(player);
  ASSERT_TRUE(hub.AddReader(&r));
  ASSERT_TRUE(hub.OpenReader(&r));
  hub.SetActive(false);  // its re-open pass would queue behind the held block
  std::thread library([&] { dvr.Data(0, 0, "block", 5); });
  ASSERT_TRUE(held->gate.Reached());
  auto cleared = std::async(std::launch::async, [&] { hub.Clear(); });
  EXPECT_EQ(cleared.wait_for(100ms), std::future_status::timeout)
      << "the channel went while its block was still being handed out";
  held->gate.release.set_value();
  cleared.get();
  library.join();
  dvr.Data(0, 0, "late", 4);  // the device's handler outlived the channel
  r.Player.reset();
}

TEST(StreamHubTeardown, TheHubIsFreedWithoutCallingItsDevices) {
  auto hub = std::make_unique<TStreamMgr>(nullptr);
  auto dvr = std::make_unique<FakeDVR>();
  dvr->onOpen = [&](int channel, int stream) { dvr->Header(channel, stream, "HDR!", 4); };
  hub->AddDVR(dvr.get())->AddChannel(0);
  hub->SetActive(true);
  TNetDVRDirect r;
  Bind(r, *dvr, 0);
  ASSERT_TRUE(hub->AddReader(&r));
  ASSERT_TRUE(hub->OpenReader(&r));
  hub->RemoveReader(&r);
  hub->SetActive(false);
  // freed in the wrong order, as a shutdown might: the hub must not reach
  // into the freed device (an address sanitizer run sees it if it does)
  dvr.reset();
  hub.reset();
}

TEST_F(StreamHubTest, HeaderWaitLeavesTheDataThreadFree) {
  // A library whose data thread delivers a block before the header: a hub
  // that waits for the header while holding the lock the block needs would
  // see no header within its wait.
  std::thread library;
  dvr.onOpen = [&](int channel, int stream) {
    library = std::thread([this, channel, stream] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      dvr.Data(channel, stream, "late", 4);
      dvr.Header(channel, stream, "HDR!", 4);
    });
  };
  TNetDVRDirect r;
  Bind(r, dvr, 1);
  ASSERT_TRUE(hub.AddReader(&r));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(hub.OpenReader(&r));
  const auto waited = std::chrono::steady_clock::now() - start;
  library.join();
  EXPECT_EQ(r.HeaderLength, 4);
  EXPECT_LT(waited, std::chrono::milliseconds(kHubHeaderWaitMs));
  hub.RemoveReader(&r);
}

TEST_F(StreamHubTest, RecordingHoldsTheHeaderThenTheBlocksUnchanged) {
  TNetDVRDirect r;
  Bind(r, dvr, 0);
  std::string file = "D:\\FDB\\10.1.1.1\\1011603051407090000.MPG";
  EXPECT_FALSE(r.StartRecord(file, 0, false));  // not opened yet: no header
  ASSERT_TRUE(hub.AddReader(&r));
  ASSERT_TRUE(hub.OpenReader(&r));
  std::filesystem::create_directories(compat::LocalPath("D:\\FDB\\10.1.1.1"));
  ASSERT_TRUE(r.StartRecord(file, 0, false));
  EXPECT_EQ(r.RecordFile, file);
  dvr.Data(0, 0, "block-one|", 10);
  dvr.Data(0, 1, "other stream", 12);
  dvr.Data(0, 0, std::string("\0\1\2", 3).data(), 3);
  EXPECT_EQ(r.GetRecordFileSize(), 4 + 10 + 3);
  r.StopRecord(true);
  EXPECT_EQ(r.GetRecordSeconds(), 0);
  dvr.Data(0, 0, "after", 5);
  std::string bytes;
  ASSERT_TRUE(compat::ReadFile(compat::LocalPath(file), bytes));
  EXPECT_EQ(bytes, std::string("HDR!block-one|\0\1\2", 17));
  hub.RemoveReader(&r);
}

// Stream pieces of the families' formats, as a device library hands them over.
using Bytes = std::string;

Bytes Of(const void* data, std::size_t n) { return Bytes(static_cast<const char*>(data), n); }

Bytes HikHeader(std::uint32_t videoCodec) {
  devlink::HikStreamHeader h{};
  std::memcpy(h.magic, devlink::kHikStreamMagic, 4);
  h.version = 1;
  h.headerSize = sizeof h;
  h.container = devlink::kContainerMpegPs;
  h.videoCodec = videoCodec;
  return Of(&h, sizeof h);
}

Bytes Pack() {
  return Bytes("\0\0\1\xBA\x44\0\x04\0\x04\x01\x01\x89\xC3\xF8", 14);
}

// A packet of stream id carrying es, its length written unless open.
Bytes Pes(BYTE id, const Bytes& es, bool openLength = false) {
  const std::size_t length = openLength ? 0 : 3 + es.size();
  return Bytes("\0\0\1", 3) + char(id) + char(length >> 8) + char(length & 0xFF) +
         Bytes("\x80\0\0", 3) + es;
}

Bytes Nal(BYTE header) { return Bytes("\0\0\0\1", 4) + char(header) + "payload"; }

Bytes HX(bool video, bool key) {
  const Bytes data = "frame-data";
  if (!video) {
    const HXAudioFrameHeader h = HXMakeAudioFrameHeader(data.size(), 0, 0);
    return Of(&h, sizeof h) + data;
  }
  const HXVideoFrameHeader h = HXMakeVideoFrameHeader(data.size(), 0, key);
  return Of(&h, sizeof h) + data;
}

Bytes TA(std::uint8_t type) {
  const Bytes data = "frame-data";
  const devlink::TAFrameHeader h = devlink::MakeTAFrameHeader(type, 0, data.size());
  return Of(&h, sizeof h) + data;
}

TEST_F(StreamHubTest, ARecordingStartsAtTheFirstBlockThatBeginsAKeyFrame) {
  const BYTE audio = 0xC0, video = 0xE0;
  const Bytes hxHeader = [] {
    const HXStreamHeader h = HXMakeStreamHeader(0);
    return Of(&h, sizeof h);
  }();
  const devlink::TAStreamHeader taHeader = devlink::MakeTAStreamHeader(352, 288, 25, 0);
  struct Case {
    const char* name;
    Bytes header;
    std::vector<Bytes> before;  // passed over
    std::vector<Bytes> from;    // the file's blocks, the first begins a key frame
  } cases[] = {
      {"H.264 program stream",
       HikHeader(devlink::kVideoH264),
       {Pack() + Pes(audio, "mp2") + Pes(video, Nal(0x09) + Nal(0x41)),  // a P slice
        Bytes("\x65middle of a packet"),                                  // no start code
        Pack() + Pes(video, "rest of a picture")},                         // a continuation packet
       {Pack() + Pes(audio, "mp2") + Pes(video, Nal(0x09) + Nal(0x67) + Nal(0x68) + Nal(0x65), true),
        Pack() + Pes(video, Nal(0x41))}},
      {"H.264 IDR without parameter sets",
       HikHeader(devlink::kVideoH264),
       {},
       {Pack() + Pes(video, Nal(0x65)), Pack() + Pes(video, Nal(0x41))}},
      {"MPEG-4 program stream",
       HikHeader(devlink::kVideoMpeg4),
       {Pack() + Pes(video, Bytes("\0\0\1\xB6\x50xx", 7))},  // P picture
       {Pack() + Pes(video, Bytes("\0\0\1\xB6\x10xx", 7)),   // I picture
        Pack() + Pes(video, Bytes("\0\0\1\xB6\x50xx", 7))}},
      {"HX stream", hxHeader, {HX(false, false), HX(true, false)}, {HX(true, true), HX(false, false)}},
      {"HX audio then key frame in one block", hxHeader, {}, {HX(false, false) + HX(true, true)}},
      {"TA stream",
       Of(&taHeader, sizeof taHeader),
       {TA(devlink::kTAFrameAudio), TA(devlink::kTAFrameOther)},
       {TA(devlink::kTAFrameKey), TA(devlink::kTAFrameOther)}},
      {"a format the writer cannot read", "HDR!", {}, {"any block", "next"}},
  };
  std::filesystem::create_directories(compat::LocalPath("D:\\FDB\\h"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dvr.onOpen = [&](int channel, int stream) {
      dvr.Header(channel, stream, c.header.data(), static_cast<int>(c.header.size()));
    };
    TNetDVRDirect r;
    Bind(r, dvr, 0);
    ASSERT_TRUE(hub.AddReader(&r));
    ASSERT_TRUE(hub.OpenReader(&r));
    std::string file = "D:\\FDB\\h\\1011603051407090000.MPG";
    const int requests = dvr.keyFrames;
    ASSERT_TRUE(r.StartRecord(file, 0, false));
    EXPECT_EQ(dvr.keyFrames, requests + 1) << "the device is asked for a key frame";
    Bytes expected = c.header;
    for (const Bytes& b : c.before) dvr.Data(0, 0, b.data(), static_cast<int>(b.size()));
    for (const Bytes& b : c.from) {
      dvr.Data(0, 0, b.data(), static_cast<int>(b.size()));
      expected += b;
    }
    r.StopRecord(true);
    hub.RemoveReader(&r);
    hub.FindSubChannel(dvr.Host, dvr.Port, 0, 0)->CloseStream();
    Bytes bytes;
    ASSERT_TRUE(compat::ReadFile(compat::LocalPath(file), bytes));
    EXPECT_EQ(bytes, expected);
    compat::DeleteFile(compat::LocalPath(file));  // a recording never overwrites a file
  }
}

// A device library that starts a stream anew hands over a new header: a
// recording's file ends there, and its next file begins with the new
// header and the blocks that came after it.
TEST_F(StreamHubTest, ANewHeaderEndsTheRecordingsFile) {
  TNetDVRDirect r;
  Bind(r, dvr, 0);
  ASSERT_TRUE(hub.AddReader(&r));
  ASSERT_TRUE(hub.OpenReader(&r));
  std::filesystem::create_directories(compat::LocalPath("D:\\FDB\\h"));
  std::string first = "D:\\FDB\\h\\1011603051407090000.MPG";
  ASSERT_TRUE(r.StartRecord(first, 0, false));
  dvr.Data(0, 0, "one", 3);
  dvr.Header(0, 0, "NEW!", 4);
  dvr.Data(0, 0, "two", 3);
  EXPECT_TRUE(r.StreamRestart);
  dvr.Data(0, 0, "three", 5);
  std::string second = "D:\\FDB\\h\\1011603051407200000.MPG";
  ASSERT_TRUE(r.StartRecord(second, 0, false));
  EXPECT_FALSE(r.StreamRestart);
  dvr.Data(0, 0, "four", 4);
  r.StopRecord(true);
  hub.RemoveReader(&r);
  Bytes bytes;
  ASSERT_TRUE(compat::ReadFile(compat::LocalPath(first), bytes));
  EXPECT_EQ(bytes, Bytes("HDR!one"));
  ASSERT_TRUE(compat::ReadFile(compat::LocalPath(second), bytes));
  EXPECT_EQ(bytes, Bytes("NEW!twothreefour"));
}

TEST_F(StreamHubTest, StartingARecordingOverAnOpenOneClosesTheOldFile) {
  TNetDVRDirect r;
  Bind(r, dvr, 0);
  ASSERT_TRUE(hub.AddReader(&r));
  ASSERT_TRUE(hub.OpenReader(&r));
  std::filesystem::create_directories(compat::LocalPath("D:\\FDB\\h"));
  auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  std::string first = "D:\\FDB\\h\\1011603051407090000.MPG";
  std::string second = "D:\\FDB\\h\\1011603051407100000.MPG";
  ASSERT_TRUE(r.StartRecord(first, 0, false));
  const auto before = openFiles();
  ASSERT_TRUE(r.StartRecord(second, 0, false));
  EXPECT_EQ(openFiles(), before);
  dvr.Data(0, 0, "block", 5);
  r.StopRecord(true);
  EXPECT_EQ(compat::FileSize(compat::LocalPath(first)), 4);
  EXPECT_EQ(compat::FileSize(compat::LocalPath(second)), 9);
  hub.RemoveReader(&r);
}

TEST(StreamReader, PlayerFollowsTheDeviceTypeCode) {
  struct Case {
    BYTE type;
    int displayMode;
    int playerType;  // -1: no player
    int bufferSize;
  } cases[] = {
      {5, 1, 0, kLivePlayerBufferSize},  {37, 0, -1, 0}, {10, 0, 10, kLivePlayerBufferSize},
      {10, 1, 10, 0}, {32, 1, 10, 0}, {21, 1, 21, kLivePlayerBufferSize},
  };
  for (const Case& c : cases) {
    FakeDVR dvr;
    dvr.TypeCode = c.type;
    TNetDVRDirect r;
    r.DisplayMode = c.displayMode;
    r.SetDVR(&dvr, 3, true);
    EXPECT_EQ(r.TypeCode, c.type);
    if (c.playerType < 0) {
      EXPECT_EQ(r.Player, nullptr) << int(c.type);
      continue;
    }
    ASSERT_NE(r.Player, nullptr) << int(c.type);
    EXPECT_EQ(r.Player->PlayerType, c.playerType) << int(c.type);
    EXPECT_EQ(r.Player->BufferSize, c.bufferSize) << int(c.type) << "/" << c.displayMode;
    EXPECT_EQ(r.Player->Window, nullptr);
  }
}

TEST_F(StreamHubTest, AviDeviceRecordsThroughItsPlayerIntoAnAviFile) {
  dvr.TypeCode = 21;
  TNetDVRDirect r;
  Bind(r, dvr, 0);
  ASSERT_TRUE(hub.AddReader(&r));
  ASSERT_TRUE(hub.OpenReader(&r));
  std::filesystem::create_directories(compat::LocalPath("D:\\FDB\\10.1.1.1"));
  std::string file = "D:\\FDB\\10.1.1.1\\1011603051407090000.MPG";
  ASSERT_TRUE(r.StartRecord(file, 2, false));
  EXPECT_EQ(file, "D:\\FDB\\10.1.1.1\\1011603051407090000.AVI");
  {
    EXPECT_TRUE(r.AviMode);
    EXPECT_EQ(r.RecordFile, file);
    ASSERT_NE(r.AviRecorder, nullptr);
    EXPECT_EQ(r.AviRecorder->Port, 82);
    EXPECT_EQ(r.FileHandle, -1);
    dvr.Data(0, 0, "block", 5);
    r.StopRecord(true);
    EXPECT_EQ(r.AviRecorder, nullptr);
    EXPECT_EQ(r.GetRecordSeconds(), 0);
    // a file that cannot be measured must never pass for an empty one
    std::filesystem::remove(compat::LocalPath(file));
    EXPECT_EQ(r.GetRecordFileSize(), 20480);
  }
  hub.RemoveReader(&r);
}

TEST_F(StreamHubTest, NoBlockLandsInAFileOpenedAfterStopRecord) {
  // The data thread writes while the recording is stopped again and again; a
  // file opened right after each stop gets the same descriptor number and
  // must stay empty.
  TNetDVRDirect r;
  Bind(r, dvr, 0);
  ASSERT_TRUE(hub.AddReader(&r));
  ASSERT_TRUE(hub.OpenReader(&r));
  std::filesystem::create_directories(compat::LocalPath("D:\\FDB\\h"));
  std::atomic<bool> stop{false};
  std::thread data([&] {
    while (!stop) dvr.Data(0, 0, "xxxxxxxx", 8);
  });
  const std::string probe = scratch.Path + "probe";
  bool leaked = false;
  for (int i = 0; i < 1000 && !leaked; ++i) {
    std::string file = "D:\\FDB\\h\\101160305140709" + std::to_string(1000 + i) + ".MPG";
    ASSERT_TRUE(r.StartRecord(file, 0, false));
    r.StopRecord(true);
    const int fd = ::open(probe.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::close(fd);
    leaked = compat::FileSize(probe) != 0;
  }
  stop = true;
  data.join();
  EXPECT_FALSE(leaked);
  hub.RemoveReader(&r);
}

TEST_F(StreamHubTest, ClosedReadersAreFedNothing) {
  TNetDVRDirect r;
  Bind(r, dvr, 0);
  ASSERT_TRUE(hub.AddReader(&r));
  ASSERT_TRUE(hub.OpenReader(&r));
  std::filesystem::create_directories(compat::LocalPath("D:\\FDB\\h"));
  std::string file = "D:\\FDB\\h\\1011603051407090000.MPG";
  ASSERT_TRUE(r.StartRecord(file, 0, false));
  r.FeedEnabled = false;
  dvr.Data(0, 0, "dropped", 7);
  EXPECT_EQ(r.GetRecordFileSize(), 4);
  r.StopRecord(true);
  hub.RemoveReader(&r);
}

// The preview-opening thread is stopped before it reaches the queue, so the
// queue's rules show on their own; what it still holds is settled when the
// thread object is freed.
class PreviewQueueTest : public StreamHubTest {
 protected:
  std::unique_ptr<TPreChannelThread> StoppedThread() {
    auto t = std::make_unique<TPreChannelThread>(&hub);
    t->TerminateAndWait();
    return t;
  }
  CountingReader* NewReader() {
    auto* r = new CountingReader(&freed);
    r->DVR = &dvr;
    r->Host = dvr.Host;
    r->Port = dvr.Port;
    return r;
  }
  std::atomic<int> freed{0};
};

TEST_F(PreviewQueueTest, OpenThenCloseBeforeTheThreadActsNeverTouchesTheDevice) {
  auto thread = StoppedThread();
  CountingReader* r = NewReader();
  thread->PostOpen(r);
  thread->PostOpen(r);  // queued once
  EXPECT_EQ(thread->QueueCount(), 1);
  thread->PostClose(r);
  thread->PostClose(r);  // queued once
  EXPECT_EQ(thread->QueueCount(), 1);
  thread.reset();
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(dvr.opens, 0);
}

TEST_F(PreviewQueueTest, OpenAfterCloseIsRefused) {
  auto thread = StoppedThread();
  CountingReader* r = NewReader();
  thread->PostClose(r);
  thread->PostOpen(r);
  EXPECT_EQ(thread->QueueCount(), 1);
  thread.reset();
  EXPECT_EQ(freed, 1);
}

TEST_F(PreviewQueueTest, ReadersStillQueuedForOpeningStayWithTheirWindows) {
  auto thread = StoppedThread();
  std::unique_ptr<CountingReader> r(NewReader());
  thread->PostOpen(r.get());
  thread.reset();
  EXPECT_EQ(freed, 0);
}

TEST_F(PreviewQueueTest, AReaderClosedWhileItOpensStartsNoPlayer) {
  Gate gate;
  const Bytes header = HikHeader(devlink::kVideoH264);
  dvr.onOpen = [&](int channel, int stream) {
    gate.Hold();
    dvr.Header(channel, stream, header.data(), static_cast<int>(header.size()));
  };
  const HWND window = compat::CreateSurfaceWindow(std::make_shared<compat::MemorySurface>());
  TPreChannelThread thread(&hub);
  CountingReader* r = NewReader();
  r->DisplayWnd = window;
  std::atomic<bool> playingWhenFreed{false};
  r->onFree = [&](CountingReader& self) {
    playingWhenFreed = self.Player && (self.Player->Opened || self.Player->Playing);
  };
  thread.PostOpen(r);
  ASSERT_TRUE(gate.Reached());  // the thread is opening the device stream
  thread.PostClose(r);
  gate.release.set_value();
  ASSERT_TRUE(testsupport::WaitFor([&] { return freed == 1; }));
  EXPECT_FALSE(playingWhenFreed);
  thread.TerminateAndWait();
  compat::UnregisterSink(window);
}

// The key frame asked for while the stream opens may pass before the
// player takes the stream; one more is asked for once the player is open.
TEST_F(PreviewQueueTest, ALiveWindowAsksForAKeyFrameAgainOnceItsPlayerIsOpen) {
  const Bytes header = HikHeader(devlink::kVideoH264);
  dvr.onOpen = [&](int channel, int stream) {
    dvr.Header(channel, stream, header.data(), static_cast<int>(header.size()));
  };
  const HWND window = compat::CreateSurfaceWindow(std::make_shared<compat::MemorySurface>());
  TPreChannelThread thread(&hub);
  CountingReader* r = NewReader();
  r->DisplayWnd = window;
  std::vector<bool> playerOpenAtRequest;
  dvr.onKeyFrame = [&] { playerOpenAtRequest.push_back(r->PlayerOpen()); };
  thread.PostOpen(r);
  ASSERT_TRUE(testsupport::WaitFor([&] { return dvr.keyFrames == 2; }));
  thread.TerminateAndWait();
  EXPECT_EQ(playerOpenAtRequest, (std::vector<bool>{false, true}));
  dvr.onKeyFrame = nullptr;
  // a record-only reader has no player to wait for: one request
  TNetDVRDirect recording;
  Bind(recording, dvr, 1);
  ASSERT_TRUE(hub.AddReader(&recording) && hub.OpenReader(&recording));
  EXPECT_EQ(dvr.keyFrames, 3);
  hub.RemoveReader(&recording);
  hub.RemoveReader(r);
  delete r;
  compat::UnregisterSink(window);
}

TEST_F(PreviewQueueTest, TheThreadOpensAndFreesThroughTheHub) {
  TPreChannelThread thread(&hub);
  CountingReader* r = NewReader();
  r->Channel = 1;
  thread.PostOpen(r);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!r->Opened && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(r->Opened);
  EXPECT_EQ(r->HeaderLength, 4);
  EXPECT_NE(r->Player, nullptr);  // a live reader of a type-0 device plays through PlayM4
  thread.PostClose(r);
  while (freed == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(hub.FindSubChannel(dvr.Host, dvr.Port, 0, 1)->ReaderCount(), 0);
  thread.TerminateAndWait();
}

}  // namespace
