// The probe library from the inside: its vendor table, the adapter base and
// the Hik adapter against emulated devices on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "emulator/DeviceEmulator.h"
#include "libs/devmux/DevmuxProbe.h"
#include "libs/devmux/HikNetDVRCore.h"
#include "libs/devmux/TANetDVRCore.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/Wait.h"

namespace {

using namespace devmux;

using testsupport::WaitFor;

TEST(DevmuxVendorTable, NamesTheClassOfEveryId) {
  // The index is the vendor id, and an empty string marks an id that has no class, such as 6 or
  // 12. Several ids may name one class, as 0 and 5 do.
  const char* const expected[37] = {
      "THikNetDVR", "TDHNetDVR",  "THBNetDVR",  "TLCNetDVR",  "THHNetDVR",   "THikNetDVR", "",
      "TTDNetIPC",  "TLCNetDVR",  "TLCNetDVR",  "THXNetDVR",  "TJBNetDVS",   "",           "TWWANetDVR",
      "TGRTNetDVR", "THXNetDVR",  "TTPSNetDVR", "",           "TXMNetDVR",   "TIPNCNet",   "TDLKNetIPC",
      "TTMCNetDVR", "TQVNetIPC",  "TGSNetDVR",  "",           "TAntsNetDVR", "TABNetDVR",  "THWNetDVR",
      "TTANetDVR",  "TJBNetDVS",  "TBSTNetDVR", "TAPLNetDVR", "",            "",           "THYNetDVR",
      "TCSNetDVR",  ""};
  for (int id = 0; id < 37; ++id) EXPECT_STREQ(VendorClassName(id), expected[id]) << id;
  // -1 and 37 are the nearest ids outside the table on either side, so an index check that is off
  // by one shows here.
  for (int id : {-1, 37, 100, 255}) {
    EXPECT_STREQ(VendorClassName(id), "") << id;
    EXPECT_EQ(ClassForVendor(id), nullptr) << id;
  }
  // Ids without a class answer 1; the classes built in serve their ids.
  for (int id : {6, 12, 17, 24, 32, 33, 36}) EXPECT_EQ(ClassForVendor(id), nullptr) << id;
  // An id whose class is null is passed over, so this loop holds just the classes found to their
  // names in the table. Which ids must have a class is checked apart from it.
  for (int id = 0; id < 37; ++id)
    if (const TAdapterClass* c = ClassForVendor(id)) {
      EXPECT_STREQ(c->Name, expected[id]) << id;
    }
  ASSERT_NE(ClassForVendor(0), nullptr);
  // The pointers are compared, not the names: both ids must lead to the very same class record.
  EXPECT_EQ(ClassForVendor(0), ClassForVendor(5));
  // The DVR-kind members serve their ids; 3, 8 and 9 share one class.
  for (int id : {1, 2, 3, 4, 8, 9, 13, 18, 23, 27, 34, 35}) EXPECT_NE(ClassForVendor(id), nullptr) << id;
  EXPECT_EQ(ClassForVendor(3), ClassForVendor(8));
  EXPECT_EQ(ClassForVendor(3), ClassForVendor(9));
}

TEST(DevmuxBase, ChannelsAndTheirStreamRecords) {
  THikNetDVR dvr;  // the base's parts, on a family that never logs in
  TDVRChannel channel(11, &dvr);
  // The index counts from 0 and the default name from 1, padded to two digits: index 11 gives 12
  // and index 0 gives 01.
  EXPECT_EQ(channel.Name, "Camera 12");
  EXPECT_EQ(TDVRChannel(0, &dvr).Name, "Camera 01");
  EXPECT_EQ(channel.GetStream(0)->Stream, 0);
  // A channel keeps one main and one sub record, so each of these non-zero stream numbers must
  // land on the sub record, even one as large as 200.
  for (int s : {1, 2, 3, 200}) EXPECT_EQ(channel.GetStream(s), channel.Streams[1].get()) << s;

  std::vector<std::uint8_t> big(2000, 7);
  // A header longer than 1024 bytes is cut. The stored length must be cut with it, or a reader
  // trusting HeaderLength would run past the bytes kept.
  channel.SetHeader(big.data(), 2000, 0);
  EXPECT_EQ(channel.GetStream(0)->HeaderLength, 1024);
  EXPECT_EQ(channel.GetStream(0)->Header.size(), 1024u);
  std::uint8_t small[10] = {1, 2, 3};
  // A later header replaces the earlier one, length included. The first byte turns from the 7 of
  // the big header to 1, which shows the bytes were written anew.
  channel.SetHeader(small, 10, 0);
  EXPECT_EQ(channel.GetStream(0)->HeaderLength, 10);
  EXPECT_EQ(channel.GetStream(0)->Header[0], 1);

  // Closing stream 2 or 5 clears the sub record they map to, never the main one.
  channel.SetHeader(small, 10, 1);
  channel.CloseStream(5);
  EXPECT_FALSE(channel.GetStream(1)->HasHeader);
  EXPECT_TRUE(channel.GetStream(0)->HasHeader);
  // The close before this emptied the sub record, so it is filled again to give the next close
  // something to clear.
  channel.SetHeader(small, 10, 1);
  channel.CloseStream(2);
  EXPECT_FALSE(channel.GetStream(1)->HasHeader);
  EXPECT_TRUE(channel.GetStream(0)->HasHeader);
  channel.CloseStream(4);
  EXPECT_FALSE(channel.GetStream(1)->HasHeader);
  EXPECT_TRUE(channel.GetStream(0)->HasHeader) << "4 is a sub stream number, not 4 mod 4";
  channel.CloseStream(0);
  EXPECT_FALSE(channel.GetStream(0)->HasHeader);

  EXPECT_EQ(dvr.RemoveStream(42), -1);
  // The third argument is the handle by which RemoveStream finds the entry. It answers 1 when one
  // was removed and -1 when none matches, which leaves the list as it was.
  dvr.AddStream(0, 3, 42);
  dvr.AddStream(1, 0, 43);
  EXPECT_EQ(dvr.RemoveStream(99), -1);
  EXPECT_EQ(dvr.StreamCount(), 2);
  EXPECT_EQ(dvr.RemoveStream(42), 1);
  EXPECT_EQ(dvr.StreamCount(), 1);
  // Building a channel with this adapter as its owner does not enter it in the adapter's own
  // channel list, which is still empty without a login.
  EXPECT_EQ(dvr.GetChannel(0), nullptr);
}

// Starts the library before each test and shuts it down after. Adapters are locals of the test
// bodies, so they are destroyed before TearDown stops the devices and cleans up the library they
// call.
class HikAdapter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(THikNetDVR::Init()); }
  void TearDown() override {
    emulated.Stop();
    THikNetDVR::Cleanup();
  }
  // Starts an emulated device and logs in with the user and password from that device's own
  // configuration. Null means that either the device did not start or the login failed, so callers
  // must check it. The device pointer is stored before the login is tried and stays owned by the
  // fixture.
  std::unique_ptr<THikNetDVR> LoggedIn(devemu::DeviceConfig cfg, devemu::Device** out = nullptr) {
    devemu::Device* dev = emulated.Add(std::move(cfg));
    if (dev == nullptr) return nullptr;
    if (out) *out = dev;
    auto a = std::make_unique<THikNetDVR>();
    if (!a->Login(dev->Host(), dev->Config().user, dev->Config().password, dev->Port())) return nullptr;
    return a;
  }
  testsupport::EmulatedDevices emulated;
};

