// The connection manager end to end: Hik, HX and P2P devices of the
// emulator at once, passes of the reconnect thread driven by the test's
// clock, status changes handed to the main window on the GUI thread.
#include "core/AllDVRMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "compat/datetime.h"
#include "core/HXNetDVRCore.h"
#include "core/HikNetDVRCore.h"
#include "core/IotcNetDVRCore.h"
#include "core/MainServices.h"
#include "core/Utilities.h"
#include "tests/core/RecordingHost.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"

namespace {

using testsupport::EnsureCoreApp;
using testsupport::WaitUntil;

constexpr const char* kUid = "VSTMCONNMGR000000001";

struct Status {
  std::string host;
  bool online;
  bool operator==(const Status&) const = default;
};

class DVRMgrE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureCoreApp(); }

  void SetUp() override {
    ASSERT_TRUE(emulated.StartP2PDirectory());
    hik = Device(devlink::kFamilyHik, "127.0.0.2");
    hx = Device(devlink::kFamilyHx, "127.0.0.3");
    devemu::DeviceConfig p2pConfig;
    p2pConfig.channels = 1;
    p2p = emulated.AddP2P(kUid, p2pConfig);
    ASSERT_TRUE(hik && hx && p2p);
    mgr.emplace();
    ASSERT_TRUE(TIotcNetDVR::IsBound());
    mgr->OnDeviceStatus.Set([this](const std::string& h, WORD p, int r, bool on) {
      posted.OnDeviceOnline(h, p, r, on);
    });
    mgr->OnPassDone.Set([this](TDVRMgr*) { ++passes; });
  }

  void TearDown() override {
    if (mgr) mgr->SetActive(false);
    mgr.reset();
    emulated.Stop();
  }

  devemu::Device* Device(std::uint16_t family, const std::string& host) {
    devemu::DeviceConfig c;
    c.family = family;
    c.channels = 2;
    c.fps = 5;
    c.loopSeconds = 1;
    return emulated.AddAt(host, c);
  }

  // The adapter for an emulated device, set up as the device tree load does.
  TNetDVRBase* Add(int typeCode, devemu::Device* d, const std::string& host = {}) {
    return mgr->AddDVR(typeCode, 1, [&](TNetDVRBase& a) {
      a.TypeCode = static_cast<BYTE>(typeCode);
      testsupport::PointAt(a, *d);
      if (!host.empty()) a.SetHost(host);
      a.LastReportedOnline = false;
    });
  }

  // Lets the next pass run: the clock moves past the pass interval.
  void NextPass() {
    const int before = passes;
    clock.Advance(10000);
    mgr->WakeReconnect();
    ASSERT_TRUE(WaitUntil([&] { return passes > before; }, 20000));
  }

  std::vector<Status> Reported() {
    std::vector<Status> out;
    for (auto& c : host.Calls("OnDeviceOnline")) {
      EXPECT_EQ(c.thread, std::this_thread::get_id()) << "not on the GUI thread";
      out.push_back({c.host, c.values[1] == 1});
    }
    host.Clear();
    return out;
  }

  compat::ManualClock clock;
  compat::ScopedClock scopedClock{clock};
  testsupport::EmulatedDevices emulated;
  devemu::Device* hik = nullptr;
  devemu::Device* hx = nullptr;
  devemu::Device* p2p = nullptr;
  testsupport::RecordingHost host;
  TPostedServices posted{host};
  std::optional<TDVRMgr> mgr;
  std::atomic<int> passes{0};
};

