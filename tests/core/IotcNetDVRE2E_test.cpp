// The P2P adapter end to end: through IotcNet and the P2P stand-in to
// emulated P2P cameras found by UID.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/debuglog.h"
#include "compat/library.h"
#include "compat/paths.h"
#include "core/HXNetDVRCore.h"
#include "core/HikNetDVRCore.h"
#include "core/IotcNetDVRCore.h"
#include "core/StreamCore.h"
#include "core/unDVRDataCore.h"
#include "libs/shared/HXStream.h"
#include "libs/shared/LanDeviceRecord.h"
#include "platform/TUTKDVRsdk.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::EnsureCoreApp;
using testsupport::WaitUntil;

// Each camera the fixture logs in to is added under this UID, and the alarm test expects the same
// text back as the alarm's host.
constexpr const char* kUid = "VSTMADAPTER000000001";
std::string kUidText() { return kUid; }

// Walks the process-wide binding through its states in order: a library that cannot be loaded, one
// that raises while binding, one that Init turns down, then a good Init. The factory's answer for
// P2PTypeCode has to follow the binding each time, so the steps depend on one another.
TEST(IotcNetBinding, P2PDevicesFallBackToTheHikAdapterWhenIotcNetCannotBeBound) {
  EnsureCoreApp();
  // The binding outlives a single test, so it is dropped first; otherwise a library bound earlier
  // could hide the failed binding below.
  TIotcNetDVR::Cleanup();
  FreeTUTKDVRsdk();
  EXPECT_FALSE(BindTUTKDVRsdk("NoSuchIotcNet.dll"));
  // The adapter made here lives until the end of the statement, so the cast pointer is compared
  // with null at once and not kept.
  EXPECT_NE(dynamic_cast<THikNetDVR*>(CreateNetDVR(P2PTypeCode).get()), nullptr);
  // A library without the entries raises the binding's report and stays unbound.
  EXPECT_THROW(BindTUTKDVRsdk("HXPLAY.DLL"), compat::EAssertionFailed);
  EXPECT_FALSE(TIotcNetDVR::IsBound());
  EXPECT_NE(dynamic_cast<THikNetDVR*>(CreateNetDVR(P2PTypeCode).get()), nullptr);
  // Starting the adapter class on such a library reports it and goes on
  // without it: start-up never stops there.
  std::vector<std::string> reports;
  // The hook holds a reference to the local list of reports, so it has to be taken off before the
  // test ends.
  compat::SetDebugHook([&](const std::string& line) { reports.push_back(line); });
  // Starts as true so that the check below proves Init returned false; had Init thrown, the
  // variable would still be true and that check would fail too.
  bool started = true;
  EXPECT_NO_THROW(started = TIotcNetDVR::Init("HXPLAY.DLL"));
  compat::SetDebugHook(nullptr);
  EXPECT_FALSE(started);
  EXPECT_FALSE(TIotcNetDVR::IsBound());
  // Only the start of the report is compared, so the position it names may change without breaking
  // the test.
  EXPECT_NE(std::find_if(reports.begin(), reports.end(),
                         [](const std::string& r) { return r.starts_with("Assertion failure (TUTKDVRsdk, line "); }),
            reports.end());
  EXPECT_NE(dynamic_cast<THikNetDVR*>(CreateNetDVR(P2PTypeCode).get()), nullptr);

  // With the library bound, only the P2P type changes its adapter: HXTypeCode gives a THXNetDVR,
  // and type 5 still gives a THikNetDVR.
  ASSERT_TRUE(TIotcNetDVR::Init());
  EXPECT_NE(dynamic_cast<TIotcNetDVR*>(CreateNetDVR(P2PTypeCode).get()), nullptr);
  EXPECT_NE(dynamic_cast<THXNetDVR*>(CreateNetDVR(HXTypeCode).get()), nullptr);
  EXPECT_NE(dynamic_cast<THikNetDVR*>(CreateNetDVR(5).get()), nullptr);
  // These two entries stay null even after a good binding, so code that uses them has to test the
  // pointer before the call.
  EXPECT_EQ(TUTKDVRsdk().SetColor, nullptr);
  EXPECT_EQ(TUTKDVRsdk().GetColor, nullptr);
  TIotcNetDVR::Cleanup();
}

