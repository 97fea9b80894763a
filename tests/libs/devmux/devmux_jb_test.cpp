// The JB adapter: its converter that turns the JB library's stream
// description and packets into the "HHDV" stream header and whole frames
// with their 44-byte frame headers, and the adapter over JBNet against
// emulated JB recorders.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/DeviceEmulator.h"
#include "libs/devmux/JB2HHCore.h"
#include "libs/devmux/JBNetDVRCore.h"
#include "platform/HCNetSDK.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/Wait.h"

namespace {

using namespace devmux;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// One row of a scenario: a block fed `times` times in a row, and the frame
// length PushPacket must give back each time.
struct Packet {
  bool first;
  std::uint32_t frameLength;  // the head's frame payload length (read on first packets)
  std::uint16_t announced;    // the head's payload length
  int carried = -1;           // payload bytes in the block; -1: as announced
  bool key = false;
  int blockSize = -1;  // cuts the block (head included) to this size; -1: whole
  int times = 1;
  int result = 0;
};

// A delivered frame: its number, clock, type and its payload as the first
// `count` bytes of the payloads of the rows named, in order.
struct Frame {
  std::uint32_t number;
  std::uint32_t clock;
  std::uint8_t type;
  std::vector<std::pair<int, int>> payload;  // {row, count}
};

struct Scenario {
  const char* name;
  std::vector<Packet> packets;
  std::vector<Frame> frames;
};

std::uint8_t PayloadByte(int row, int repeat, int i) { return static_cast<std::uint8_t>(row * 31 + repeat * 7 + i); }

Bytes Block(const Packet& p, int row, int repeat) {
  const int carried = p.carried < 0 ? p.announced : p.carried;
  Bytes b(kJBPacketHeadSize + carried, 0);
  b[0] = p.first ? 1 : 0;
  b[2] = static_cast<std::uint8_t>(p.announced);
  b[3] = static_cast<std::uint8_t>(p.announced >> 8);
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<std::uint8_t>(p.frameLength >> (8 * i));
  b[18] = p.key ? 1 : 0;
  for (int i = 0; i < carried; ++i) b[kJBPacketHeadSize + i] = PayloadByte(row, repeat, i);
  if (p.blockSize >= 0) b.resize(static_cast<std::size_t>(p.blockSize));
  return b;
}

// What the frame's payload must be: the payloads of the rows named (all
// repetitions of a row, in order), each cut to its count.
Bytes ExpectedPayload(const Scenario& s, const Frame& f) {
  Bytes out;
  for (auto [row, count] : f.payload) {
    Bytes all;
    const Packet& p = s.packets[static_cast<std::size_t>(row)];
    for (int r = 0; r < p.times; ++r) {
      const Bytes b = Block(p, row, r);
      all.insert(all.end(), b.begin() + kJBPacketHeadSize, b.end());
    }
    out.insert(out.end(), all.begin(), all.begin() + count);
  }
  return out;
}

constexpr std::uint8_t kKey = 14;
constexpr std::uint8_t kOther = 11;

TEST(DevmuxJBConverter, PushPacketScenarios) {
  const Scenario scenarios[] = {
      {"a first packet carrying the whole frame is delivered at once",
       {{true, 1000, 1000, -1, true, -1, 1, 1044}},
       {{1001, 2040, kKey, {{0, 1000}}}}},
      {"frames number and clock on; the key byte picks the type",
       {{true, 500, 500, -1, false, -1, 1, 544}, {true, 300, 300, -1, true, -1, 1, 344}},
       {{1001, 2040, kOther, {{0, 500}}}, {1002, 2080, kKey, {{1, 300}}}}},
      {"packets of a frame join in order",
       {{true, 20000, 8000, -1, true, -1, 1, -1}, {false, 0, 8000, -1, false, -1, 1, -1},
        {false, 0, 4000, -1, false, -1, 1, 20044}},
       {{1001, 2040, kKey, {{0, 8000}, {1, 8000}, {2, 4000}}}}},
      {"a continuation carrying more than the frame lacks gives only the lacking bytes",
       {{true, 10000, 8000, -1, false, -1, 1, -1}, {false, 0, 8000, -1, false, -1, 1, 10044}},
       {{1001, 2040, kOther, {{0, 8000}, {1, 2000}}}}},
      {"a second first packet abandons the frame in progress",
       {{true, 10000, 8000, -1, false, -1, 1, -1}, {true, 500, 500, -1, true, -1, 1, 544}},
       {{1002, 2080, kKey, {{1, 500}}}}},
      {"a continuation before any first packet, or after a frame was delivered, is dropped",
       {{false, 0, 100, -1, false, -1, 1, 0}, {true, 100, 100, -1, false, -1, 1, 144},
        {false, 0, 100, -1, false, -1, 1, 0}},
       {{1001, 2040, kOther, {{1, 100}}}}},
      {"an empty frame is its header alone", {{true, 0, 0, -1, true, -1, 1, 44}}, {{1001, 2040, kKey, {}}}},
      {"a frame that would pass the buffer is delivered with what it holds; the next packet is dropped",
       {{true, 600000, 8000, -1, true, -1, 1, -1}, {false, 0, 8000, -1, false, -1, 62, -1},
        {false, 0, 8000, -1, false, -1, 1, 44 + 63 * 8000}, {false, 0, 8000, -1, false, -1, 1, 0}},
       {{1001, 2040, kKey, {{0, 8000}, {1, 62 * 8000}}}}},
      {"the frame's last packet is cut to what it lacks, even at the buffer's end",
       {{true, 511956, 8000, -1, false, -1, 1, -1}, {false, 0, 8000, -1, false, -1, 62, -1},
        {false, 0, 8000, -1, false, -1, 1, 512000}},
       {{1001, 2040, kOther, {{0, 8000}, {1, 62 * 8000}, {2, 7956}}}}},
      // A head announcing more than its block holds is read as far as the block goes.
      {"a first packet announcing more than its block holds",
       {{true, 300, 8000, 300, false, -1, 1, 344}},
       {{1001, 2040, kOther, {{0, 300}}}}},
      {"a continuation announcing more than its block holds",
       {{true, 1000, 600, -1, false, -1, 1, -1}, {false, 0, 8000, 100, false, -1, 1, -1},
        {false, 0, 300, -1, false, -1, 1, 1044}},
       {{1001, 2040, kOther, {{0, 600}, {1, 100}, {2, 300}}}}},
      // A block shorter than its own head is dropped, whatever it says.
      {"a short block leaves the frame in progress as it was",
       {{true, 1000, 500, -1, false, -1, 1, -1}, {false, 0, 500, -1, false, 19, 1, -1},
        {true, 0, 0, -1, false, 19, 1, -1}, {false, 0, 500, -1, false, -1, 1, 1044}},
       {{1001, 2040, kOther, {{0, 500}, {3, 500}}}}},
      {"a short first packet starts nothing",
       {{true, 10, 10, -1, true, 19, 1, 0}, {true, 10, 10, -1, true, 0, 1, 0}, {false, 0, 10, -1, false, -1, 1, 0},
        {true, 10, 10, -1, true, -1, 1, 54}},
       {{1001, 2040, kKey, {{3, 10}}}}},
      // The header says the payload the frame carries, not what was announced.
      {"a first packet carrying more than its frame announced",
       {{true, 100, 300, -1, false, -1, 1, 344}},
       {{1001, 2040, kOther, {{0, 300}}}}},
  };

  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    TJB2HHCore converter;
    std::size_t delivered = 0;
    for (std::size_t row = 0; row < s.packets.size(); ++row) {
      const Packet& p = s.packets[row];
      for (int r = 0; r < p.times; ++r) {
        const Bytes block = Block(p, static_cast<int>(row), r);
        const std::uint8_t* frame = nullptr;
        int length = 12345;
        converter.PushPacket(block.data(), static_cast<int>(block.size()), frame, length);
        ASSERT_EQ(length, p.result) << "row " << row << " repeat " << r;
        if (length <= 0) continue;
        ASSERT_LT(delivered, s.frames.size()) << "a frame too many at row " << row;
        const Frame& f = s.frames[delivered++];
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame[3], f.type);
        EXPECT_EQ(Le32(frame + 4), static_cast<std::uint32_t>(length - kHHFrameHeaderSize + 32))
            << "the header's length is the payload delivered + 32";
        EXPECT_EQ(Le32(frame + 8), f.number);
        EXPECT_EQ(Le32(frame + 36), f.clock);
        const Bytes payload(frame + kHHFrameHeaderSize, frame + length);
        EXPECT_TRUE(payload == ExpectedPayload(s, f)) << "payload of frame " << f.number;
      }
    }
    EXPECT_EQ(delivered, s.frames.size());
  }
}

