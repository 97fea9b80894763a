// The Hik adapter end to end: through the device library stand-in to
// emulated devices on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/encoding.h"
#include "compat/paths.h"
#include "core/DVRNofityWnd.h"
#include "core/HikNetDVRCore.h"
#include "standins/devlink/HikStreamHeader.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::EnsureCoreApp;
using testsupport::WaitUntil;

// Runs every test against emulated devices that belong to the test itself, with the device library
// initialised afresh in SetUp. The fixture owns both ends: emulated holds the devices and adapters
// the THikNetDVR objects pointed at them, so tests work with plain pointers and free nothing.
class HikE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureCoreApp();
  }

  void SetUp() override { ASSERT_TRUE(THikNetDVR::Init()); }

  // The order matters: the adapters are destroyed while the library is still initialised and their
  // devices still run, then the library is cleaned up, and the devices stop last.
  void TearDown() override {
    adapters.clear();
    THikNetDVR::Cleanup();
    emulated.Stop();
  }

  // Points a new adapter at the device but does not log it in, so a test can still set handlers,
  // faults or a wrong password first. The vector holds unique_ptrs, so the returned pointer stays
  // valid when later adapters make it grow.
  THikNetDVR* Adapter(devemu::Device* dev) {
    auto a = std::make_unique<THikNetDVR>();
    testsupport::PointAt(*a, *dev);
    adapters.push_back(std::move(a));
    return adapters.back().get();
  }

  // A logged-in adapter on a new device.
  THikNetDVR* LoggedIn(devemu::DeviceConfig cfg, devemu::Device** device = nullptr) {
    devemu::Device* dev = emulated.Add(std::move(cfg));
    if (!dev) return nullptr;
    // Handed out before the log-in, so the caller has the device even when null comes back. Null
    // means either that the device could not be added or that the log-in failed, which is why
    // callers check the result before using it.
    if (device) *device = dev;
    THikNetDVR* a = Adapter(dev);
    a->SetActive(true);
    return a->Active ? a : nullptr;
  }

  testsupport::EmulatedDevices emulated;
  std::vector<std::unique_ptr<THikNetDVR>> adapters;
};

}  // namespace