class IotcNetDVRE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureCoreApp(); }
  // The directory runs before Init and before any log-in by UID. If an assertion fails here, the
  // test body is skipped but TearDown still runs, so TearDown has to cope with an adapter that was
  // never made.
  void SetUp() override {
    ASSERT_TRUE(emulated_.StartP2PDirectory());
    ASSERT_TRUE(TIotcNetDVR::Init());
  }
  // Takes things down in the reverse order of use: the adapter goes while the library is still
  // bound, then the alarm callback and the binding, and the emulated camera last.
  void TearDown() override {
    adapter_.reset();
    TIotcNetDVR::SetAlarmCallback(nullptr, nullptr);
    TIotcNetDVR::Cleanup();
    emulated_.Stop();
  }
  // Adds the camera, logs in and returns the adapter, or null if either step failed. The fixture
  // keeps ownership, so callers must not delete the pointer; the device comes back through the
  // parameter and belongs to emulated_.
  TIotcNetDVR* LoggedIn(devemu::Device** device) {
    devemu::DeviceConfig c;
    c.channels = 2;
    c.p2p.channelAnswer = 2;
    *device = emulated_.AddP2P(kUid, c);
    if (*device == nullptr) return nullptr;
    adapter_ = std::make_unique<TIotcNetDVR>();
    testsupport::PointAt(*adapter_, **device);
    adapter_->SetActive(true);
    return adapter_->Active ? adapter_.get() : nullptr;
  }
  testsupport::EmulatedDevices emulated_;
  std::unique_ptr<TIotcNetDVR> adapter_;
};

// A failed log-in keeps why it failed: a password the camera refuses, or a
// UID no camera answers for.
TEST_F(IotcNetDVRE2E, AFailedLoginKeepsItsReason) {
  devemu::DeviceConfig c;
  c.password = "cam-pw";
  devemu::Device* dev = emulated_.AddP2P(kUid, c);
  ASSERT_NE(dev, nullptr);
  adapter_ = std::make_unique<TIotcNetDVR>();
  testsupport::PointAt(*adapter_, *dev);
  // Set after PointAt so that this refused password is the one in force when SetActive logs in.
  adapter_->Password = "kestr";
  adapter_->SetActive(true);
  ASSERT_FALSE(adapter_->Active);
  EXPECT_EQ(adapter_->LoginFailure, kLoginWrongPassword);
  // The second try uses the same adapter object: a log-in that works has to put LoginFailure back
  // to kLoginOk, not leave the earlier reason standing.
  adapter_->SetActive(false);
  adapter_->Password = "cam-pw";
  adapter_->SetActive(true);
  ASSERT_TRUE(adapter_->Active);
  EXPECT_EQ(adapter_->LoginFailure, kLoginOk);

  // No camera was added under this UID, so the log-in ends in kLoginNoAnswer. That separates an
  // absent camera from one that answers and refuses.
  TIotcNetDVR unknown;
  unknown.SetHost("VSTMNOBODY0000000001");
  unknown.User = "admin";
  unknown.Password = "cam-pw";
  unknown.SetActive(true);
  ASSERT_FALSE(unknown.Active);
  EXPECT_EQ(unknown.LoginFailure, kLoginNoAnswer);
}

TEST_F(IotcNetDVRE2E, ALoginByUidStreamsTheHXFormatIntoTheChannel) {
  devemu::Device* dev = nullptr;
  TIotcNetDVR* dvr = LoggedIn(&dev);
  ASSERT_NE(dvr, nullptr);
  EXPECT_EQ(dvr->ChannelCount, 2);
  EXPECT_EQ(dvr->ChannelListCount(), 2);
  EXPECT_TRUE(dvr->GetChannelNames());
  EXPECT_EQ(dvr->GetChannel(1)->Name, "Camera 01");
  std::mutex m;
  int blocks = 0;
  bool headerFirst = true;
  TDVRChannel* ch = dvr->GetChannel(1);
  // Set before the channel is opened so that the first block is not missed. The handler and the
  // waiting test share the counter, hence the mutex. Only the very first call looks at
  // HeaderReady: the stream header must be in place before any block is handed on.
  ch->OnData.Set([&](TNetDVRBase*, TDVRChannel* c, int s, const BYTE* buf, int len) {
    std::lock_guard g(m);
    if (blocks++ == 0) headerFirst = c->GetStream(s).HeaderReady();
    EXPECT_NE(HXParseBlock(buf, static_cast<std::size_t>(len)).Kind, HXBlockKind::None);
  });
  const int handle = dvr->OpenChannel(1, 0, 0, nullptr);
  ASSERT_GT(handle, 0);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard g(m);
    return blocks > 10;
  }, 5000));
  BYTE header[16];
  ASSERT_EQ(ch->GetStream(0).CopyHeader(header, sizeof header), 16);
  EXPECT_EQ(std::memcmp(header, "HXVS", 4), 0);
  EXPECT_TRUE(headerFirst);

  // PTZ: speed 0 goes out as 1, but go to preset keeps 0 (the first preset).
  EXPECT_EQ(dvr->PTZControl(1, 32, 0), 0);
  EXPECT_EQ(dvr->PTZControl(1, 10, 100), 0);
  // Messages reach the camera some time after PTZControl returns, so both must have arrived before
  // the list is indexed.
  ASSERT_TRUE(WaitUntil([&] { return dev->P2P()->Received(0x1001).size() == 2; }, 5000));
  // Byte 1 carries the speed: the 0 given with command 32 arrives as 1, and the 100 given with
  // command 10 arrives as 63.
  EXPECT_EQ(dev->P2P()->Received(0x1001)[0].data[1], 1);
  EXPECT_EQ(dev->P2P()->Received(0x1001)[1].data[1], 63);

  EXPECT_TRUE(dvr->CloseChannel(handle));
  EXPECT_TRUE(dvr->OpenStreams().empty());
}

