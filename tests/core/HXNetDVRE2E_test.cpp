// The HX adapter end to end: through the HX device library stand-in to
// emulated HX cameras on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/debuglog.h"
#include "compat/library.h"
#include "compat/paths.h"
#include "core/DVRNofityWnd.h"
#include "core/HXNetDVRCore.h"
#include "libs/shared/LanDeviceRecord.h"
#include "libs/shared/HXStream.h"
#include "platform/HXDVRsdk.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"

namespace fs = std::filesystem;

namespace {

using testsupport::EnsureCoreApp;
using testsupport::WaitUntil;

// The colour test uses this command number to fetch the block that the adapter wrote to the
// emulated device.
constexpr std::uint32_t kColorCommand = 4097;

// Linux keeps a link to the running binary here, so the result does not depend on the directory
// the test is started from.
fs::path ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

class HXE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureCoreApp(); }

  void SetUp() override { ASSERT_TRUE(THXNetDVR::Init()); }

  // The order matters: the adapters go first, while the library is still started and the devices
  // still answer, then the library, and the devices last.
  void TearDown() override {
    adapters.clear();
    THXNetDVR::Cleanup();
    emulated.Stop();
  }

  // Family, frame rate and loop length are overwritten whatever the caller passes; the other
  // settings, such as channel count and names, are kept. Callers check the result for null.
  devemu::Device* AddDevice(devemu::DeviceConfig cfg = {}) {
    cfg.family = devlink::kFamilyHx;
    cfg.fps = 10;
    cfg.loopSeconds = 1;
    return emulated.Add(cfg);
  }

  // Returns null when the device cannot be added or the login fails, so each test asserts on the
  // result before using it. The adapter belongs to the fixture and the returned pointer is good
  // until TearDown; the vector may grow, since it moves only the owning pointers and not the
  // adapters themselves.
  THXNetDVR* LoggedIn(devemu::Device** device, devemu::DeviceConfig cfg = {}) {
    devemu::Device* dev = AddDevice(std::move(cfg));
    if (!dev) return nullptr;
    *device = dev;
    auto a = std::make_unique<THXNetDVR>();
    testsupport::PointAt(*a, *dev);
    a->SetActive(true);
    if (!a->Active) return nullptr;
    adapters.push_back(std::move(a));
    return adapters.back().get();
  }

  testsupport::EmulatedDevices emulated;
  // Declared after the devices, so that it is also destroyed before them.
  std::vector<std::unique_ptr<THXNetDVR>> adapters;
};

// What a channel's stream handler saw. The handler holds what it counts
// itself, so that a block still in flight when a test ends (its adapter
// closes the streams only in TearDown) finds it alive.
struct StreamLog {
  // The mutex guards the other three fields. Both flags start true and can only be cleared, so
  // they prove something only once blocks have been counted.
  struct Seen {
    std::mutex m;
    int blocks = 0;
    bool headerFirst = true;  // the header was stored before the first data block
    bool allHX = true;
  };
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();

  // Must be called before the channel is opened, or the first block, the one that decides
  // headerFirst, could be missed. The handler captures a copy of the shared pointer and not the
  // StreamLog.
  void Hook(TDVRChannel* ch, int streamIndex) {
    ch->OnData.Set([seen = seen, streamIndex](TNetDVRBase*, TDVRChannel* c, int s, const BYTE* buf, int len) {
      if (s != streamIndex) return;
      std::lock_guard g(seen->m);
      // The old count is compared, so the header is looked at once, on the first block; a header
      // that arrives later cannot hide that it was late.
      if (seen->blocks++ == 0) seen->headerFirst = c->GetStream(s).HeaderReady();
      const HXBlock b = HXParseBlock(buf, static_cast<std::size_t>(len));
      if (b.Kind != HXBlockKind::Video && b.Kind != HXBlockKind::Audio) seen->allHX = false;
    });
  }
  int Blocks() {
    std::lock_guard g(seen->m);
    return seen->blocks;
  }
  bool HeaderFirst() {
    std::lock_guard g(seen->m);
    return seen->headerFirst;
  }
  bool AllHX() {
    std::lock_guard g(seen->m);
    return seen->allHX;
  }
};