TEST_F(DVRMgrE2E, PassesReportDesktopHostsFirstThenOnlyChangesAndLogP2PInAgain) {
  TNetDVRBase* a = Add(HikTypeCode, hik);
  TNetDVRBase* b = Add(HXTypeCode, hx);
  TNetDVRBase* c = Add(P2PTypeCode, p2p);
  devemu::Device* refusing = Device(devlink::kFamilyHik, "127.0.0.4");
  refusing->SetFaults({.refuseLogin = true});
  Add(HikTypeCode, refusing);
  devemu::Device* later = Device(devlink::kFamilyHik, "127.0.0.5");
  TNetDVRBase* e = Add(HikTypeCode, later);
  ASSERT_NE(dynamic_cast<TIotcNetDVR*>(c), nullptr);
  ASSERT_NE(dynamic_cast<THXNetDVR*>(b), nullptr);
  mgr->HostList = {hik->Host(), hx->Host(), kUid, "127.0.0.4"};

  mgr->SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return passes >= 1 && host.Calls().size() >= 4; }, 20000));
  // Every desktop host, in list order, the refusing one too though it
  // stayed off line as it was.
  EXPECT_EQ(Reported(), (std::vector<Status>{{hik->Host(), true},
                                             {hx->Host(), true},
                                             {kUid, true},
                                             {"127.0.0.4", false}}));
  EXPECT_TRUE(a->Active && b->Active && c->Active);

  // The alarm engine's second login to the HX device joins as it makes it:
  // logged out and never reported, so the device does not show off line.
  mgr->AddDVR(HXTypeCode, 1, [&](TNetDVRBase& alarmOnly) {
    alarmOnly.SetHost(hx->Host());
    alarmOnly.Port = hx->Port();
    alarmOnly.AlarmOnly = 1;
  });
  NextPass();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Reported().empty());
  // Hik and HX devices are never logged in by a pass: their libraries
  // reconnect by themselves.
  EXPECT_FALSE(e->Active);
  EXPECT_EQ(later->LoginCount(), 0);

  // The P2P camera's session ends: its notice queues the log-out.
  c->Password = "wrong";
  p2p->DropConnections();
  ASSERT_TRUE(WaitUntil([&] { return !c->Active; }, 10000));
  NextPass();
  EXPECT_FALSE(c->Active);
  EXPECT_EQ(c->RetryCount, 1);
  c->Password = p2p->Config().password;
  NextPass();
  EXPECT_TRUE(c->Active);
  EXPECT_EQ(c->RetryCount, 0);
  ASSERT_TRUE(WaitUntil([&] { return host.Calls().size() >= 2; }));
  EXPECT_EQ(Reported(), (std::vector<Status>{{kUid, false}, {kUid, true}}));
}

TEST_F(DVRMgrE2E, ClosingWhileAP2PCameraThatDoesNotAnswerLogsInTakesUnderTwoSeconds) {
  const char* directory = std::getenv("VISTAMON_IOTC_DIRECTORY");
  const std::string saved = directory != nullptr ? directory : "";
  const struct {
    const char* what;
    std::function<void()> make;
    std::function<bool()> loggingIn;
  } cases[] = {
      // The directory knows the UID; the camera takes the session and then
      // answers nothing.
      {"silent camera", [&] { p2p->SetFaults({.silence = true}); }, [&] { return p2p->Sessions() > 0; }},
      // Nothing answers where the directory should be.
      {"unreachable camera", [] { setenv("VISTAMON_IOTC_DIRECTORY", "127.0.0.1:1", 1); },
       [] { return true; }},
  };
  for (const auto& c : cases) {
    if (!mgr) mgr.emplace();
    c.make();
    Add(P2PTypeCode, p2p);
    mgr->HostList = {kUid};
    mgr->SetActive(true);
    ASSERT_TRUE(WaitUntil(c.loggingIn, 10000)) << c.what;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // well into the log-in
    const auto closing = std::chrono::steady_clock::now();
    mgr->SetActive(false);
    mgr.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2)) << c.what;
    p2p->SetFaults({});
    setenv("VISTAMON_IOTC_DIRECTORY", saved.c_str(), 1);
  }
}