TEST_F(HikE2E, LoginFindsTheChannelsAndTheirNames) {
  devemu::DeviceConfig cfg;
  cfg.channels = 4;
  const std::string door = compat::Utf8ToGb18030("门口");
  // Names are cut to 32 bytes. In GB18030 each of the two characters in door takes two bytes, so
  // the third name is 31 + 4 = 35 bytes and the cut falls in the middle of a character. The fourth
  // is 26 letters and 10 digits, 36 bytes, and loses its last four digits.
  cfg.channelNames = {"Front door", door, std::string(31, 'A') + door,
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"};
  devemu::Device* dev = emulated.Add(cfg);
  ASSERT_NE(dev, nullptr);
  THikNetDVR* a = Adapter(dev);
  int logins = 0, changes = 0, logouts = 0;
  a->OnLogin.Set([&](TNetDVRBase*) { ++logins; });
  a->OnActiveChange.Set([&](TNetDVRBase*) { ++changes; });
  a->OnLogout.Set([&](TNetDVRBase*) { ++logouts; });

  a->SetActive(true);
  ASSERT_TRUE(a->Active);
  EXPECT_TRUE(a->LoggedIn);
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(a->ChannelCount, 4);
  EXPECT_EQ(a->AlarmInCount, 4);
  EXPECT_EQ(a->AlarmOutCount, 1);
  ASSERT_EQ(a->ChannelListCount(), 4);
  EXPECT_EQ(a->GetChannel(0)->Name, "Front door");
  EXPECT_EQ(a->GetChannel(1)->Name, "门口");
  EXPECT_EQ(a->GetChannel(2)->Name, std::string(31, 'A'));  // the split character is dropped
  EXPECT_EQ(a->GetChannel(3)->Name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");

  // Logging out and in again keeps the channel objects.
  TDVRChannel* first = a->GetChannel(0);
  // A name set only on this side shows whether the second log-in fetches names again. It does not:
  // the text survives until GetChannelNames is called, which puts the device's own name back.
  a->GetChannel(0)->Name = "renamed here";
  a->SetActive(false);
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(a->LoginHandle, -1);
  a->SetActive(true);
  ASSERT_TRUE(a->Active);
  // The same address as before the log-out, so code that holds a TDVRChannel pointer can keep it
  // across a new log-in.
  EXPECT_EQ(a->GetChannel(0), first);
  EXPECT_EQ(a->GetChannel(0)->Name, "renamed here");
  EXPECT_TRUE(a->GetChannelNames());
  EXPECT_EQ(a->GetChannel(0)->Name, "Front door");
}

TEST_F(HikE2E, RefusedLoginLeavesTheAdapterLoggedOut) {
  devemu::Device* dev = emulated.Add();
  ASSERT_NE(dev, nullptr);
  // Set before SetActive, since the fault has to be in place when the log-in request arrives.
  dev->SetFaults({.refuseLogin = true});
  THikNetDVR* a = Adapter(dev);
  a->SetActive(true);
  EXPECT_FALSE(a->Active);
  EXPECT_FALSE(a->LoggedIn);
  EXPECT_EQ(a->LoginHandle, -1);
  EXPECT_EQ(a->ChannelCount, 0);
}

// A failed log-in keeps why it failed, as the operator is told it, and one
// that works clears it.
TEST_F(HikE2E, AFailedLoginKeepsItsReasonUntilALoginWorks) {
  devemu::Device* dev = emulated.Add();
  ASSERT_NE(dev, nullptr);
  THikNetDVR* a = Adapter(dev);
  a->Password = "not-the-password";
  a->SetActive(true);
  ASSERT_FALSE(a->Active);
  EXPECT_EQ(a->LoginFailure, kLoginWrongPassword);
  EXPECT_EQ(LoginFailureText(a->LoginFailure), "Login failed: wrong user name or password");
  a->SetActive(false);
  a->Password = dev->Config().password;
  a->SetActive(true);
  ASSERT_TRUE(a->Active);
  EXPECT_EQ(a->LoginFailure, kLoginOk);
  EXPECT_EQ(LoginFailureText(a->LoginFailure), "");

  // The device gone from its address: nothing answers there.
  THikNetDVR* nobody = Adapter(dev);
  // The second adapter is created before this because PointAt takes the address from the device
  // object. Stopping afterwards leaves it with a good address at which nothing listens.
  emulated.Stop();
  nobody->SetActive(true);
  ASSERT_FALSE(nobody->Active);
  EXPECT_EQ(nobody->LoginFailure, kLoginNoAnswer);
  EXPECT_EQ(LoginFailureText(nobody->LoginFailure), "Login failed: the device does not answer");
}

// The device library's errors (the Hik numbers the HX library's device
// statuses share) as the reasons the operator is told.
TEST(LoginFailure, EachLibraryErrorIsAPasswordANoAnswerOrARefusal) {
  // Each row is a library error and the reason expected for it. 8 lies between the no-answer
  // errors 7, 9 and 10 yet counts as a refusal, so the mapping cannot be a plain range from 7 to
  // 10; 11 checks the upper edge.
  const std::pair<DWORD, int> cases[] = {
      {0, kLoginOk},          {1, kLoginWrongPassword}, {7, kLoginNoAnswer}, {9, kLoginNoAnswer},
      {10, kLoginNoAnswer},   {5, kLoginRefused},       {8, kLoginRefused},  {11, kLoginRefused},
      {47, kLoginRefused},
  };
  for (const auto& [error, failure] : cases) EXPECT_EQ(HikLoginFailure(error), failure) << error;
  EXPECT_EQ(LoginFailureText(kLoginRefused), "Login failed: the device refused the login");
}

TEST_F(HikE2E, IPChannelsAreNumberedFrom33) {
  devemu::DeviceConfig cfg;
  // Without analogue channels the adapter's index 0 is the first IP channel, so index and device
  // number differ by 33.
  cfg.channels = 0;
  cfg.ipChannels = 2;
  devemu::Device* dev = nullptr;
  THikNetDVR* a = LoggedIn(cfg, &dev);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ChannelCount, 2);
  EXPECT_EQ(a->IPChannelCount, 2);
  // Index 1 becomes device channel 33 + 1 = 34; the pan and tilt call below uses index 0 and so
  // arrives as 33.
  a->MakeKeyFrame(1, false);
  EXPECT_EQ(dev->KeyFrameRequests(), std::vector<int>{34});
  ASSERT_EQ(a->PTZControl(0, 10, 100), 1);
  EXPECT_EQ(dev->PtzMoves().at(0).channel, 33);
}

TEST_F(HikE2E, StreamsDeliverTheHeaderOnceThenDataToDeviceAndChannel) {
  devemu::Device* dev = nullptr;
  THikNetDVR* a = LoggedIn({}, &dev);
  ASSERT_NE(a, nullptr);
  TDVRChannel* ch = a->GetChannel(0);

  std::mutex m;
  // One letter is added per callback, so the sequence shows who was called first for each block of
  // data. The handlers and the test thread share these variables, hence the mutex around each
  // access while the streams run.
  std::vector<char> order[2];  // per stream: 'D' device, 'C' channel
  bool headerBeforeData[2] = {true, true};
  int headers = 0;
  a->OnHeader.Set([&](TNetDVRBase*) {
    std::lock_guard g(m);
    ++headers;
  });
  a->OnData.Set([&](TNetDVRBase*, TDVRChannel* c, int stream, const BYTE*, int length) {
    std::lock_guard g(m);
    // Looked up at the moment data arrives: a length of 0 here means that data overtook the header
    // of its stream.
    if (c->GetStream(stream).HeaderLength() == 0) headerBeforeData[stream] = false;
    if (length > 0) order[stream].push_back('D');
  });
  ch->OnData.Set([&](TNetDVRBase*, TDVRChannel*, int stream, const BYTE*, int) {
    std::lock_guard g(m);
    order[stream].push_back('C');
  });

  ASSERT_TRUE(ch->OpenStream(0));
  ASSERT_TRUE(ch->OpenStream(1));
  EXPECT_TRUE(ch->GetStream(0).WaitHeader(5000));
  EXPECT_TRUE(ch->GetStream(1).WaitHeader(5000));
  // Ten letters per stream are about five blocks, each seen by the device handler and then by the
  // channel handler, enough to show a wrong order that sets in after the first block.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard g(m);
    return order[0].size() >= 10 && order[1].size() >= 10;
  }));

  for (int s = 0; s < 2; ++s) {
    const auto header = ch->GetStream(s).HeaderBytes();
    EXPECT_LE(header.size(), 2048u);
    devlink::HikStreamHeader h;
    ASSERT_TRUE(devlink::ParseHikStreamHeader(header.data(), header.size(), &h));
    // The two streams of one channel are told apart by the kind in their headers, 0 or 1 like the
    // index passed to OpenStream. Mixed-up streams would fail here.
    EXPECT_EQ(h.streamKind, s);
  }
  // Both streams are closed before the test takes the mutex for the final checks, because the data
  // handlers need that same mutex to finish.
  ch->CloseStream(0);
  ch->CloseStream(1);
  EXPECT_TRUE(a->OpenStreams().empty());
  EXPECT_TRUE(WaitUntil([&] { return dev->OpenStreams() == 0; }));

  std::lock_guard g(m);
  EXPECT_EQ(headers, 2);
  for (int s = 0; s < 2; ++s) {
    EXPECT_TRUE(headerBeforeData[s]) << s;
    // Steps through the letters in pairs, so DCDCDC passes and DDCC fails at index 0. The bound i
    // + 1 leaves out a last letter that has no partner.
    for (std::size_t i = 0; i + 1 < order[s].size(); i += 2)
      ASSERT_TRUE(order[s][i] == 'D' && order[s][i + 1] == 'C') << "stream " << s << " at " << i;
  }
}