// The size is compared first, so an empty or short header gives false and memcmp does not read
// past its end.
bool HeaderIsHX(TSubChannel& s) {
  const auto h = s.HeaderBytes();
  return h.size() == sizeof(HXStreamHeader) && std::memcmp(h.data(), "HXVS", 4) == 0;
}

}  // namespace

// A failed log-in keeps why it failed: a password the device refuses, or
// nothing at the address.
TEST_F(HXE2E, AFailedLoginKeepsItsReason) {
  // One adapter goes through three logins, so each outcome must also replace the reason left by
  // the one before.
  devemu::Device* dev = AddDevice();
  ASSERT_NE(dev, nullptr);
  auto a = std::make_unique<THXNetDVR>();
  testsupport::PointAt(*a, *dev);
  a->Password = "not-the-password";
  a->SetActive(true);
  ASSERT_FALSE(a->Active);
  EXPECT_EQ(a->LoginFailure, kLoginWrongPassword);
  a->SetActive(false);
  a->Password = dev->Config().password;
  a->SetActive(true);
  ASSERT_TRUE(a->Active);
  EXPECT_EQ(a->LoginFailure, kLoginOk);
  a->SetActive(false);
  // With the emulated devices stopped nothing listens at the address any more. The password is now
  // the right one, so the failure can only come from the missing answer.
  emulated.Stop();
  a->SetActive(true);
  ASSERT_FALSE(a->Active);
  EXPECT_EQ(a->LoginFailure, kLoginNoAnswer);
  adapters.push_back(std::move(a));
}

TEST_F(HXE2E, LoginReadsTheCountsAndSubStreamsShareOneSecondLogin) {
  devemu::Device* dev = nullptr;
  devemu::DeviceConfig cfg;
  cfg.channels = 3;
  cfg.alarmIn = 2;
  // Two names for three channels: the last one has none and is expected to show as CAMERA 03,
  // index 2 counted from one.
  cfg.channelNames = {"Gate", "Yard"};
  THXNetDVR* a = LoggedIn(&dev, cfg);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ChannelCount, 3);
  EXPECT_EQ(a->AlarmInCount, 2);
  EXPECT_EQ(a->GetChannel(0)->Name, "Gate");
  EXPECT_EQ(a->GetChannel(2)->Name, "CAMERA 03");
  EXPECT_EQ(dev->LoginCount(), 1);
  // Changes only the adapter's copy. GetChannelNames must overwrite it with the name the device
  // holds.
  a->GetChannel(1)->Name = std::string("renamed here");
  EXPECT_TRUE(a->GetChannelNames());
  EXPECT_EQ(a->GetChannel(1)->Name, "Yard") << "the camera's names are read again";

  const int main = a->OpenChannel(0, 0, 0, nullptr);
  const int sub0 = a->OpenChannel(0, 0, 1, nullptr);
  const int sub1 = a->OpenChannel(1, 0, 5, nullptr);  // stream values above 1 mean the sub stream
  ASSERT_GT(main, 0);
  ASSERT_GT(sub0, 0);
  ASSERT_GT(sub1, 0);
  EXPECT_EQ(dev->LoginCount(), 2) << "both sub streams go over one second login";
  EXPECT_GT(a->SubLoginHandle, 0);
  EXPECT_EQ(a->SubStreamCount, 2);
  // Three streams over two logins: the main stream on the first, both sub streams on the second.
  EXPECT_EQ(dev->OpenStreams(), 3);

  EXPECT_TRUE(a->CloseChannel(sub0));
  // The other sub stream still needs the second login, so closing the first one must not release
  // it.
  EXPECT_GT(a->SubLoginHandle, 0);
  EXPECT_TRUE(a->CloseChannel(sub1));
  EXPECT_EQ(a->SubLoginHandle, 0) << "the last sub stream releases the second login";
  // The device notices the logout in its own time, hence the wait. The main stream stays open, so
  // one session and one stream remain.
  EXPECT_TRUE(WaitUntil([&] { return dev->Sessions() == 1; }));
  EXPECT_EQ(dev->OpenStreams(), 1);
}