TEST_F(DVRMgrE2E, HostNamesAreResolvedAgainEachPassAndKeepTheirLastAddress) {
  TNetDVRBase* named = Add(HikTypeCode, hik, "localhost");
  // A 64-character label is no DNS name: the look-up fails here and no
  // query leaves the machine.
  TNetDVRBase* lost = Add(HikTypeCode, hik, std::string(64, 'q') + ".invalid");
  TNetDVRBase* camera = Add(P2PTypeCode, p2p);
  ASSERT_TRUE(named->NeedsDNS && lost->NeedsDNS);
  const auto stale = static_cast<std::int32_t>(IPToInt("127.0.0.9", false));
  named->IPValue = stale;
  lost->IPValue = stale;
  mgr->SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return passes >= 1; }, 20000));
  EXPECT_EQ(named->IPValue, static_cast<std::int32_t>(IPToInt("127.0.0.1", false)));
  EXPECT_EQ(lost->IPValue, stale);
  named->IPValue = stale;
  NextPass();
  EXPECT_EQ(named->IPValue, static_cast<std::int32_t>(IPToInt("127.0.0.1", false)));
  EXPECT_FALSE(camera->NeedsDNS);
}

TEST_F(DVRMgrE2E, AlarmsOfEveryFamilyReachTheirDevice) {
  TNetDVRBase* a = Add(HikTypeCode, hik);
  TNetDVRBase* b = Add(HXTypeCode, hx);
  TNetDVRBase* c = Add(P2PTypeCode, p2p);
  for (TNetDVRBase* d : {a, b, c}) {
    d->OnAlarm.Set([this](TNetDVRBase* dev, int type, int length, const BYTE* flags) {
      posted.OnDeviceAlarm(dev, type, length, flags);
    });
  }
  mgr->HostList = {hik->Host(), hx->Host(), kUid};
  mgr->SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return passes >= 1; }, 20000));
  for (TNetDVRBase* d : {a, b, c}) ASSERT_TRUE(d->StartAlarm()) << d->Host;

  ASSERT_EQ(hik->RaiseAlarm(devlink::kAlarmInput, 1), 1);
  ASSERT_EQ(hx->RaiseAlarm(devlink::kAlarmMotion, 0, {1, 3}), 1);
  ASSERT_EQ(p2p->P2P()->RaiseEvent(0, 3), 1);  // alarm input
  ASSERT_TRUE(WaitUntil([&] { return host.Calls("OnDeviceAlarm").size() == 3; }));
  auto byHost = [&](const std::string& h) {
    for (auto& call : host.Calls("OnDeviceAlarm"))
      if (call.host == h) return call.values;
    return std::vector<int>{};
  };
  // Hik: 64 flags, input 1 set.
  std::vector<int> hikFlags(64, 0);
  hikFlags[1] = 1;
  std::vector<int> expected = {0, 64};
  expected.insert(expected.end(), hikFlags.begin(), hikFlags.end());
  EXPECT_EQ(byHost(hik->Host()), expected);
  // HX and P2P: the library's channel mask, as it came.
  EXPECT_EQ(byHost(hx->Host()), (std::vector<int>{3, 4, 0b1010, 0, 0, 0}));
  EXPECT_EQ(byHost(kUid), (std::vector<int>{0, 4, 1, 0, 0, 0}));
}

TEST_F(DVRMgrE2E, ABrokenHikAlarmChannelIsDisarmed) {
  TNetDVRBase* a = Add(HikTypeCode, hik);
  mgr->HostList = {hik->Host()};
  mgr->SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return passes >= 1; }, 20000));
  ASSERT_TRUE(a->StartAlarm());
  hik->DropConnections();
  // The library's exception message reaches the manager on the GUI thread.
  EXPECT_TRUE(WaitUntil([&] { return !a->AlarmArmed; }, 10000));
  EXPECT_EQ(a->AlarmHandle, -1);
}

