// A record plan in the main window over emulated cameras while no disk can
// take recordings: the disk manager's own choice over drives whose free
// space the test sets. The windows' record marks follow the files written,
// and the operator hears once that recording stopped and once that it
// resumed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "compat/paths.h"
#include "core/DiskManagerView.h"
#include "core/FileIndexCore.h"
#include "core/RecordCore_c.h"
#include "libs/diskward/DiskManagerCore.h"
#include "live/PreviewFrame.h"
#include "shell/Main.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/OperationLogTexts.h"
#include "tests/support/ReadOnlyFolder.h"

namespace {

using testsupport::WaitUntil;

constexpr std::int64_t MB = 1024 * 1024;
constexpr int kCameras = 4;
const std::string kStopped = "Prompt|Recording stopped: no recording disk is set or has room!";
const std::string kResumed = "Prompt|Recording resumed on disk D.";

// One fixed drive D: of 100 GB with the free space the test gives it; the
// manager keeps 5 GB of such a drive free, and reports it full at 10 GB. A
// drive gone is not ready.
class FakeDrives : public diskward::TDriveProvider {
 public:
  std::vector<char> Drives() override { return {'D'}; }
  unsigned DriveType(char) override { return diskward::DRIVE_FIXED; }
  std::int64_t DiskSize(char letter) override { return letter == 'D' && !Gone ? 100000 * MB : -1; }
  std::int64_t DiskFree(char letter) override {
    ++FreeAsked;
    return letter == 'D' && !Gone ? FreeMB.load() * MB : -1;
  }
  std::atomic<std::int64_t> FreeMB{100};
  std::atomic<bool> Gone{false};
  std::atomic<int> FreeAsked{0};  // every check of the manager asks
};

class MainRecordDiskE2E : public testsupport::MainWindowOverEmulator {
 protected:
  void SetUp() override {
    MainWindowOverEmulator::SetUp();
    TfrmMain::Toast = [this](const std::string& caption, const std::string& text, int) {
      std::lock_guard g(m);
      toasts.push_back(caption + "|" + text);
    };
    TfrmMain::MakeDiskManager = [this] {
      return std::make_unique<TDiskwardView>(new diskward::TCoDiskManager(drives));
    };
  }
  void TearDown() override {
    MainWindowOverEmulator::TearDown();
    TfrmMain::MakeDiskManager = nullptr;
  }

  // One-camera devices recorded all day every day, each shown in a window.
  void Start() {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    TRecordTaskMgr plans;
    for (int i = 0; i < kCameras; ++i) {
      devemu::Device* dev = testsupport::AddListedCamera(emulated.Emulator(), *layer, i, "CAM" + std::to_string(i + 1));
      ASSERT_NE(dev, nullptr);
      hosts.insert(dev->Host());
      TRecordTask* task = plans.AddTask();
      task->Host = dev->Host();
      task->Port = dev->Port();
      for (int day = 0; day < 7; ++day) task->Week.GetDay(day)->AddWorkTime()->SetCells(0, kDayCells - 1);
    }
    ASSERT_TRUE(devices.DeviceFile()->Save());
    ASSERT_TRUE(plans.SaveToFile());
    ASSERT_TRUE(testsupport::OpenMainWindow(window, QSize(1280, 800)));
    ASSERT_NE(window->DiskManager, nullptr);
    ASSERT_EQ(window->DiskManager->Manager()->Interval(100), S_OK);
    ASSERT_TRUE(testsupport::AllDevicesComeOnLine(*window));
    window->SetSplitter(4);
    window->mniOpenBehind->trigger();
    ASSERT_TRUE(testsupport::WaitForVideo(*window, kCameras));
  }

  TRecordThread& Engine() { return *window->RecordCore->Thread(); }

  // Two more passes of the engine over its recordings, their events heard.
  void TwoPasses() {
    const unsigned passes = Engine().Passes;
    ASSERT_TRUE(WaitUntil([&] { return Engine().Passes >= passes + 2; }, 20000));
    QCoreApplication::processEvents();  // what they posted before they ended
  }

