// The IPC-kind adapters against emulated devices on loopback, each through
// its own vendor library stand-in: one table of members, the same checks
// for each, with the member's own rules (stream kinds, handles, second
// login, PTZ values, talk mode, colour block) taken from its row.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "emulator/DeviceEmulator.h"
#include "libs/devmux/DevmuxProbe.h"
#include "libs/devmux/IPCNetDVRCore.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/Wait.h"

namespace {

using namespace devmux;

using testsupport::WaitFor;

TEST(IPCKindRules, PTZValuesByRule) {
  struct Case {
    TPtzRule rule;
    std::uint16_t code, speed;
    std::int32_t sent;
  };
  const Case cases[] = {
      // A: presets unchanged; speed x 63 / 100 rounded, halves to even, at least 1.
      {TPtzRule::A, 30, 7, 7}, {TPtzRule::A, 32, 0, 0}, {TPtzRule::A, 10, 0, 1}, {TPtzRule::A, 10, 1, 1},
      {TPtzRule::A, 10, 2, 1}, {TPtzRule::A, 10, 3, 2}, {TPtzRule::A, 10, 10, 6}, {TPtzRule::A, 10, 25, 16},
      {TPtzRule::A, 10, 50, 32}, {TPtzRule::A, 10, 75, 47}, {TPtzRule::A, 10, 99, 62}, {TPtzRule::A, 24, 100, 63},
      {TPtzRule::A, 29, 150, 94}, {TPtzRule::A, 33, 50, 32},
      // B: every code scaled, presets too, no lower bound.
      {TPtzRule::B, 30, 7, 4}, {TPtzRule::B, 10, 0, 0}, {TPtzRule::B, 10, 1, 1}, {TPtzRule::B, 31, 50, 32},
      {TPtzRule::B, 10, 100, 63},
      // C: presets unchanged; other codes unchanged, 0 sent as 1.
      {TPtzRule::C, 30, 7, 7}, {TPtzRule::C, 31, 0, 0}, {TPtzRule::C, 10, 0, 1}, {TPtzRule::C, 10, 50, 50},
      // D: presets + 1; other codes unchanged, 0 sent as 1.
      {TPtzRule::D, 30, 7, 8}, {TPtzRule::D, 32, 0, 1}, {TPtzRule::D, 10, 0, 1}, {TPtzRule::D, 10, 77, 77},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IPCPtzValue(c.rule, c.code, c.speed), c.sent)
        << "rule " << int(c.rule) << " code " << c.code << " speed " << c.speed;
}

TEST(IPCKindRules, TheProbeServesEveryMemberByItsIds) {
  const std::map<int, std::string> ids = {
      {7, "TTDNetIPC"},   {10, "THXNetDVR"},   {14, "TGRTNetDVR"}, {15, "THXNetDVR"}, {16, "TTPSNetDVR"},
      {19, "TIPNCNet"},   {20, "TDLKNetIPC"},  {21, "TTMCNetDVR"}, {22, "TQVNetIPC"}, {25, "TAntsNetDVR"},
      {26, "TABNetDVR"},  {28, "TTANetDVR"},   {30, "TBSTNetDVR"}, {31, "TAPLNetDVR"}};
  for (const auto& [id, name] : ids) {
    const TAdapterClass* cls = ClassForVendor(id);
    ASSERT_NE(cls, nullptr) << id;
    EXPECT_EQ(cls->Name, name) << id;
    std::unique_ptr<TNetDVRBase> a = cls->Create();
    auto* ipc = dynamic_cast<TIPCKindNetDVR*>(a.get());
    ASSERT_NE(ipc, nullptr) << id;
    EXPECT_EQ(ipc->Traits().ClassName, name);
    EXPECT_EQ(a->VendorId, id == 15 ? 10 : id) << "15 is served by the HX class";
    EXPECT_EQ(a->GetCapability(), 1);
  }
  EXPECT_EQ(IPCKindMembers().size(), 13u) << "the twelve and TA";
}

// TD numbers its handles from 0: the library's first login is a login. (A
// test of its own, run before any other TD login of the program.)
TEST(IPCKindTD, HandleZeroIsALogin) {
  ASSERT_TRUE(TTDNetIPC::Init());
  testsupport::EmulatedDevices emulated;
  devemu::DeviceConfig cfg;
  cfg.family = 7;
  cfg.channels = 2;
  devemu::Device* dev = emulated.Add(cfg);
  ASSERT_NE(dev, nullptr);
  {
    TTDNetIPC a;
    ASSERT_TRUE(a.Login(dev->Host(), "admin", "12345", dev->Port()));
    EXPECT_EQ(a.LoginHandle(), 0);
    EXPECT_EQ(a.ChannelCount, 2);
    a.WantData = true;
    const std::int32_t stream = a.OpenChannel(0, 0, 0, nullptr);
    EXPECT_GT(stream, 0);
    EXPECT_TRUE(a.CloseChannel(stream));
    EXPECT_NE(a.Logout(), 0) << "login 0 is logged out like any other";
    EXPECT_EQ(a.LoginHandle(), -1);
  }
  EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 0; }));
  emulated.Stop();
  TTDNetIPC::Cleanup();
}

