// The P2P library end to end: cameras found by UID through the emulator's
// directory service, over the P2P stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <algorithm>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/library.h"
#include "compat/messages.h"
#include "compat/videosurface.h"
#include "libs/iotcnet/IotcNet.h"
#include "libs/shared/HXStream.h"
#include "libs/shared/LanDeviceRecord.h"
#include "platform/VendorPlay.h"
#include "tests/support/ClosingProgram.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

// Twenty characters, the length of the other UIDs here too. AddCamera and Login both fall back to
// it, so a test with one camera need not name it, while a test that adds several cameras gives
// each its own.
constexpr const char* kUid = "VSTM0000000000000001";

// Frames arrive on another thread while the test reads, so each access takes the lock and the
// readers hand out copies. Both vectors grow under one lock, which keeps blocks[i] and types[i]
// about the same delivery.
struct Collected {
  std::mutex m;
  std::vector<std::vector<BYTE>> blocks;  // in order: type 1 headers and type 0 frames
  std::vector<int> types;
  void Add(int type, const BYTE* b, int n) {
    std::lock_guard<std::mutex> lock(m);
    types.push_back(type);
    // Copies the bytes, so a test can parse them later without depending on how long the library
    // keeps its buffer.
    blocks.emplace_back(b, b + n);
  }
  std::vector<std::vector<BYTE>> Blocks() {
    std::lock_guard<std::mutex> lock(m);
    return blocks;
  }
  std::vector<int> Types() {
    std::lock_guard<std::mutex> lock(m);
    return types;
  }
};

// The library takes a plain function, so the collector travels through the user pointer. The first
// argument is ignored: tests with several handles give each one its own Collected instead.
void Collect(int, int type, const BYTE* buffer, int length, void* user) {
  static_cast<Collected*>(user)->Add(type, buffer, length);
}

class IotcNetE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a directory
    // that did not start. TearDown still runs.
    ASSERT_TRUE(emu_.StartP2PDirectory());
    IotcNet_Startup(0, 0);
  }
  void TearDown() override {
    // Calls the library directly and not the Logout helper, which erases from logins_ and would
    // invalidate this loop. Sessions end first, then the callbacks are cleared and the library is
    // shut down, and the emulator stops last, so the cameras are still there while the library
    // lets go of them.
    for (int h : logins_) IotcNet_Logout(h);
    IotcNet_SetAlarmCallback(nullptr, nullptr);
    IotcNet_SetExceptMessage(nullptr, 0);
    IotcNet_Cleanup();
    emu_.Stop();
  }
  // An empty UID in the settings means kUid. The pointer can be null when the emulator cannot add
  // the camera, which is why tests compare it with nullptr.
  devemu::Device* AddCamera(devemu::P2PConfig p2p = {}, int channels = 4) {
    devemu::DeviceConfig c;
    c.name = "P2P";
    c.channels = channels;
    c.p2p = p2p;
    return emu_.AddP2P(p2p.uid.empty() ? kUid : p2p.uid, c);
  }
  // Remembers only handles above zero, so a failed login leaves nothing for TearDown. logins_ has
  // no lock: a test that calls this on another thread has to wait for the result before it uses
  // logins_ itself.
  int Login(const char* uid = kUid, const char* password = "12345", IotcDeviceInfo* info = nullptr) {
    const int h = IotcNet_Login(uid, "admin", password, 0, info);
    if (h > 0) logins_.push_back(h);
    return h;
  }
  // Forgets the handle as well, so that TearDown does not log out a second time a login the test
  // has already ended.
  void Logout(int h) {
    IotcNet_Logout(h);
    logins_.erase(std::remove(logins_.begin(), logins_.end(), h), logins_.end());
  }
  testsupport::EmulatedDevices emu_;
  std::vector<int> logins_;
};

TEST_F(IotcNetE2E, LoginReportsTheChannelCountAndAudioCodecTheCameraAnswers) {
  // The first pair is what the camera answers, the second what the library must report. The
  // channel count is held between 1 and 32: 0 becomes 1 and 40 becomes 32. With -1 the camera
  // gives no answer, and the login still succeeds with one channel and codec 0.
  struct Case {
    int channelAnswer, codecAnswer, channels, codec;
  } cases[] = {{2, 143, 2, 143}, {0, 140, 1, 140}, {40, 143, 32, 143}, {-1, -1, 1, 0}};
  int n = 0;
  for (const auto& c : cases) {
    devemu::P2PConfig p2p;
    // Eighteen characters and a two-digit number keep the UID at twenty. Cameras of earlier rounds
    // stay in the emulator, so each round needs a new UID.
    p2p.uid = "VSTM00000000000000" + std::to_string(10 + n++);
    p2p.channelAnswer = c.channelAnswer;
    p2p.audioCodec = c.codecAnswer;
    ASSERT_NE(AddCamera(p2p), nullptr);
    IotcDeviceInfo info{};
    const int h = Login(p2p.uid.c_str(), "12345", &info);
    ASSERT_GT(h, 0) << p2p.uid;
    EXPECT_EQ(info.ChannelCount, c.channels) << c.channelAnswer;
    EXPECT_EQ(info.AlarmInCount, 1);
    EXPECT_EQ(IotcNet_GetAudioEncodeType(h), c.codec);
  }
}

TEST_F(IotcNetE2E, LoginFailsForAWrongPasswordAndAnUnknownUid) {
  ASSERT_NE(AddCamera(), nullptr);
  EXPECT_EQ(Login(kUid, "wrong"), -1);
  EXPECT_EQ(Login("VSTM9999999999999999"), -1);
  // The right password still works after the two failures, so a refused login does not block the
  // camera for the next one.
  EXPECT_GT(Login(), 0);
}

TEST_F(IotcNetE2E, ALoginWhoseSessionDropsDuringItsQueriesFails) {
  devemu::P2PConfig p2p;
  p2p.channelAnswer = -1;  // the queries wait their whole time-out
  p2p.audioCodec = -1;
  auto* dev = AddCamera(p2p);
  ASSERT_NE(dev, nullptr);
  std::vector<std::pair<std::string, LPARAM>> notices;
  auto sink = compat::QueueSink::Create([&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == 2524) notices.push_back({reinterpret_cast<const char*>(w), l});
    return 0;
  });
  IotcNet_SetExceptMessage(sink->Handle(), 2524);
  const auto begun = std::chrono::steady_clock::now();
  // The login blocks while its queries wait, so it runs on another thread and leaves this one free
  // to drop the connection in the middle.
  auto login = std::async(std::launch::async, [&] { return Login(); });
  std::this_thread::sleep_for(1s);  // connected, asking for the channel count
  dev->DropConnections();
  ASSERT_EQ(login.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(login.get(), -1) << "a login without a session looks online with nobody to say otherwise";
  // Measured from before the login, so the second spent sleeping counts: about five seconds remain
  // for the library to notice the loss and give up on both queries.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 6s) << "the queries waited for a session that was gone";
  sink->Close();
}

