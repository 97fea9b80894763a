// The program's own run (its main block less the application object) on a
// data home named by VISTAMON_HOME, against emulated devices on loopback:
// the libraries beside the program log HX and P2P cameras in and their
// frames show in the saved desktop's windows; an alarm whose rule has a
// sound plays the rule's wave file through the program's sound output; an
// index error restarts the program at once, with no dialog.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compat/drives.h"
#include "compat/paths.h"
#include "core/AlarmClass.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/HXNetDVRCore.h"
#include "core/IotcNetDVRCore.h"
#include "core/RecordCore_c.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "shell/SingleInstance.h"
#include "shell/unUserLogin.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/RecordingSound.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::ShowsVideo;
using testsupport::WaitUntil;

constexpr char kUid[] = "VSTM0000000000000001";

class ProgramE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }

  void SetUp() override {
    // The data home; the libraries stay beside the test program.
    ASSERT_EQ(setenv("VISTAMON_HOME", home.Dir.c_str(), 1), 0);
    compat::ReloadDriveMap();
    ASSERT_EQ(compat::AppPath(), home.Dir + "/");
    testsupport::AnswerMainWindowBoxes();
    TfrmMain::Confirm = [this](const std::string&, int) {
      ++confirms;
      return true;
    };
    TfrmMain::Prompt = [this](const std::string& text, int) { prompts.push_back(text); };
    ASSERT_TRUE(emulated.StartP2PDirectory());
  }

  void TearDown() override {
    emulated.Stop();
    unsetenv("VISTAMON_HOME");
    compat::ReloadDriveMap();
  }

  struct Listed {
    std::string name;
    const devemu::Device* device;
  };
  // The device file: one camera per device.
  void WriteDevices(const std::vector<Listed>& list) {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    for (const Listed& l : list) testsupport::ListDevice(*layer, *l.device, l.name)->ChannelCount = 1;
    ASSERT_TRUE(devices.DeviceFile()->Save());
  }

  // Runs the program; started runs from its event loop once the window
  // shows. A run that has not ended after limitMs is ended (timedOut).
  int Run(const std::function<void(TfrmMain&)>& started, int limitMs = 90000) {
    TProgramHooks hooks;
    hooks.Sound = sound;
    hooks.Started = [&](TfrmMain& w) {
      started(w);
      if (::testing::Test::HasFatalFailure()) QCoreApplication::exit(1);
    };
    hooks.Restart = [this](TSingleInstance& guard) {
      restarted = true;
      guardHeldAtRestart = guard.Held();
    };
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [this] {
      timedOut = true;
      QCoreApplication::exit(99);
    });
    watchdog.start(limitMs);
    const int code = RunProgram(hooks);
    return code;
  }

  TempFolder home;
  testsupport::EmulatedDevices emulated;
  std::shared_ptr<testsupport::RecordingSound> sound = std::make_shared<testsupport::RecordingSound>();
  int confirms = 0;
  std::vector<std::string> prompts;
  bool restarted = false;
  bool guardHeldAtRestart = true;
  bool timedOut = false;
};

TEST_F(ProgramE2E, WithADataHomeHXAndP2PCamerasLogInAndTheSavedWindowsShowTheirFrames) {
  devemu::DeviceConfig hxConfig;
  hxConfig.family = devlink::kFamilyHx;
  hxConfig.channels = 1;
  hxConfig.fps = 10;
  devemu::Device* hx = emulated.AddAt("127.0.0.2", hxConfig);
  devemu::DeviceConfig p2pConfig;
  p2pConfig.fps = 10;
  devemu::Device* p2p = emulated.AddP2P(kUid, p2pConfig);
  ASSERT_TRUE(hx && p2p);
  WriteDevices({{"HX", hx}, {"P2P", p2p}});
  // The administrator's saved desktop: the two cameras in a split of four.
  ASSERT_TRUE(compat::ForceDirectories(home.Dir + "/data"));
  ASSERT_TRUE(compat::AtomicWriteFile(
      home.Dir + "/data/Desktop.xml",
      "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Root>\n <Iadmin SPLITTER=\"4\" FULLSCREEN=\"0\">\n"
      "  <I1 HOST=\"" + hx->Host() + "\" PORT=\"" + std::to_string(hx->Port()) + "\" CHANNEL=\"0\" PREVIEW=\"0\"/>\n"
      "  <I2 HOST=\"" + std::string(kUid) + "\" PORT=\"0\" CHANNEL=\"0\" PREVIEW=\"1\"/>\n </Iadmin>\n</Root>\n"));

  bool ownAdapters = false, online = false, shown = false;
  const int code = Run([&](TfrmMain& w) {
    TNetDVRBase* hxAdapter = w.DVRMgr->FindDVR(hx->Host(), hx->Port());
    TNetDVRBase* p2pAdapter = w.DVRMgr->FindDVR(kUid, 0);
    ownAdapters = dynamic_cast<THXNetDVR*>(hxAdapter) != nullptr && dynamic_cast<TIotcNetDVR*>(p2pAdapter) != nullptr;
    online = WaitUntil([&] { return hxAdapter && p2pAdapter && hxAdapter->Active && p2pAdapter->Active; }, 30000);
    shown = WaitUntil([&] { return ShowsVideo(w.PreviewFrame->GetChannel(0)) && ShowsVideo(w.PreviewFrame->GetChannel(1)); },
                      30000);
    w.close();
  });
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ownAdapters) << "each family gets its own adapter";
  EXPECT_TRUE(online) << "the HX and P2P libraries were not found beside the program";
  EXPECT_TRUE(shown);
  EXPECT_EQ(confirms, 1);
}