TEST_F(HXE2E, TwoChannelsOnOneLoginEachGetTheirHeaderThenTheirData) {
  devemu::Device* dev = nullptr;
  THXNetDVR* a = LoggedIn(&dev);
  ASSERT_NE(a, nullptr);
  StreamLog logs[3];
  logs[0].Hook(a->GetChannel(0), 0);
  logs[1].Hook(a->GetChannel(1), 0);
  logs[2].Hook(a->GetChannel(2), 0);
  ASSERT_GT(a->OpenChannel(0, 0, 0, nullptr), 0);
  ASSERT_GT(a->OpenChannel(1, 0, 0, nullptr), 0);
  ASSERT_GT(a->OpenChannel(2, 0, 0, nullptr), 0);  // the login's callback now names channel 2
  // Waits for all three channels, not for a total: if data for channels 0 or 1 went to the channel
  // opened last, their counts would stand still and the wait would fail.
  ASSERT_TRUE(WaitUntil([&] { return logs[0].Blocks() > 5 && logs[1].Blocks() > 5 && logs[2].Blocks() > 5; }))
      << logs[0].Blocks() << " " << logs[1].Blocks() << " " << logs[2].Blocks();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(logs[i].HeaderFirst()) << i;
    EXPECT_TRUE(logs[i].AllHX()) << i;
  }
  EXPECT_TRUE(HeaderIsHX(a->GetChannel(0)->GetStream(0)));
  EXPECT_TRUE(HeaderIsHX(a->GetChannel(1)->GetStream(0)));
  EXPECT_TRUE(HeaderIsHX(a->GetChannel(2)->GetStream(0)));
}

TEST_F(HXE2E, TalkAudioComesFromTheStreamAndGoesOutTagged) {
  devemu::Device* dev = nullptr;
  THXNetDVR* a = LoggedIn(&dev);
  ASSERT_NE(a, nullptr);
  std::mutex m;
  std::vector<int> pcmLengths;
  // The handler shares the list with the test body, so both sides take the mutex around it.
  a->OnTalkData.Set([&](TNetDVRBase*, const BYTE*, int len) {
    std::lock_guard g(m);
    pcmLengths.push_back(len);
  });
  // The stream is opened before the talk because the sound to be decoded arrives in the stream's
  // data.
  ASSERT_GT(a->OpenChannel(0, 0, 0, nullptr), 0);
  ASSERT_TRUE(a->StartTalk());
  EXPECT_TRUE(a->IsTalking());
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard g(m);
    return pcmLengths.size() >= 3;
  }));
  {
    std::lock_guard g(m);
    for (int len : pcmLengths) EXPECT_EQ(len, 320 * 2) << "a 20 + 320 byte frame gives (340 - 20) x 2";
  }

  // A frame shorter than its own header carries no sound and is ignored.
  const std::size_t before = [&] {
    std::lock_guard g(m);
    return pcmLengths.size();
  }();
  a->StopTalk();
  // 640 bytes are 320 samples of 16 bits, the same amount that one received frame decodes to.
  std::vector<BYTE> pcm(640, 0);
  EXPECT_EQ(a->SendTalkData(pcm.data(), 640), 0) << "no talk open";
  ASSERT_TRUE(a->StartTalk());
  // 12 bytes against a header of 20: the length rule above would give (12 - 20) x 2 = -16, so the
  // size has to be checked before anything is decoded.
  BYTE shortFrame[12] = {'H', 'X', 'A', 'F', 8, 0, 0, 0};
  // The callback is called directly with a made-up handle; the stream passed as the last argument
  // is what ties the frame to this adapter.
  THXNetDVR::StreamCallback(-7, VENDORNET_STREAM_DATA, shortFrame, sizeof shortFrame,
                            &a->GetChannel(0)->GetStream(0));
  {
    std::lock_guard g(m);
    // The real stream keeps running and may add blocks of its own, so the check is on their length
    // and not on their number.
    for (std::size_t i = before; i < pcmLengths.size(); ++i) EXPECT_EQ(pcmLengths[i], 640);
  }

  EXPECT_NE(a->SendTalkData(pcm.data(), 640), 0);
  // 324 bytes are a 4-byte tag and 320 coded bytes, one for each of the 320 samples.
  ASSERT_TRUE(WaitUntil([&] { return dev->TalkReceived().size() >= 324; }));
  const auto got = dev->TalkReceived();
  EXPECT_EQ(std::vector<BYTE>(got.begin(), got.begin() + 4), (std::vector<BYTE>{0, 1, 80, 0}));
  a->StopTalk();
  EXPECT_FALSE(a->IsTalking());
}