TEST_F(HikE2E, AnOversizedHeaderIsKeptAs2048Bytes) {
  devemu::Device* dev = nullptr;
  THikNetDVR* a = LoggedIn({}, &dev);
  ASSERT_NE(a, nullptr);
  // Set after the log-in but before OpenStream, as the header is sent when a stream starts. The
  // adapter has to cut it to its limit and still report a header, or WaitHeader would fail.
  dev->SetFaults({.oversizedHeader = true});
  TDVRChannel* ch = a->GetChannel(1);
  ASSERT_TRUE(ch->OpenStream(0));
  ASSERT_TRUE(ch->GetStream(0).WaitHeader(5000));
  EXPECT_EQ(ch->GetStream(0).HeaderLength(), 2048);
}

TEST_F(HikE2E, PTZCodesReachTheDeviceWithTheMappedSpeed) {
  devemu::Device* dev = nullptr;
  THikNetDVR* a = LoggedIn({}, &dev);
  ASSERT_NE(a, nullptr);
  // The device commands expected for codes 10 to 29, in order: entry i belongs to code 10 + i, so
  // code 10 is sent as 23 and code 29 as 6.
  const DWORD moves[] = {23, 24, 21, 22, 25, 27, 26, 28, 37, 38, 15, 16,
                         13, 14, 11, 12, 2,  3,  4,  6};
  for (WORD code = 10; code <= 29; ++code) EXPECT_EQ(a->PTZControl(1, code, 50), 1) << code;
  EXPECT_EQ(a->PTZControl(1, 10, 100), 1);
  EXPECT_EQ(a->PTZControl(1, 10, 1), 1);
  EXPECT_EQ(a->PTZStop(1, 10, 100), 1);
  // For these three codes the last argument is a preset number and not a speed. They show up in
  // PresetOps, apart from the moves.
  for (WORD code = 30; code <= 32; ++code) EXPECT_EQ(a->PTZControl(1, code, 4), 1) << code;

  const auto got = dev->PtzMoves();
  // 20 codes at speed 50, two more moves at 100 and 1, and one stop make 23. The three preset
  // calls are not among them.
  ASSERT_EQ(got.size(), 23u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(got[i].channel, 2);
    EXPECT_EQ(got[i].command, moves[i]) << "code " << i + 10;
    EXPECT_EQ(got[i].stop, 0u);
    EXPECT_EQ(got[i].speed, 4u);  // 3.5 to the even 4
  }
  // The percentage is scaled to the device's range up to 7: 100 gives 7, and 50 gives the 3.5 that
  // was rounded above.
  EXPECT_EQ(got[20].speed, 7u);
  // 1 percent comes to 0.07, which would round to 0; the speed sent does not fall below 1.
  EXPECT_EQ(got[21].speed, 1u);
  EXPECT_EQ(got[22].stop, 1u);
  EXPECT_EQ(got[22].speed, 7u);

  const auto presets = dev->PresetOps();
  ASSERT_EQ(presets.size(), 3u);
  const DWORD presetCommands[] = {8, 9, 39};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(presets[i].command, presetCommands[i]);
    EXPECT_EQ(presets[i].preset, 5u);  // the 0-based preset 4
    EXPECT_EQ(presets[i].channel, 2);
  }
}

