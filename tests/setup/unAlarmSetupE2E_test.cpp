// A rule made on the alarm linkage page, end to end: the page saves it, the
// alarm engine loads the file as the main window's reload does, and an alarm
// input raised at an emulated Hik recorder brings the rule's actions back.
#include "setup/unAlarmSetup.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <optional>

#include "core/AlarmClass.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/MainServices.h"
#include "setup/unAllSetup.h"
#include "tests/core/RecordingHost.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

// Follows one alarm rule from the setup page to its actions. The page writes the rule file, and a
// rule manager loads it and runs the engine thread. A raised input then travels from the adapter's
// OnAlarm through `posted` to the host, which passes it to the engine; the engine's actions return
// through `posted` and are recorded by the host. The rule must be saved before it is loaded, and
// the device armed before the alarm is raised.
TEST(AlarmSetupE2E, ARuleMadeOnThePageFiresOnAnEmulatorAlarm) {
  testsupport::WidgetApp();
  ScratchFolder scratch;
  testsupport::EmulatedDevices emulated;
  devemu::DeviceConfig cfg;
  cfg.channels = 2;
  cfg.fps = 5;
  cfg.loopSeconds = 1;
  devemu::Device* hik = emulated.AddAt("127.0.0.2", cfg);
  ASSERT_NE(hik, nullptr);

  testsupport::RecordingHost host;
  TPostedServices posted{host};
  // Null until the engine runs and again during shutdown; device alarms arriving in those times
  // are dropped.
  std::atomic<TAlarmThread*> engine{nullptr};
  host.onDeviceAlarm = [&](TNetDVRBase* d, int type, int length, const BYTE* flags) {
    if (TAlarmThread* e = engine.load()) e->PostDeviceAlarm(d, type, length, flags);
  };
  std::optional<TDVRMgr> connections;
  connections.emplace();
  TNetDVRBase* adapter = connections->AddDVR(HikTypeCode, 1, [&](TNetDVRBase& a) {
    a.TypeCode = HikTypeCode;
    testsupport::PointAt(a, *hik);
    // Connected in the setup callback, before SetActive, so no alarm of the session can precede
    // its handler.
    a.OnAlarm.Set([&](TNetDVRBase* dev, int type, int length, const BYTE* flags) {
      posted.OnDeviceAlarm(dev, type, length, flags);
    });
  });
  adapter->SetActive(true);
  ASSERT_TRUE(adapter->Active);

  // The device as the device tree lists it.
  TDeviceManager devices{"DevData.xml"};
  TNetDVR* record = devices.AddLayer(true)->AddDevice();
  record->DeviceName = "Gate";
  // Address and port are copied from the adapter, so the rule made for this record names the
  // device that will raise the alarm.
  record->Host = adapter->Host;
  record->Port = adapter->Port;
  record->ChannelCount = 2;
  TfrmAllSetup hub;
  hub.DeviceMgr = &devices;
  hub.DVRMgr = &*connections;

  std::optional<TAlarmTaskMgr> rules;
  int reloads = 0;
  {
    TfrmAlarmSetup::Prompt = [](const std::string&, int) {};
    TfrmAlarmSetup page(&hub);
    page.OnSaved = [&] { ++reloads; };
    page.resize(1003, 528);
    page.show();
    QTreeWidgetItem* node = nullptr;
    for (QTreeWidgetItemIterator it(page.tvAlarm); *it; ++it)
      if (dynamic_cast<TNetDVR*>(TreeNodeObject(*it))) node = *it;
    ASSERT_NE(node, nullptr);
    QTest::mouseClick(page.tvAlarm->viewport(), Qt::LeftButton, {}, page.tvAlarm->visualItemRect(node).center());
    // The click lands 6 pixels from the left edge at half height, on the tick box itself.
    for (QCheckBox* box : {page.chkAlarmWord, page.chkRecord})
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    // The list counts from 0, so entry 1 is camera 2, and the expected record action carries 1.
    page.cbbRecord->setCurrentIndex(1);
    QTest::mouseClick(page.btnSave, Qt::LeftButton);
    TfrmAlarmSetup::Prompt = nullptr;
  }
  ASSERT_EQ(reloads, 1);

  // The main window's reload: the engine over the saved rules.
  rules.emplace(&*connections);
  rules->LoadFromFile();
  rules->SetActive(true);
  TAlarmThread* e = rules->Thread();
  e->OnAction.Set([&](int a, const std::string& h, WORD p, int c, int k) { posted.OnAlarmLinkage(a, h, p, c, k); });
  engine = e;
  // An input raised before arming would not reach the adapter, so the test waits for it.
  ASSERT_TRUE(WaitUntil([&] { return adapter->AlarmArmed.load(); }, 10000));
  ASSERT_EQ(hik->RaiseAlarm(devlink::kAlarmInput, 0), 1);
  // Two boxes were ticked, so two actions are due; the comparison below also fixes their order.
  ASSERT_TRUE(WaitUntil([&] { return host.Calls("OnAlarmLinkage").size() >= 2; }, 10000));
  std::vector<std::vector<int>> actions;
  for (auto& call : host.Calls("OnAlarmLinkage")) actions.push_back(call.values);
  // Record camera 2 (index 1), then the alarm text.
  EXPECT_EQ(actions, (std::vector<std::vector<int>>{{4, 1, 0}, {0, 0, 0}}));

  // Shutdown runs against the direction of use: first the forwarding stops, then the rules go,
  // which hold a pointer to the connections, then the connections, and the emulator last.
  engine = nullptr;
  rules->SetActive(false);
  rules.reset();
  connections.reset();
  emulated.Stop();
}

}  // namespace