// One member of the family as the tests drive it: its vendor id (= the
// emulator's family number) and what sets it apart.
struct Member {
  int vendor;
  const char* name;
};

std::string MemberName(const ::testing::TestParamInfo<Member>& info) { return info.param.name; }
// Test listings show the member by its name.
void PrintTo(const Member& m, std::ostream* os) { *os << m.name << " (" << m.vendor << ")"; }

class IPCMember : public ::testing::TestWithParam<Member> {
 protected:
  void SetUp() override {
    cls = ClassForVendor(GetParam().vendor);
    ASSERT_NE(cls, nullptr);
    ASSERT_TRUE(cls->Init()) << cls->Name << ": its library is missing";
  }
  void TearDown() override {
    emulated.Stop();
    cls->Cleanup();
  }
  devemu::Device* Device(int channels = 4) {
    devemu::DeviceConfig cfg;
    cfg.family = static_cast<std::uint16_t>(GetParam().vendor);
    cfg.channels = channels;
    cfg.alarmIn = 3;
    cfg.alarmOut = 2;
    cfg.deviceType = 0x31;
    cfg.channelNames = {"Gate", "Yard"};
    return emulated.Add(cfg);
  }
  std::unique_ptr<TIPCKindNetDVR> Adapter() {
    std::unique_ptr<TNetDVRBase> a = cls->Create();
    return std::unique_ptr<TIPCKindNetDVR>(dynamic_cast<TIPCKindNetDVR*>(a.release()));
  }
  // An adapter switched active against dev, as a monitoring client drives it.
  std::unique_ptr<TIPCKindNetDVR> Active(devemu::Device* dev) {
    auto a = Adapter();
    a->Host = dev->Host();
    a->Port = dev->Port();
    a->User = "admin";
    a->Password = "12345";
    a->SetActive(true);
    return a->Active ? std::move(a) : nullptr;
  }
  const TIPCKindTraits& Row() const { return *IPCKindTraitsOf(cls->Name); }

  const TAdapterClass* cls = nullptr;
  testsupport::EmulatedDevices emulated;
};