namespace {
// What the alarm callback saw, guarded by m because the test polls it while the callback may be
// writing. type keeps its 99 when an alarm brings fewer than four bytes, so a missing type does
// not look like type 0.
struct AlarmSeen {
  std::mutex m;
  LONG command = 0;
  std::string ip;
  WORD port = 0;
  DWORD type = 99;
  int count = 0;
};

BOOL RecordAlarm(LONG command, NET_DVR_ALARMER* alarmer, char* info, DWORD length, void* user) {
  auto* seen = static_cast<AlarmSeen*>(user);
  std::lock_guard g(seen->m);
  seen->command = command;
  // Bounded at 128 bytes, so an address that fills its field without a terminating zero is not
  // read past the end.
  seen->ip = std::string(alarmer->sDeviceIP, strnlen(alarmer->sDeviceIP, 128));
  seen->port = alarmer->wLinkPort;
  // Copied rather than read through a cast pointer, as info is a plain char buffer with no promise
  // of alignment for a DWORD.
  if (length >= 4) std::memcpy(&seen->type, info, 4);
  ++seen->count;
  return 1;
}
}  // namespace

TEST_F(HikE2E, ArmedAlarmsArriveThroughTheCallback) {
  AlarmSeen seen;
  // The callback is set on the class, not on one adapter. The address of seen travels with it as
  // the user pointer, which RecordAlarm casts back.
  THikNetDVR::SetAlarmCallback(&RecordAlarm, &seen);
  devemu::Device* dev = nullptr;
  THikNetDVR* a = LoggedIn({}, &dev);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->StartAlarm());
  EXPECT_TRUE(a->AlarmArmed);
  EXPECT_GE(a->AlarmHandle, 0);
  EXPECT_EQ(dev->RaiseAlarm(devlink::kAlarmMotion, 0, {0, 1, 0, 0}), 1);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard g(seen.m);
    return seen.count > 0;
  }));
  {
    std::lock_guard g(seen.m);
    // Either form of the alarm message is accepted; the checks that follow rely only on the sender
    // and on the type in the first four bytes.
    EXPECT_TRUE(seen.command == COMM_ALARM_V30 || seen.command == COMM_ALARM);
    EXPECT_EQ(seen.ip, dev->Host());
    EXPECT_EQ(seen.port, dev->Port());
    EXPECT_EQ(seen.type, HIK_ALARM_MOTION);
  }
  EXPECT_TRUE(a->StopAlarm());
  EXPECT_FALSE(a->AlarmArmed);
  EXPECT_EQ(a->AlarmHandle, -1);
  THikNetDVR::SetAlarmCallback(nullptr, nullptr);
}

TEST_F(HikE2E, ADroppedConnectionPostsTheNotifyMessage) {
  devemu::Device* dev = nullptr;
  THikNetDVR* a = LoggedIn({}, &dev);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(THikNetDVR::NotifyWindow(), nullptr);
  std::vector<TNotifyMessage> got;
  THikNetDVR::NotifyWindow()->OnNotify = [&](const TNotifyMessage& msg) { got.push_back(msg); };
  dev->DropConnections();
  ASSERT_TRUE(WaitUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got[0].Msg, 2524u);
  EXPECT_EQ(got[0].WParam, HIK_EXCEPTION_EXCHANGE);
  // The message carries the login handle, by which a receiver can tell which adapter's connection
  // was lost.
  EXPECT_EQ(got[0].LParam, a->LoginHandle.load());
}

TEST_F(HikE2E, ColourWriteChangesOnlyTheColourBytes) {
  devemu::Device* dev = nullptr;
  THikNetDVR* a = LoggedIn({}, &dev);
  ASSERT_NE(a, nullptr);
  // The adapter counts channels from 0 and the device from 1, so the block of device channel 2 is
  // the one SetVideoColor(1, ...) changes. Channel 1 is kept as well, to catch a write that is off
  // by one.
  const auto before = dev->ConfigBlock(HIK_GET_PICCFG_EX, 2);
  const auto neighbour = dev->ConfigBlock(HIK_GET_PICCFG_EX, 1);
  ASSERT_EQ(before.size(), HIK_PICCFG_EX_SIZE);
  ASSERT_TRUE(a->SetVideoColor(1, 10, 20, 30, 40));
  const auto after = dev->ConfigBlock(HIK_GET_PICCFG_EX, 2);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Bytes 40 to 43 hold the four colour values in the order of the arguments. The rest of the
    // block, the channel name included, must come back from the write unchanged.
    if (i >= 40 && i < 44) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(std::vector<BYTE>(after.begin() + 40, after.begin() + 44),
            (std::vector<BYTE>{10, 20, 30, 40}));
  int b, c, s, h;
  ASSERT_TRUE(a->GetVideoColor(1, b, c, s, h));
  EXPECT_EQ((std::vector<int>{b, c, s, h}), (std::vector<int>{10, 20, 30, 40}));
  EXPECT_EQ(dev->ConfigBlock(HIK_GET_PICCFG_EX, 1), neighbour);
}

