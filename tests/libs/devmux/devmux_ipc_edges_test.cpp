// The IPC-kind adapter's edges over a DLKNet that logs what it is asked and
// answers what a test tells it: names longer than their buffer, talk audio
// longer than a block, recording state texts shorter than the channel, and
// colour values the device keeps out of range. In a program of its own: the
// binding of DLKNet is process-wide.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "compat/library.h"
#include "libs/devmux/IPCNetDVRCore.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace devmux;

class IPCEdges : public ::testing::Test {
 protected:
  // One program folder for the whole program: the library bound first stays
  // bound, and the test must talk to that very copy.
  static void SetUpTestSuite() {
    home = new BareProgramFolder;
    std::filesystem::copy_file(FAKE_DLKNET_FILE, home->Path + "libDLKNet.so");
    std::filesystem::copy_file(ENCODER_FILE, home->Path + "libencoder.so");
  }
  static void TearDownTestSuite() {
    delete home;
    home = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(TDLKNetIPC::Init());
    compat::HMODULE library = compat::LoadLibrary("DLKNet.dll");
    auto get = [&](const char* name) { return compat::GetProcAddress(library, name); };
    log = reinterpret_cast<const char* (*)()>(get("FakeIPC_Log"));
    clear = reinterpret_cast<void (*)()>(get("FakeIPC_Clear"));
    nameLength = reinterpret_cast<void (*)(int)>(get("FakeIPC_NameLength"));
    recordLength = reinterpret_cast<void (*)(int)>(get("FakeIPC_RecordLength"));
    setColour = reinterpret_cast<void (*)(const std::int32_t*)>(get("FakeIPC_SetColour"));
    colour = reinterpret_cast<void (*)(std::int32_t*)>(get("FakeIPC_Colour"));
    blocks = reinterpret_cast<int (*)(int*, int, std::uint8_t*, int)>(get("FakeIPC_Blocks"));
    talk = reinterpret_cast<void (*)(const std::uint8_t*, std::uint32_t, std::uint8_t)>(get("FakeIPC_Talk"));
    failClose = reinterpret_cast<void (*)(unsigned)>(get("FakeIPC_FailClose"));
    ASSERT_TRUE(log && clear && nameLength && recordLength && setColour && colour && blocks && talk && failClose);
    clear();
    failClose(0);
    nameLength(-1);
    recordLength(4);
  }
  void TearDown() override { TDLKNetIPC::Cleanup(); }

  std::string Log() const { return log(); }

  static BareProgramFolder* home;
  const char* (*log)() = nullptr;
  void (*clear)() = nullptr;
  void (*nameLength)(int) = nullptr;
  void (*recordLength)(int) = nullptr;
  void (*setColour)(const std::int32_t*) = nullptr;
  void (*colour)(std::int32_t*) = nullptr;
  int (*blocks)(int*, int, std::uint8_t*, int) = nullptr;
  void (*talk)(const std::uint8_t*, std::uint32_t, std::uint8_t) = nullptr;
  void (*failClose)(unsigned) = nullptr;
};

BareProgramFolder* IPCEdges::home = nullptr;

TEST_F(IPCEdges, AFailedLoginKeepsNothingAndLogsNothingOut) {
  TDLKNetIPC a;
  EXPECT_FALSE(a.Login("127.0.0.1", "admin", "wrong", 80)) << "a login answer of 0 is a failure";
  EXPECT_EQ(a.LoginHandle(), -1);
  EXPECT_EQ(a.ChannelCount, 0);
  EXPECT_FALSE(a.Active);
  EXPECT_EQ(a.Logout(), 0);
  EXPECT_EQ(Log().find("Logout"), std::string::npos);
  ASSERT_TRUE(a.Login("127.0.0.1", "admin", "12345", 80));
  EXPECT_EQ(a.LoginHandle(), 41);
  EXPECT_EQ(a.ChannelCount, 3);
  EXPECT_EQ(a.AlarmInCount, 2);
  EXPECT_EQ(a.AlarmOutCount, 1);
  ASSERT_NE(a.GetChannel(2), nullptr);
  EXPECT_EQ(a.GetChannel(2)->Name, "Cam 3");
}

