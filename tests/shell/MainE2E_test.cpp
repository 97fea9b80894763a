// The main window against emulated Hik devices on loopback: the device file
// lists them, start-up builds the adapters and the engines, cameras open into
// the grid and show decoded pictures, and the window shuts down in order
// while live streams, alarm recordings and the alarm engine run.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

#include "compat/library.h"
#include "compat/paths.h"
#include "core/AlarmClass.h"
#include "core/AlarmRecordStarter.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/ParamStore.h"
#include "core/RecordCore_c.h"
#include "core/SkinData.h"
#include "core/unDVRDataCore.h"
#include "emulator/DeviceEmulator.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::ShowsVideo;
using testsupport::WaitForVideo;
using testsupport::WaitUntil;

class MainE2E : public testsupport::MainWindowOverEmulator {
 protected:
  // count emulated one-camera devices in the device file, then the window.
  void Start(int count) {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    for (int i = 0; i < count; ++i) {
      ASSERT_NE(testsupport::AddListedCamera(emulated.Emulator(), *layer, i, "CAM" + std::to_string(i + 1)), nullptr);
    }
    ASSERT_TRUE(devices.DeviceFile()->Save());
    OpenMainWindow();
  }

  // The main window over the home as it stands, shown, its devices on line.
  void OpenMainWindow() {
    ASSERT_TRUE(testsupport::OpenMainWindow(window, QSize(1280, 800)));
    ASSERT_TRUE(testsupport::AllDevicesComeOnLine(*window));
  }
};

TEST_F(MainE2E, TheDesktopSavedAtCloseOpensAgainInItsPlacesAtTheNextStart) {
  Start(4);
  window->SetSplitter(4);
  // Windows 0, 1 and 3 show the third, second and first camera.
  const std::pair<int, std::string> placed[] = {{0, "127.0.0.4"}, {1, "127.0.0.3"}, {3, "127.0.0.2"}};
  for (const auto& [index, host] : placed)
    ASSERT_EQ(window->LiveView->OpenDeviceVideo(window->DeviceMgr->FindDevice(host, 0), index), TLiveView::kOpened);
  int asked = 0;
  TfrmMain::Confirm = [&](const std::string&, int) { return ++asked > 0; };
  ASSERT_TRUE(window->close());
  EXPECT_EQ(asked, 1);
  window.reset();
  CurrentUser = nullptr;

  OpenMainWindow();
  // The saved hosts come first for the connection manager, then the rest.
  EXPECT_EQ(window->DVRMgr->HostList,
            (std::vector<std::string>{"127.0.0.4", "127.0.0.3", "127.0.0.2", "127.0.0.5"}));
  EXPECT_EQ(window->PreviewFrame->Splitter(), 4);
  EXPECT_EQ(window->PreviewFrame->GetPreviewCount(), 3);
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (const auto& [index, host] : placed)
          if (!ShowsVideo(window->PreviewFrame->GetChannel(index))) return false;
        return true;
      },
      30000));
  for (const auto& [index, host] : placed) {
    const TNetDVRDirect* reader = TLiveView::ReaderOf(window->PreviewFrame->GetChannel(index));
    ASSERT_NE(reader, nullptr) << index;
    EXPECT_EQ(reader->Host, host) << index;
  }
  EXPECT_EQ(TLiveView::ReaderOf(window->PreviewFrame->GetChannel(2)), nullptr);
  EXPECT_FALSE(window->RestoringDesktop);
}

// Not compared with anything: PNGs of the main window for people to look at.
TEST_F(MainE2E, ScreenshotsOfTheMainWindowWithFourAndSixteenLiveCameras) {
  const QString folder = QStringLiteral(VISTAMON_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  WriteParamInt("Language", 2);  // as the program's main block writes it
  Start(16);
  for (int split : {4, 16}) {
    window->SetSplitter(split);
    window->mniOpenBehind->trigger();
    EXPECT_EQ(window->PreviewFrame->GetPreviewCount(), split);
    ASSERT_TRUE(WaitForVideo(*window, split)) << split;
    // The device nodes show the devices on line by now.
    window->PreviewFrame->SetCurrSelected(1);
    const QString file = folder + QStringLiteral("/main_window_%1.png").arg(split);
    EXPECT_TRUE(window->grab().save(file)) << file.toStdString();
  }
  EXPECT_EQ(ReadParamInt("Splitter", 0), 16);
}

TEST_F(MainE2E, ShutsDownInOrderWithLiveStreamsAlarmRecordingsAndTheAlarmEngineRunning) {
  Start(4);
  // Snapshots are named on the disk manager's recording disk.
  ASSERT_NE(window->DiskManager, nullptr);
  EXPECT_TRUE(WaitUntil([] { return !MakeSnapshotFileName("127.0.0.2", 0, 2).empty(); }));
  window->SetSplitter(4);
  window->mniOpenBehind->trigger();
  ASSERT_TRUE(WaitForVideo(*window, 4));
  ASSERT_NE(window->AlarmMgr->Thread(), nullptr);
  TRecordThread* recorder = window->RecordCore->Thread();
  ASSERT_NE(recorder, nullptr);
  // A second alarm of a kind on a camera already recording for it renews
  // that recording, whether the recording runs when it comes (the window
  // renews it at once) or is still queued (the starter's thread renews it);
  // the reader it would have needed is not kept.
  TNetDVRBase* dvr = window->DVRMgr->FindDVR("127.0.0.3", 0);
  ASSERT_NE(dvr, nullptr);
  window->StartAlarmRecord(dvr->Host, dvr->Port, 0, RecordKindAlarm);
  // The starter's thread opens the stream and hands the recording over.
  EXPECT_TRUE(WaitUntil([&] { return recorder->GetCount() == 1; }, 30000));
  for (int kind : {RecordKindAlarm, RecordKindMotion, RecordKindMotion})
    window->StartAlarmRecord(dvr->Host, dvr->Port, 0, kind);
  // How many of these reach the starter depends on how fast it is: what
  // holds is one recording a kind once nothing is left queued.
  EXPECT_TRUE(WaitUntil([&] { return recorder->GetCount() == 2 && window->AlarmRecorder->Pending() == 0; }, 30000));
  EXPECT_EQ(recorder->GetCount(), 2);
  // Alarms keep arriving while the window goes.
  for (devemu::Device* d : emulated.Emulator().Devices()) d->RaiseAlarm(devlink::kAlarmInput, 0);
  window.reset();
  EXPECT_EQ(CurrentUser, nullptr);
  // The disk manager is gone, and snapshots know it.
  EXPECT_EQ(MakeSnapshotFileName("127.0.0.2", 0, 2), "");
  EXPECT_EQ(SnapshotIndex, nullptr);
}

}  // namespace
