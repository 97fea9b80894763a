// The video index rebuilt from the settings page while the recording engine
// records into it: an emulated two-channel Hik camera whose plan records
// both channels, and a manual recording that starts while the rebuild runs.
// Afterwards every file on the disk has its one row, under its final name.
#include "setup/unLocalCfg.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <set>

#include "compat/drives.h"
#include "compat/paths.h"
#include "core/FileIndexCore.h"
#include "core/HikNetDVRCore.h"
#include "core/RecordCore_c.h"
#include "core/StreamCore.h"
#include "core/unDVRDataCore.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Wait.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

// Everything hangs on the rebuild handling events inside the mouse click: a zero timer queued
// beforehand fires in the middle of it, looks at the buttons and starts the third recording. The
// index is compared with the disk only after every recording has ended.
TEST(LocalCfgE2E, ARebuildWhileRecordingLosesNoRow) {
  testsupport::WidgetApp();
  ScratchFolder home;
  // The map must be on disk before ReloadDriveMap reads it; from then on D: means disks/D in the
  // scratch folder.
  ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "drives.ini", "[Drives]\nD=disks/D\n"));
  fs::create_directories(home.Path + "disks/D");
  compat::ReloadDriveMap();
  ASSERT_TRUE(THikNetDVR::Init());
  testsupport::EmulatedDevices emulated;
  devemu::DeviceConfig cfg;
  cfg.channels = 2;
  devemu::Device* device = emulated.AddAt("127.0.0.2", cfg);
  ASSERT_NE(device, nullptr);
  auto dvr = std::make_unique<THikNetDVR>();
  testsupport::PointAt(*dvr, *device);
  dvr->SetActive(true);
  ASSERT_TRUE(dvr->Active);
  auto hub = std::make_unique<TStreamMgr>(nullptr);
  TStreamDVR* mirror = hub->AddDVR(dvr.get());
  for (int c = 0; c < dvr->ChannelCount; ++c) mirror->AddChannel(c);
  hub->SetActive(true);
  // Finds a device by host and port, null for an unknown one. It holds dvr by reference, so the
  // core must go before dvr does.
  auto core = std::make_unique<TRecordCore>(hub.get(), [&](const std::string& host, WORD port) {
    return host == dvr->Host && port == dvr->Port ? dvr.get() : nullptr;
  });
  core->CurrentDisk = 4;  // D:
  {
    TRecordTaskMgr plans;
    for (int c = 0; c < 2; ++c) {
      TRecordTask* task = plans.AddTask();
      task->Host = dvr->Host;
      task->Port = dvr->Port;
      task->Channel = static_cast<WORD>(c);
      // DayOfWeek counts from 1 and GetDay from 0, so 1 becomes 0 and 7 becomes 6. Only today's
      // plan is filled.
      task->Week.GetDay(DayOfWeek(Now()) - 1)->AddWorkTime()->SetCells(0, 47);
    }
    // The saved file is the only way the plan reaches the core, so it is written before SetActive.
    ASSERT_TRUE(plans.SaveToFile());
  }
  core->SetActive(true);
  // The count is compared first, which keeps GetRecord(i) in range; a surplus record fails as well
  // as a lacking one.
  auto recording = [&](int count) {
    TRecordThread* engine = core->Thread();
    if (engine->GetCount() != count) return false;
    for (int i = 0; i < count; ++i)
      if (!engine->GetRecord(i)->Recording) return false;
    return true;
  };
  ASSERT_TRUE(WaitFor([&] { return recording(2); }, 20s));

  TfrmLocalCfg page;
  page.RecordCore = core.get();
  std::vector<std::string> told;
  TfrmLocalCfg::Prompt = [&](const std::string& text, int) { told.push_back(text); };
  page.show();
  QTest::mouseClick(page.btnPage3, Qt::LeftButton);

  // While the rebuild runs: the page's buttons are off, and a manual
  // recording starts its file.
  TNetDVRDirect* manual = nullptr;
  bool buttonsOff = false;
  // Checking Busy() shows that the timer fired during the rebuild, not after it. An ASSERT in here
  // leaves only the lambda, so manual is checked again after the click.
  QTimer::singleShot(0, &page, [&] {
    buttonsOff = page.Busy() && !page.btnOK->isEnabled() && !page.btnRePicIndex->isEnabled() &&
                 !page.btnImSel->isEnabled() && !page.btnExport->isEnabled();
    manual = new TNetDVRDirect;
    manual->SetDVR(dvr.get(), 0, false);
    manual->Host = dvr->Host;
    manual->Port = dvr->Port;
    // The plan already records channel 1, so that channel now has two recordings at once.
    manual->Channel = 1;
    manual->RecordKind = RecordKindHandle;
    ASSERT_TRUE(hub->AddReader(manual) && hub->OpenReader(manual));
    ASSERT_TRUE(core->Thread()->AddRecord(manual));
    core->Thread()->Wake();
    // Waiting here keeps the click from returning before the manual recording has begun.
    ASSERT_TRUE(WaitFor([&] { return manual->Recording.load(); }, 20s));
  });
  QTest::mouseClick(page.btnReFileIndex, Qt::LeftButton);
  EXPECT_TRUE(buttonsOff);
  ASSERT_NE(manual, nullptr);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told.front().rfind("Total index number: ", 0), 0u) << told.front();
  EXPECT_FALSE(page.btnReFileIndex->isEnabled());
  EXPECT_EQ(page.btnReFileIndex->text().toStdString(), "Video index created");
  EXPECT_TRUE(page.btnOK->isEnabled());

  // Some data more, then every recording ends (files renamed by their rows).
  std::this_thread::sleep_for(1500ms);
  // The engine lets go of the reader first, then the hub, and only then is it deleted.
  core->Thread()->RemoveRecord(manual);
  core->SetActive(false);
  hub->RemoveReader(manual);
  delete manual;
  // The hook is static and refers to the local told, so it must not outlive this test.
  TfrmLocalCfg::Prompt = nullptr;

  std::set<std::string> onDisk, inIndex;
  for (auto& e : fs::recursive_directory_iterator(home.Path + "disks/D/FDB"))
    if (e.is_regular_file() && IsRecordFileName(e.path().string())) onDisk.insert(e.path().filename().string());
  {
    TFileIndexCore index(home.Path + "fiData.idx");
    std::vector<TFileIndexData> rows;
    index.ListAll(rows, 0);
    for (const TFileIndexData& r : rows) {
      // Rows hold paths with backslashes: "D:\FDB\x" gives "x". Without a backslash, npos + 1 is 0
      // and the whole name stays.
      const std::string file = r.FILE.substr(r.FILE.rfind('\\') + 1);
      // A set would swallow a repeated row, so the insert result is what reveals it.
      EXPECT_TRUE(inIndex.insert(file).second) << "two rows for " << file;
    }
  }
  // Two files from the plan and one from the manual recording.
  EXPECT_EQ(onDisk.size(), 3u);
  EXPECT_EQ(inIndex, onDisk);
  hub.reset();
  core.reset();
  dvr.reset();
  THikNetDVR::Cleanup();
  emulated.Stop();
}

}  // namespace