TEST_F(IotcNetE2E, AStoppedLoginEndsAtOnce) {
  // Each case holds a login at a different stage: the first after the connection is made, the
  // second while it is still being made. One stop call has to end both.
  const struct {
    const char* what;
    std::function<void(devemu::Device*)> make;
  } cases[] = {
      // The directory knows the UID, the camera answers nothing after the connect.
      {"silent camera", [](devemu::Device* d) { d->SetFaults({.silence = true}); }},
      // Nobody answers at the directory's address: the connect keeps trying.
      {"unreachable directory", [](devemu::Device*) { setenv("VISTAMON_IOTC_DIRECTORY", "127.0.0.1:1", 1); }},
  };
  const char* directory = std::getenv("VISTAMON_IOTC_DIRECTORY");
  // Copied into a string because setenv may invalidate the pointer getenv returned. The variable
  // belongs to the whole process, so each round puts it back; otherwise the last login would still
  // look for the directory at the dead address.
  const std::string saved = directory != nullptr ? directory : "";
  auto* dev = AddCamera();
  ASSERT_NE(dev, nullptr);
  for (const auto& c : cases) {
    c.make(dev);
    auto login = std::async(std::launch::async, [&] { return Login(); });
    // Gives the login time to get under way. A stop that came before it would find nothing to stop
    // and return 0.
    std::this_thread::sleep_for(1s);
    const auto stopped = std::chrono::steady_clock::now();
    // The result tells whether a login in progress matched the UID. The foreign UID goes first,
    // while kUid's login is still running, to show that it is left alone.
    EXPECT_EQ(IotcNet_StopLogin("VSTM9999999999999999"), 0) << "another camera's login";
    EXPECT_EQ(IotcNet_StopLogin(kUid), 1) << c.what;
    ASSERT_EQ(login.wait_for(20s), std::future_status::ready) << c.what;
    EXPECT_EQ(login.get(), -1) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1500ms) << c.what;
    EXPECT_EQ(IotcNet_StopLogin(kUid), 0) << "nothing left to stop";
    dev->SetFaults({});
    setenv("VISTAMON_IOTC_DIRECTORY", saved.c_str(), 1);
  }
  EXPECT_GT(Login(), 0) << "a stop reaches only the logins in progress";
}

// codec is what the camera announces. audioFlag is expected in the stream header, and codecTag in
// byte 18 of each audio block.
struct StreamCase {
  int codec;
  bool callbackFirst;
  std::uint32_t audioFlag;
  std::uint8_t codecTag;
};

TEST_F(IotcNetE2E, TheStreamHeaderComesBeforeTheFirstFrameWhenEverTheCallbackIsSet) {
  // Codec 143 must give audio flag 1 and tag 20, codec 140 flag 0 and tag 80. The two rows also
  // differ in when the callback is set, so the header is checked for an early and for a late
  // listener.
  const StreamCase cases[] = {{143, true, 1, 20}, {140, false, 0, 80}};
  int n = 0;
  for (const auto& c : cases) {
    devemu::P2PConfig p2p;
    p2p.uid = "VSTM00000000000000" + std::to_string(20 + n++);
    p2p.audioCodec = c.codec;
    p2p.channelAnswer = 4;
    ASSERT_NE(AddCamera(p2p), nullptr);
    const int login = Login(p2p.uid.c_str());
    ASSERT_GT(login, 0);
    Collected got;
    const int quality = 2;
    const int ch = IotcNet_OpenChannel(login, 1, 0, 0, nullptr, &quality);
    ASSERT_GT(ch, 0);
    if (c.callbackFirst) {
      IotcNet_SetDataCallback(ch, Collect, &got);
    } else {
      std::this_thread::sleep_for(500ms);  // frames flow with nobody listening
      IotcNet_SetDataCallback(ch, Collect, &got);
    }
    // Waits for sound and not just for any block, because the audio checks below would pass
    // without testing anything if only video had arrived.
    ASSERT_TRUE(WaitFor([&] {
      for (auto& b : got.Blocks())
        if (HXParseBlock(b.data(), b.size()).Kind == HXBlockKind::Audio) return true;
      return false;
    }, 8000ms));
    // Blocks are copied before types. Deliveries go on between the two calls, so types may be
    // longer but never shorter than blocks, and types[i] is valid for each index of blocks.
    const auto blocks = got.Blocks();
    const auto types = got.Types();
    ASSERT_EQ(types[0], 1);
    HXStreamHeader header;
    ASSERT_EQ(blocks[0].size(), sizeof header);
    std::memcpy(&header, blocks[0].data(), sizeof header);
    EXPECT_EQ(std::memcmp(header.Magic, "HXVS", 4), 0);
    EXPECT_EQ(header.AudioFlag, c.audioFlag);
    // Counted over the whole capture, since the check on the first block alone would not notice a
    // header repeated between frames.
    int headers = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      headers += types[i] == 1;
      const HXBlock b = HXParseBlock(blocks[i].data(), blocks[i].size());
      if (types[i] == 0) {
        EXPECT_TRUE(HXBlockComplete(b, blocks[i].size()));
      }
      // The sizes follow from 320 samples in 40 ms, which is 8000 a second: 320 samples at 2 bits
      // make 640 bits or 80 bytes, and at 8 bits they make 320 bytes.
      if (b.Kind == HXBlockKind::Audio) {
        EXPECT_EQ(blocks[i][18], c.codecTag);
        // 40 ms of sound: G.726 at 2 bits a sample, else A-law at 8.
        EXPECT_EQ(b.DataSize, c.codec == 143 ? 80u : 320u);
      }
    }
    EXPECT_EQ(headers, 1);
    // The first close returns 1 and retires the handle, so the same call again returns 0.
    EXPECT_EQ(IotcNet_CloseChannel(ch), 1);
    EXPECT_EQ(IotcNet_CloseChannel(ch), 0);
    // The quality went to the camera on its control channel.
    auto* cam = emu_.Emulator().Devices().back()->P2P();
    // The last device in the list is the camera added in this round. Exactly one quality message
    // is expected, with the 2 given to IotcNet_OpenChannel in its byte 4.
    ASSERT_EQ(cam->Received(0x320).size(), 1u);
    EXPECT_EQ(cam->Received(0x320)[0].data[4], 2);
  }
}

