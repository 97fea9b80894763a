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
#include <set>
#include <memory>
#include <thread>

#include "compat/datetime.h"
#include "compat/drives.h"
#include "compat/messages.h"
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
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

constexpr int kCameras = 8;
// Shorter than the minute of the acceptance bound, long enough for several
// alarm recordings to start one after another and for the watchdog to open
// a silent recording's stream again (10 s of silence, a pass every 2 s).
constexpr int kAlarmSeconds = 40;
// Input i (from 1) comes at second 3 i: one recording starts after another.
constexpr int kStaggerSeconds = 3;
// A wait of the window thread for the device lasts seconds (it gives up on a
// stream after 5 s, on a header after 2 s); a busy machine alone made the
// window thread's longest tick gap reach 110 ms with no wait of its own, by
// locks and page faults its workers were slow to let go of.
constexpr int kStallLimitMs = 500;

// What the window thread's timer sees: the longest gap between two of its
// ticks, and the same less the time the thread spent ready to run but
// waiting for a processor (a busy machine, not a wait of the window thread;
// the system's scheduler statistics tell it, where it keeps them).
class TTickGaps {
 public:
  TTickGaps() {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.setInterval(10);
  }
  void Start() {
    Mark();
    timer_.start();
  }
  void Stop() {
    Tick();
    timer_.stop();
  }
  qint64 LongestGap() const { return longestGap_; }
  qint64 LongestStall() const { return longestStall_; }

 private:
  // Milliseconds this thread has waited for a processor so far.
  static double ReadyWaitMs() {
    std::ifstream stat("/proc/thread-self/schedstat");
    long long running = 0, waiting = 0;
    stat >> running >> waiting;
    return stat ? waiting / 1e6 : 0.0;
  }
  void Mark() {
    last_ = clock_.elapsed();
    lastWait_ = ReadyWaitMs();
  }
  void Tick() {
    const qint64 now = clock_.elapsed();
    const double wait = ReadyWaitMs();
    const qint64 gap = now - last_;
    longestGap_ = std::max(longestGap_, gap);
    longestStall_ = std::max(longestStall_, gap - static_cast<qint64>(wait - lastWait_));
    last_ = now;
    lastWait_ = wait;
  }

  QElapsedTimer clock_;
  QTimer timer_;
  qint64 last_ = 0;
  double lastWait_ = 0;
  qint64 longestGap_ = 0;
  qint64 longestStall_ = 0;
};

class MainStallE2E : public testsupport::MainWindowOverEmulator {
 protected:
  void TearDown() override {
    // The device answers again, so that shutting down is quick.
    if (device != nullptr) device->SetFaults({});
    MainWindowOverEmulator::TearDown();
  }

  // One emulated eight-camera Hik device in the device file, a rule for
  // each of its alarm inputs that records the camera of the same number,
  // alarm recordings held 15 s, and the recording disk C: in the home.
  void WriteHome() {
    compat::ForceDirectories(compat::AppPath() + "data");
    devemu::DeviceConfig cfg;
    cfg.host = "127.0.0.2";
    cfg.port = 0;
    cfg.channels = kCameras;
    cfg.alarmIn = kCameras;
    cfg.fps = 10;
    cfg.name = "STALL";
    device = emulated.Emulator().AddDevice(cfg);
    ASSERT_NE(device, nullptr);
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    testsupport::ListDevice(*layer, *device, cfg.name);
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
        << R"(<?xml version="1.0" encoding="gb2312"?><Root Ver="1"><Param AlarmLen="15"/></Root>)";
    compat::ForceDirectories(compat::AppPath() + "disks/C");
    std::ofstream(compat::AppPath() + "drives.ini") << "[Drives]\nC=disks/C\n";
    compat::ReloadDriveMap();
  }

  devemu::Device* device = nullptr;
};