TEST_F(HikAdapter, LoginCountsNamesAndIPChannels) {
  devemu::DeviceConfig cfg;
  // With no analog channels the count must come from the IP channels alone, and channel 0 of the
  // adapter becomes channel 33 on the device. The key frame request below shows that calls to the
  // device use the mapped number.
  cfg.channels = 0;
  cfg.ipChannels = 8;
  cfg.alarmIn = 2;
  cfg.alarmOut = 1;
  cfg.channelNames = {"Gate"};
  devemu::Device* dev = nullptr;
  auto a = LoggedIn(cfg, &dev);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ChannelCount, 8);
  EXPECT_EQ(a->AlarmInCount, 2);
  EXPECT_EQ(a->AlarmOutCount, 1);
  EXPECT_EQ(a->DeviceChannel(0), 33);
  ASSERT_NE(a->GetChannel(0), nullptr);
  EXPECT_EQ(a->GetChannel(0)->Name, "Gate");
  a->MakeKeyFrame(0, false);
  EXPECT_EQ(dev->KeyFrameRequests(), std::vector<int>{33});

  // A failed login keeps what the first one found.
  THikNetDVR other;
  // This adapter has never been logged in, so after the refusal its count is still 0 and Logout
  // has nothing to end.
  EXPECT_FALSE(other.Login(dev->Host(), "admin", "wrong", dev->Port()));
  EXPECT_EQ(other.ChannelCount, 0);
  EXPECT_EQ(other.Logout(), 0);
}