TEST_F(IotcNetE2E, AChannelBeyondTheCountIsRefused) {
  devemu::P2PConfig p2p;
  p2p.channelAnswer = 2;
  ASSERT_NE(AddCamera(p2p), nullptr);
  const int login = Login();
  ASSERT_GT(login, 0);
  // Channels count from zero: with two channels 0 and 1 exist, so 2 is the first number past the
  // end.
  EXPECT_EQ(IotcNet_OpenChannel(login, 2, 0, 0, nullptr, nullptr), -1);
  EXPECT_EQ(IotcNet_OpenChannel(login, 32, 0, 0, nullptr, nullptr), -1);
}

TEST_F(IotcNetE2E, ALostFrameDropsEveryFrameUntilTheNextKeyFrame) {
  auto* dev = AddCamera();
  ASSERT_NE(dev, nullptr);
  const int login = Login();
  ASSERT_GT(login, 0);
  Collected got;
  const int ch = IotcNet_OpenChannel(login, 0, 0, 0, nullptr, nullptr);
  ASSERT_GT(ch, 0);
  IotcNet_SetDataCallback(ch, Collect, &got);
  // Lets the stream get going before the fault is switched on, so the gap falls between frames
  // that were delivered.
  ASSERT_TRUE(WaitFor([&] { return got.Blocks().size() > 10; }));
  dev->P2P()->SetFaults({.skipFrameIndex = true});
  // Timestamps count frames (40 ms each): a gap is a frame that never came,
  // and the frame that closes it must be a key frame. The camera sends one
  // every second; a loaded machine may take longer to deliver it.
  const auto video = [&] {
    std::vector<HXBlock> frames;
    for (auto& b : got.Blocks())
      if (auto v = HXParseBlock(b.data(), b.size()); v.Kind == HXBlockKind::Video) frames.push_back(v);
    return frames;
  };
  // Returns the frames that directly follow a gap, not the ones before it. With timestamps 0, 40,
  // 160 and 200 only the step from 40 to 160 exceeds 40, so the frame at 160 is returned.
  const auto gapsClosedBy = [](const std::vector<HXBlock>& frames) {
    std::vector<HXBlock> closing;
    for (std::size_t i = 1; i < frames.size(); ++i)
      if (frames[i].Timestamp - frames[i - 1].Timestamp > 40) closing.push_back(frames[i]);
    return closing;
  };
  ASSERT_TRUE(WaitFor([&] { return !gapsClosedBy(video()).empty(); }, 15000ms));
  // A fresh copy, which may hold more frames than the wait saw. Each gap in it is checked, not
  // only the one that ended the wait.
  const auto frames = video();
  ASSERT_GT(frames.size(), 10u);
  for (const auto& f : gapsClosedBy(frames)) EXPECT_TRUE(f.KeyFrame) << "frame after the gap at " << f.Timestamp;
}

// The alarm test passes no user pointer, so the callback leaves its results in these globals. The
// lock covers both, and the test has to clear g_alarms because globals outlive a single test.
std::mutex g_alarmM;
std::vector<std::pair<int, std::uint32_t>> g_alarms;
std::string g_alarmHost;
void OnAlarm(int type, const void* data, int length, const char* host, int port, void*) {
  std::lock_guard<std::mutex> lock(g_alarmM);
  std::uint32_t mask = 0;
  // The data is read as a mask only when it is exactly four bytes long. With any other length the
  // mask stays 0 and the event is still recorded.
  if (length == 4) std::memcpy(&mask, data, 4);
  g_alarms.push_back({type, mask});
  g_alarmHost = host;
  EXPECT_EQ(port, 0);
}
std::size_t AlarmCount() {
  std::lock_guard<std::mutex> lock(g_alarmM);
  return g_alarms.size();
}

TEST_F(IotcNetE2E, AlarmEventsArriveWithTheProgramsTypeAndAChannelMask) {
  auto* dev = AddCamera();
  const int login = Login();
  ASSERT_GT(login, 0);
  IotcNet_SetAlarmCallback(OnAlarm, nullptr);
  g_alarms.clear();
  dev->P2P()->RaiseEvent(2, 1);  // alarms not started: dropped
  // A missing event can only be shown by waiting: the pause gives a wrongly forwarded alarm time
  // to arrive before the count is checked.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(AlarmCount(), 0u);
  EXPECT_EQ(IotcNet_StartAlarm(login, 0, nullptr), 1);
  dev->P2P()->RaiseEvent(2, 4);  // unknown type: dropped
  // The first argument is the channel and the second the camera's event type. Type 1 on channel 2
  // must arrive as type 3 with mask 1 << 2, which is 4. Type 3 on channel 40 must arrive as type 0
  // with mask 0, as a 32-bit mask has no bit for channel 40.
  dev->P2P()->RaiseEvent(2, 1);
  dev->P2P()->RaiseEvent(40, 3);
  ASSERT_TRUE(WaitFor([] { return AlarmCount() == 2; }));
  std::this_thread::sleep_for(300ms);
  // Held while both globals are read directly. AlarmCount must not be called from here on, because
  // it takes the same mutex and std::mutex cannot be locked twice by one thread.
  std::lock_guard<std::mutex> lock(g_alarmM);
  ASSERT_EQ(g_alarms.size(), 2u);
  EXPECT_EQ(g_alarms[0], std::make_pair(3, 4u));
  EXPECT_EQ(g_alarms[1], std::make_pair(0, 0u));
  EXPECT_EQ(g_alarmHost, kUid);
}