TEST_F(IotcNetDVRE2E, TheMainAndSubStreamOfAChannelEachGetEveryFrameAndCloseAlone) {
  devemu::Device* dev = nullptr;
  TIotcNetDVR* dvr = LoggedIn(&dev);
  ASSERT_NE(dvr, nullptr);
  // A recording holds the main stream while a window shows the sub stream,
  // as the stream hub opens them.
  std::mutex m;
  std::vector<std::vector<BYTE>> frames[2];
  TDVRChannel* ch = dvr->GetChannel(0);
  // Keeps whole video blocks per stream so that they can be compared byte for byte; other kinds
  // are dropped. Masking the stream number with 1 keeps the index inside the two lists.
  ch->OnData.Set([&](TNetDVRBase*, TDVRChannel*, int s, const BYTE* buf, int len) {
    if (HXParseBlock(buf, static_cast<std::size_t>(len)).Kind != HXBlockKind::Video) return;
    std::lock_guard g(m);
    frames[s & 1].emplace_back(buf, buf + len);
  });
  // Takes the mutex itself, so it must not be called while the test holds it: std::mutex is not
  // recursive. That is why the comparison further down sits in its own scope.
  auto count = [&](int s) {
    std::lock_guard g(m);
    return frames[s].size();
  };
  ASSERT_TRUE(ch->OpenStream(0));
  // The main stream has frames before the sub stream opens, so the sub stream's first frame can be
  // found inside the main list.
  ASSERT_TRUE(WaitUntil([&] { return count(0) >= 5; }, 5000));
  ASSERT_TRUE(ch->OpenStream(1));
  ASSERT_TRUE(WaitUntil([&] { return count(1) >= 40; }, 10000)) << "the sub stream gets part of the frames";
  EXPECT_TRUE(ch->GetStream(1).HeaderReady());
  {
    std::lock_guard g(m);
    const auto& main = frames[0];
    const auto& sub = frames[1];
    auto at = std::find(main.begin(), main.end(), sub.front());
    ASSERT_NE(at, main.end());
    // std::equal reads as many frames from the main list as the sub list holds, so that many must
    // be there. If the sub stream began at main frame 7 and holds 40, the main list needs at least
    // 47.
    ASSERT_GE(static_cast<std::size_t>(main.end() - at), sub.size());
    EXPECT_TRUE(std::equal(sub.begin(), sub.end(), at)) << "the two streams split the frames";
  }
  // Closing the view keeps the recording going, and the other way round.
  ch->CloseStream(1);
  EXPECT_FALSE(ch->GetStream(1).Opened);
  std::size_t before = count(0);
  EXPECT_TRUE(WaitUntil([&] { return count(0) >= before + 10; }, 5000)) << "closing the sub stream stopped the main";
  ASSERT_TRUE(ch->OpenStream(1));
  ASSERT_TRUE(WaitUntil([&] { return count(1) >= 45; }, 5000));
  ch->CloseStream(0);
  before = count(1);
  EXPECT_TRUE(WaitUntil([&] { return count(1) >= before + 10; }, 5000)) << "closing the main stream stopped the sub";
  ch->CloseStream(1);
  EXPECT_TRUE(dvr->OpenStreams().empty());
  // Both streams of the channel share one stream from the camera. At each earlier close the other
  // stream was still open, so only the last CloseStream may send 0x2FF; a count above 1 would mean
  // an earlier close had cut off a remaining reader.
  EXPECT_EQ(dev->P2P()->Received(0x2FF).size(), 1u) << "the camera's stream stops with the last reader";
}