TEST_F(IPCEdges, NamesLongerThanTheirBufferAreCut) {
  nameLength(400);  // the whole 260-byte buffer filled, no zero, 400 answered
  TDLKNetIPC a;
  ASSERT_TRUE(a.Login("127.0.0.1", "admin", "12345", 80));
  ASSERT_NE(a.GetChannel(0), nullptr);
  EXPECT_EQ(a.GetChannel(0)->Name, std::string(260, 'N'));
  nameLength(-1);
  EXPECT_TRUE(a.GetChannelNames());
  EXPECT_EQ(a.GetChannel(1)->Name, "Cam 2");
  nameLength(1000);
  EXPECT_TRUE(a.GetChannelNames());
  EXPECT_EQ(a.GetChannel(1)->Name.size(), 260u);
}

TEST_F(IPCEdges, StreamsWithoutDataAndClosingWhileInactive) {
  TDLKNetIPC a;
  EXPECT_EQ(a.OpenChannel(0, 0, 0, nullptr), -1) << "not logged in";
  ASSERT_TRUE(a.Login("127.0.0.1", "admin", "12345", 80));
  clear();
  // Stream 2 is the sub stream; without WantData no callback is set, and the
  // stream is still recorded.
  const std::int32_t h = a.OpenChannel(1, 0, 2, nullptr);
  EXPECT_EQ(h, 103);
  EXPECT_EQ(Log(), "OpenChannel(41,1,1) SetDataCallback(103,0) ");
  EXPECT_EQ(a.StreamCount(), 1);
  a.Active = false;
  clear();
  EXPECT_FALSE(a.CloseChannel(h));
  EXPECT_EQ(Log(), "");
  a.Active = true;
  EXPECT_TRUE(a.CloseChannel(h));
  EXPECT_EQ(a.StreamCount(), 0);
}

TEST_F(IPCEdges, AStreamTheDeviceClosedAlreadyIsClosed) {
  TDLKNetIPC a;
  ASSERT_TRUE(a.Login("127.0.0.1", "admin", "12345", 80));
  const std::int32_t first = a.OpenChannel(0, 0, 0, nullptr);
  const std::int32_t second = a.OpenChannel(1, 0, 1, nullptr);
  ASSERT_EQ(a.StreamCount(), 2);
  // Any other failure leaves the stream open.
  failClose(0x80000001u);
  EXPECT_FALSE(a.CloseChannel(first));
  EXPECT_EQ(a.StreamCount(), 2);
  // "Closed already" counts as closed: the entry goes as well, so that the
  // stream is not closed again and again.
  failClose(0x80000004u);
  EXPECT_TRUE(a.CloseChannel(first));
  EXPECT_EQ(a.StreamCount(), 1);
  clear();
  EXPECT_NE(a.Logout(), 0);
  EXPECT_EQ(Log(), "StopAlarm SetDataCallback(103,0) CloseChannel(103) Logout(41) ");
  EXPECT_EQ(second, 103);
}