TEST_F(IotcNetE2E, PtzCommandsGoOutAsTheCamerasEightBytes) {
  devemu::P2PConfig p2p;
  p2p.channelAnswer = 4;
  auto* dev = AddCamera(p2p);
  const int login = Login();
  ASSERT_GT(login, 0);
  EXPECT_EQ(IotcNet_PTZControl(login, 1, 10, 50), -1);  // no live view of the channel yet
  const int ch = IotcNet_OpenChannel(login, 1, 0, 0, nullptr, nullptr);
  ASSERT_GT(ch, 0);
  // For the movement codes the second byte is the speed scaled from 100 to 63 and rounded down:
  // 100 gives 63, 50 gives 31 and 1 gives 0. Codes 30 to 32 carry a number there instead and send
  // it plus one, so 4 goes out as 5. The unknown code 99 passes its 7 on unscaled.
  struct Case {
    int code, speed;
    bool stop;
    std::vector<BYTE> bytes;
  } cases[] = {
      {10, 100, false, {3, 63, 0, 0, 0, 1, 0, 10}},
      {11, 1, false, {6, 0, 0, 0, 0, 1, 0, 10}},
      {12, 50, false, {1, 31, 0, 0, 0, 1, 0, 10}},
      {19, 50, false, {0, 0, 0, 0, 0, 1, 0, 10}},
      {22, 100, false, {26, 63, 0, 0, 0, 1, 0, 10}},
      {23, 100, false, {25, 63, 0, 0, 0, 1, 0, 10}},
      {24, 100, false, {23, 63, 0, 0, 0, 1, 0, 10}},
      {27, 0, false, {33, 2, 0, 0, 2, 1, 0, 0}},
      {30, 0, false, {10, 1, 1, 0, 0, 1, 0, 0}},
      {31, 4, false, {11, 5, 5, 0, 0, 1, 0, 0}},
      {32, 4, false, {12, 5, 0, 0, 0, 1, 0, 10}},
      {99, 7, false, {0, 7, 0, 0, 0, 1, 0, 10}},
      {10, 50, true, {0, 0, 0, 0, 0, 1, 0, 10}},
      {28, 50, true, {0, 0, 0, 0, 3, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    const int r = c.stop ? IotcNet_PTZStopControl(login, 1, c.code, c.speed)
                         : IotcNet_PTZControl(login, 1, c.code, c.speed);
    EXPECT_EQ(r, 0) << c.code;
  }
  EXPECT_EQ(IotcNet_PTZStopControl(login, 1, 31, 0), 1);  // presets have no stop
  // Waits for exactly one message per row. The refused call before the live view and the preset
  // stop must send nothing, as an extra message would upset both the count and the matching by
  // position below.
  ASSERT_TRUE(WaitFor([&] { return dev->P2P()->Received(0x1001).size() == std::size(cases); }));
  const auto sent = dev->P2P()->Received(0x1001);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(sent[i].data, cases[i].bytes) << "code " << cases[i].code;
}

TEST_F(IotcNetE2E, TalkBeforeTheCameraJoinsIsRefusedAndStopsCleanly) {
  devemu::P2PConfig p2p;
  // With -1 the camera never joins the talk, so the start succeeds but the talk stays in its
  // waiting state for the whole test.
  p2p.talkJoinDelayMs = -1;
  ASSERT_NE(AddCamera(p2p), nullptr);
  const int login = Login();
  ASSERT_GT(login, 0);
  ASSERT_EQ(IotcNet_VoiceComStart(login, nullptr, nullptr), 1);
  const BYTE block[160] = {};
  EXPECT_EQ(IotcNet_SetVoiceComData(login, block, sizeof block), -1);
  EXPECT_EQ(IotcNet_VoiceComStart(login, nullptr, nullptr), -1);  // one talk at a time
  // Runs on another thread so that the wait for it can have a limit; the logout below is handled
  // the same way. Stopping a talk the camera never joined returns 0, while the next test gets 1
  // for one it did join.
  auto stop = std::async(std::launch::async, [&] { return IotcNet_VoiceComStop(login); });
  ASSERT_EQ(stop.wait_for(5s), std::future_status::ready) << "stop waited for the camera";
  EXPECT_EQ(stop.get(), 0);
  auto out = std::async(std::launch::async, [&] { Logout(login); });
  ASSERT_EQ(out.wait_for(10s), std::future_status::ready);
}

TEST_F(IotcNetE2E, TalkAudioReachesTheCameraOnceItJoined) {
  auto* dev = AddCamera();
  const int login = Login();
  ASSERT_GT(login, 0);
  ASSERT_EQ(IotcNet_VoiceComStart(login, nullptr, nullptr), 1);
  const std::vector<BYTE> block(160, 0x55);
  // Data is refused until the camera has joined, so the call is repeated until it returns 0. The
  // refused tries send nothing and the loop ends with the first success, so one block of 160 bytes
  // goes out.
  ASSERT_TRUE(WaitFor([&] { return IotcNet_SetVoiceComData(login, block.data(), 160) == 0; }));
  ASSERT_TRUE(WaitFor([&] { return dev->P2P()->TalkReceived().size() >= 160; }));
  EXPECT_EQ(dev->P2P()->TalkReceived()[0], 0x55);
  EXPECT_EQ(IotcNet_VoiceComStop(login), 1);
  EXPECT_EQ(IotcNet_SetVoiceComData(login, block.data(), 160), -1);
  // The stop is also told to the camera, as a single 0x351 message. It may arrive after
  // IotcNet_VoiceComStop has returned, hence the wait.
  EXPECT_TRUE(WaitFor([&] { return dev->P2P()->Received(0x351).size() == 1; }));
}

// A time in March 2026, the month all the recordings here share. The weekday and the milliseconds
// stay zero.
SYSTEMTIME Day(int day, int hour, int minute = 0, int second = 0) {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 3;
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return t;
}

// Recordings at local times (the camera keeps UTC: the same when the zone is UTC).
devemu::P2PRecording Rec(int day, int hour, int minute, std::uint8_t type = 1) {
  const SYSTEMTIME local = Day(day, hour, minute);
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2. The
  // lines that fill the recording turn this back.
  tm.tm_year = local.wYear - 1900;
  tm.tm_mon = local.wMonth - 1;
  tm.tm_mday = local.wDay;
  tm.tm_hour = local.wHour;
  tm.tm_min = local.wMinute;
  // A negative value lets mktime work out itself whether daylight saving time applies on that day.
  tm.tm_isdst = -1;
  // Goes from local time through time_t to UTC, so that searches in local time give the same
  // results in any zone. In a zone one hour ahead of UTC, 00:10 on the 5th is stored as 23:10 on
  // the 4th.
  const std::time_t t = std::mktime(&tm);
  std::tm utc{};
  gmtime_r(&t, &utc);
  devemu::P2PRecording r;
  r.channel = 0;
  r.year = utc.tm_year + 1900;
  r.month = utc.tm_mon + 1;
  r.day = utc.tm_mday;
  r.hour = utc.tm_hour;
  r.minute = utc.tm_min;
  r.eventType = type;
  return r;
}

// Adds a camera with a fixed set of recordings around the 5th. The record tests depend on their
// times, types and order, so a change to the list also changes the results they expect.
class IotcNetRecords : public IotcNetE2E {
 protected:
  devemu::Device* AddCard(bool bogus, const char* uid = kUid) {
    devemu::P2PConfig p2p;
    p2p.uid = uid;
    // Two items a packet spread the answer over several packets, so a search that stopped after
    // the first one would return too few recordings.
    p2p.itemsPerPacket = 2;
    // Five on the 5th (three packets with those of the days around), one each side.
    p2p.recordings = {Rec(4, 23, 30), Rec(5, 0, 10, 2), Rec(5, 10, 0), Rec(5, 10, 30),
                      Rec(5, 11, 0, 3), Rec(5, 23, 50), Rec(6, 0, 5)};
    auto* dev = AddCamera(p2p);
    if (dev != nullptr) dev->P2P()->SetFaults({.bogusItemCounts = bogus});
    return dev;
  }
};

TEST_F(IotcNetRecords, SearchCollectsEveryPacketAndKeepsTheStartDayOnly) {
  // The second run has the camera report wrong item counts in its packets. The result must be the
  // same, so the library cannot rely on those counts.
  for (bool bogus : {false, true}) {
    SCOPED_TRACE(bogus ? "bogus item counts" : "honest item counts");
    const char* uid = bogus ? "VSTM0000000000000031" : "VSTM0000000000000030";
    ASSERT_NE(AddCard(bogus, uid), nullptr);
    const int login = Login(uid);
    ASSERT_GT(login, 0);
    // The range is 10:00 to 12:00, yet all five recordings of the 5th are expected, including
    // 00:10 and 23:50. Only the day of the start time selects; those of the 4th and the 6th are
    // left out.
    const SYSTEMTIME from = Day(5, 10), to = Day(5, 12);
    const std::int32_t variant = 0;
    ASSERT_EQ(IotcNet_FindFile(login, 0, 0, &variant, &from, &to), 5);
    std::vector<IotcRemoteFileRecord> records(8);
    const int bytes = static_cast<int>(records.size() * sizeof(IotcRemoteFileRecord));
    ASSERT_EQ(IotcNet_FindGetData(login, 0, records.data(), bytes), 1);
    // Hour, minute and type of each recording in the order expected. The end time must equal the
    // start time in every record.
    const int expected[][3] = {{0, 10, 2}, {10, 0, 1}, {10, 30, 1}, {11, 0, 3}, {23, 50, 1}};
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(records[i].StartTime.wDay, 5);
      EXPECT_EQ(records[i].StartTime.wHour, expected[i][0]) << i;
      EXPECT_EQ(records[i].StartTime.wMinute, expected[i][1]) << i;
      EXPECT_EQ(records[i].Type, expected[i][2]) << i;
      EXPECT_EQ(std::memcmp(&records[i].StartTime, &records[i].EndTime, sizeof(SYSTEMTIME)), 0);
    }
    // A buffer too small for one record is not an error and still returns 1. Only after the close,
    // when there are no results left, does the call return 0.
    EXPECT_EQ(IotcNet_FindGetData(login, 0, records.data(), 291), 1);  // holds no record
    EXPECT_EQ(IotcNet_FindClose(login, 0), 1);
    EXPECT_EQ(IotcNet_FindGetData(login, 0, records.data(), bytes), 0);
    Logout(login);
  }
}

TEST_F(IotcNetRecords, SearchVariant28AsksWithTheLongRequestAndReadsTheLongItems) {
  auto* dev = AddCard(false);
  ASSERT_NE(dev, nullptr);
  const int login = Login();
  ASSERT_GT(login, 0);
  const SYSTEMTIME from = Day(5, 0);
  const std::int32_t variant = 28;
  // The end time may be null, since the day of the start time decides. Variant 28 has to find the
  // same five recordings, asked for with request 0x2007.
  ASSERT_EQ(IotcNet_FindFile(login, 0, 0, &variant, &from, nullptr), 5);
  ASSERT_EQ(dev->P2P()->Received(0x2007).size(), 1u);
  EXPECT_EQ(dev->P2P()->Received(0x2007)[0].data.size(), 36u);
  std::vector<IotcRemoteFileRecord> records(5);
  ASSERT_EQ(IotcNet_FindGetData(login, 0, records.data(), 5 * sizeof(IotcRemoteFileRecord)), 1);
  // Spot checks that the longer items are read at the right places: the first is 00:10 with type
  // 2, the fourth 11:00 with type 3.
  EXPECT_EQ(records[0].Type, 2);
  EXPECT_EQ(records[3].StartTime.wHour, 11);
  EXPECT_EQ(records[3].Type, 3);
}

TEST_F(IotcNetRecords, PlaybackStreamsFramesWithoutAHeaderThatHxPlayShows) {
  ASSERT_NE(AddCard(false), nullptr);
  const int login = Login();
  ASSERT_GT(login, 0);
  const SYSTEMTIME from = Day(5, 0);
  ASSERT_EQ(IotcNet_FindFile(login, 0, 0, nullptr, &from, nullptr), 5);
  Collected got;
  // No recording starts at 9:00, so the playback is refused with 0. That differs from the -2 which
  // a bad login handle gives.
  const SYSTEMTIME missing = Day(5, 9, 0);
  EXPECT_EQ(IotcNet_FilePlayEx(login, &missing, 0, Collect, 0, &got), 0);
  const SYSTEMTIME start = Day(5, 10, 30);
  const int play = IotcNet_FilePlayEx(login, &start, 0, Collect, 0, &got);
  ASSERT_GT(play, 0);
  ASSERT_TRUE(WaitFor([&] { return got.Blocks().size() > 30; }));
  // Unlike a live channel, playback delivers no type 1 header first, so every block must already
  // parse as video.
  for (auto& b : got.Blocks()) EXPECT_EQ(HXParseBlock(b.data(), b.size()).Kind, HXBlockKind::Video);
  // A second playback replaces the first on the one playback slot; stopping
  // the replaced one leaves the second playing.
  Collected second;
  const int again = IotcNet_FilePlayEx(login, &start, 0, Collect, 0, &second);
  ASSERT_GT(again, 0);
  ASSERT_TRUE(WaitFor([&] { return second.Blocks().size() > 5; }));
  EXPECT_EQ(IotcNet_FilePlayStop(play), 1);
  EXPECT_EQ(IotcNet_FilePlayStop(play), 0);
  // The second playback had already delivered frames before the stop, so only growth from this
  // count on shows that it is still running.
  const std::size_t before = second.Blocks().size();
  EXPECT_TRUE(WaitFor([&] { return second.Blocks().size() > before + 5; }));
  EXPECT_EQ(IotcNet_FilePlayStop(again), 1);

  // The frames with the caller's own stream header play through HXPLAY.
  compat::HMODULE hx = compat::LoadLibrary("HXPLAY.DLL");
  ASSERT_NE(hx, nullptr);
  // The player's functions are looked up by name in the loaded library and cast to their types.
  // The number 7 passed to each of them ties the calls to one stream.
  auto open = reinterpret_cast<PFN_VendorPlay_OpenStream>(compat::GetProcAddress(hx, "HXPlay_OpenStream"));
  auto playFn = reinterpret_cast<PFN_VendorPlay_Play>(compat::GetProcAddress(hx, "HXPlay_Play"));
  auto input = reinterpret_cast<PFN_VendorPlay_InputData>(compat::GetProcAddress(hx, "HXPlay_InputData"));
  auto stop = reinterpret_cast<PFN_VendorPlay_Stop>(compat::GetProcAddress(hx, "HXPlay_Stop"));
  auto close = reinterpret_cast<PFN_VendorPlay_CloseStream>(compat::GetProcAddress(hx, "HXPlay_CloseStream"));
  auto surface = std::make_shared<compat::MemorySurface>();
  HWND wnd = compat::CreateSurfaceWindow(surface);
  // Playback gave no header, so the caller makes one and opens the stream with it before any frame
  // goes in.
  const HXStreamHeader header = HXMakeStreamHeader(0);
  ASSERT_TRUE(open(7, reinterpret_cast<const BYTE*>(&header), sizeof header, 1 << 20));
  ASSERT_TRUE(playFn(7, wnd));
  // A refused block is offered again after 1 ms, up to 2000 times, so a busy player gets at least
  // two seconds for a block before the loop moves on.
  for (auto& b : got.Blocks())
    for (int tries = 0; !input(7, b.data(), static_cast<DWORD>(b.size())) && tries < 2000; ++tries)
      std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(WaitFor([&] { return surface->FrameCount() > 0; }));
  // Playing stops before the stream is closed, and the window goes last, after nothing draws to it
  // any more.
  stop(7);
  close(7);
  compat::UnregisterSink(wnd);
}

TEST_F(IotcNetE2E, ADroppedOrSilentSessionPostsOneNotice) {
  std::vector<std::pair<std::string, LPARAM>> notices;
  auto sink = compat::QueueSink::Create([&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    // The WPARAM is a pointer to the UID text and the LPARAM the login handle. The text is copied
    // at once, so the checks do not depend on how long the pointer stays valid.
    if (msg == 2524) notices.push_back({reinterpret_cast<const char*>(w), l});
    return 0;
  });
  IotcNet_SetExceptMessage(sink->Handle(), 2524);
  const struct {
    const char* uid;
    void (*lose)(devemu::Device*);
  } cases[] = {
      {"VSTM0000000000000040", [](devemu::Device* d) { d->DropConnections(); }},
      // Silent: not even the keep-alive is answered.
      {"VSTM0000000000000041", [](devemu::Device* d) { d->SetFaults({.silence = true}); }},
  };
  for (const auto& c : cases) {
    devemu::P2PConfig p2p;
    p2p.uid = c.uid;
    auto* dev = AddCamera(p2p);
    const int login = Login(c.uid);
    ASSERT_GT(login, 0);
    notices.clear();
    c.lose(dev);
    // Messages are handled on this thread while it pumps, so notices needs no lock.
    ASSERT_TRUE(sink->PumpUntil([&] { return !notices.empty(); }, 10000)) << c.uid;
    // The condition is never true, so this pumps for the full 1.5 seconds and gives a second
    // notice the chance to show up before the count is checked.
    sink->PumpUntil([] { return false; }, 1500);
    ASSERT_EQ(notices.size(), 1u) << c.uid;
    EXPECT_EQ(notices[0].first, c.uid);
    EXPECT_EQ(notices[0].second, login);
    Logout(login);
  }
  sink->Close();
}

// The video frames of what a handle got, in order.
std::vector<std::vector<BYTE>> VideoFrames(Collected& got) {
  std::vector<std::vector<BYTE>> frames;
  for (auto& b : got.Blocks())
    if (HXParseBlock(b.data(), b.size()).Kind == HXBlockKind::Video) frames.push_back(b);
  return frames;
}

TEST_F(IotcNetE2E, TwoHandlesOfOneChannelEachGetEveryFrameAndOutliveEachOther) {
  devemu::P2PConfig p2p;
  p2p.channelAnswer = 2;
  auto* dev = AddCamera(p2p);
  ASSERT_NE(dev, nullptr);
  const int login = Login();
  ASSERT_GT(login, 0);
  // A recording on the main stream, then a view of the sub stream.
  Collected main, sub;
  const int a = IotcNet_OpenChannel(login, 1, 0, 0, nullptr, nullptr);
  ASSERT_GT(a, 0);
  IotcNet_SetDataCallback(a, Collect, &main);
  // The first handle gets a head start, so its list must hold frames from before the second handle
  // opened. The comparison below therefore has to search for where the two lists meet.
  ASSERT_TRUE(WaitFor([&] { return VideoFrames(main).size() >= 5; }));
  const int b = IotcNet_OpenChannel(login, 1, 0, 1, nullptr, nullptr);
  ASSERT_GT(b, 0);
  ASSERT_NE(a, b);
  IotcNet_SetDataCallback(b, Collect, &sub);
  ASSERT_TRUE(WaitFor([&] { return VideoFrames(sub).size() >= 40; }, 10000ms));
  EXPECT_EQ(IotcNet_CloseChannel(b), 1);

  // Each handle got its own stream header first, and every frame the sub
  // view got the recording got too, in the same order, none missing between.
  EXPECT_EQ(sub.Types().at(0), 1);
  const auto mainFrames = VideoFrames(main);
  const auto subFrames = VideoFrames(sub);
  auto at = std::find(mainFrames.begin(), mainFrames.end(), subFrames.front());
  ASSERT_NE(at, mainFrames.end()) << "the sub view's first frame never reached the recording";
  // std::equal takes no end for its second range, so this makes sure it cannot read past
  // mainFrames. If main has 60 frames, sub 40 and the match is at 12, the remaining 48 are enough.
  ASSERT_GE(static_cast<std::size_t>(mainFrames.end() - at), subFrames.size());
  EXPECT_TRUE(std::equal(subFrames.begin(), subFrames.end(), at)) << "the two handles split the frames";
  // The camera started the channel's stream once, and closing the view left
  // the recording's stream running.
  auto* cam = dev->P2P();
  // Message 0x1FF starts the channel's stream and 0x2FF stops it. Two handles share one start, and
  // the stop is sent only when the last of them closes, which the check after closing the first
  // handle confirms.
  EXPECT_EQ(cam->Received(0x1FF).size(), 1u);
  EXPECT_TRUE(cam->Received(0x2FF).empty());
  const std::size_t before = VideoFrames(main).size();
  EXPECT_TRUE(WaitFor([&] { return VideoFrames(main).size() >= before + 10; }));
  EXPECT_EQ(IotcNet_CloseChannel(a), 1);
  EXPECT_EQ(cam->Received(0x2FF).size(), 1u);
  // A new open starts the stream again, with its own header.
  Collected again;
  const int c = IotcNet_OpenChannel(login, 1, 0, 0, nullptr, nullptr);
  ASSERT_GT(c, 0);
  IotcNet_SetDataCallback(c, Collect, &again);
  EXPECT_TRUE(WaitFor([&] { return VideoFrames(again).size() >= 3; }));
  EXPECT_EQ(again.Types().at(0), 1);
  EXPECT_EQ(IotcNet_CloseChannel(c), 1);
}

TEST_F(IotcNetE2E, ALogoutWithStreamsRunningEndsEveryDeliveryBeforeItReturns) {
  devemu::P2PConfig p2p;
  p2p.channelAnswer = 2;
  ASSERT_NE(AddCamera(p2p), nullptr);
  for (int round = 0; round < 3; ++round) {
    const int login = Login();
    ASSERT_GT(login, 0);
    Collected got[3];
    for (int i = 0; i < 3; ++i) {
      // Gives channel 0 on stream 0, channel 1 on stream 0 and channel 0 on stream 1, so the
      // logout meets both a shared channel and one with a single handle.
      const int h = IotcNet_OpenChannel(login, i % 2, 0, i / 2, nullptr, nullptr);
      ASSERT_GT(h, 0);
      IotcNet_SetDataCallback(h, Collect, &got[i]);
    }
    ASSERT_TRUE(WaitFor([&] { return VideoFrames(got[2]).size() >= 3; }));
    // The collectors live on this round's stack, so a delivery after the logout returned would
    // write to memory that is gone. The counts taken right after it must still stand 300 ms later,
    // time enough for several frames.
    Logout(login);
    std::size_t counts[3];
    for (int i = 0; i < 3; ++i) counts[i] = got[i].Blocks().size();
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i].Blocks().size(), counts[i]) << "handle " << i;
  }
}