TEST_F(HikE2E, PictureWriteRenamesTheChannel) {
  THikNetDVR* a = LoggedIn({});
  ASSERT_NE(a, nullptr);
  // Channels are counted in two ways here: GetConfig and SetConfig take the device's number 2,
  // while the rename event and GetChannel use the index 1 for the same channel.
  std::vector<std::pair<int, std::string>> renamed;
  a->OnChannelName.Set([&](TNetDVRBase*, int ch, const std::string& name) {
    renamed.emplace_back(ch, name);
  });
  std::vector<BYTE> block(HIK_PICCFG_EX_SIZE);
  ASSERT_EQ(a->GetConfig(2, HIK_GET_PICCFG_EX, static_cast<int>(block.size()), block.data()),
            static_cast<int>(HIK_PICCFG_EX_SIZE));
  std::memset(&block[4], 'N', 32);  // a full field with no terminator
  ASSERT_NE(a->SetConfig(2, HIK_SET_PICCFG_EX, static_cast<int>(block.size()), block.data()), 0);
  // Checked without waiting, so the event has to be raised before SetConfig returns.
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(renamed[0].first, 1);
  EXPECT_EQ(renamed[0].second, std::string(32, 'N'));
  EXPECT_EQ(a->GetChannel(1)->Name, std::string(32, 'N'));
}

TEST_F(HikE2E, UserConfigurationRoundTrip) {
  devemu::Device* dev = nullptr;
  THikNetDVR* a = LoggedIn({}, &dev);
  ASSERT_NE(a, nullptr);
  // 2626 is half of the device's 5252-byte block. The 0xEE filling makes bytes that the read
  // leaves alone stand out.
  std::vector<BYTE> buf(2626, 0xEE);
  ASSERT_EQ(a->GetConfig(0, HIK_GET_USERCFG, 2626, buf.data()), 2626);
  WORD tag;
  std::memcpy(&tag, buf.data(), 2);
  // The length at the head of the block is 2 less than the 2626 bytes handed over.
  EXPECT_EQ(tag, 2624);
  EXPECT_STREQ(reinterpret_cast<const char*>(&buf[4]), "admin");

  buf[100] = 0x42;
  // The caller passes only the first half, yet the device must receive a full block of 5252 bytes.
  // The changed byte 100 shows that the caller's part was taken, and the zero at 2626, the first
  // byte after it, that no stray memory was sent along.
  ASSERT_NE(a->SetConfig(0, HIK_SET_USERCFG, 2626, buf.data()), 0);
  const auto stored = dev->ConfigBlock(HIK_GET_USERCFG, 0);
  ASSERT_EQ(stored.size(), 5252u);
  EXPECT_EQ(stored[100], 0x42);
  EXPECT_EQ(stored[2626], 0);  // the rest of the block is sent zeroed
  std::vector<BYTE> whole(5252, 0);
  EXPECT_NE(a->SetConfig(0, HIK_SET_USERCFG, 5252, whole.data()), 0);
}

TEST_F(HikE2E, RebootIsSentButShutdownIsNot) {
  devemu::Device* dev = nullptr;
  THikNetDVR* a = LoggedIn({}, &dev);
  ASSERT_NE(a, nullptr);
  // The refused call comes first, so the empty list shows that nothing was sent, and the one entry
  // found later can only stem from Reboot(0).
  EXPECT_FALSE(a->Reboot(1));
  EXPECT_TRUE(dev->ControlOps().empty());
  EXPECT_TRUE(a->Reboot(0));
  ASSERT_EQ(dev->ControlOps().size(), 1u);
  EXPECT_EQ(dev->ControlOps()[0].action, devlink::kReboot);
}

