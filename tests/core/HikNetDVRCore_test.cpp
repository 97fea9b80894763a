// The Hik adapter's own rules, with no device behind it: PTZ and channel
// numbering, the bounds of configuration and talk buffers, and LAN search
// without its library.
#include "core/HikNetDVRCore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/library.h"
#include "core/DEVConst.h"
#include "tests/support/ScratchFolder.h"

TEST(HikAdapter, PTZCommandMap) {
  const DWORD expected[] = {23, 24, 21, 22, 25, 27, 26, 28, 37, 38, 15, 16,
                            13, 14, 11, 12, 2,  3,  4,  6,  8,  9,  39};
  for (WORD code = 10; code <= 32; ++code)
    EXPECT_EQ(THikNetDVR::MapPTZCommand(code), expected[code - 10]) << code;
  EXPECT_EQ(THikNetDVR::MapPTZCommand(9), 0u);
  EXPECT_EQ(THikNetDVR::MapPTZCommand(33), 0u);
}

TEST(HikAdapter, PTZSpeedIsSevenHundredthsRoundedHalfToEvenAtLeastOne) {
  const std::pair<WORD, DWORD> cases[] = {
      {100, 7}, {1, 1}, {0, 1}, {50, 4} /* 3.5 */, {150, 10} /* 10.5 */, {21, 1}, {22, 2}};
  for (auto [speed, sent] : cases) EXPECT_EQ(THikNetDVR::MapPTZSpeed(speed), sent) << speed;
}

TEST(HikAdapter, ChannelNumberingWithAndWithoutIPChannels) {
  THikNetDVR d;
  EXPECT_EQ(d.TypeCode, 0);
  EXPECT_EQ(d.LoginHandle, -1);
  EXPECT_EQ(d.VoiceHandle, -1);
  EXPECT_EQ(d.DeviceChannel(0), 1);
  EXPECT_EQ(d.DeviceChannel(3), 4);
  d.IPChannelCount = 8;
  EXPECT_EQ(d.DeviceChannel(0), 33);
  EXPECT_EQ(d.DeviceChannel(7), 40);
}

TEST(HikAdapter, NotLoggedInAnswersNeutralValues) {
  THikNetDVR d;
  std::vector<BYTE> buf(5252);
  EXPECT_EQ(d.OpenChannel(0, 0, 0, nullptr), -1);
  EXPECT_EQ(d.PTZControl(0, 10, 50), 0);
  EXPECT_EQ(d.GetConfig(1, 104, 868, buf.data()), -1);
  EXPECT_EQ(d.SetConfig(1, 201, 892, buf.data()), 0);
  EXPECT_FALSE(d.StartTalk());
  EXPECT_EQ(d.SendTalkData(buf.data(), 1280), 0);
  EXPECT_FALSE(d.StartAlarm());
  EXPECT_FALSE(d.AlarmArmed);
  int b, c, s, h;
  EXPECT_FALSE(d.GetVideoColor(0, b, c, s, h));
}

TEST(HikAdapter, UserConfigurationBuffersAreBounded) {
  // The size checks come before any library call: a short caller buffer is
  // never written, an oversized record is never sent.
  THikNetDVR d;
  d.LoggedIn = true;
  std::vector<BYTE> buf(6000, 0xEE);
  EXPECT_EQ(d.GetConfig(0, 124, 2625, buf.data()), -1);
  EXPECT_EQ(buf[0], 0xEE);
  EXPECT_EQ(d.SetConfig(0, 125, 5253, buf.data()), 0);
  EXPECT_EQ(d.GetConfig(0, 104, -1, buf.data()), -1);
  EXPECT_EQ(d.SetConfig(0, 103, -1, buf.data()), 0);
  d.LoggedIn = false;
}

TEST(HikAdapter, SendTalkDataRefusesBlocksShorterThanOneFrame) {
  THikNetDVR d;
  d.VoiceHandle = 5;  // a talk that looks open
  std::vector<BYTE> pcm(1279);
  d.TalkEncoding = HIK_TALK_G711_A;
  EXPECT_EQ(d.SendTalkData(pcm.data(), 319), 0);
  d.TalkEncoding = HIK_TALK_G722;
  EXPECT_EQ(d.SendTalkData(pcm.data(), 1279), 0);
  d.VoiceHandle = -1;
}

TEST(HikAdapter, TalkFromTheDeviceIsDecodedInWholePiecesOnly) {
  THikNetDVR d;
  std::vector<int> blocks;
  d.OnTalkData.Set([&](TNetDVRBase*, const BYTE*, int length) { blocks.push_back(length); });
  struct Case {
    int encoding;
    DWORD size;
    std::vector<int> blocks;
  } cases[] = {
      {HIK_TALK_G711_A, 480, {320, 320, 320}},
      {HIK_TALK_G711_MU, 200, {320}},  // the 40-byte tail is not read
      {HIK_TALK_G711_A, 100, {}},
      {HIK_TALK_G722, 80, {1280}},
      {HIK_TALK_G722, 50, {}},
  };
  for (const auto& c : cases) {
    blocks.clear();
    d.TalkEncoding = c.encoding;
    std::vector<char> coded(c.size, 0x55);
    THikNetDVR::TalkCallback(1, coded.data(), c.size, HIK_VOICE_FROM_DEVICE, &d);
    EXPECT_EQ(blocks, c.blocks) << c.encoding << " " << c.size;
  }
  blocks.clear();
  std::vector<char> coded(160);
  THikNetDVR::TalkCallback(1, coded.data(), 160, 0, &d);  // our own audio echoed back
  EXPECT_TRUE(blocks.empty());
}

TEST(HikAdapter, TalkAudioFormatFollowsTheEncoding) {
  THikNetDVR d;
  const std::pair<int, DWORD> cases[] = {{0, 16000}, {1, 8000}, {2, 8000}};
  for (auto [encoding, rate] : cases) {
    d.TalkEncoding = encoding;
    WAVEFORMATEX f{};
    EXPECT_TRUE(d.GetTalkAudioFormat(f));
    EXPECT_EQ(f.nSamplesPerSec, rate);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.wBitsPerSample, 16);
  }
}

TEST(HikAdapter, LanSearchWithoutItsLibraryAnswersUnavailable) {
  BareProgramFolder program;  // a program folder without SadpNet
  FreeSadpNet();
  LoadSadpNet();
  EXPECT_FALSE(SadpNetLoaded());
  THikNetDVR d;
  std::vector<BYTE> records(200 * 4);
  int bytes = static_cast<int>(records.size());
  EXPECT_EQ(d.SearchDevices(3000, records.data(), bytes), -1);
  EXPECT_EQ(d.SearchClose(), -1);
  EXPECT_EQ(d.SearchSetDevice(0, "admin", "", records.data()), -1);
}

TEST(HikAdapter, AHostNameThatDoesNotResolveIsNeverLoggedInto) {
  // The resolver's failure answer is an address outside this machine: the
  // adapter must fail the login rather than connect to it.
  ASSERT_TRUE(NET_DVR_Init());
  THikNetDVR d;
  // A 64-character label is no DNS name: the look-up fails on this machine
  // and no query leaves it.
  d.SetHost(std::string(64, 'd') + ".invalid");
  ASSERT_TRUE(d.NeedsDNS);
  d.Port = 8000;
  d.SetActive(true);
  EXPECT_FALSE(d.Active);
  EXPECT_EQ(d.LoginHandle, -1);
  NET_DVR_Cleanup();
}
