// The recording page over the real recording engine: an emulated
// three-channel Hik camera on loopback whose plan records every channel
// now. The page lists what the engine records and follows its notices,
// also those for recordings that already left the engine.
#include "setup/unRecordUI.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>

#include "compat/drives.h"
#include "compat/messages.h"
#include "core/HikNetDVRCore.h"
#include "core/RecordCore_c.h"
#include "core/StreamCore.h"
#include "core/unDVRDataCore.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

class RecordUIE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }

  void SetUp() override {
    ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "drives.ini", "[Drives]\nD=disks/D\n"));
    std::filesystem::create_directories(home.Path + "disks/D");
    compat::ReloadDriveMap();
    ASSERT_TRUE(THikNetDVR::Init());
    devemu::DeviceConfig cfg;
    cfg.channels = 3;
    device = emulated.AddAt("127.0.0.2", cfg);
    ASSERT_NE(device, nullptr);
    dvr = std::make_unique<THikNetDVR>();
    testsupport::PointAt(*dvr, *device);
    dvr->DeviceName = "Gate";
    dvr->SetActive(true);
    ASSERT_TRUE(dvr->Active);
    TStreamDVR* mirror = hub->AddDVR(dvr.get());
    for (int c = 0; c < dvr->ChannelCount; ++c) mirror->AddChannel(c);
    hub->SetActive(true);
    core = std::make_unique<TRecordCore>(hub.get(), [this](const std::string& host, WORD port) {
      return host == dvr->Host && port == dvr->Port ? dvr.get() : nullptr;
    });
    core->CurrentDisk = 4;  // D:
  }

  void TearDown() override {
    page.reset();
    core.reset();
    hub.reset();
    dvr.reset();
    THikNetDVR::Cleanup();
    emulated.Stop();
  }

  // The whole day, every channel.
  void PlanEveryChannel() {
    TRecordTaskMgr plans;
    for (int c = 0; c < 3; ++c) {
      TRecordTask* task = plans.AddTask();
      task->Host = dvr->Host;
      task->Port = dvr->Port;
      task->Channel = static_cast<WORD>(c);
      task->Week.GetDay(DayOfWeek(Now()) - 1)->AddWorkTime()->SetCells(0, 47);
    }
    ASSERT_TRUE(plans.SaveToFile());
  }

  bool AllRecording() {
    TRecordThread* engine = core->Thread();
    if (!engine || engine->GetCount() != 3) return false;
    for (int i = 0; i < 3; ++i)
      if (!engine->GetRecord(i)->Recording) return false;
    return true;
  }

  // Every file took its first block.
  bool AllWritten() {
    if (!AllRecording()) return false;
    for (int i = 0; i < 3; ++i)
      if (!core->Thread()->GetRecord(i)->FileWritten) return false;
    return true;
  }

  QStringList Column(int column) const {
    QStringList out;
    for (int i = 0; i < page->lvRecordTask->topLevelItemCount(); ++i)
      out << page->lvRecordTask->topLevelItem(i)->text(column);
    return out;
  }

  ScratchFolder home;
  testsupport::EmulatedDevices emulated;
  devemu::Device* device = nullptr;
  std::unique_ptr<THikNetDVR> dvr;
  std::unique_ptr<TStreamMgr> hub = std::make_unique<TStreamMgr>(nullptr);
  std::unique_ptr<TRecordCore> core;
  std::unique_ptr<TfrmRecordUI> page;
};

TEST_F(RecordUIE2E, ThreePlanRecordingsShowThreeRecordingRows) {
  PlanEveryChannel();
  core->SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return AllWritten(); }, 20s));

  page = std::make_unique<TfrmRecordUI>(core.get(), nullptr);
  // Notices before the first fill are passed over.
  page->OnRecordState(RecordStateAdded, static_cast<LPARAM>(core->Thread()->GetRecordId(0)));
  EXPECT_EQ(page->lvRecordTask->topLevelItemCount(), 0);
  page->FillRecordList();
  core->OwnerWnd = page->Handle();
  EXPECT_EQ(Column(TfrmRecordUI::colState), (QStringList{"Recording", "Recording", "Recording"}));
  EXPECT_EQ(Column(TfrmRecordUI::colType), (QStringList{"Plan", "Plan", "Plan"}));
  EXPECT_EQ(Column(TfrmRecordUI::colDevice), (QStringList{"Gate", "Gate", "Gate"}));
  QStringList channels = Column(TfrmRecordUI::colChannel);
  channels.sort();
  EXPECT_EQ(channels, (QStringList{"1", "2", "3"}));
  EXPECT_TRUE(Column(TfrmRecordUI::colFile).first().startsWith("D:\\FDB\\127.0.0.2\\1"));
  EXPECT_EQ(page->lbTaskCount->text().toStdString(), "The current task number: 3");
  page->resize(1000, 300);
  page->show();
  ASSERT_TRUE(QDir().mkpath(VISTAMON_SCREENSHOT_DIR));
  EXPECT_TRUE(page->grab().save(VISTAMON_SCREENSHOT_DIR "/setup_recording_status.png"));
}