TEST_F(HikE2E, TalkSendsAndReceivesAudio) {
  // One row per codec: what the device is set to, then what the adapter should choose and the
  // frame sizes. 320 bytes of PCM are 160 samples of 16 bits, which G.711 turns into one byte
  // each. For G.722, 1280 bytes are 640 samples, or 40 ms at 16000 per second, coded into 80
  // bytes.
  struct Case {
    std::uint8_t deviceEncoding;
    std::uint8_t deviceType;
    bool audioConfigMissing;
    int encoding;
    DWORD rate;
    int pcmBytes, codedBytes;
  } cases[] = {
      {2, 0, false, 2, 8000, 320, 160},   // G.711 A-law
      {1, 0, false, 1, 8000, 320, 160},   // G.711 mu-law
      {0, 0, false, 0, 16000, 1280, 80},  // G.722
      {1, 112, true, 1, 8000, 320, 160},  // no talk configuration, model 112: mu-law
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    devemu::DeviceConfig cfg;
    cfg.talkEncoding = c.deviceEncoding;
    cfg.deviceType = c.deviceType;
    if (c.audioConfigMissing) cfg.unsupportedConfigs = {HIK_GET_AUDIOCFG};
    devemu::Device* dev = nullptr;
    THikNetDVR* a = LoggedIn(cfg, &dev);
    ASSERT_NE(a, nullptr);
    std::mutex m;
    std::vector<int> heard;
    a->OnTalkData.Set([&](TNetDVRBase*, const BYTE*, int length) {
      std::lock_guard g(m);
      heard.push_back(length);
    });
    ASSERT_TRUE(a->StartTalk());
    EXPECT_TRUE(a->IsTalking());
    const LONG voice = a->VoiceHandle;
    EXPECT_TRUE(a->StartTalk());  // already talking: same talk
    // A second StartTalk succeeds without opening another connection; a new handle would mean that
    // the first talk was left behind.
    EXPECT_EQ(a->VoiceHandle, voice);
    EXPECT_EQ(a->TalkEncoding, c.encoding);
    WAVEFORMATEX f{};
    a->GetTalkAudioFormat(f);
    EXPECT_EQ(f.nSamplesPerSec, c.rate);

    std::vector<std::int16_t> pcm(static_cast<std::size_t>(c.pcmBytes / 2));
    for (std::size_t i = 0; i < pcm.size(); ++i)
      pcm[i] = static_cast<std::int16_t>(8000 * std::sin(i * 0.3));
    EXPECT_EQ(a->SendTalkData(reinterpret_cast<const BYTE*>(pcm.data()), c.pcmBytes), 1);
    EXPECT_TRUE(WaitUntil(
        [&] { return static_cast<int>(dev->TalkReceived().size()) >= c.codedBytes; }));
    // The wait ends at the expected size or above it, so this separate check catches a frame that
    // was sent twice or padded.
    EXPECT_EQ(static_cast<int>(dev->TalkReceived().size()), c.codedBytes);
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard g(m);
      return !heard.empty();
    }));
    {
      std::lock_guard g(m);
      // Audio from the device is decoded before the handler gets it, so the length is that of a
      // PCM frame and not of a coded one.
      for (int length : heard) EXPECT_EQ(length, c.pcmBytes);
    }
    EXPECT_FALSE(a->IsTimeout());
    a->StopTalk();
    EXPECT_FALSE(a->IsTalking());
    // The adapter lives on until TearDown, while m and heard end with this pass of the loop, so
    // the handler that refers to them is taken off here.
    a->OnTalkData.Clear();
  }
}

// The sound thread's send, called past the virtual table: its last call may
// find the adapter taken apart, which the sanitizer's check of the dynamic
// type would report although the call touches only the test's storage.
__attribute__((no_sanitize("vptr"))) static int SendPastTheTable(THikNetDVR* a, std::vector<BYTE>& pcm) {
  // The qualified name fixes the target when compiling. An ordinary virtual call would read the
  // table pointer, which a destructor changes as it works down to the base classes.
  return a->THikNetDVR::SendTalkData(pcm.data(), static_cast<int>(pcm.size()));
}

TEST_F(HikE2E, FreeingATalkingAdapterWaitsForTheSoundThreadsEncode) {
  // The sound thread sends until the adapter's end stops the talk; the
  // adapter is taken apart meanwhile, while a frame may be in the encoder (an
  // address sanitizer run sees the codecs freed under it if they are). The
  // adapter lives in storage of the test's own and the sound thread calls
  // past the virtual table, so that its last call, which may come after the
  // end and finds the talk ended, touches nothing freed.
  devemu::DeviceConfig cfg;
  cfg.talkEncoding = 0;  // G.722: the encoder has state of its own
  // Where the destructor meets the sending thread is a matter of timing, so the meeting is
  // repeated with a new device and adapter each round.
  for (int round = 0; round < 10; ++round) {
    devemu::Device* dev = emulated.Add(cfg);
    ASSERT_NE(dev, nullptr);
    alignas(THikNetDVR) unsigned char storage[sizeof(THikNetDVR)];
    auto* a = new (storage) THikNetDVR;
    a->SetHost(dev->Host());
    a->Port = dev->Port();
    a->User = cfg.user;
    a->Password = cfg.password;
    a->SetActive(true);
    ASSERT_TRUE(a->Active);
    ASSERT_TRUE(a->StartTalk());
    std::vector<BYTE> pcm(HIK_G722_PCM_BYTES, 0x22);
    std::atomic<int> sent{0};
    std::thread sound([&] {
      while (SendPastTheTable(a, pcm) != 0) ++sent;
    });
    // At least one frame must have gone through first; otherwise the adapter could be gone before
    // the thread had begun to send.
    EXPECT_TRUE(WaitUntil([&] { return sent > 0; }));
    // An object made by placement new is ended by calling its destructor. The thread is joined
    // afterwards because it stops only when a send returns 0, which the ended talk brings about.
    a->~THikNetDVR();
    sound.join();
  }
}