TEST_F(IPCEdges, TalkBlocksNeverOverflow) {
  TDLKNetIPC a;
  ASSERT_TRUE(a.Login("127.0.0.1", "admin", "12345", 80));
  EXPECT_EQ(a.SendTalkData(std::vector<std::uint8_t>(320).data(), 320), 0) << "no talk open";
  ASSERT_TRUE(a.StartTalk());
  EXPECT_TRUE(a.IsTimeout()) << "nothing sent yet";
  // 160 coded bytes: one block of 168, the header first.
  std::vector<std::uint8_t> pcm(320, 0);
  EXPECT_NE(a.SendTalkData(pcm.data(), 320), 0);
  int sizes[16] = {};
  std::uint8_t first[16] = {};
  ASSERT_EQ(blocks(sizes, 16, first, 16), 1);
  EXPECT_EQ(sizes[0], 168);
  EXPECT_EQ((std::vector<std::uint8_t>(first, first + 8)),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xF0, 0x0E, 0x02, 0xA0, 0x00}));
  // 5000 coded bytes do not fit a block of 1604: they go in four, none
  // longer, none lost.
  clear();
  pcm.assign(10000, 0);
  EXPECT_NE(a.SendTalkData(pcm.data(), 10000), 0);
  const int n = blocks(sizes, 16, first, 16);
  ASSERT_EQ(n, 4);
  int payload = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_LE(sizes[i], 1604) << i;
    payload += sizes[i] - 8;
  }
  EXPECT_EQ(payload, 5000);

  // Received A-law decodes in pieces that fit the 1601-byte buffer.
  std::vector<int> decoded;
  a.OnTalkData = [&](TNetDVRBase*, const void*, int length) { decoded.push_back(length); };
  std::vector<std::uint8_t> alaw(2000, 0xD5);
  talk(alaw.data(), 2000, 1);
  ASSERT_FALSE(decoded.empty());
  for (int length : decoded) EXPECT_LE(length, 1601);
  EXPECT_EQ(std::accumulate(decoded.begin(), decoded.end(), 0), 4000);
  decoded.clear();
  talk(alaw.data(), 100, 2);
  EXPECT_TRUE(decoded.empty()) << "only kind 1 is the device's audio";
  a.StopTalk();
  EXPECT_NE(Log().find("VoiceComStop(7)"), std::string::npos);
  EXPECT_EQ(a.SendTalkData(pcm.data(), 320), 0);
}

TEST_F(IPCEdges, RecordStateStaysInsideTheText) {
  TDLKNetIPC a;
  ASSERT_TRUE(a.Login("127.0.0.1", "admin", "12345", 80));
  clear();
  EXPECT_TRUE(a.StartDVRRecord(3, 12));
  EXPECT_TRUE(a.StopDVRRecord(2));
  EXPECT_EQ(Log(), "SetupRecord(0001) SetupRecord(0000) ");
  clear();
  // The device answered four channels: the fifth has no place.
  EXPECT_FALSE(a.StartDVRRecord(4, 1));
  EXPECT_FALSE(a.StopDVRRecord(4));
  recordLength(65);
  EXPECT_TRUE(a.StartDVRRecord(64, 1));
  EXPECT_FALSE(a.StartDVRRecord(65, 1));
  EXPECT_FALSE(a.StopDVRRecord(255));
  EXPECT_EQ(Log(), "SetupRecord(" + std::string(64, '0') + "1) ");
}

TEST_F(IPCEdges, ColourRoundTripsAndOutOfRangeValues) {
  TDLKNetIPC a;
  ASSERT_TRUE(a.Login("127.0.0.1", "admin", "12345", 80));
  std::int32_t record[4] = {};
  // Brightness 50, contrast 100, saturation 0, hue 49 -> [-1, 0, 255, 124].
  EXPECT_TRUE(a.SetVideoColor(0, 50, 100, 0, 49));
  colour(record);
  EXPECT_EQ((std::vector<std::int32_t>(record, record + 4)), (std::vector<std::int32_t>{-1, 0, 255, 124}));
  int b = 0, c = 0, s = 0, h = 0;
  ASSERT_TRUE(a.GetVideoColor(0, b, c, s, h));
  EXPECT_EQ((std::vector<int>{b, c, s, h}), (std::vector<int>{50, 100, 0, 48})) << "-1 reads back as 50";
  const std::int32_t example[4] = {255, 0, 128, 1};
  setColour(example);
  ASSERT_TRUE(a.GetVideoColor(0, b, c, s, h));
  EXPECT_EQ((std::vector<int>{b, c, s, h}), (std::vector<int>{100, 50, 0, 0}));
  // Values out of range are clamped on the way out and on the way back.
  EXPECT_TRUE(a.SetVideoColor(0, 150, -20, 101, 50));
  colour(record);
  EXPECT_EQ((std::vector<std::int32_t>(record, record + 4)), (std::vector<std::int32_t>{255, 255, 0, -1}));
  const std::int32_t wild[4] = {-7, 300, -1, 70000};
  setColour(wild);
  ASSERT_TRUE(a.GetVideoColor(0, b, c, s, h));
  EXPECT_EQ((std::vector<int>{b, c, s, h}), (std::vector<int>{0, 50, 100, 100}));
}