// Devices join from the GUI thread while the reconnect pass walks the list
// and library threads look devices up for their alarms.
TEST_F(DVRMgrE2E, AddingDevicesWhilePassesAndAlarmsRun) {
  TNetDVRBase* a = Add(HikTypeCode, hik);
  TNetDVRBase* b = Add(HXTypeCode, hx);
  std::atomic<int> alarms{0};
  for (TNetDVRBase* d : {a, b})
    d->OnAlarm.Set([&](TNetDVRBase*, int, int, const BYTE*) { ++alarms; });
  mgr->HostList = {hik->Host(), hx->Host()};
  mgr->SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return passes >= 1; }, 20000));
  ASSERT_TRUE(a->StartAlarm() && b->StartAlarm());

  std::atomic<bool> stop{false};
  std::thread raiser([&] {
    for (std::uint32_t i = 0; !stop; ++i) {
      hik->RaiseAlarm(devlink::kAlarmInput, i % 4);
      hx->RaiseAlarm(devlink::kAlarmMotion, 0, {static_cast<std::uint8_t>(i % 2)});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread clockMover([&] {
    while (!stop) {
      clock.Advance(10000);
      mgr->WakeReconnect();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (int i = 0; i < 200; ++i) {
    Add(HikTypeCode, hik, "127.0.1." + std::to_string(i % 250));
    EXPECT_NE(mgr->FindDVR(hik->Host(), 0), nullptr);
    if (i % 20 == 0) QCoreApplication::processEvents();
  }
  const int passesBefore = passes;
  EXPECT_TRUE(WaitUntil([&] { return passes > passesBefore + 2 && alarms > 20; }, 20000));
  stop = true;
  raiser.join();
  clockMover.join();
  EXPECT_EQ(mgr->GetCount(), 202);
}


// A Hik or HX library keeps its login while its device is gone and brings
// it back by itself: the device shows off line at the next pass after it
// stopped and on line again at the next pass after it returned.
TEST_F(DVRMgrE2E, HikAndHXDevicesThatStopGoOffLineAtTheNextPassAndComeBack) {
  struct Solo {
    std::string host;
    std::uint16_t family = 0;
    std::uint16_t port = 0;
    std::unique_ptr<devemu::Emulator> emulator{};
    TNetDVRBase* adapter = nullptr;
  };
  Solo solos[] = {{"127.0.0.6", devlink::kFamilyHik}, {"127.0.0.7", devlink::kFamilyHx}};
  auto start = [](Solo& s) {
    devemu::DeviceConfig c;
    c.family = s.family;
    c.host = s.host;
    c.port = s.port;
    c.channels = 1;
    s.emulator = std::make_unique<devemu::Emulator>();
    devemu::Device* d = s.emulator->AddDevice(c);
    if (d != nullptr) s.port = d->Port();
    return d;
  };
  for (Solo& s : solos) {
    devemu::Device* d = start(s);
    ASSERT_NE(d, nullptr);
    s.adapter = Add(s.family == devlink::kFamilyHx ? HXTypeCode : HikTypeCode, d);
    mgr->HostList.push_back(s.host);
  }
  mgr->SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return passes >= 1 && host.Calls().size() >= 2; }, 20000));
  EXPECT_EQ(Reported(), (std::vector<Status>{{"127.0.0.6", true}, {"127.0.0.7", true}}));

  for (Solo& s : solos) s.emulator.reset();
  NextPass();
  ASSERT_TRUE(WaitUntil([&] { return host.Calls().size() >= 2; }));
  EXPECT_EQ(Reported(), (std::vector<Status>{{"127.0.0.6", false}, {"127.0.0.7", false}}));
  NextPass();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Reported().empty()) << "reported again without a change";

  for (Solo& s : solos) ASSERT_NE(start(s), nullptr) << s.host << ":" << s.port;
  NextPass();
  ASSERT_TRUE(WaitUntil([&] { return host.Calls().size() >= 2; }));
  EXPECT_EQ(Reported(), (std::vector<Status>{{"127.0.0.6", true}, {"127.0.0.7", true}}));
  for (Solo& s : solos) EXPECT_TRUE(s.adapter->Active) << s.host;
  mgr->SetActive(false);
  mgr.reset();
}

}  // namespace