TEST(DevmuxJBConverter, StreamHeaderAndTheFrameHeaderItFeeds) {
  TJB2HHCore converter;
  Bytes description(44, 0xEE);
  description[16] = 0xC0;  // width 704
  description[17] = 0x02;
  description[20] = 0x40;  // height 576
  description[21] = 0x02;
  std::uint8_t header[16];
  std::memset(header, 0x55, sizeof header);
  int length = 0;
  converter.MakeStreamHeader(description.data(), static_cast<int>(description.size()), header, length);
  ASSERT_EQ(length, 16);
  const std::uint8_t hhdv[16] = {'H', 'H', 'D', 'V', 0x12, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(header, hhdv, 16), 0);

  Packet p{true, 4, 4, -1, true};
  Bytes block = Block(p, 0, 0);
  const std::uint8_t* frame = nullptr;
  int frameLength = 0;
  converter.PushPacket(block.data(), static_cast<int>(block.size()), frame, frameLength);
  ASSERT_EQ(frameLength, 48);
  const std::uint8_t frameHeader[44] = {
      0,    0,    1,    0x0E, 36,   0, 0, 0,  0xE9, 0x03, 0, 0,     // prefix: length 4 + 32, frame 1001
      0x09, 0x08, 0x07, 0x06, 16,   0, 32, 0, 1,    0,    0x40, 0x02,  // height at 22
      0xC0, 0x02, 0,    0,    25,   0, 0, 0,  0,    0,    0,    0,     // width at 24, 25 fps
      0xF8, 0x07, 0,    0,    0x0D, 0x0C, 0x0B, 0x0A};                 // clock 2040
  EXPECT_EQ(std::memcmp(frame, frameHeader, 44), 0);

  // A shorter description goes as far as it reaches; the rest is zero, so a
  // header block that stops before the size fields leaves them 0.
  converter.MakeStreamHeader(description.data(), 18, header, length);
  block = Block(Packet{true, 0, 0, -1, false}, 0, 0);
  converter.PushPacket(block.data(), static_cast<int>(block.size()), frame, frameLength);
  ASSERT_EQ(frameLength, 44);
  EXPECT_EQ(frame[22] | frame[23] << 8, 0);
  EXPECT_EQ(frame[24] | frame[25] << 8, 704);
  converter.MakeStreamHeader(nullptr, 44, header, length);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(std::memcmp(header, hhdv, 16), 0);
}