TEST_F(IPCEdges, PTZValuesAndTheRestOfTheSlots) {
  TDLKNetIPC a;
  EXPECT_EQ(a.PTZControl(0, 10, 50), 0) << "not logged in";
  ASSERT_TRUE(a.Login("127.0.0.1", "admin", "12345", 80));
  clear();
  // Rule A: presets as given, other codes speed x 63 / 100, at least 1.
  a.PTZControl(0, 30, 7);
  a.PTZControl(1, 10, 0);
  a.PTZControl(0, 24, 100);
  a.PTZControl(0, 10, 50);
  a.PTZStop(0, 10, 50);
  EXPECT_EQ(Log(), "PTZ(0,30,7) PTZ(1,10,1) PTZ(0,24,63) PTZ(0,10,32) PTZStop(0,10,50) ");
  clear();
  EXPECT_TRUE(a.Reboot(0));
  EXPECT_TRUE(a.Reboot(1));
  EXPECT_FALSE(a.Reboot(2));
  a.MakeKeyFrame(2, true);
  SYSTEMTIME t{2026, 12, 4, 17, 8, 30, 15, 0};
  EXPECT_NE(a.SetTime(t), 0);
  EXPECT_EQ(Log(), "DeviceControl(0) DeviceControl(1) MakeIFrame(2,1) SetTimer(16) ");
  // The search library refuses to start: -1, and no search is opened.
  std::int32_t count = 2000;
  EXPECT_EQ(a.SearchDevices(100, nullptr, &count), -1);
  EXPECT_EQ(Log().find("SearchOpen"), std::string::npos);
  EXPECT_EQ(a.GetConfig(0, 0, nullptr, 0), -1) << "command 0 is never sent";
  std::uint8_t block[8] = {};
  EXPECT_EQ(a.GetConfig(0, 4098, block, sizeof block), 8) << "never more than the caller's buffer";
  EXPECT_EQ(a.SetConfig(0, 0, nullptr, 0), 0);
  EXPECT_EQ(a.SetVideoParam(1, 2, 3), 0) << "only HX sets video parameters";
  clear();
  ASSERT_TRUE(a.StartAlarm());
  EXPECT_TRUE(a.AlarmArmed);
  EXPECT_EQ(a.AlarmHandle, -1);
  EXPECT_EQ(a.Logout(), 1);
  EXPECT_FALSE(a.AlarmArmed);
  EXPECT_EQ(Log(), "StopAlarm StartAlarm StopAlarm Logout(41) ");
}

TEST_F(IPCEdges, DestroyingALoggedInAdapterIsSilent) {
  int changes = 0;
  {
    TDLKNetIPC a;
    a.OnActiveChange = [&](TNetDVRBase*) { ++changes; };
    a.Host = "127.0.0.1";
    a.User = "admin";
    a.Password = "12345";
    a.SetActive(true);
    ASSERT_TRUE(a.Active);
    a.SetActive(true);  // nothing changes, yet the change is announced
    EXPECT_EQ(changes, 2);
    a.WantData = true;
    ASSERT_GT(a.OpenChannel(0, 0, 0, nullptr), 0);
    ASSERT_TRUE(a.StartTalk());
    clear();
  }
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(Log(), "VoiceComStop(7) SetDataCallback(100,0) CloseChannel(100) StopAlarm Logout(41) ");
}

}  // namespace