TEST_P(IPCMember, LoginCountsAndNames) {
  devemu::Device* dev = Device(6);
  ASSERT_NE(dev, nullptr);
  auto a = Adapter();
  EXPECT_FALSE(a->Login(dev->Host(), "admin", "wrong", dev->Port()));
  EXPECT_EQ(a->ChannelCount, 0);
  EXPECT_FALSE(a->Active);
  EXPECT_EQ(a->Logout(), 0);
  int logins = 0;
  a->OnLogin = [&](TNetDVRBase*) { ++logins; };
  ASSERT_TRUE(a->Login(dev->Host(), "admin", "12345", dev->Port()));
  EXPECT_EQ(logins, 1);
  EXPECT_TRUE(a->Active);
  EXPECT_TRUE(a->LoggedIn);
  EXPECT_EQ(a->ChannelCount, 6);
  EXPECT_EQ(a->AlarmInCount, 3);
  EXPECT_EQ(a->AlarmOutCount, 2);
  EXPECT_EQ(a->DeviceType, 0x31);
  ASSERT_NE(a->GetChannel(5), nullptr);
  EXPECT_EQ(a->GetChannel(0)->Name, "Gate");
  EXPECT_EQ(a->GetChannel(1)->Name, "Yard");
  EXPECT_FALSE(a->GetChannel(5)->Name.empty());
  EXPECT_EQ(a->KeepStream, Row().KeepStreamAtLogin);
  // A later login keeps the channels and their names.
  a->GetChannel(1)->Name = "kept";
  EXPECT_NE(a->Logout(), 0);
  EXPECT_EQ(a->LoginHandle(), -1);
  ASSERT_TRUE(a->Login(dev->Host(), "admin", "12345", dev->Port()));
  EXPECT_EQ(a->GetChannel(1)->Name, "kept");
  EXPECT_TRUE(a->GetChannelNames());
  EXPECT_EQ(a->GetChannel(1)->Name, "Yard");
  a->Logout();
  EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 0; }));
}

TEST_P(IPCMember, SwitchingActiveAndDestruction) {
  devemu::Device* dev = Device();
  ASSERT_NE(dev, nullptr);
  int changes = 0;
  {
    auto a = Adapter();
    a->OnActiveChange = [&](TNetDVRBase*) { ++changes; };
    a->Host = dev->Host();
    a->Port = dev->Port();
    a->User = "admin";
    a->Password = "wrong";
    a->SetActive(true);
    EXPECT_FALSE(a->Active);
    EXPECT_EQ(changes, 1);
    a->Password = "12345";
    a->SetActive(true);
    ASSERT_TRUE(a->Active);
    EXPECT_GT(a->LastLoginTime, 0);
    EXPECT_EQ(changes, 2);
    // Nothing to switch: some members say so all the same.
    a->SetActive(true);
    EXPECT_EQ(changes, Row().ActiveEventWhenUnchanged ? 3 : 2);
    changes = 0;
    a->WantData = true;
    ASSERT_NE(a->OpenChannel(0, 0, 1, nullptr), -1);
    ASSERT_TRUE(a->StartTalk());
  }
  // Destruction closes the stream and the talk, logs out, and tells of it
  // only where the member does not raise Destroying first.
  EXPECT_EQ(changes, Row().DestroySilently ? 0 : 1);
  EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 0 && dev->OpenStreams() == 0; }));
}