// A file made but given nothing yet (the camera sends its header, then
// falls silent) is no recording yet: "Waiting", at the fill and at the
// engine's notices, until its first block lands.
TEST_F(RecordUIE2E, ARecordingShowsOnlyOnceItsFileTookItsFirstBlock) {
  devemu::Faults silent;
  silent.silence = true;
  device->SetFaults(silent);
  PlanEveryChannel();
  core->SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return AllRecording(); }, 20s)) << "files made on the header";
  ASSERT_FALSE(core->Thread()->GetRecord(0)->FileWritten);

  page = std::make_unique<TfrmRecordUI>(core.get(), nullptr);
  page->FillRecordList();
  EXPECT_EQ(Column(TfrmRecordUI::colState), (QStringList{"Waiting", "Waiting", "Waiting"}));
  EXPECT_FALSE(Column(TfrmRecordUI::colFile).first().isEmpty()) << "the file it waits to write";
  const DWORD first = core->Thread()->GetRecordId(0);
  for (WPARAM code : {RecordStateFileStarted, RecordStateRefresh}) {
    page->OnRecordState(code, static_cast<LPARAM>(first));
    EXPECT_EQ(page->RowOf(first)->text(TfrmRecordUI::colState), "Waiting") << code;
  }

  core->OwnerWnd = page->Handle();
  device->SetFaults({});
  EXPECT_TRUE(WaitFor([&] {
    QCoreApplication::processEvents();
    return Column(TfrmRecordUI::colState) == QStringList{"Recording", "Recording", "Recording"};
  }, 30s)) << Column(TfrmRecordUI::colState).join(',').toStdString();
  core->OwnerWnd = nullptr;
}

TEST_F(RecordUIE2E, NoticesForAFreedRecordingDoNoHarm) {
  PlanEveryChannel();
  core->SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return AllRecording(); }, 20s));
  page = std::make_unique<TfrmRecordUI>(core.get(), nullptr);
  page->FillRecordList();
  const DWORD gone = core->Thread()->GetRecordId(1);

  // A manual recording of channel 1 comes and goes again: its reader is
  // freed by the time the page hears of it.
  auto* manual = new TNetDVRDirect;
  manual->SetDVR(dvr.get(), 0, false);
  manual->Host = dvr->Host;
  manual->Port = dvr->Port;
  manual->Channel = 0;
  manual->RecordKind = RecordKindHandle;
  ASSERT_TRUE(hub->AddReader(manual) && hub->OpenReader(manual));
  ASSERT_TRUE(core->Thread()->AddRecord(manual));
  const DWORD manualId = core->Thread()->GetRecordId(3);
  core->Thread()->RemoveRecord(manual);
  hub->RemoveReader(manual);
  delete manual;
  for (WPARAM code : {RecordStateAdded, RecordStateFileStarted, RecordStateFileEnded, RecordStateRefresh})
    page->OnRecordState(code, static_cast<LPARAM>(manualId));
  EXPECT_EQ(page->lvRecordTask->topLevelItemCount(), 3);
  EXPECT_EQ(page->RowOf(manualId), nullptr);

  // A removal naming a recording still in the engine, or no row at all,
  // removes nothing.
  page->OnRecordState(RecordStateRemoved, static_cast<LPARAM>(gone));
  page->OnRecordState(RecordStateRemoved, 0);
  page->OnRecordState(RecordStateRemoved, 0x7fffffff);
  EXPECT_EQ(page->lvRecordTask->topLevelItemCount(), 3);
  ASSERT_NE(page->RowOf(gone), nullptr);

  // The plan ends: the engine's own notices clear the rows.
  core->OwnerWnd = page->Handle();
  TRecordTaskMgr none;
  ASSERT_TRUE(none.SaveToFile());
  core->ReloadPlan();
  core->Thread()->Wake();
  EXPECT_TRUE(WaitFor([&] {
    QCoreApplication::processEvents();
    return page->lvRecordTask->topLevelItemCount() == 0;
  }, 20s));
  core->OwnerWnd = nullptr;
}

}  // namespace