TEST_F(HikE2E, TalkInACodecWeLackSendsNothing) {
  devemu::DeviceConfig cfg;
  cfg.talkEncoding = 5;  // neither G.711 nor G.722
  devemu::Device* dev = nullptr;
  THikNetDVR* a = LoggedIn(cfg, &dev);
  ASSERT_NE(a, nullptr);
  // An unknown codec does not keep the talk from starting; it is the sending that returns 0.
  ASSERT_TRUE(a->StartTalk());
  EXPECT_EQ(a->TalkEncoding, 5);
  std::vector<BYTE> pcm(HIK_G711_PCM_BYTES, 0x11);
  EXPECT_EQ(a->SendTalkData(pcm.data(), static_cast<int>(pcm.size())), 0);
  // a later frame the device does take shows the first never went out
  a->TalkEncoding = HIK_TALK_G711_A;
  EXPECT_EQ(a->SendTalkData(pcm.data(), static_cast<int>(pcm.size())), 1);
  EXPECT_TRUE(WaitUntil([&] { return !dev->TalkReceived().empty(); }));
  // Exactly one coded frame: had the first call sent anything, the total would be larger.
  EXPECT_EQ(dev->TalkReceived().size(), HIK_G711_CODE_BYTES);
  a->StopTalk();
}

TEST_F(HikE2E, DeviceSnapshotsGoToTheMappedDrive) {
  ScratchFolder scratch;
  THikNetDVR* a = LoggedIn({});
  ASSERT_NE(a, nullptr);
  const std::string file = "D:\\Pic\\snap.jpg";
  // The capture is given the D: path, and the test finds the file through LocalPath, so both must
  // agree on the mapping. The folder is created beforehand by the test.
  compat::ForceDirectories(compat::ExtractFilePath(compat::LocalPath(file)));
  ASSERT_TRUE(a->CaptureJPEG(0, 0, file));
  std::string jpeg;
  ASSERT_TRUE(compat::ReadFile(compat::LocalPath(file), jpeg));
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
}

TEST_F(HikE2E, DiskConfigurationIsBuiltFromTheWorkStateWhereUnsupported) {
  devemu::DeviceConfig cfg;
  cfg.disks = 2;
  cfg.unsupportedConfigs = {HIK_GET_HDCFG};
  THikNetDVR* a = LoggedIn(cfg);
  ASSERT_NE(a, nullptr);
  std::vector<BYTE> block(HIK_HDCFG_SIZE, 0xEE);
  ASSERT_EQ(a->GetConfig(0, HIK_GET_HDCFG, static_cast<int>(block.size()), block.data()),
            static_cast<int>(HIK_HDCFG_SIZE));
  // Reads a DWORD at a byte offset. The block starts with its size and the disk count, and entries
  // of 144 bytes follow from offset 8, so disk 1 begins at 152.
  auto u32 = [&](std::size_t at) {
    DWORD v;
    std::memcpy(&v, &block[at], 4);
    return v;
  };
  EXPECT_EQ(u32(0), HIK_HDCFG_SIZE);
  EXPECT_EQ(u32(4), 2u);
  for (DWORD i = 0; i < 2; ++i) {
    EXPECT_EQ(u32(8 + 144 * i), i);
    EXPECT_EQ(u32(8 + 144 * i + 4), 500000u);
    EXPECT_EQ(u32(8 + 144 * i + 8), 250000u);
  }
  // The buffer was filled with 0xEE, so a zero here means that unused entries are cleared and not
  // merely skipped.
  EXPECT_EQ(u32(8 + 144 * 2 + 4), 0u);  // no third disk

  std::vector<BYTE> small(100, 0xEE);
  // resize fills only the bytes it adds: 0 to 99 keep 0xEE, and 100 to 119 become a guard area of
  // 0xAB that a write past the given size of 100 would damage.
  small.resize(120, 0xAB);
  EXPECT_EQ(a->GetConfig(0, HIK_GET_HDCFG, 100, small.data()), 100);
  EXPECT_EQ(small[100], 0xAB);  // nothing past the caller's size
}

TEST_F(HikE2E, WorkStateMarksTheRecordingChannels) {
  devemu::Device* dev = nullptr;
  THikNetDVR* a = LoggedIn({}, &dev);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->StartDVRRecord(2, 0));
  int mask = -1;
  EXPECT_TRUE(a->GetWorkState(mask));
  // Channel index 2 sets bit 2, so the mask is 4.
  EXPECT_EQ(mask, 1 << 2);
  ASSERT_TRUE(a->StopDVRRecord(2));
  EXPECT_TRUE(a->GetWorkState(mask));
  EXPECT_EQ(mask, 0);
}