TEST_F(HXE2E, ColourTravelsAsDeviceValuesWithFiftyAsTheDefault) {
  devemu::Device* dev = nullptr;
  THXNetDVR* a = LoggedIn(&dev);
  ASSERT_NE(a, nullptr);
  int b = 0, c = 0, s = 0, h = 0;
  ASSERT_TRUE(a->GetVideoColor(0, b, c, s, h));
  EXPECT_EQ((std::vector<int>{b, c, s, h}), (std::vector<int>{50, 50, 50, 50})) << "camera defaults";

  // The arguments are brightness, contrast, saturation and hue, while the block holds saturation
  // before contrast. The four different values would show up a swap. Channel index 1 is channel 2
  // on the device.
  ASSERT_TRUE(a->SetVideoColor(1, 50, 100, 30, 0));
  const auto block = dev->ConfigBlock(kColorCommand, 2);
  ASSERT_EQ(block.size(), 16u);
  std::int32_t v[4];
  std::memcpy(v, block.data(), sizeof v);
  // Order on the wire: brightness, saturation, contrast, hue.
  EXPECT_EQ((std::vector<std::int32_t>{v[0], v[1], v[2], v[3]}),
            (std::vector<std::int32_t>{-1, 76, 255, 0}));
  // The way back is not exact: 30 was sent as 76, and 76 x 100 / 255 = 29.8 comes back as 29. The
  // -1 reads back as 50, and 255 as 100.
  ASSERT_TRUE(a->GetVideoColor(1, b, c, s, h));
  EXPECT_EQ((std::vector<int>{b, c, s, h}), (std::vector<int>{50, 100, 29, 0}));
}

TEST_F(HXE2E, PtzSpeedIsScaledExceptForPresets) {
  devemu::Device* dev = nullptr;
  THXNetDVR* a = LoggedIn(&dev);
  ASSERT_NE(a, nullptr);
  // The scaled values fit 0.63 of the speed, rounded, and at least 1: 50 gives 31.5 and is sent as
  // 32, 70 gives 44.1 and is sent as 44, 0 is sent as 1. Codes 30 to 32 pass the number through
  // unchanged, since scaling would select another preset.
  struct Case {
    WORD code, speed;
    std::uint32_t sent;
  } cases[] = {{10, 50, 32}, {10, 1, 1}, {10, 0, 1}, {24, 100, 63}, {12, 70, 44},
               {30, 5, 5},   {31, 100, 100}, {32, 7, 7}};
  for (const auto& k : cases) ASSERT_NE(a->PTZControl(1, k.code, k.speed), 0) << k.code;
  EXPECT_NE(a->PTZStop(1, 10, 50), 0);
  const auto moves = dev->PtzMoves();
  // The stop travels as one more move, so nine are expected, in the order of the calls.
  ASSERT_EQ(moves.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(moves[i].channel, 2);
    EXPECT_EQ(moves[i].command, cases[i].code);
    EXPECT_EQ(moves[i].speed, cases[i].sent) << "code " << cases[i].code << " speed " << cases[i].speed;
  }
  EXPECT_EQ(moves.back().stop, 1u);
}

TEST_F(HXE2E, DeviceRecordingByStateTextStopsAtItsEnd) {
  devemu::Device* dev = nullptr;
  devemu::DeviceConfig cfg;
  cfg.channels = 4;
  THXNetDVR* a = LoggedIn(&dev, cfg);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->StartDVRRecord(2, 3));
  EXPECT_FALSE(a->StartDVRRecord(64, 3)) << "the 65-byte text has no character for channel 64";
  EXPECT_FALSE(a->StartDVRRecord(200, 1));
  EXPECT_TRUE(a->StopDVRRecord(2));
  const auto ops = dev->ControlOps();
  // Only the accepted start and stop reached the device; the two refused channels sent nothing.
  // Channel index 2 arrives as channel 3.
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].action, devlink::kRecordStart);
  EXPECT_EQ(ops[0].channel, 3);
  EXPECT_EQ(ops[0].value, 3);
  EXPECT_EQ(ops[1].action, devlink::kRecordStop);
}