TEST_F(HikAdapter, PTZCodesSpeedsAndPresets) {
  devemu::Device* dev = nullptr;
  auto a = LoggedIn({}, &dev);
  ASSERT_NE(a, nullptr);
  struct Case {
    std::uint16_t value;
    std::uint32_t speed;
  };
  // A speed from 0 to 100 is brought to the device's scale of 1 to 7. 50 is 3.5 on that scale and
  // gives 4, 22 is 1.54 and gives 2, while 0 is raised to the lowest speed, 1.
  for (Case c : {Case{100, 7}, Case{7, 1}, Case{0, 1}, Case{50, 4}, Case{22, 2}})
    EXPECT_EQ(THikNetDVR::HikPTZSpeed(c.value), c.speed) << c.value;
  // Codes 10 and 32 are translated, while their outer neighbours 9 and 33 give 0, the answer for a
  // code without a command.
  EXPECT_EQ(THikNetDVR::HikPTZCode(10), 23u);
  EXPECT_EQ(THikNetDVR::HikPTZCode(32), 39u);
  EXPECT_EQ(THikNetDVR::HikPTZCode(9), 0u);
  EXPECT_EQ(THikNetDVR::HikPTZCode(33), 0u);
  // The last argument depends on the code: for 10 it is a speed, scaled from 100 to 7 on its way
  // to the device, and for 32 it is a preset number.
  EXPECT_TRUE(a->PTZControl(0, 10, 100));
  ASSERT_FALSE(dev->PtzMoves().empty());
  EXPECT_EQ(dev->PtzMoves().back().command, 23u);
  EXPECT_EQ(dev->PtzMoves().back().speed, 7u);
  EXPECT_TRUE(a->PTZControl(0, 32, 0));  // preset 0 goes as preset 1
  ASSERT_FALSE(dev->PresetOps().empty());
}

TEST_F(HikAdapter, ConfigBuffersNeverOverrun) {
  devemu::DeviceConfig cfg;
  cfg.disks = 40;
  // The device refuses 1054 itself, which makes the adapter build that record from other data. Its
  // 40 disks are more than the record can hold.
  cfg.unsupportedConfigs = {1054};
  auto a = LoggedIn(cfg);
  ASSERT_NE(a, nullptr);
  // 124: the record is 2626 bytes, yet a smaller buffer gets only its size.
  std::vector<std::uint8_t> buffer(4000, 0xEE);
  EXPECT_EQ(a->GetConfig(0, 124, buffer.data(), 100), 100);
  EXPECT_EQ(buffer[100], 0xEE);
  EXPECT_EQ(a->GetConfig(0, 124, buffer.data(), 4000), 2626);
  std::uint16_t head = 0;
  std::memcpy(&head, buffer.data(), 2);
  // The first two bytes of the record hold 2624, its full 2626 bytes less these two.
  EXPECT_EQ(head, 2624);
  EXPECT_EQ(buffer[2626], 0xEE);
  // 125: padded to 5252 bytes; more than that cannot go.
  std::vector<std::uint8_t> record(6000, 1);
  // 5253 is one byte over the limit and is refused with 0, while the 100 bytes of the next call
  // are padded and accepted. The source vector is larger than either length, so both reads stay
  // inside it.
  EXPECT_EQ(a->SetConfig(0, 125, record.data(), 5253), 0);
  EXPECT_EQ(a->SetConfig(0, 125, record.data(), 100), 1);
  // 1054 built from the device record: 33 disks fit the 4760-byte record.
  std::vector<std::uint8_t> disks(5000, 0xEE);
  EXPECT_EQ(a->GetConfig(0, 1054, disks.data(), 5000), 4760);
  std::uint32_t count = 0;
  std::memcpy(&count, disks.data() + 4, 4);
  EXPECT_EQ(count, 33u);
  std::uint32_t last = 0;
  // The record is 8 leading bytes, with the count at offset 4, then 144 bytes for each disk: 8 +
  // 33 * 144 = 4760. The last entry therefore starts at 8 + 144 * 32 = 4616 and begins with its
  // number counted from 0, which is 32.
  std::memcpy(&last, disks.data() + 8 + 144 * 32, 4);
  EXPECT_EQ(last, 32u);
  EXPECT_EQ(disks[4760], 0xEE);
  EXPECT_EQ(a->GetConfig(0, 1054, disks.data(), 64), 64);
}