TEST_F(IotcNetE2E, AnOpenThatFindsTheSessionGonePostsItsNoticeWithoutWaitingForTheWindow) {
  std::vector<std::pair<std::string, LPARAM>> notices;
  auto sink = compat::QueueSink::Create([&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == 2524) notices.push_back({reinterpret_cast<const char*>(w), l});
    return 0;
  });
  IotcNet_SetExceptMessage(sink->Handle(), 2524);
  auto* dev = AddCamera();
  const int login = Login();
  ASSERT_GT(login, 0);
  dev->DropConnections();
  // The loss itself already posts a notice. It is taken out and cleared first, so that the one
  // checked at the end belongs to the open.
  ASSERT_TRUE(sink->PumpUntil([&] { return !notices.empty(); }, 10000));
  notices.clear();
  // The window's thread (this one) does not look at its messages while a
  // worker opens a channel of the lost session: the open ends all the same.
  auto open = std::async(std::launch::async, [&] { return IotcNet_OpenChannel(login, 0, 0, 0, nullptr, nullptr); });
  const bool ended = open.wait_for(5s) == std::future_status::ready;
  if (!ended) sink->Close();  // wakes a waiting send, so that the test ends
  ASSERT_TRUE(ended) << "the open waits for the window";
  EXPECT_EQ(open.get(), -1);
  ASSERT_TRUE(sink->PumpUntil([&] { return !notices.empty(); }, 2000));
  EXPECT_EQ(notices[0].first, kUid);
  EXPECT_EQ(notices[0].second, login);
  sink->Close();
}