// --- the adapter over JBNet against the emulator ---------------------------

// Frames of a whole stream may take a while on a loaded machine.
template <class Pred>
bool WaitFor(Pred pred) {
  return testsupport::WaitFor(pred, std::chrono::milliseconds(10000));
}

// What the data events of one adapter delivered, by channel and stream.
struct Delivered {
  std::mutex m;
  std::vector<Bytes> frames[8][2];
  int channelEvents[8][2] = {};
  int headers = 0;

  void Attach(TJBNetDVS& dvr) {
    dvr.WantData = true;
    dvr.OnHeader = [this](TNetDVRBase*) {
      std::lock_guard<std::mutex> g(m);
      ++headers;
    };
    dvr.OnData = [this](TNetDVRBase*, TDVRChannel* ch, int stream, const void* buffer, int length) {
      const auto* b = static_cast<const std::uint8_t*>(buffer);
      std::lock_guard<std::mutex> g(m);
      frames[ch->Index][stream].emplace_back(b, b + length);
    };
  }
  // The channel's own event, fired after the adapter's.
  void AttachChannel(TDVRChannel* channel) {
    channel->OnData = [this](TNetDVRBase*, TDVRChannel* ch, int stream, const void*, int) {
      std::lock_guard<std::mutex> g(m);
      ++channelEvents[ch->Index][stream];
    };
  }
  std::size_t Count(int channel, int stream) {
    std::lock_guard<std::mutex> g(m);
    return frames[channel][stream].size();
  }
  std::vector<Bytes> Frames(int channel, int stream) {
    std::lock_guard<std::mutex> g(m);
    return frames[channel][stream];
  }
};