TEST_F(HikAdapter, PictureNetworkAndCompressionSettingsRoundTrip) {
  devemu::DeviceConfig cfg;
  cfg.channelNames = {"Yard", "Hall"};
  devemu::Device* dev = nullptr;
  auto a = LoggedIn(cfg, &dev);
  ASSERT_NE(a, nullptr);
  int b, c, s, h;
  ASSERT_TRUE(a->SetVideoColor(1, 10, 300, -5, 128));
  ASSERT_TRUE(a->GetVideoColor(1, b, c, s, h));
  EXPECT_EQ((std::vector<int>{b, c, s, h}), (std::vector<int>{10, 255, 0, 128})) << "clamped to a byte";
  ASSERT_TRUE(a->GetVideoColor(0, b, c, s, h));
  EXPECT_NE(b, 10) << "channel 0 kept its own";

  std::int32_t show, x, y, type, attribute, week;
  ASSERT_TRUE(a->SetOsdConfig(0, 1, 16, 32, 3, 3, 1));
  ASSERT_TRUE(a->GetOsdConfig(0, show, x, y, type, attribute, week));
  EXPECT_EQ((std::vector<int>{show, x, y, type, attribute, week}), (std::vector<int>{1, 16, 32, 3, 2, 1}))
      << "the attribute is always written as 2";

  std::vector<TShowText> lines(9);
  lines[0] = {1, "Gate", 10, 20};
  lines[2] = {0x81, std::string(50, 'X'), 30, 40};  // cut to 44, shown with flag 1
  lines[8] = {1, "ninth line is never looked at", 0, 0};
  ASSERT_TRUE(a->SetShowString(0, lines, 9));
  std::vector<TShowText> got;
  int count = 0;
  ASSERT_TRUE(a->GetShowStrings(0, got, count));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(got[0].Text, "Gate");
  EXPECT_EQ(got[0].X, 10);
  EXPECT_EQ(got[1].Show, 1);
  EXPECT_EQ(got[1].Text, std::string(44, 'X'));

  std::string ip, mask, dns, gateway;
  std::int32_t port = 0;
  ASSERT_TRUE(a->GetNetConfig(0, ip, port, mask, dns, gateway));
  EXPECT_EQ(port, dev->Port());
  ASSERT_TRUE(a->SetNetConfig(0, ip, port, "255.255.0.0", "127.0.0.53", std::string(40, '9')));
  ASSERT_TRUE(a->GetNetConfig(0, ip, port, mask, dns, gateway));
  EXPECT_EQ(mask, "255.255.0.0");
  // Fifteen characters are the longest dotted IPv4 address, so 40 digits come back as 15.
  EXPECT_EQ(gateway, std::string(15, '9')) << "cut to its field";

  std::int32_t q, st, res, fr, brt, br;
  ASSERT_TRUE(a->SetCompressConfig(0, 2, 1, 3, 25, 1, 2048));
  ASSERT_TRUE(a->GetCompressConfig(0, q, st, res, fr, brt, br));
  EXPECT_EQ((std::vector<int>{q, st, res, fr, brt, br}), (std::vector<int>{2, 1, 3, 25, 1, 2048}));

  // The third field of SYSTEMTIME is the day of the week, ahead of the day: 4 is Thursday, and the
  // date is 17 December 2026.
  SYSTEMTIME t{2026, 12, 4, 17, 8, 30, 15, 0};
  EXPECT_TRUE(a->SetTime(t));
  // The login has already read the names, so this one is spoiled first. Getting "Hall" back proves
  // that the names were fetched again.
  a->GetChannel(1)->Name = "stale";
  EXPECT_TRUE(a->GetChannelNames());
  EXPECT_EQ(a->GetChannel(1)->Name, "Hall");
}