TEST_F(IotcNetE2E, EveryEntryAnswersItsDefinedValueForABadHandle) {
  ASSERT_NE(AddCamera(), nullptr);
  const int stale = Login();
  ASSERT_GT(stale, 0);
  const int staleChannel = IotcNet_OpenChannel(stale, 0, 0, 0, nullptr, nullptr);
  ASSERT_GT(staleChannel, 0);
  Logout(stale);
  EXPECT_EQ(IotcNet_CloseChannel(staleChannel), 0);  // went with its login
  const SYSTEMTIME t = Day(5, 10);
  BYTE buf[300];
  int size = sizeof buf;
  char name[16];
  int nameLength = sizeof name;
  // The return values for handle 0, for a number that was never given out and for a handle already
  // logged out. Zero does not mean failure throughout: SetDataCallback and FindClose answer 1 to
  // all three, and Logout answers 0 to handle 0 but 1 to the others.
  struct Case {
    const char* entry;
    std::function<int(int)> call;
    int zero, unknown, staleValue;
  } cases[] = {
      {"Logout", [](int h) { return IotcNet_Logout(h); }, 0, 1, 1},
      {"OpenChannel", [](int h) { return IotcNet_OpenChannel(h, 0, 0, 0, nullptr, nullptr); }, -1, -1, -1},
      {"CloseChannel", [](int h) { return IotcNet_CloseChannel(h); }, 0, 0, 0},
      {"SetDataCallback", [](int h) { return IotcNet_SetDataCallback(h, Collect, nullptr); }, 1, 1, 1},
      {"GetChannelName", [&](int h) { return IotcNet_GetChannelName(h, 0, name, &nameLength); }, 0, 0, 0},
      {"SetCommandTimeout", [](int h) { return IotcNet_SetCommandTimeout(h, 1000); }, 0, 0, 0},
      {"GetAudioEncodeType", [](int h) { return IotcNet_GetAudioEncodeType(h); }, 0, 0, 0},
      {"SetDVRConfig", [&](int h) { return IotcNet_SetDVRConfig(h, 0x500, 0, buf, 4); }, 0, 0, 0},
      {"GetDVRConfig", [&](int h) { return IotcNet_GetDVRConfig(h, 0x501, 0, buf, &size); }, 0, 0, 0},
      {"StartAlarm", [](int h) { return IotcNet_StartAlarm(h, 0, nullptr); }, 0, 0, 0},
      {"StopAlarm", [](int h) { return IotcNet_StopAlarm(h); }, 0, 0, 0},
      {"PTZControl", [](int h) { return IotcNet_PTZControl(h, 0, 10, 50); }, 0, 0, 0},
      {"PTZStopControl", [](int h) { return IotcNet_PTZStopControl(h, 0, 10, 50); }, 0, 0, 0},
      {"VoiceComStart", [](int h) { return IotcNet_VoiceComStart(h, nullptr, nullptr); }, -1, -1, -1},
      {"SetVoiceComData", [&](int h) { return IotcNet_SetVoiceComData(h, buf, 10); }, -1, -1, -1},
      {"VoiceComStop", [](int h) { return IotcNet_VoiceComStop(h); }, -1, -1, -1},
      {"FindFile", [&](int h) { return IotcNet_FindFile(h, 0, 0, nullptr, &t, nullptr); }, -1, -1, -1},
      {"FindGetData", [&](int h) { return IotcNet_FindGetData(h, 0, buf, sizeof buf); }, 0, 0, 0},
      {"FindClose", [](int h) { return IotcNet_FindClose(h, 0); }, 1, 1, 1},
      {"FilePlay", [&](int h) { return IotcNet_FilePlay(h, &t, 0, Collect, nullptr); }, -2, -2, -2},
      {"FilePlayEx", [&](int h) { return IotcNet_FilePlayEx(h, &t, 0, Collect, 0, nullptr); }, -2, -2, -2},
      {"FilePlayStop", [](int h) { return IotcNet_FilePlayStop(h); }, 0, 0, 0},
      {"FilePlayControl", [](int h) { return IotcNet_FilePlayControl(h, 4096, 0, 0, 0, nullptr); }, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.call(0), c.zero) << c.entry << " with handle 0";
    EXPECT_EQ(c.call(123456), c.unknown) << c.entry << " with an unknown handle";
    EXPECT_EQ(c.call(stale), c.staleValue) << c.entry << " with a stale handle";
  }
}