class JBAdapter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TJBNetDVS::Init()) << "libJBNet.so beside the test"; }
  void TearDown() override {
    TJBNetDVS::Cleanup();
    emulated.Stop();
  }

  devemu::Device* JBDevice(int channels = 4) {
    devemu::DeviceConfig cfg;
    cfg.family = devlink::kFamilyJb;
    cfg.channels = channels;
    cfg.alarmIn = 3;
    cfg.alarmOut = 2;
    cfg.deviceType = 0x21;
    cfg.mainWidth = 352;
    cfg.mainHeight = 288;
    cfg.subWidth = 176;
    cfg.subHeight = 144;
    cfg.channelNames = {"Gate", std::string(40, 'N')};
    return emulated.Add(cfg);
  }

  static bool LogIn(TJBNetDVS& dvr, devemu::Device* dev, const char* password = "12345") {
    return dvr.Login(dev->Host(), "admin", password, dev->Port());
  }

  testsupport::EmulatedDevices emulated;
};

TEST_F(JBAdapter, LogsInReadsCountsAndNamesAndKeepsItsConvertersOverLogouts) {
  devemu::Device* dev = JBDevice(6);
  ASSERT_NE(dev, nullptr);
  TJBNetDVS dvr;
  EXPECT_EQ(dvr.VendorId, 11);
  for (int i = 0; i < TJBNetDVS::kConverterCount; ++i) EXPECT_EQ(dvr.GetConverter(i), nullptr) << "before login";
  EXPECT_FALSE(LogIn(dvr, dev, "wrong"));
  EXPECT_FALSE(dvr.Active);
  EXPECT_EQ(dvr.ChannelCount, 0);

  ASSERT_TRUE(LogIn(dvr, dev));
  EXPECT_TRUE(dvr.Active);
  EXPECT_EQ(dvr.ChannelCount, 6);
  EXPECT_EQ(dvr.AlarmInCount, 3);
  EXPECT_EQ(dvr.AlarmOutCount, 2);
  EXPECT_EQ(dvr.DeviceType, 0x21);
  ASSERT_NE(dvr.GetChannel(5), nullptr);
  EXPECT_EQ(dvr.GetChannel(0)->Name, "Gate");
  EXPECT_EQ(dvr.GetChannel(1)->Name, std::string(32, 'N')) << "a name is kept to 32 characters";
  EXPECT_EQ(dvr.GetChannel(2)->Name, "CAMERA 03");
  // Channels 0 to 3 get a converter per stream; channels 4 and 5 none.
  TJB2HHCore* built[TJBNetDVS::kConverterCount];
  for (int i = 0; i < TJBNetDVS::kConverterCount; ++i) {
    built[i] = dvr.GetConverter(i);
    EXPECT_NE(built[i], nullptr) << i;
  }
  for (int i : {-1, 8, 9, 10, 11}) EXPECT_EQ(dvr.GetConverter(i), nullptr) << i;

  // A logout keeps the converters, a later login the channels and converters.
  TDVRChannel* first = dvr.GetChannel(0);
  EXPECT_EQ(dvr.Logout(), 1);
  EXPECT_EQ(dvr.Logout(), 0) << "nothing left to log out";
  EXPECT_FALSE(dvr.LoggedIn);
  EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 0; }));
  for (int i = 0; i < TJBNetDVS::kConverterCount; ++i) EXPECT_EQ(dvr.GetConverter(i), built[i]) << i;
  ASSERT_TRUE(LogIn(dvr, dev));
  EXPECT_EQ(dvr.GetChannel(0), first);
  for (int i = 0; i < TJBNetDVS::kConverterCount; ++i) EXPECT_EQ(dvr.GetConverter(i), built[i]) << i;
}