TEST_F(HikAdapter, TalkTakesWholeFramesOnly) {
  devemu::DeviceConfig cfg;
  cfg.talkEncoding = 2;  // A-law
  devemu::Device* dev = nullptr;
  auto a = LoggedIn(cfg, &dev);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->SendTalkData(nullptr, 0), 0) << "no talk open";
  ASSERT_TRUE(a->StartTalk());
  EXPECT_EQ(a->TalkFormat, 2);
  std::vector<std::uint8_t> pcm(320, 0);
  EXPECT_EQ(a->SendTalkData(pcm.data(), 319), 0);
  // 320 bytes are 160 samples of 16 bits, and A-law codes each sample in one byte, so the device
  // receives 160 bytes. The block of 319 bytes before it is refused whole and adds nothing to that
  // count.
  EXPECT_NE(a->SendTalkData(pcm.data(), 320), 0);
  WaitFor([&] { return dev->TalkReceived().size() >= 160; });
  EXPECT_EQ(dev->TalkReceived().size(), 160u);
  // A block of 250 bytes holds one whole piece; its tail is not decoded.
  int pieces = 0;
  a->OnTalkData = [&](TNetDVRBase*, const void*, int length) {
    EXPECT_EQ(length, 320);
    ++pieces;
  };
  std::vector<std::uint8_t> block(250, 0xD5);
  // The block is cut into pieces of 160 coded bytes, each decoded to 320 bytes. 250 bytes give one
  // piece and leave 90 over, and 159 bytes give none. The last argument must be 1 here, as the
  // same block passed with 2 raises no event.
  a->TalkReceived(block.data(), 250, 1);
  EXPECT_EQ(pieces, 1);
  a->TalkReceived(block.data(), 159, 1);
  EXPECT_EQ(pieces, 1);
  a->TalkReceived(block.data(), 250, 2);
  EXPECT_EQ(pieces, 1);
  // The handler refers to the local counter, which is destroyed before the adapter because it was
  // declared later. Clearing the handler keeps a late block from reaching a counter that is gone.
  a->OnTalkData = nullptr;
  a->StopTalk();
}

TEST_F(HikAdapter, DestroyingClosesStreamsAndTheAlarm) {
  devemu::Device* dev = nullptr;
  auto a = LoggedIn({}, &dev);
  ASSERT_NE(a, nullptr);
  a->WantData = true;
  ASSERT_GE(a->OpenChannel(0, 0, 0, nullptr), 0);
  ASSERT_GE(a->OpenChannel(1, 0, 3, nullptr), 0);
  ASSERT_TRUE(a->StartAlarm());
  EXPECT_EQ(a->StreamCount(), 2);
  // Waits until the device has seen both streams, so that the zero awaited after the destruction
  // means they were closed and not that they had yet to open.
  WaitFor([&] { return dev->OpenStreams() == 2; });
  a.reset();
  EXPECT_TRUE(WaitFor([&] { return dev->OpenStreams() == 0 && dev->Sessions() == 0; }));
}

TEST_F(HikAdapter, ASecondSearchEndsTheFirst) {
  ASSERT_NE(emulated.StartLanDiscovery(), nullptr);
  std::int32_t count = 0;
  ASSERT_EQ(SearchDevice(0, nullptr, &count, 50), 0);
  TNetDVRBase* first = SearchObject();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(SearchDevice(5, nullptr, &count, 50), 0);
  EXPECT_NE(SearchObject(), nullptr);
  // One close is enough after two searches, which shows that the second search left no object of
  // the first behind.
  EXPECT_EQ(SearchClose(0), 0);
  EXPECT_EQ(SearchObject(), nullptr);
}

// Works as the Hik fixture does, with the TA library: devices are stopped before the library is
// cleaned up, after the test's own adapters are gone.
class TAAdapter : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TTANetDVR::Init()); }
  void TearDown() override {
    emulated.Stop();
    TTANetDVR::Cleanup();
  }
  devemu::Device* Device(int channels = 4) {
    devemu::DeviceConfig cfg;
    cfg.family = devlink::kFamilyTa;
    cfg.channels = channels;
    cfg.alarmIn = 3;
    cfg.alarmOut = 2;
    return emulated.Add(cfg);
  }
  testsupport::EmulatedDevices emulated;
};