TEST_F(MainStallE2E, ADeviceThatStopsAnsweringNeverStallsTheWindowWhileItsAlarmsStartRecordings) {
  WriteHome();
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  ASSERT_TRUE(testsupport::AlarmsArmed(*window, *device));
  TRecordThread* engine = window->RecordCore->Thread();
  ASSERT_NE(engine, nullptr);

  // The device stops answering: its streams fall silent and its requests get
  // no answer, while the alarms it raises still come.
  device->SetFaults({.silence = true, .deaf = true});

  // Input 0 keeps camera 1's recording going (the rule triggers at most
  // every 5 s): its silent stream is opened again by the watchdog. The other
  // inputs come one after another: their recordings start one after
  // another, each opening a stream of the device.
  std::atomic<bool> stop{false};
  std::thread alarms([&] {
    const auto begin = std::chrono::steady_clock::now();
    int second = 0;
    while (!stop && second < kAlarmSeconds) {
      device->RaiseAlarm(devlink::kAlarmInput, 0);
      if (second % kStaggerSeconds == 0 && second / kStaggerSeconds < kCameras)
        device->RaiseAlarm(devlink::kAlarmInput, second / kStaggerSeconds);
      ++second;
      std::this_thread::sleep_until(begin + std::chrono::seconds(second));
    }
  });

  // What becomes of the recordings is watched from a thread of its own, so
  // that the window thread does nothing but tick: each new recording (by
  // its id) is a start, and each notice that a silent recording's stream
  // could not be opened again is an open by the watchdog (the device does
  // not answer).
  std::atomic<int> starts{0};
  std::atomic<int> reopens{0};
  std::thread observer([&] {
    auto sink = compat::QueueSink::Create([&](UINT msg, WPARAM state, LPARAM) -> LRESULT {
      if (msg == WM_RECORDSTATE && state == RecordStateRefresh) ++reopens;
      return 0;
    });
    window->RecordCore->OwnerWnd = sink->Handle();
    std::set<DWORD> seen;
    while (!stop) {
      sink->Pump();
      for (int i = 0; i < engine->GetCount(); ++i)
        if (const DWORD id = engine->GetRecordId(i); id != 0 && seen.insert(id).second) ++starts;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    window->RecordCore->OwnerWnd = nullptr;
    sink->Close();
  });

  QElapsedTimer clock;
  clock.start();
  TTickGaps gaps;
  gaps.Start();
  const bool done = WaitUntil([&] { return clock.elapsed() > (kAlarmSeconds + 2) * 1000; },
                              (kAlarmSeconds + 10) * 1000);
  gaps.Stop();
  stop = true;
  alarms.join();
  observer.join();
  ASSERT_TRUE(done);

  std::printf("longest gap %lld ms (%lld ms not waiting for a processor), %d recordings started, "
              "%d streams opened again\n",
              static_cast<long long>(gaps.LongestGap()), static_cast<long long>(gaps.LongestStall()),
              starts.load(), reopens.load());
  EXPECT_LT(gaps.LongestStall(), kStallLimitMs) << "the window thread stalled";
  // Each start waits for the device to give up on its stream (5 s), one
  // after another.
  EXPECT_GE(starts, 5) << "alarm recordings started one after another";
  EXPECT_GE(reopens, 1) << "the watchdog opened a silent recording's stream again";
}


// Closing the program while a device does not answer: its alarm channel is
// closed and it logs out beside the window thread, which goes on handling
// its events meanwhile.
TEST_F(MainStallE2E, ShuttingDownNeverWaitsOnTheWindowThreadForADeviceThatStoppedAnswering) {
  WriteHome();
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  ASSERT_TRUE(testsupport::AlarmsArmed(*window, *device));
  device->SetFaults({.silence = true, .deaf = true});

  QElapsedTimer clock;
  clock.start();
  TTickGaps gaps;
  gaps.Start();
  window.reset();
  const qint64 took = clock.elapsed();
  gaps.Stop();
  std::printf("shutdown took %lld ms, longest gap %lld ms (%lld ms not waiting for a processor)\n",
              static_cast<long long>(took), static_cast<long long>(gaps.LongestGap()),
              static_cast<long long>(gaps.LongestStall()));
  // Closing the alarm channel and logging out wait for the device's answer
  // (seconds); the window thread never waits that long at once.
  EXPECT_GT(took, 2000) << "the device was not waited for at all";
  EXPECT_LT(gaps.LongestStall(), 1000) << "the window thread waited for the device";
}


// A reload of the alarm setup while a device does not answer: the engine
// that goes disarms the device beside the window thread, and a close asked
// meanwhile waits for the reload, then asks for its confirmation as usual.
TEST_F(MainStallE2E, AReloadBesideADeviceThatStoppedAnsweringKeepsTheWindowGoingAndACloseWaitsForIt) {
  WriteHome();
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  ASSERT_TRUE(testsupport::AlarmsArmed(*window, *device));
  device->SetFaults({.deaf = true});
  int asked = 0;
  TfrmMain::Confirm = [&](const std::string&, int) {
    ++asked;
    return false;  // the operator stays
  };
  QTimer::singleShot(200, window.get(), [&] { window->close(); });

  QElapsedTimer clock;
  clock.start();
  TTickGaps gaps;
  gaps.Start();
  window->WndProc(WM_RELOADTASKS, 0, 0);
  const qint64 took = clock.elapsed();
  gaps.Stop();
  std::printf("reload took %lld ms, longest gap %lld ms (%lld ms not waiting for a processor)\n",
              static_cast<long long>(took), static_cast<long long>(gaps.LongestGap()),
              static_cast<long long>(gaps.LongestStall()));
  EXPECT_GT(took, 500) << "the device was not waited for at all";
  EXPECT_LT(gaps.LongestStall(), kStallLimitMs) << "the window thread waited for the device";
  EXPECT_EQ(asked, 1) << "the close was not asked after the reload";
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->Busy);
  EXPECT_NE(window->AlarmMgr->Thread(), nullptr);
}

}  // namespace
