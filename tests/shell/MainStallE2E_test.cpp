// The main window keeps handling its events while a device stops
// answering: alarms of that device start and renew recordings of its
// cameras, the recording engine's watchdog opens their silent streams again,
// and none of it makes the window thread wait for the device. A timer on the
// window thread measures the longest gap between its ticks.
#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "compat/datetime.h"
#include "compat/drives.h"
#include "compat/paths.h"
#include "core/AlarmClass.h"
#include "core/AlarmRecordStarter.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/RecordCore_c.h"
#include "core/unDVRDataCore.h"
#include "emulator/DeviceEmulator.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

constexpr int kCameras = 4;
// Shorter than the minute of the acceptance bound, long enough for several
// alarm recordings to start one after another and for the watchdog to open
// a silent recording's stream again (10 s of silence, a pass every 2 s).
constexpr int kAlarmSeconds = 30;
constexpr int kStallLimitMs = 100;

class MainStallE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }

  void SetUp() override {
    CurrentUser = nullptr;
    TfrmMain::ExecModal = [](QDialog& d) {
      auto& login = dynamic_cast<TfrmUserLogin&>(d);
      return login.TryLogin("admin", "") ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    TfrmMain::Confirm = [](const std::string&, int) { return true; };
    TfrmMain::Prompt = [](const std::string&, int) {};
    TfrmMain::Toast = [](const std::string&, const std::string&, int) {};
  }

  void TearDown() override {
    // The device answers again, so that shutting down is quick.
    if (device != nullptr) device->SetFaults({});
    window.reset();
    emulator.reset();
  }

  // One emulated four-camera Hik device in the device file, a rule for each
  // of its alarm inputs that records the camera of the same number, alarm
  // recordings held 10 s, and the recording disk C: in the home.
  void WriteHome() {
    compat::ForceDirectories(compat::AppPath() + "data");
    devemu::DeviceConfig cfg;
    cfg.host = "127.0.0.2";
    cfg.port = 0;
    cfg.channels = kCameras;
    cfg.alarmIn = kCameras;
    cfg.fps = 10;
    cfg.name = "STALL";
    device = emulator->AddDevice(cfg);
    ASSERT_NE(device, nullptr);
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    TNetDVR* d = layer->AddDevice();
    d->DeviceName = cfg.name;
    d->Host = device->Host();
    d->Port = device->Port();
    d->User = cfg.user;
    d->Password = cfg.password;
    d->ChannelCount = kCameras;
    d->DVRType = 0;
    ASSERT_TRUE(devices.DeviceFile()->Save());

    TAlarmTaskMgr rules(nullptr);
    for (int input = 0; input < kCameras; ++input) {
      TAlarmTask* task = rules.AddTask();
      task->Host = device->Host();
      task->Port = device->Port();
      task->AlarmChannel = static_cast<BYTE>(input);
      TAlarmDef* rule = task->AddDef();
      rule->In.Type = AlarmKindExternal;
      rule->Out.RecordCam = input + 1;
    }
    ASSERT_EQ(rules.SaveToFile(), 1);

    std::ofstream(compat::AppPath() + "data/RecordInfo.xml")
        << R"(<?xml version="1.0" encoding="gb2312"?><Root Ver="1"><Param AlarmLen="10"/></Root>)";
    compat::ForceDirectories(compat::AppPath() + "disks/C");
    std::ofstream(compat::AppPath() + "drives.ini") << "[Drives]\nC=disks/C\n";
    compat::ReloadDriveMap();
  }

  ScratchFolder scratch;
  std::unique_ptr<devemu::Emulator> emulator = std::make_unique<devemu::Emulator>();
  devemu::Device* device = nullptr;
  std::unique_ptr<TfrmMain> window;
};

TEST_F(MainStallE2E, ADeviceThatStopsAnsweringNeverStallsTheWindowWhileItsAlarmsStartRecordings) {
  WriteHome();
  window = std::make_unique<TfrmMain>();
  ASSERT_TRUE(window->FormCreate());
  window->show();
  TNetDVRBase* adapter = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        adapter = window->DVRMgr->FindDVR(device->Host(), device->Port());
        return adapter != nullptr && adapter->Active && adapter->AlarmArmed;
      },
      30000));
  TRecordThread* engine = window->RecordCore->Thread();
  ASSERT_NE(engine, nullptr);

  // The device stops answering: its streams fall silent and its requests get
  // no answer, while the alarms it raises still come.
  device->SetFaults({.silence = true, .deaf = true});

  // Input 0 keeps camera 1's recording going (the rule triggers at most
  // every 5 s): its silent stream is opened again by the watchdog. Inputs 1
  // to 3 come now and again after their recordings' hold time: each start
  // anew.
  std::atomic<bool> stop{false};
  std::thread alarms([&] {
    const auto begin = std::chrono::steady_clock::now();
    int second = 0;
    while (!stop && second < kAlarmSeconds) {
      device->RaiseAlarm(devlink::kAlarmInput, 0);
      if (second % 15 == 0)
        for (int input = 1; input < kCameras; ++input) device->RaiseAlarm(devlink::kAlarmInput, input);
      ++second;
      std::this_thread::sleep_until(begin + std::chrono::seconds(second));
    }
  });

  // The window thread's ticks, and what they see of the recordings: each
  // camera's recordings (a new reader is a new start) and the watchdog's
  // opens (the tick of a silent recording moves only when its stream is
  // opened again).
  QElapsedTimer clock;
  clock.start();
  qint64 lastTick = clock.elapsed();
  qint64 longest = 0;
  std::map<int, TNetDVRDirect*> running;
  int starts = 0;
  std::map<TNetDVRDirect*, DWORD> firstTick;
  int reopens = 0;
  QTimer ticker;
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - lastTick);
    if (now - lastTick > 15) std::printf("gap %lld at %lld\n", (long long)(now - lastTick), (long long)now);
    lastTick = now;
    for (int camera = 0; camera < kCameras; ++camera) {
      TNetDVRDirect* r = engine->FindRecord(device->Host(), device->Port(), camera, RecordKindAlarm);
      if (r != nullptr && running[camera] != r) {
        ++starts;
        firstTick[r] = r->LastDataTick;
      } else if (r != nullptr && firstTick.count(r) && firstTick[r] != r->LastDataTick) {
        ++reopens;
        firstTick[r] = r->LastDataTick;
      }
      running[camera] = r;
    }
  });
  ticker.start();
  lastTick = clock.elapsed();
  const bool done = WaitUntil([&] { return clock.elapsed() > (kAlarmSeconds + 2) * 1000; },
                              (kAlarmSeconds + 10) * 1000);
  ticker.stop();
  stop = true;
  alarms.join();
  ASSERT_TRUE(done);

  std::printf("longest gap %lld ms, %d recordings started, %d streams opened again\n",
              static_cast<long long>(longest), starts, reopens);
  EXPECT_LT(longest, kStallLimitMs) << "the window thread stalled";
  EXPECT_GE(starts, kCameras + 1) << "alarm recordings started one after another";
  EXPECT_GE(reopens, 1) << "the watchdog opened a silent recording's stream again";
}

}  // namespace