// This library numbers its logins from 0, so being logged out is marked by -1. Code that took a
// zero handle for a failure would reject a good login.
TEST_F(TAAdapter, LoginHandleZeroIsALogin) {
  devemu::Device* dev = Device(6);
  ASSERT_NE(dev, nullptr);
  TTANetDVR a;
  ASSERT_TRUE(a.Login(dev->Host(), "admin", "12345", dev->Port()));
  EXPECT_EQ(a.LoginHandle(), 0) << "the library's first login";
  EXPECT_TRUE(a.Active);
  EXPECT_EQ(a.ChannelCount, 6);
  EXPECT_EQ(a.AlarmInCount, 3);
  EXPECT_EQ(a.AlarmOutCount, 2);
  ASSERT_NE(a.GetChannel(5), nullptr);
  EXPECT_FALSE(a.GetChannel(5)->Name.empty());
  a.WantData = true;
  const std::int32_t main = a.OpenChannel(0, 0, 0, nullptr);
  ASSERT_GE(main, 0);
  EXPECT_TRUE(a.CloseChannel(main));
  EXPECT_EQ(a.StreamCount(), 0);
  a.Logout();
  EXPECT_EQ(a.LoginHandle(), -1);
  // A refused login leaves the adapter inactive but does not drop the channels found earlier, so
  // channel pointers and the count outlast it.
  EXPECT_FALSE(a.Login(dev->Host(), "admin", "wrong", dev->Port()));
  EXPECT_EQ(a.ChannelCount, 6) << "a failed login keeps the channels";
  EXPECT_FALSE(a.Active);
}

TEST_F(TAAdapter, RecordStateColourAndTalk) {
  devemu::Device* dev = Device();
  ASSERT_NE(dev, nullptr);
  TTANetDVR a;
  ASSERT_TRUE(a.Login(dev->Host(), "admin", "12345", dev->Port()));
  EXPECT_TRUE(a.StartDVRRecord(3, 2));
  EXPECT_TRUE(a.StopDVRRecord(3));
  // The state text has 65 places: an index beyond them writes nothing.
  EXPECT_FALSE(a.StartDVRRecord(65, 1));
  EXPECT_FALSE(a.StopDVRRecord(200));

  ASSERT_TRUE(a.SetVideoColor(0, 50, 50, 50, 50));
  int b = 0, c = 0, s = 0, h = 0;
  ASSERT_TRUE(a.GetVideoColor(0, b, c, s, h));
  EXPECT_EQ((std::vector<int>{b, c, s, h}), (std::vector<int>{50, 50, 50, 50})) << "-1 reads back as 50";
  // Values from 0 to 100 are stored on a scale to 255: 100 becomes 255, 20 becomes 51 and 40
  // becomes 102. The record holds them in another order than the arguments, with the third
  // argument's 0 ahead of the second's 51.
  ASSERT_TRUE(a.SetVideoColor(0, 100, 20, 0, 40));
  std::int32_t record[4] = {};
  ASSERT_EQ(a.GetConfig(0, 4097, record, sizeof record), 16);
  EXPECT_EQ((std::vector<std::int32_t>(record, record + 4)), (std::vector<std::int32_t>{255, 0, 51, 102}));
  ASSERT_TRUE(a.GetVideoColor(0, b, c, s, h));
  EXPECT_EQ(b, 100);
  EXPECT_EQ(c, 20);

  // No codec: the received bytes go on unchanged.
  const std::uint8_t block[7] = {1, 2, 3, 4, 5, 6, 7};
  const void* got = nullptr;
  int length = 0;
  a.OnTalkData = [&](TNetDVRBase*, const void* data, int n) {
    got = data;
    length = n;
  };
  a.VoiceReceived(block, sizeof block, 1);
  // Comparing the addresses shows that the handler gets the caller's own buffer and not a copy, so
  // a handler that needs the bytes later must copy them.
  EXPECT_EQ(got, block);
  EXPECT_EQ(length, 7);
  a.VoiceReceived(block, sizeof block, 2);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(a.SendTalkData(block, 7), 0) << "no talk open";
  EXPECT_EQ(a.TransparentWrite(0, block, 7), 0) << "no transparent channel";
  EXPECT_EQ(a.TransparentClose(0), 0);
  EXPECT_FALSE(a.IsTransparentOpen());
}

}  // namespace