TEST_F(IotcNetE2E, ConfigPassThroughAndChannelName) {
  devemu::P2PConfig p2p;
  // The camera answers request 0x700 with these six bytes, and the reply is read under the next
  // number, 0x701. Requests 0x702 and 0x703 form a pair in the same way.
  p2p.scripted[0x700] = {9, 8, 7, 6, 5, 4};
  p2p.scripted[0x702] = std::vector<BYTE>(1024, 7);
  auto* dev = AddCamera(p2p);
  const int login = Login();
  ASSERT_GT(login, 0);
  const BYTE request[4] = {1, 2, 3, 4};
  EXPECT_EQ(IotcNet_SetDVRConfig(login, 0x700, 0, request, 4), 1);
  BYTE reply[4] = {};
  // Carries the capacity in and the number of bytes out, so it has to be set again before each
  // call. Here six bytes meet a capacity of four and four are kept.
  int size = sizeof reply;
  ASSERT_EQ(IotcNet_GetDVRConfig(login, 0x701, 0, reply, &size), 1);
  EXPECT_EQ(size, 4);  // cut to the capacity
  EXPECT_EQ(reply[0], 9);
  EXPECT_EQ(dev->P2P()->Received(0x700).at(0).data, std::vector<BYTE>({1, 2, 3, 4}));
  // Slots outside the table are refused.
  EXPECT_EQ(IotcNet_SetDVRConfig(login, 0x700, 33, request, 4), 0);
  EXPECT_EQ(IotcNet_SetDVRConfig(login, 0x700, -1, request, 4), 0);
  size = sizeof reply;
  EXPECT_EQ(IotcNet_GetDVRConfig(login, 0x701, 33, reply, &size), 0);
  // A reply of 1024 bytes or more keeps its first 1023.
  std::vector<BYTE> big(2048);
  EXPECT_EQ(IotcNet_SetDVRConfig(login, 0x702, 0, request, 4), 1);
  size = static_cast<int>(big.size());
  ASSERT_EQ(IotcNet_GetDVRConfig(login, 0x703, 0, big.data(), &size), 1);
  EXPECT_EQ(size, 1023);
  // A short time-out, so that the request nobody answers fails quickly.
  IotcNet_SetCommandTimeout(login, 300);
  EXPECT_EQ(IotcNet_GetDVRConfig(login, 0x777, 0, reply, &size), 0);  // never answered

  char name[16] = {};
  int length = sizeof name;
  EXPECT_EQ(IotcNet_GetChannelName(login, 3, name, &length), 1);
  EXPECT_STREQ(name, "Camera 01");
  // The length includes the terminating zero: nine characters and one more. A buffer of four is
  // therefore refused, and its contents stay as they were.
  EXPECT_EQ(length, 10);
  char small[4] = {'x', 'x', 'x', 'x'};
  length = sizeof small;
  EXPECT_EQ(IotcNet_GetChannelName(login, 0, small, &length), 0);
  EXPECT_EQ(small[0], 'x');  // nothing written past the capacity
}