TEST_F(IotcNetDVRE2E, ARecordingOfTheMainStreamAndAViewOfTheSubStreamThroughTheHub) {
  devemu::Device* dev = nullptr;
  TIotcNetDVR* dvr = LoggedIn(&dev);
  ASSERT_NE(dvr, nullptr);
  ScratchFolder scratch;
  TStreamMgr hub(nullptr);
  TStreamDVR* mirror = hub.AddDVR(dvr);
  // The hub's mirror of the device gets its channels one by one, 0 and 1 here, before the hub is
  // made active and readers refer to channel 0.
  for (int c = 0; c < dvr->ChannelCount; ++c) mirror->AddChannel(c);
  hub.SetActive(true);
  // Every block of each stream, as the hub got it. The handler owns its share
  // of them: a call already in flight when the handler is cleared still runs.
  struct Blocks {
    std::mutex m;
    std::vector<std::string> of[2];
  };
  auto got = std::make_shared<Blocks>();
  dvr->OnData.Set([got](TNetDVRBase*, TDVRChannel* ch, int s, const BYTE* b, int n) {
    if (ch->Index != 0) return;
    std::lock_guard g(got->m);
    got->of[s & 1].emplace_back(reinterpret_cast<const char*>(b), static_cast<std::size_t>(n));
  });
  auto count = [&](int s) {
    std::lock_guard g(got->m);
    return got->of[s].size();
  };
  // Builds a reader for channel 0. The calls below use sub stream 0 with record kind 1 for the
  // recording, and sub stream 1 with kind 0 for the view.
  auto reader = [&](BYTE sub, BYTE kind) {
    auto r = std::make_unique<TNetDVRDirect>();
    r->DVR = dvr;
    r->SetDVR(dvr, 0, false);
    r->Host = dvr->Host;
    r->Port = dvr->Port;
    r->Channel = 0;
    r->SubStream = sub;
    r->RecordKind = kind;
    return r;
  };
  auto record = reader(0, 1);
  // AddReader has to succeed before OpenReader is tried; the && keeps that order. The recording is
  // opened and started before the view, so the view's frames should all fall within it.
  ASSERT_TRUE(hub.AddReader(record.get()) && hub.OpenReader(record.get()));
  std::string file = "D:\\FDB\\" + kUidText() + "\\1000000000000000001.MPG";
  compat::ForceDirectories(compat::ExtractFilePath(compat::LocalPath(file)));
  ASSERT_TRUE(record->StartRecord(file, 0, false));
  auto view = reader(1, 0);
  ASSERT_TRUE(hub.AddReader(view.get()) && hub.OpenReader(view.get()));
  ASSERT_TRUE(WaitUntil([&] { return count(1) >= 60; }, 10000)) << "the view gets part of the frames";
  hub.RemoveReader(view.get());
  // The recording goes on without the view.
  const std::size_t before = count(0);
  EXPECT_TRUE(WaitUntil([&] { return count(0) >= before + 20; }, 5000)) << "closing the view stopped the recording";
  // The recording is stopped before its file is read, so the file is compared in its finished
  // state.
  record->StopRecord(true);
  std::string recorded;
  ASSERT_TRUE(compat::ReadFile(compat::LocalPath(file), recorded));
  hub.RemoveReader(record.get());
  dvr->OnData.Clear();
  // A handler call still in flight may append a block after Clear, so the lock is held while the
  // lists are compared.
  std::lock_guard g(got->m);
  const auto& blocks = got->of;
  // Every frame the view got is in the recording, in the same order: from
  // the view's first key frame on, the view's blocks are a run of the file.
  std::string viewed;
  bool keyed = false;
  for (const auto& b : blocks[1]) {
    const HXBlock h = HXParseBlock(reinterpret_cast<const BYTE*>(b.data()), b.size());
    if (h.Kind != HXBlockKind::Video) continue;
    // Once a key frame is seen the flag stays set. With blocks P, P, K, P in the view, the joined
    // text holds K and the last P.
    keyed = keyed || h.KeyFrame;
    if (keyed) viewed += b;
  }
  ASSERT_FALSE(viewed.empty());
  std::string recordedVideo;
  for (const auto& b : blocks[0])
    if (HXParseBlock(reinterpret_cast<const BYTE*>(b.data()), b.size()).Kind == HXBlockKind::Video) recordedVideo += b;
  // Searches for the view's video as one unbroken run, so a single frame that went to the view but
  // not to the main stream breaks the match.
  EXPECT_NE(recordedVideo.find(viewed), std::string::npos) << "the two streams split the frames";
  // Only the first 4096 bytes are looked for in the file, or all of them if the view holds fewer.
  EXPECT_NE(recorded.find(viewed.substr(0, 4096)), std::string::npos) << "the recording misses what the view showed";
}