TEST_P(IPCMember, MainAndSubStreamsDeliverHeadersAndData) {
  devemu::Device* dev = Device();
  ASSERT_NE(dev, nullptr);
  auto a = Active(dev);
  ASSERT_NE(a, nullptr);
  const int loginsBefore = dev->LoginCount();
  std::mutex m;
  std::map<std::pair<int, int>, int> data;  // (channel, stream) -> blocks
  int headers = 0;
  a->WantData = true;
  a->OnData = [&](TNetDVRBase*, TDVRChannel* channel, int stream, const void*, int length) {
    std::lock_guard<std::mutex> g(m);
    if (length > 0) ++data[{channel->Index, stream}];
  };
  a->OnHeader = [&](TNetDVRBase*) {
    std::lock_guard<std::mutex> g(m);
    ++headers;
  };
  auto blocks = [&](int channel, int stream) {
    std::lock_guard<std::mutex> g(m);
    return data[{channel, stream}];
  };
  const std::int32_t main = a->OpenChannel(0, 0, 0, nullptr);
  const std::int32_t sub = a->OpenChannel(1, 0, 2, nullptr);  // stream 2 is the sub stream
  ASSERT_TRUE(Row().ZeroHandleValid ? main >= 0 : main > 0) << main;
  ASSERT_TRUE(Row().ZeroHandleValid ? sub >= 0 : sub > 0) << sub;
  EXPECT_EQ(a->StreamCount(), 2);
  EXPECT_TRUE(WaitFor([&] { return blocks(0, 0) >= 3 && blocks(1, 1) >= 3; })) << "main and sub stream data";
  EXPECT_EQ(blocks(0, 1) + blocks(1, 0), 0) << "each stream's data reaches its own channel and stream";
  EXPECT_TRUE(a->GetChannel(0)->GetStream(0)->HasHeader);
  EXPECT_TRUE(a->GetChannel(1)->GetStream(1)->HasHeader);
  EXPECT_FALSE(a->GetChannel(0)->GetStream(1)->HasHeader);
  {
    std::lock_guard<std::mutex> g(m);
    EXPECT_GE(headers, 2);
  }
  // The members with a second login open every sub stream on it: one more
  // login for both sub streams, logged out when the last one closes.
  const std::int32_t sub2 = a->OpenChannel(2, 0, 1, nullptr);
  ASSERT_TRUE(Row().ZeroHandleValid ? sub2 >= 0 : sub2 > 0);
  EXPECT_EQ(dev->LoginCount(), loginsBefore + (Row().SecondLogin ? 1 : 0));
  EXPECT_EQ(a->SubStreamCount(), Row().SecondLogin ? 2 : 0);
  EXPECT_EQ(a->SecondLoginHandle() > 0, Row().SecondLogin);
  EXPECT_TRUE(WaitFor([&] { return blocks(2, 1) >= 1; }));
  EXPECT_TRUE(a->CloseChannel(sub));
  EXPECT_EQ(a->SecondLoginHandle() > 0, Row().SecondLogin) << "one sub stream still open";
  EXPECT_TRUE(a->CloseChannel(sub2));
  EXPECT_EQ(a->SecondLoginHandle(), 0);
  EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 1; })) << "the sub-stream login ended";
  EXPECT_EQ(a->StreamCount(), 1);
  EXPECT_TRUE(WaitFor([&] { return dev->OpenStreams() == 1; }));
  // Switching off closes the rest and logs out.
  a->SetActive(false);
  EXPECT_EQ(a->StreamCount(), 0);
  EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 0 && dev->OpenStreams() == 0; }));
}

TEST_P(IPCMember, PTZRecordAlarmAndTime) {
  devemu::Device* dev = Device();
  ASSERT_NE(dev, nullptr);
  auto a = Active(dev);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->PTZControl(1, 10, 50), 0);
  ASSERT_NE(a->PTZControl(0, 30, 7), 0);
  ASSERT_NE(a->PTZStop(0, 10, 50), 0);
  const std::vector<devemu::PtzMove> moves = dev->PtzMoves();
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0].channel, 2);
  EXPECT_EQ(moves[0].command, 10u);
  EXPECT_EQ(moves[0].speed, static_cast<std::uint32_t>(IPCPtzValue(Row().Ptz, 10, 50)));
  EXPECT_EQ(moves[1].speed, static_cast<std::uint32_t>(IPCPtzValue(Row().Ptz, 30, 7)));
  EXPECT_EQ(moves[2].stop, 1u);
  EXPECT_EQ(moves[2].speed, 50u) << "a stop goes as it is";

  EXPECT_TRUE(a->StartDVRRecord(2, 1));
  EXPECT_TRUE(a->StopDVRRecord(2));
  EXPECT_FALSE(a->StartDVRRecord(4, 1)) << "the device has four channels";

  ASSERT_TRUE(a->StartAlarm());
  EXPECT_TRUE(a->AlarmArmed);
  EXPECT_EQ(dev->AlarmArms(), 1);
  EXPECT_TRUE(a->StopAlarm());
  EXPECT_FALSE(a->AlarmArmed);
  SYSTEMTIME t{2026, 12, 4, 17, 8, 30, 15, 0};
  EXPECT_NE(a->SetTime(t), 0);
  EXPECT_TRUE(a->Reboot(0));
  // Only HX sets video parameters through its library; the others answer 0.
  EXPECT_EQ(a->SetVideoParam(1, 2, 3), Row().VideoParam ? 1 : 0);
}