TEST_F(JBAdapter, StreamsGiveTheHHDVHeaderThenWholeFrames) {
  devemu::Device* dev = JBDevice();
  ASSERT_NE(dev, nullptr);
  const std::uint8_t hhdv[16] = {'H', 'H', 'D', 'V', 0x12, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    int stream;
    int width, height;
    bool keyFramesInPackets;  // its key frames pass one packet's 8000 bytes
  };
  for (const Case c : {Case{0, 352, 288, true}, Case{1, 176, 144, false}}) {
    SCOPED_TRACE(c.stream);
    TJBNetDVS dvr;
    Delivered got;
    got.Attach(dvr);
    ASSERT_TRUE(LogIn(dvr, dev));
    TDVRChannel* channel = dvr.GetChannel(1);
    ASSERT_NE(channel, nullptr);
    got.AttachChannel(channel);
    const std::int32_t handle = dvr.OpenChannel(1, 0, static_cast<std::uint8_t>(c.stream), nullptr);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(dev->OpenStreams(), 1) << "both streams on the one login";
    ASSERT_TRUE(WaitFor([&] { return got.Count(1, c.stream) >= 30; })) << got.Count(1, c.stream) << " frames";
    ASSERT_TRUE(dvr.CloseChannel(handle));
    EXPECT_EQ(dvr.StreamCount(), 0);

    TSubChannel* record = channel->GetStream(c.stream);
    ASSERT_TRUE(record->HasHeader);
    ASSERT_EQ(record->HeaderLength, 16);
    EXPECT_EQ(std::memcmp(record->Header.data(), hhdv, 16), 0);
    EXPECT_GE(got.headers, 1);

    const std::vector<Bytes> frames = got.Frames(1, c.stream);
    std::size_t largest = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const Bytes& f = frames[i];
      ASSERT_GT(f.size(), static_cast<std::size_t>(kHHFrameHeaderSize)) << i;
      EXPECT_EQ(Le32(f.data() + 4), f.size() - kHHFrameHeaderSize + 32) << i;
      EXPECT_EQ(Le32(f.data() + 8), 1001 + i) << "frames are numbered on from 1001, none lost or cut";
      EXPECT_EQ(Le32(f.data() + 36), 2040 + 40 * i) << i;
      EXPECT_EQ(f[22] | f[23] << 8, c.height) << i;
      EXPECT_EQ(f[24] | f[25] << 8, c.width) << i;
      // The payload is a whole coded picture: it begins with a start code.
      EXPECT_TRUE(f[44] == 0 && f[45] == 0 && (f[46] == 1 || (f[46] == 0 && f[47] == 1))) << i;
      largest = std::max(largest, f.size());
    }
    EXPECT_EQ(frames.front()[3], 0x0E) << "a stream begins with a key frame";
    if (c.keyFramesInPackets) {
      EXPECT_GT(largest, 8000u + kHHFrameHeaderSize) << "a frame of several packets";
    }
    std::lock_guard<std::mutex> g(got.m);
    EXPECT_EQ(got.channelEvents[1][c.stream], static_cast<int>(frames.size()));
  }
}