TEST_F(IotcNetE2E, AClosingProgramEndsAReplyWaitAtOnce) {
  ASSERT_NE(AddCamera(), nullptr);
  const int login = Login();
  ASSERT_GT(login, 0);
  // Far beyond the 10 s allowed below, so a quick return can come only from the closing program
  // and not from the time-out.
  IotcNet_SetCommandTimeout(login, 60000);
  BYTE reply[4] = {};
  int size = sizeof reply;
  const auto begun = std::chrono::steady_clock::now();
  // Created just before the call, so the login and the time-out setting still run in a program
  // that is not closing.
  testsupport::ClosingProgram closing;
  EXPECT_EQ(IotcNet_GetDVRConfig(login, 0x777, 0, reply, &size), 0);  // never answered
  EXPECT_EQ(closing.Looks(), 1) << "the wait ends at the first look at the messages";
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
}

TEST_F(IotcNetE2E, LanSearchListsTheCamerasAsRecords) {
  ASSERT_NE(AddCamera(), nullptr);
  EXPECT_EQ(IotcNet_SearchInit(), 1);
  ASSERT_EQ(IotcNet_SearchOpen(0, 1000), 1);
  std::vector<BYTE> buf(400);
  // Too small for one record, so the call returns 0. The size is set again afterwards to the real
  // capacity of the buffer.
  int size = 199;
  EXPECT_EQ(IotcNet_SearchGetIPData(0, buf.data(), &size), 0);
  size = static_cast<int>(buf.size());
  ASSERT_EQ(IotcNet_SearchGetIPData(0, buf.data(), &size), 1);
  LanDeviceRecord rec;
  std::memcpy(&rec, buf.data(), sizeof rec);
  EXPECT_EQ(LanGetText(rec.Identity), kUid);
  // The field holds the first 16 of the UID's 20 characters and fills up completely, so the length
  // is given explicitly and no terminator is expected. The IP address is found in HardwareAddress
  // instead.
  EXPECT_EQ(std::string(rec.Address, 16), std::string(kUid, 16));
  EXPECT_EQ(LanGetText(rec.HardwareAddress), "127.0.0.1");
  EXPECT_EQ(rec.Port, emu_.Emulator().Devices()[0]->Port());
  EXPECT_EQ(IotcNet_SearchSetIPData(0, 0, "admin", "x", &rec), -1);
  EXPECT_EQ(IotcNet_SearchClose(0), 0);
  EXPECT_EQ(IotcNet_SearchDeInit(0), 1);
}

}  // namespace