TEST_P(IPCMember, ColourRoundTrips) {
  devemu::Device* dev = Device();
  ASSERT_NE(dev, nullptr);
  auto a = Active(dev);
  ASSERT_NE(a, nullptr);
  // Colour: 50 travels as the device's own -1 (1008: as a byte) and reads back as 50.
  ASSERT_NE(a->SetVideoColor(1, 50, 100, 0, 49), 0);
  int b = 0, c = 0, s = 0, h = 0;
  ASSERT_TRUE(a->GetVideoColor(1, b, c, s, h));
  EXPECT_EQ((std::vector<int>{b, c, s, h}), (std::vector<int>{50, 100, 0, Row().Colour1008 ? 49 : 48}));
  ASSERT_TRUE(a->GetVideoColor(0, b, c, s, h));
  EXPECT_NE(c, 100) << "channel 0 keeps its own";
  // What the device keeps for channel 1 (its channel 2).
  if (Row().Colour1008) {
    const std::vector<std::uint8_t> block = dev->ConfigBlock(1008, 2);
    ASSERT_EQ(block.size(), 28u);
    EXPECT_EQ(block[0], 28);
    EXPECT_EQ((std::vector<int>(block.begin() + 5, block.begin() + 9)), (std::vector<int>{127, 255, 0, 124}))
        << "brightness, contrast, saturation, hue as bytes";
  } else {
    const std::vector<std::uint8_t> block = dev->ConfigBlock(4097, 2);
    ASSERT_EQ(block.size(), 16u);
    std::int32_t record[4];
    std::memcpy(record, block.data(), sizeof record);
    EXPECT_EQ((std::vector<std::int32_t>(record, record + 4)), (std::vector<std::int32_t>{-1, 0, 255, 124}))
        << "brightness, saturation, contrast, hue";
  }

}

TEST_P(IPCMember, TalkBothWays) {
  devemu::DeviceConfig cfg;
  devemu::Device* dev = Device();
  ASSERT_NE(dev, nullptr);
  auto a = Active(dev);
  ASSERT_NE(a, nullptr);
  std::atomic<int> heard{0};
  std::atomic<int> lastLength{-1};
  a->OnTalkData = [&](TNetDVRBase*, const void*, int length) {
    lastLength = length;
    ++heard;
  };
  ASSERT_TRUE(a->StartTalk());
  EXPECT_TRUE(a->IsTalking());
  std::vector<std::uint8_t> pcm(320, 0);
  EXPECT_NE(a->SendTalkData(pcm.data(), 320), 0);
  const bool silent = Row().Talk == TTalkMode::None || Row().Talk == TTalkMode::Mute;
  const std::size_t expected = silent ? 0 : 160;
  if (expected > 0) {
    EXPECT_TRUE(WaitFor([&] { return dev->TalkReceived().size() >= expected; }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(dev->TalkReceived().size(), expected) << "the A-law payload of the block, nothing of its header";
  // The device talks back: 320 A-law bytes every 40 ms, heard as 640 bytes
  // of PCM (a member without talk sound hears an empty block, TA the
  // device's bytes as they came).
  EXPECT_TRUE(WaitFor([&] { return heard >= 2; }));
  EXPECT_EQ(lastLength, Row().Talk == TTalkMode::None ? 0 : Row().Talk == TTalkMode::Mute ? 320 : 640);
  // TA sends nothing, so its last send stays at zero: always timed out.
  EXPECT_EQ(a->IsTimeout(), Row().Talk == TTalkMode::Mute);
  a->StopTalk();
  EXPECT_FALSE(a->IsTalking());
  EXPECT_EQ(a->SendTalkData(pcm.data(), 320), 0);
}

const Member kMembers[] = {
    {20, "DLK"}, {19, "IPNC"}, {21, "TMC"}, {22, "QV"},  {7, "TD"},   {25, "Ants"},
    {14, "GRT"}, {16, "TPS"},  {26, "AB"},  {30, "BST"}, {31, "APL"}, {10, "HX"},
    {28, "TA"},
};

INSTANTIATE_TEST_SUITE_P(Members, IPCMember, ::testing::ValuesIn(kMembers), MemberName);

}  // namespace