  int Marks() {
    int marked = 0;
    for (int i = 0; i < kCameras; ++i) marked += window->PreviewFrame->GetChannel(i)->CB->GetButton(0)->Down() ? 1 : 0;
    return marked;
  }

  std::set<std::string> HostsWithFiles() {
    std::set<std::string> found;
    QDirIterator it(QString::fromStdString(compat::AppPath()) + "disks/D/FDB", {"*.MPG"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found.insert(QFileInfo(it.next()).dir().dirName().toStdString());
    return found;
  }

  std::set<std::string> HostsWithRows() {
    TFileIndexCore index(compat::AppPath() + "fiData.idx");
    std::vector<TFileIndexData> rows;
    index.ListAll(rows, 0);
    std::set<std::string> found;
    for (const TFileIndexData& row : rows) found.insert(row.LOGHOST);
    return found;
  }

  // Entries of the operation log that read text.
  int Logged(const std::string& text) {
    const auto logged = testsupport::LogTexts(*window->OperationLog);
    return static_cast<int>(std::count(logged.begin(), logged.end(), text));
  }

  // Some more checks of the disk manager, their news handled.
  void SomeChecks() {
    const int asked = drives->FreeAsked;
    ASSERT_TRUE(WaitUntil([&] { return drives->FreeAsked >= asked + 20; }, 20000));
    QCoreApplication::processEvents();
  }

  int Told(const std::string& text) {
    std::lock_guard g(m);
    return static_cast<int>(std::count(toasts.begin(), toasts.end(), text));
  }

  std::shared_ptr<FakeDrives> drives = std::make_shared<FakeDrives>();
  std::set<std::string> hosts;
  std::mutex m;
  std::vector<std::string> toasts;
};

TEST_F(MainRecordDiskE2E, TheRecordMarkFollowsTheFilesAndTheOperatorHearsOnceOfTheDiskGoingAndComing) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Engine().GetCount() == kCameras; }, 20000)) << "every camera's plan runs";
  TwoPasses();
  TwoPasses();
  EXPECT_EQ(Marks(), 0) << "no window shows a mark while nothing is recorded";
  EXPECT_TRUE(HostsWithFiles().empty());
  EXPECT_TRUE(HostsWithRows().empty());
  EXPECT_EQ(Told(kStopped), 1);
  EXPECT_EQ(Told(kResumed), 0);

  drives->FreeMB = 50000;  // room again: the manager chooses D:
  ASSERT_TRUE(WaitUntil([&] { return Marks() == kCameras; }, 20000)) << "every window shows its mark";
  EXPECT_EQ(HostsWithFiles(), hosts);
  EXPECT_EQ(HostsWithRows(), hosts);
  TwoPasses();
  EXPECT_EQ(Told(kStopped), 1);
  EXPECT_EQ(Told(kResumed), 1);
  testsupport::SaveShot(VISTAMON_SCREENSHOT_DIR, *window, "main_record_disk_back");
}

// The recording drive's folder goes while every camera records on it (the
// disk unmounted): every mark goes, the engine follows the disk manager to
// no disk, the operator hears once that recording stopped and which folder
// is missing, and nothing is made in the drive's place; once the drive is
// back every recording resumes on it, told once.
TEST_F(MainRecordDiskE2E, ADriveLostWhileRecordingIsToldOnceFollowedAndRecordsAgainWhenBack) {
  const std::string diskD = compat::AppPath() + "disks/D";
  std::filesystem::create_directories(diskD);
  ASSERT_TRUE(compat::AtomicWriteFile(compat::AppPath() + "drives.ini", "[Drives]\nD=disks/D\n"));
  compat::ReloadDriveMap();
  drives->FreeMB = 50000;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Marks() == kCameras; }, 20000)) << "every window shows its mark";
  std::filesystem::rename(diskD, diskD + ".away");
  drives->Gone = true;
  ASSERT_TRUE(WaitUntil([&] { return Marks() == 0; }, 20000)) << "every mark goes";
  ASSERT_TRUE(WaitUntil([&] { return window->RecordCore->CurrentDisk.load() == 0; }, 20000))
      << "the engine follows the disk manager";
  TwoPasses();
  SomeChecks();
  TwoPasses();
  const std::string lost = kStopped + "\nThe recording folder " + diskD + " does not exist!";
  EXPECT_EQ(Told(lost), 1);
  EXPECT_EQ(Told(kStopped), 0);
  EXPECT_EQ(Marks(), 0);
  EXPECT_FALSE(std::filesystem::exists(diskD)) << "nothing made in the drive's place";

  std::filesystem::rename(diskD + ".away", diskD);
  drives->Gone = false;
  ASSERT_TRUE(WaitUntil([&] { return Marks() == kCameras; }, 20000)) << "every recording resumes";
  EXPECT_EQ(Told(kResumed), 1);
  EXPECT_EQ(Told(lost), 1);
  EXPECT_EQ(HostsWithRows(), hosts);
  compat::DeleteFile(compat::AppPath() + "drives.ini");
  compat::ReloadDriveMap();
}