TEST_F(HXE2E, AlarmsReachTheClassCallbackWithTheChannelMask) {
  devemu::Device* dev = nullptr;
  THXNetDVR* a = LoggedIn(&dev);
  ASSERT_NE(a, nullptr);
  struct Got {
    std::mutex m;
    std::vector<std::pair<LONG, std::uint32_t>> alarms;
    std::string host;
    LONG port = 0;
  } got;
  // The callback belongs to the class and not to one adapter. The lambda captures nothing, so that
  // it converts to a plain function pointer, and the results travel through the user pointer.
  THXNetDVR::SetAlarmCallback(
      [](LONG type, const BYTE* data, LONG length, const char* host, LONG port, void* user) -> LONG {
        auto* g = static_cast<Got*>(user);
        std::uint32_t mask = 0;
        if (length == 4) std::memcpy(&mask, data, 4);
        std::lock_guard l(g->m);
        g->alarms.emplace_back(type, mask);
        g->host = host;
        g->port = port;
        return 1;
      },
      &got);
  ASSERT_TRUE(a->StartAlarm());
  EXPECT_TRUE(a->AlarmArmed);
  ASSERT_EQ(dev->RaiseAlarm(devlink::kAlarmMotion, 0, {1, 3}), 1);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard l(got.m);
    return !got.alarms.empty();
  }));
  {
    std::lock_guard l(got.m);
    // Channels 1 and 3 set bits 1 and 3 of the mask: 2 + 8 = 10, or 0b1010.
    EXPECT_EQ(got.alarms[0], (std::pair<LONG, std::uint32_t>{3, 0b1010}));
    EXPECT_EQ(got.host, dev->Host());
    EXPECT_EQ(got.port, dev->Port());
  }
  EXPECT_TRUE(a->StopAlarm());
  EXPECT_FALSE(a->AlarmArmed);
  // The user pointer refers to a local of this test, so the callback has to be taken off before
  // the test returns.
  THXNetDVR::SetAlarmCallback(nullptr, nullptr);
}

TEST_F(HXE2E, ADroppedDeviceIsReportedAndComesBackByItself) {
  devemu::Device* dev = nullptr;
  THXNetDVR* a = LoggedIn(&dev);
  ASSERT_NE(a, nullptr);
  StreamLog log;
  log.Hook(a->GetChannel(0), 0);
  ASSERT_GT(a->OpenChannel(0, 0, 0, nullptr), 0);
  ASSERT_TRUE(WaitUntil([&] { return log.Blocks() > 0; }));
  std::vector<TNotifyMessage> got;
  ASSERT_NE(THXNetDVR::NotifyWindow(), nullptr);
  THXNetDVR::NotifyWindow()->OnNotify = [&](const TNotifyMessage& msg) { got.push_back(msg); };

  dev->DropConnections();
  ASSERT_TRUE(WaitUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got[0].Msg, 2524u);
  EXPECT_EQ(got[0].WParam, VENDORNET_EXCEPTION_LOST);
  // The message carries the login handle, which tells the receiver which adapter lost its device.
  EXPECT_EQ(got[0].LParam, a->LoginHandle.load());

  // The library logs in again and the stream goes on under its old handle.
  ASSERT_TRUE(WaitUntil([&] { return dev->LoginCount() == 2 && dev->OpenStreams() == 1; }));
  // Counted only after the second login, so that the blocks awaited next show the stream running
  // again. The handler was hooked once, before the drop, and must still be the one called.
  const int before = log.Blocks();
  EXPECT_TRUE(WaitUntil([&] { return log.Blocks() > before + 3; }));
  EXPECT_TRUE(WaitUntil([&] { return got.size() >= 2; }));
  EXPECT_EQ(got.back().WParam, VENDORNET_EXCEPTION_RECONNECTED);
  // The handler refers to the local list and must be removed before that list goes out of scope.
  THXNetDVR::NotifyWindow()->OnNotify = nullptr;
}

