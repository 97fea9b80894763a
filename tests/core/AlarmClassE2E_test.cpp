// The alarm chain end to end: an alarm raised at an emulated Hik, HX or P2P
// device reaches the engine through the connection manager and the main
// window's services, and the rule's actions come back to the main window.
#include "core/AlarmClass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "compat/datetime.h"
#include "core/AllDVRMgr.h"
#include "core/MainServices.h"
#include "tests/core/RecordingHost.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

constexpr const char* kUid = "VSTMALARMCHAIN000001";

class AlarmChainE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureCoreApp(); }

  void SetUp() override {
    ASSERT_TRUE(emulated.StartP2PDirectory());
    devices.emplace();
    rules.emplace(&*devices);
    // The main window queues every device alarm to the running engine.
    host.onDeviceAlarm = [this](TNetDVRBase* d, int type, int length, const BYTE* flags) {
      if (TAlarmThread* e = engine.load()) e->PostDeviceAlarm(d, type, length, flags);
    };
  }

  void TearDown() override {
    engine = nullptr;
    if (rules) rules->SetActive(false);
    rules.reset();
    devices.reset();
    emulated.Stop();
  }

  devemu::Device* Device(std::uint16_t family, const std::string& address) {
    devemu::DeviceConfig c;
    c.family = family;
    c.channels = 2;
    c.fps = 5;
    c.loopSeconds = 1;
    if (family == devlink::kFamilyP2p) {
      c.channels = 1;
      return emulated.AddP2P(kUid, c);
    }
    return emulated.AddAt(address, c);
  }

  // The device's adapter, as the device tree load adds it.
  TNetDVRBase* Add(int typeCode, devemu::Device* d) {
    return devices->AddDVR(typeCode, 1, [&](TNetDVRBase& a) {
      a.TypeCode = static_cast<BYTE>(typeCode);
      testsupport::PointAt(a, *d);
      a.LastReportedOnline = false;
      a.OnAlarm.Set([this](TNetDVRBase* dev, int type, int length, const BYTE* flags) {
        posted.OnDeviceAlarm(dev, type, length, flags);
      });
    });
  }

  // A rule for alarm input 0 of the device.
  TAlarmDef* Rule(TNetDVRBase* device) {
    TAlarmTask* task = rules->AddTask();
    task->Host = device->Host;
    task->Port = device->Port;
    TAlarmDef* rule = task->AddDef();
    rule->In.Type = AlarmKindExternal;
    return rule;
  }

  void StartEngine() {
    rules->SetActive(true);
    TAlarmThread* e = rules->Thread();
    e->OnAction.Set([this](int a, const std::string& h, WORD p, int c, int k) {
      posted.OnAlarmLinkage(a, h, p, c, k);
    });
    e->OnAlarmEvent.Set([this](int k, const std::string& h, WORD p, int c, int s) {
      posted.OnAlarmArrived(k, h, p, c, s);
    });
    engine = e;
  }

  testsupport::EmulatedDevices emulated;
  testsupport::RecordingHost host;
  TPostedServices posted{host};
  std::optional<TDVRMgr> devices;
  std::optional<TAlarmTaskMgr> rules;
  std::atomic<TAlarmThread*> engine{nullptr};
};

TEST_F(AlarmChainE2E, AnAlarmInputOfEveryFamilyFiresTheRulesActionsWithItsCamera) {
  devemu::Device* hik = Device(devlink::kFamilyHik, "127.0.0.2");
  devemu::Device* hx = Device(devlink::kFamilyHx, "127.0.0.3");
  devemu::Device* p2p = Device(devlink::kFamilyP2p, "");
  ASSERT_TRUE(hik && hx && p2p);
  TNetDVRBase* a = Add(HikTypeCode, hik);
  TNetDVRBase* b = Add(HXTypeCode, hx);
  TNetDVRBase* c = Add(P2PTypeCode, p2p);
  for (TNetDVRBase* d : {a, b, c}) {
    TAlarmDef* rule = Rule(d);
    rule->Out.ShowWord = 1;
    rule->Out.ShowVideo = 1;
    rule->Out.RecordCam = 2;
  }
  devices->HostList = {hik->Host(), hx->Host(), kUid};
  std::atomic<int> passes{0};
  devices->OnPassDone.Set([&](TDVRMgr*) { ++passes; });
  devices->SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return passes >= 1; }, 20000));
  ASSERT_TRUE(a->Active && b->Active && c->Active);

  StartEngine();
  // The engine arms each device; the HX device through one alarm-only
  // adapter of its own.
  ASSERT_TRUE(WaitUntil([&] {
    TNetDVRBase* hxAlarm = devices->FindAlarmAdapter(b);
    return a->AlarmArmed && c->AlarmArmed && hxAlarm && hxAlarm->AlarmArmed;
  }, 10000));
  EXPECT_FALSE(b->AlarmArmed);
  EXPECT_EQ(devices->GetCount(), 4);

  ASSERT_EQ(hik->RaiseAlarm(devlink::kAlarmInput, 0), 1);
  ASSERT_EQ(hx->RaiseAlarm(devlink::kAlarmInput, 0), 1);
  ASSERT_EQ(p2p->P2P()->RaiseEvent(0, 3), 1);  // input alarm of the camera
  ASSERT_TRUE(WaitUntil([&] { return host.Calls("OnAlarmArrived").size() == 3; }, 10000));
  EXPECT_EQ(devices->GetCount(), 4) << "the alarm-only adapter is made once";
  for (TNetDVRBase* d : {a, b, c}) {
    std::vector<std::vector<int>> actions;
    for (auto& call : host.Calls("OnAlarmLinkage"))
      if (call.host == d->Host && call.port == d->Port) actions.push_back(call.values);
    // Show video, record camera 2 (index 1), show the alarm text.
    EXPECT_EQ(actions, (std::vector<std::vector<int>>{{1, 0, 0}, {4, 1, 0}, {0, 0, 0}}))
        << d->Host;
  }
  for (auto& call : host.Calls()) {
    if (call.name == "OnDeviceAlarm") continue;
    EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.name;
  }
  // The engine disarms every device on its way out (before the rules are
  // reloaded, and at the end).
  engine = nullptr;
  rules->SetActive(false);
  EXPECT_FALSE(a->AlarmArmed || c->AlarmArmed || devices->FindAlarmAdapter(b)->AlarmArmed);
}