// The alarm callback is a plain function, so what it receives is kept in globals under a mutex.
// Nothing empties the list, and the test reads its first entry, so another test that raises alarms
// would have to clear it first.
std::mutex g_alarmM;
std::vector<std::pair<int, std::string>> g_alarms;
void OnAlarm(int type, const void*, int, const char* host, int, void*) {
  std::lock_guard g(g_alarmM);
  g_alarms.push_back({type, host});
}

TEST_F(IotcNetDVRE2E, ConfigurationAlarmsAndTheSlotsWithFixedAnswers) {
  devemu::Device* dev = nullptr;
  TIotcNetDVR* dvr = LoggedIn(&dev);
  ASSERT_NE(dvr, nullptr);
  BYTE buf[64] = {1, 2, 3};
  // The failure values differ: a refused GetConfig gives -1, while a refused SetConfig gives 0.
  EXPECT_EQ(dvr->GetConfig(0, 0, sizeof buf, buf), -1);
  EXPECT_EQ(dvr->SetConfig(0, 0, 4, buf), 0);
  EXPECT_EQ(dvr->SetConfig(0, 1792, 4, buf), 1);
  // A read names the reply code, one above the request: 1792 was sent, so 1793 fetches the answer,
  // and 4 is the number of bytes that were sent.
  EXPECT_EQ(dvr->GetConfig(0, 1793, sizeof buf, buf), 4);  // the camera's echo
  // Shortened before the read of code 999, which fails, so that waiting for it does not hold up
  // the test.
  EXPECT_EQ(dvr->SetCommandTimeout(300), 1);
  EXPECT_EQ(dvr->GetConfig(0, 999, sizeof buf, buf), -1);
  int b = 0, c = 0, s = 0, h = 0;
  EXPECT_FALSE(dvr->SetVideoColor(0, 50, 50, 50, 50));
  EXPECT_FALSE(dvr->GetVideoColor(0, b, c, s, h));
  EXPECT_FALSE(dvr->Reboot(2));
  for (BYTE channel : {BYTE(0), BYTE(64), BYTE(200)}) EXPECT_FALSE(dvr->StartDVRRecord(channel, 3));
  EXPECT_TRUE(dvr->SetShowString(0, {}, 0));

  TIotcNetDVR::SetAlarmCallback(OnAlarm, nullptr);
  ASSERT_TRUE(dvr->StartAlarm());
  // The second argument, 2, is what arrives as the alarm type. The callback runs apart from this
  // call, so the test waits for the entry.
  dev->P2P()->RaiseEvent(1, 2);
  ASSERT_TRUE(WaitUntil([] {
    std::lock_guard g(g_alarmM);
    return !g_alarms.empty();
  }, 5000));
  {
    std::lock_guard g(g_alarmM);
    EXPECT_EQ(g_alarms[0], std::make_pair(2, std::string(kUid)));
  }
  EXPECT_TRUE(dvr->StopAlarm());

  std::vector<BYTE> found(10 * sizeof(LanDeviceRecord));
  int bytes = static_cast<int>(found.size());
  EXPECT_EQ(dvr->SearchDevices(500, found.data(), bytes), 1);
  EXPECT_EQ(dvr->SearchClose(), 1);
  EXPECT_EQ(dvr->SearchSetDevice(0, "admin", "x", found.data()), -1);
}

TEST_F(IotcNetDVRE2E, TalkStartsSendsAndStops) {
  devemu::Device* dev = nullptr;
  TIotcNetDVR* dvr = LoggedIn(&dev);
  ASSERT_NE(dvr, nullptr);
  ASSERT_TRUE(dvr->StartTalk());
  EXPECT_TRUE(dvr->IsTalking());
  std::vector<BYTE> pcm(640, 0);
  // Sending is tried again until it returns 0, because the talk channel may not take data right
  // after StartTalk.
  ASSERT_TRUE(WaitUntil([&] { return dvr->SendTalkData(pcm.data(), 640) == 0; }, 5000));
  // 640 bytes go in and at least 320 must arrive, so half the size is enough: the audio need not
  // reach the camera byte for byte.
  ASSERT_TRUE(WaitUntil([&] { return dev->P2P()->TalkReceived().size() >= 320; }, 5000));
  dvr->StopTalk();
  EXPECT_FALSE(dvr->IsTalking());
  dvr->SetActive(false);
  EXPECT_EQ(dvr->LoginHandle, -1);
  // Logging out again after SetActive(false) has cleared the handle returns 0 and is not an error.
  EXPECT_EQ(dvr->Logout(), 0);
}

}  // namespace