TEST_F(HXE2E, AStreamTheDeviceClosedIsClosedWithItsBookkeeping) {
  devemu::Device* dev = nullptr;
  THXNetDVR* a = LoggedIn(&dev);
  ASSERT_NE(a, nullptr);
  const int sub = a->OpenChannel(1, 0, 1, nullptr);
  ASSERT_GT(sub, 0);
  ASSERT_GT(a->SubLoginHandle, 0);
  // The device goes away for good: the library cannot bring the stream back.
  dev->SetFaults({.refuseLogin = true});
  // Logins are refused before the connections are dropped; the other way round the library could
  // log in again in between.
  dev->DropConnections();
  ASSERT_TRUE(WaitUntil([&] { return dev->Sessions() == 0; }));

  // Closing succeeds although the stream is already gone, and the last error tells the difference.
  // The stream list, the sub stream count and the second login must be cleared as in a normal
  // close.
  EXPECT_TRUE(a->CloseChannel(sub));
  EXPECT_EQ(a->GetLastError(), static_cast<int>(VENDORNET_ERR_STREAM_CLOSED));
  EXPECT_TRUE(a->OpenStreams().empty());
  EXPECT_EQ(a->SubStreamCount, 0);
  EXPECT_EQ(a->SubLoginHandle, 0);
}

TEST_F(HXE2E, LanSearchFindsTheHXCamerasAndMovesOne) {
  devemu::Device* hx = AddDevice();
  // The second device is added without AddDevice and so is not set to the HX family. It is there
  // to show that the search leaves it out.
  ASSERT_TRUE(hx && emulated.AddAt("127.0.0.40"));
  ASSERT_TRUE(emulated.StartLanDiscovery());

  THXNetDVR a;  // searching needs no login
  std::vector<LanDeviceRecord> records(4);
  // The room is given in bytes, not in records: four records, of which one gets used.
  int size = static_cast<int>(records.size() * sizeof(LanDeviceRecord));
  ASSERT_EQ(a.SearchDevices(300, records.data(), size), 1) << "the Hik device is not of this family";
  EXPECT_EQ(LanGetText(records[0].Address), hx->Host());
  EXPECT_EQ(records[0].Port, hx->Port());
  const LanDeviceRecord move = LanMakeChangeRequest("127.0.0.99", "", 0);
  // The index refers to the devices found by the search. Only index 0 exists, so 1 gives -1; a
  // refused password gives 0 and an accepted change 1.
  EXPECT_EQ(a.SearchSetDevice(1, "admin", "12345", &move), -1);
  EXPECT_EQ(a.SearchSetDevice(0, "admin", "wrong", &move), 0);
  EXPECT_EQ(a.SearchSetDevice(0, "admin", "12345", &move), 1);
  EXPECT_EQ(hx->Host(), "127.0.0.99");
  EXPECT_EQ(a.SearchClose(), 1);
}

// Stands outside the fixture, whose SetUp requires a successful start of the library. It therefore
// makes and undoes its own state.
TEST(HXBinding, AMissingRequiredEntryIsReportedWithTheBindingUnit) {
  // What earlier tests bound is released before the folder changes, so that the next bind has to
  // load from the incomplete library.
  THXNetDVR::Cleanup();
  FreeHXNet();
  compat::SetProgramFolder((ProgramFolder() / "vendornet-broken").string());
  try {
    BindHXNet();
    ADD_FAILURE() << "an incomplete library was bound";
  } catch (const compat::EAssertionFailed& e) {
    EXPECT_EQ(e.Unit(), "HXDVRsdk");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the line number open.
    EXPECT_EQ(std::string(e.what()).rfind("Assertion failure (HXDVRsdk, line ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(HXNetBound());
  // The adapter class's start reports it and goes on without the library.
  std::vector<std::string> reports;
  compat::SetDebugHook([&](const std::string& line) { reports.push_back(line); });
  // Starts as true, so that the false expected below can only come from Init.
  bool started = true;
  EXPECT_NO_THROW(started = THXNetDVR::Init());
  // The hook refers to the local list of reports, so it is removed as soon as the start has run.
  compat::SetDebugHook(nullptr);
  EXPECT_FALSE(started);
  EXPECT_FALSE(HXNetBound());
  EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](const std::string& r) {
    return r.starts_with("Assertion failure (HXDVRsdk, line ");
  }));
  // An adapter of an unbound library answers failure without calling it.
  THXNetDVR a;
  a.Host = "127.0.0.1";
  a.SetActive(true);
  EXPECT_FALSE(a.Active);
  EXPECT_EQ(a.OpenChannel(0, 0, 0, nullptr), -1);
  EXPECT_FALSE(a.StartTalk());

  compat::SetProgramFolder("");
  EnsureCoreApp();
  // The library must start again in the same process: a failed bind may not leave anything behind
  // that blocks a later one.
  EXPECT_TRUE(THXNetDVR::Init());
  THXNetDVR::Cleanup();
}