TEST_F(AlarmChainE2E, ADeviceThatRefusesArmingIsAskedOnceASecond) {
  compat::ManualClock clock;
  compat::ScopedClock scoped(clock);
  devemu::Device* hik = Device(devlink::kFamilyHik, "127.0.0.4");
  ASSERT_NE(hik, nullptr);
  hik->SetFaults({.refuseAlarm = true});
  TNetDVRBase* a = Add(HikTypeCode, hik);
  a->SetActive(true);
  ASSERT_TRUE(a->Active);
  Rule(a)->Out.ShowWord = 1;
  StartEngine();
  ASSERT_TRUE(WaitUntil([&] { return hik->AlarmArms() == 1; }));
  // Some 30 loops of the engine on a clock that stands still.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(hik->AlarmArms(), 1);
  clock.Advance(999);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(hik->AlarmArms(), 1);
  clock.Advance(1);
  ASSERT_TRUE(WaitUntil([&] { return hik->AlarmArms() == 2; }));
  // Once it takes arming, it stays armed without further asking.
  hik->SetFaults({});
  clock.Advance(1000);
  ASSERT_TRUE(WaitUntil([&] { return a->AlarmArmed.load(); }));
  const int arms = hik->AlarmArms();
  clock.Advance(5000);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(hik->AlarmArms(), arms);
}

// The program's own save writes a task whose rules all lack an action as an
// element without rules; when that is the device's first task, the rules of
// its other inputs still arm it.
TEST_F(AlarmChainE2E, ADeviceIsArmedWhenAnyOfItsTasksHasRules) {
  ScratchFolder scratch;
  devemu::Device* hik = Device(devlink::kFamilyHik, "127.0.0.5");
  ASSERT_NE(hik, nullptr);
  TNetDVRBase* a = Add(HikTypeCode, hik);
  a->SetActive(true);
  ASSERT_TRUE(a->Active);
  TAlarmDef* silent = Rule(a);  // input 0: a rule that does nothing
  silent->Out.ShowWord = 0;
  TAlarmDef* input1 = Rule(a);
  rules->GetTask(1)->AlarmChannel = 1;
  input1->Out.ShowWord = 1;
  ASSERT_EQ(rules->SaveToFile(), 1);
  ASSERT_EQ(rules->LoadFromFile(), 1);
  ASSERT_EQ(rules->GetCount(), 2);
  ASSERT_EQ(rules->GetTask(0)->GetRuleCount(), 0) << "the first task comes back without rules";

  StartEngine();
  ASSERT_TRUE(WaitUntil([&] { return a->AlarmArmed.load(); }, 10000));
  ASSERT_EQ(hik->RaiseAlarm(devlink::kAlarmInput, 1), 1);
  ASSERT_TRUE(WaitUntil([&] { return host.Calls("OnAlarmLinkage").size() == 1; }, 10000));
  EXPECT_EQ(host.Calls("OnAlarmLinkage")[0].values, (std::vector<int>{0, 1, 0}));
}


// The HX device's alarm-only adapter logs in on the connection manager's
// thread: while an HX device that stopped answering holds its login, the
// engine goes on with the alarms of the other devices; once the device
// answers again its alarm channel is armed.
TEST_F(AlarmChainE2E, AnHXAlarmOnlyLoginNeverHoldsUpTheEngine) {
  devemu::Device* hik = Device(devlink::kFamilyHik, "127.0.0.5");
  devemu::Device* hx = Device(devlink::kFamilyHx, "127.0.0.6");
  ASSERT_TRUE(hik && hx);
  TNetDVRBase* a = Add(HikTypeCode, hik);
  TNetDVRBase* b = Add(HXTypeCode, hx);
  for (TNetDVRBase* d : {a, b}) Rule(d)->Out.ShowWord = 1;
  devices->HostList = {hik->Host(), hx->Host()};
  std::atomic<int> passes{0};
  devices->OnPassDone.Set([&](TDVRMgr*) { ++passes; });
  devices->SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { return passes >= 1; }, 20000));
  ASSERT_TRUE(a->Active && b->Active);

  hx->SetFaults({.deaf = true});
  StartEngine();
  ASSERT_TRUE(WaitUntil([&] { return a->AlarmArmed && devices->FindAlarmAdapter(b) != nullptr; }, 10000));
  // The second login now waits for the HX device; the Hik alarm goes through.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto raised = std::chrono::steady_clock::now();
  ASSERT_EQ(hik->RaiseAlarm(devlink::kAlarmInput, 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return host.Calls("OnAlarmArrived").size() == 1; }, 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - raised, std::chrono::milliseconds(1500))
      << "the engine waited for the HX device's login";
  EXPECT_FALSE(devices->FindAlarmAdapter(b)->Active);

  hx->SetFaults({});
  EXPECT_TRUE(WaitUntil([&] { return devices->FindAlarmAdapter(b)->AlarmArmed.load(); }, 20000));
  engine = nullptr;
  rules->SetActive(false);
}

}  // namespace