TEST_F(HikE2E, OnScreenTextsArePackedAndReadBack) {
  devemu::Device* dev = nullptr;
  THikNetDVR* a = LoggedIn({}, &dev);
  ASSERT_NE(a, nullptr);
  const std::string longText(50, 'x');
  const std::vector<TShowString> lines = {
      {0x81, "first", 10, 20},   // bit 7 is not sent
      {0, "hidden", 1, 1},       // not shown: takes no entry
      {1, longText, 30, 40},     // cut to 44 bytes
      {1, "beyond count", 5, 5},
  };
  // The count of 3 limits the lines looked at, not the entries written: the hidden second line
  // uses up one of the three, so two entries result and the fourth line is never reached.
  ASSERT_TRUE(a->SetShowString(1, lines, 3));
  const auto block = dev->ConfigBlock(HIK_SET_SHOWSTRING_V30, 2);
  ASSERT_EQ(block.size(), HIK_SHOWSTRING_V30_SIZE);
  auto word = [&](std::size_t at) { return block[at] | (block[at + 1] << 8); };
  EXPECT_EQ(word(0), static_cast<int>(HIK_SHOWSTRING_V30_SIZE));
  EXPECT_EQ((std::vector<int>{word(4), word(6), word(8), word(10)}),
            (std::vector<int>{1, 5, 10, 20}));
  // Entries are 52 bytes, four words and 44 bytes of text, and start at offset 4. The second is
  // therefore at 56 with its text at 64, directly after the first, as the hidden line leaves no
  // gap.
  EXPECT_EQ((std::vector<int>{word(56), word(58), word(60), word(62)}),
            (std::vector<int>{1, 44, 30, 40}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[64]), 44), longText.substr(0, 44));
  for (std::size_t i = 4 + 2 * 52; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << "byte " << i;

  std::vector<TShowString> got;
  int count = -1;
  ASSERT_TRUE(a->GetShowStrings(1, got, count));
  ASSERT_EQ(count, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Text, "first");
  EXPECT_EQ((std::vector<int>{got[0].Show, got[0].X, got[0].Y}), (std::vector<int>{1, 10, 20}));
  EXPECT_EQ(got[1].Text, longText.substr(0, 44));
}

TEST_F(HikE2E, TimeNetworkAndCompressionSettingsReachTheDevice) {
  devemu::Device* dev = nullptr;
  THikNetDVR* a = LoggedIn({}, &dev);
  ASSERT_NE(a, nullptr);
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDayOfWeek = 3;
  t.wDay = 16;
  t.wHour = 23;
  t.wMinute = 45;
  t.wSecond = 7;
  t.wMilliseconds = 999;
  ASSERT_TRUE(a->SetTime(t));
  const auto time = dev->ConfigBlock(HIK_SET_TIMECFG, 0);
  ASSERT_EQ(time.size(), HIK_TIMECFG_SIZE);
  std::vector<DWORD> fields(6);
  std::memcpy(fields.data(), time.data(), HIK_TIMECFG_SIZE);
  // Only six fields travel, as DWORDs; the day of the week and the milliseconds have no place in
  // the block. The values all differ, so two swapped fields would show.
  EXPECT_EQ(fields, (std::vector<DWORD>{2026, 12, 16, 23, 45, 7}));

  ASSERT_TRUE(a->SetCompressConfig(0, 2, 1, 3, 25, 1, 4096));
  int q, st, res, fr, bt, br;
  ASSERT_TRUE(a->GetCompressConfig(0, q, st, res, fr, bt, br));
  EXPECT_EQ((std::vector<int>{q, st, res, fr, bt, br}), (std::vector<int>{2, 1, 3, 25, 1, 4096}));
  const auto comp = dev->ConfigBlock(HIK_GET_COMPRESSCFG, 1);
  ASSERT_EQ(comp.size(), HIK_COMPRESSCFG_SIZE);
  // The block has its own order: st, res, bt and q, that is 1, 3, 1, 2, although q is the first
  // argument of the call.
  EXPECT_EQ((std::vector<int>{comp[4], comp[5], comp[6], comp[7]}),
            (std::vector<int>{1, 3, 1, 2}));

  ASSERT_TRUE(a->SetNetConfig(0, "127.0.0.9", 8000, "255.0.0.0", "127.0.0.10", "127.0.0.1"));
  std::string ip, mask, server, gateway;
  WORD port = 0;
  ASSERT_TRUE(a->GetNetConfig(0, ip, port, mask, server, gateway));
  EXPECT_EQ((std::vector<std::string>{ip, mask, server, gateway}),
            (std::vector<std::string>{"127.0.0.9", "255.0.0.0", "127.0.0.10", "127.0.0.1"}));

  ASSERT_TRUE(a->SetOSDConfig(0, 1, 16, 32, 3, 7, 1));
  int show, x, y, type, attribute, week;
  ASSERT_TRUE(a->GetOSDConfig(0, show, x, y, type, attribute, week));
  EXPECT_EQ((std::vector<int>{show, x, y, type, attribute, week}),
            (std::vector<int>{1, 16, 32, 3, 2, 1}));  // the attribute sent is always 2
}