TEST_F(ProgramE2E, AnAlarmWhoseRuleHasASoundPlaysItsWaveFile) {
  devemu::DeviceConfig config;
  config.channels = 1;
  config.fps = 5;
  devemu::Device* hik = emulated.AddAt("127.0.0.2", config);
  ASSERT_NE(hik, nullptr);
  WriteDevices({{"Hik", hik}});
  // Three sounds that tell themselves apart; the rule plays the third.
  std::vector<std::int16_t> third;
  for (int n = 1; n <= 3; ++n) {
    std::vector<std::int16_t> samples(4000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(n * 1000 + int(i % 500));
    ASSERT_TRUE(compat::ForceDirectories(home.Dir + "/alarmwave"));
    ASSERT_TRUE(compat::AtomicWriteFile(home.Dir + "/alarmwave/" + std::to_string(n) + ".wav",
                                        testsupport::WaveFile(samples, 8000, 1)));
    if (n == 3) third = samples;
  }
  {
    TAlarmTaskMgr rules(nullptr);
    TAlarmTask* task = rules.AddTask();
    task->Host = hik->Host();
    task->Port = hik->Port();
    task->AlarmChannel = 0;
    TAlarmDef* rule = task->AddDef();
    rule->In.Type = AlarmKindExternal;
    rule->Out.PlayWav = 3;
    ASSERT_GT(rules.SaveToFile(), 0);
  }

  bool armed = false, raised = false, heard = false;
  const int code = Run([&](TfrmMain& w) {
    armed = testsupport::AlarmsArmed(w, *hik);
    raised = hik->RaiseAlarm(devlink::kAlarmInput, 0) == 1;
    heard = WaitUntil([&] { return sound->Samples().size() >= third.size(); }, 10000);
    w.close();
  });
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(armed);
  EXPECT_TRUE(raised);
  ASSERT_TRUE(heard) << "no wave player at the program's start";
  const std::vector<std::int16_t> played = sound->Samples();
  EXPECT_TRUE(std::equal(third.begin(), third.end(), played.begin())) << "alarmwave\\3.wav";
  EXPECT_EQ(sound->Rate(), 8000);
}

// A computer without a sound device.
struct NoSoundDevice : testsupport::RecordingSound {
  bool HasDevice() const override { return false; }
};

TEST_F(ProgramE2E, AnAlarmSoundWithoutASoundDeviceIsToldOnce) {
  sound = std::make_shared<NoSoundDevice>();
  devemu::DeviceConfig config;
  config.channels = 1;
  config.alarmIn = 2;
  config.fps = 5;
  devemu::Device* hik = emulated.AddAt("127.0.0.2", config);
  ASSERT_NE(hik, nullptr);
  WriteDevices({{"Hik", hik}});
  ASSERT_TRUE(compat::ForceDirectories(home.Dir + "/alarmwave"));
  ASSERT_TRUE(compat::AtomicWriteFile(home.Dir + "/alarmwave/1.wav",
                                      testsupport::WaveFile(std::vector<std::int16_t>(800, 1000), 8000, 1)));
  {
    // Input 0 sounds (again at once when raised again); input 1 only shows
    // a word, after the sound's rule in the engine's order.
    TAlarmTaskMgr rules(nullptr);
    for (int input : {0, 1}) {
      TAlarmTask* task = rules.AddTask();
      task->Host = hik->Host();
      task->Port = hik->Port();
      task->AlarmChannel = input;
      TAlarmDef* rule = task->AddDef();
      rule->In.Type = AlarmKindExternal;
      rule->In.Interval = 0;
      if (input == 0) rule->Out.PlayWav = 1;
      else rule->Out.ShowWord = 1;
    }
    ASSERT_GT(rules.SaveToFile(), 0);
  }
  int words = 0;
  TfrmMain::Toast = [&](const std::string&, const std::string&, int) { ++words; };
  const std::string told = "No sound device, the alarm sound cannot play!";
  bool armed = false, toldFirst = false, secondDone = false;
  std::string afterSecond = "not run";
  const int code = Run([&](TfrmMain& w) {
    armed = testsupport::AlarmsArmed(w, *hik);
    hik->RaiseAlarm(devlink::kAlarmInput, 0);
    toldFirst = WaitUntil([&] { return w.LastCommandMessage == told; }, 10000);
    w.LastCommandMessage.clear();
    // The second sound's alarm is handled before the word that follows it.
    hik->RaiseAlarm(devlink::kAlarmInput, 0);
    hik->RaiseAlarm(devlink::kAlarmInput, 1);
    secondDone = WaitUntil([&] { return words > 0; }, 10000);
    afterSecond = w.LastCommandMessage;
    w.close();
  });
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(armed);
  EXPECT_TRUE(toldFirst) << "an alarm sound without a sound device goes by unheard and untold";
  EXPECT_TRUE(secondDone);
  EXPECT_EQ(afterSecond, "") << "told once only";
}

TEST_F(ProgramE2E, TheRestartAfterAnIndexErrorGoesAtOnceWithoutAnyDialog) {
  // Nobody is there to answer: a confirmation would cancel.
  TfrmMain::Confirm = [this](const std::string&, int) {
    ++confirms;
    return false;
  };
  const int code = Run([&](TfrmMain& w) { w.OnRecordCoreEvent(nullptr, RecordEventIndexDamaged, nullptr, 0); },
                       20000);
  EXPECT_FALSE(timedOut) << "the program did not end";
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(restarted);
  EXPECT_EQ(confirms, 0);
  EXPECT_EQ(prompts, std::vector<std::string>{"Index error, you must restart the software."});
  // No desktop save on the way out.
  EXPECT_FALSE(compat::FileExists(home.Dir + "/data/Desktop.xml"));
}

}  // namespace