// The only disk is down to the clean threshold and reported full at every
// check of the disk manager, with nothing old to clean: the operation log
// says "Disk is full!" once as it fills, "Disk has room again." once as it
// has, and again only when it fills once more.
TEST_F(MainRecordDiskE2E, AFullDiskIsLoggedOnceAsItFillsAndOnceAsItHasRoomAgain) {
  drives->FreeMB = 8000;
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Logged("Disk is full!") == 1; }, 20000));
  SomeChecks();
  SomeChecks();
  EXPECT_EQ(Logged("Disk is full!"), 1) << "not at every check";
  EXPECT_EQ(Logged("Disk has room again."), 0);
  drives->FreeMB = 50000;
  ASSERT_TRUE(WaitUntil([&] { return Logged("Disk has room again.") == 1; }, 20000));
  SomeChecks();
  EXPECT_EQ(Logged("Disk has room again."), 1);
  EXPECT_EQ(Logged("Disk is full!"), 1);
  drives->FreeMB = 8000;
  ASSERT_TRUE(WaitUntil([&] { return Logged("Disk is full!") == 2; }, 20000)) << "full once more";
}

// Planned recordings on a drive that has room but takes no file: no window
// shows a mark, each camera's failure is told once on its window and in the
// log with the folder and the system's reason, however many passes try
// again; once the folder takes files every recording begins by itself.
TEST_F(MainRecordDiskE2E, PlannedRecordingsOnAFolderThatTakesNoFileAreToldOnceAndBeginWhenItDoes) {
  const std::string diskD = compat::AppPath() + "disks/D";
  std::filesystem::create_directories(diskD);
  drives->FreeMB = 50000;
  {
    testsupport::ReadOnlyFolder readOnly(diskD);
    if (!readOnly.Works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Engine().GetCount() == kCameras; }, 20000)) << "every camera's plan runs";
    auto told = [&](const std::string& host) {
      const auto logged = testsupport::LogTexts(*window->OperationLog);
      return std::count_if(logged.begin(), logged.end(), [&](const std::string& t) {
        return t.rfind("Record failure: " + host + ": 1 " + diskD + "/FDB/" + host + ": ", 0) == 0;
      });
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
          return std::all_of(hosts.begin(), hosts.end(), [&](const std::string& h) { return told(h) >= 1; });
        },
        30000))
        << "each camera's failure is logged";
    TwoPasses();
    TwoPasses();
    for (const std::string& h : hosts) EXPECT_EQ(told(h), 1) << h;
    EXPECT_EQ(window->LastCommandMessage.rfind("Record failure: ", 0), 0u) << "told on the windows";
    EXPECT_EQ(Marks(), 0);
    EXPECT_TRUE(HostsWithFiles().empty());
    EXPECT_TRUE(HostsWithRows().empty());
  }
  ASSERT_TRUE(WaitUntil([&] { return Marks() == kCameras; }, 40000)) << "every window shows its mark";
  EXPECT_EQ(HostsWithFiles(), hosts);
}

}  // namespace