TEST_F(JBAdapter, ChannelsBeyondTheFourthRaiseNoEvents) {
  devemu::Device* dev = JBDevice(6);
  ASSERT_NE(dev, nullptr);
  TJBNetDVS dvr;
  Delivered got;
  got.Attach(dvr);
  ASSERT_TRUE(LogIn(dvr, dev));
  for (int ch = 3; ch < 6; ++ch) got.AttachChannel(dvr.GetChannel(ch));
  for (std::uint8_t ch : {3, 4, 5}) ASSERT_GT(dvr.OpenChannel(ch, 0, 0, nullptr), 0) << int(ch);
  // Channel 3 is on its 30th frame: its neighbours' blocks reached the
  // adapter all that time.
  ASSERT_TRUE(WaitFor([&] { return got.Count(3, 0) >= 30; }));
  EXPECT_EQ(dvr.Logout(), 1);
  for (int ch : {4, 5}) {
    EXPECT_EQ(got.Count(ch, 0), 0u) << ch;
    EXPECT_EQ(got.channelEvents[ch][0], 0) << ch;
    EXPECT_FALSE(dvr.GetChannel(ch)->GetStream(0)->HasHeader) << ch;
  }
  EXPECT_TRUE(dvr.GetChannel(3)->GetStream(0)->HasHeader);
}

TEST_F(JBAdapter, ActiveStateRecordingTimeAndAlarm) {
  devemu::Device* dev = JBDevice();
  ASSERT_NE(dev, nullptr);
  auto dvr = std::make_unique<TJBNetDVS>();
  int changes = 0;
  dvr->OnActiveChange = [&](TNetDVRBase*) { ++changes; };
  EXPECT_EQ(dvr->OpenChannel(0, 0, 0, nullptr), -1) << "not active";
  EXPECT_FALSE(dvr->StartAlarm());

  dvr->Host = dev->Host();
  dvr->User = "admin";
  dvr->Password = "12345";
  dvr->Port = dev->Port();
  dvr->SetActive(true);
  ASSERT_TRUE(dvr->Active);
  EXPECT_GT(dvr->LastLoginTime, 0);
  EXPECT_EQ(changes, 1);
  dvr->SetActive(true);
  EXPECT_EQ(dev->LoginCount(), 1) << "an active adapter does not log in again";

  // The recording state: StartDVRRecord writes '1' whatever the kind, and
  // the working state reads it back bit by bit.
  ASSERT_TRUE(dvr->StartDVRRecord(2, 4));
  std::uint32_t mask = 0xFFFFFFFF;
  ASSERT_TRUE(dvr->GetWorkState(mask));
  EXPECT_EQ(mask, 1u << 2);
  ASSERT_TRUE(dvr->StopDVRRecord(2));
  ASSERT_TRUE(dvr->GetWorkState(mask));
  EXPECT_EQ(mask, 0u);

  // The time goes through SetTimer as the date-time record.
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 17;
  t.wHour = 18;
  t.wMinute = 59;
  t.wSecond = 30;
  EXPECT_EQ(dvr->SetTime(t), 1);
  const std::vector<std::uint8_t> clock = dev->ConfigBlock(HIK_SET_TIMECFG, 0);
  ASSERT_GE(clock.size(), 24u);
  EXPECT_EQ(Le32(clock.data()), 2026u);
  EXPECT_EQ(Le32(clock.data() + 20), 30u);

  // The alarm stays armed over a logout.
  ASSERT_TRUE(dvr->StartAlarm());
  EXPECT_EQ(dvr->Logout(), 1);
  EXPECT_TRUE(dvr->AlarmArmed);
  ASSERT_TRUE(LogIn(*dvr, dev));

  // Logged in but not active: streams, key frames and the alarm wait.
  dvr->Active = false;
  EXPECT_EQ(dvr->OpenChannel(0, 0, 0, nullptr), -1);
  EXPECT_FALSE(dvr->StartAlarm());
  dvr->MakeKeyFrame(0, false);
  EXPECT_TRUE(dev->KeyFrameRequests().empty());
  dvr->Active = true;
  dvr->MakeKeyFrame(0, true);
  EXPECT_TRUE(WaitFor([&] { return dev->KeyFrameRequests().size() == 1; }));

  // Destruction logs out and still tells the owner.
  changes = 0;
  dvr.reset();
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 0; }));
}

}  // namespace
