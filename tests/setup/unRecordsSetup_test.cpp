// The record plan page offscreen: half-hour cells to plan sections and
// back, the settings file it writes, the disk mask of the ticked disks,
// painting with the mouse, copying a plan, and a save that fails.
#include "setup/unRecordsSetup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "compat/automation.h"
#include "compat/datetime.h"
#include "compat/drives.h"
#include "compat/paths.h"
#include "components/Spin.h"
#include "core/ComObjectAPI.h"
#include "core/Device.h"
#include "core/DiskManagerView.h"
#include "core/DiskService.h"
#include "core/LogCore.h"
#include "core/UserRole.h"
#include "core/RecordCore_c.h"
#include "libs/diskward/DiskManager.h"
#include "setup/unAllSetup.h"
#include "tests/setup/SetupDialogs.h"
#include "tests/support/Files.h"
#include "tests/support/QtApp.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Wait.h"

namespace fs = std::filesystem;

namespace {

std::string Clock(TDateTime t) { return FormatDateTime("hh:nn:ss", t); }

// The sections of a day as "hh:nn:ss-hh:nn:ss".
std::vector<std::string> Sections(TRecordTask& plan, int day) {
  std::vector<std::string> out;
  TWeekTask* d = plan.Week.GetDay(day);
  for (int s = 0; s < d->GetCount(); ++s)
    out.push_back(Clock(d->GetWorkTime(s)->StartTime) + "-" + Clock(d->GetWorkTime(s)->EndTime));
  return out;
}

std::vector<int> SetCells(const TfrmRecordManager::TCells& cells, int day) {
  std::vector<int> set;
  for (int k = 0; k < 48; ++k)
    if (cells[day][k]) set.push_back(k);
  return set;
}

TEST(RecordPlanCells, PlansAndCellsRoundTrip) {
  struct Case {
    const char* name;
    std::vector<std::pair<TDateTime, TDateTime>> sections;
    std::vector<int> cells;
    std::vector<std::string> back;
  };
  const Case cases[] = {
      {"one section", {{EncodeTime(8, 0, 0, 0), EncodeTime(9, 29, 59, 0)}}, {16, 17, 18}, {"08:00:00-09:29:59"}},
      {"ends at :30:00", {{EncodeTime(8, 0, 0, 0), EncodeTime(9, 30, 0, 0)}}, {16, 17, 18}, {"08:00:00-09:29:59"}},
      {"starts at :30:00", {{EncodeTime(8, 30, 0, 0), EncodeTime(8, 59, 59, 0)}}, {17}, {"08:30:00-08:59:59"}},
      {"whole day", {{0, EncodeTime(23, 59, 59, 0)}}, {}, {"00:00:00-23:59:59"}},
      {"both ends",
       {{0, EncodeTime(0, 59, 59, 0)}, {EncodeTime(23, 30, 0, 0), EncodeTime(23, 59, 59, 0)}},
       {0, 1, 47},
       {"00:00:00-00:59:59", "23:30:00-23:59:59"}},
      {"backwards section is ignored", {{EncodeTime(9, 0, 0, 0), EncodeTime(8, 0, 0, 0)}}, {}, {}},
  };
  for (const Case& c : cases) {
    TRecordTask plan;
    for (const auto& [st, et] : c.sections) {
      TWorkTime* t = plan.Week.GetDay(1)->AddWorkTime();
      t->StartTime = st;
      t->EndTime = et;
    }
    TfrmRecordManager::TCells cells{};
    TfrmRecordManager::PlanToCells(&plan, cells);
    std::vector<int> expected = c.cells;
    if (std::string(c.name) == "whole day")
      for (int k = 0; k < 48; ++k) expected.push_back(k);
    EXPECT_EQ(SetCells(cells, 1), expected) << c.name;
    for (int d : {0, 2, 3, 4, 5, 6}) EXPECT_TRUE(SetCells(cells, d).empty()) << c.name;

    TfrmRecordManager::CellsToPlan(cells, &plan);
    EXPECT_EQ(Sections(plan, 1), c.back) << c.name;
    TfrmRecordManager::TCells again{};
    TfrmRecordManager::PlanToCells(&plan, again);
    EXPECT_EQ(again, cells) << c.name;
  }
}

class RecordPlanPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }

  void SetUp() override {
    hub.DeviceMgr = &devices;
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Site";
    for (int n = 1; n <= 2; ++n) {
      TNetDVR* device = layer->AddDevice();
      device->DeviceName = "DVR" + std::to_string(n);
      device->Host = "127.0.0." + std::to_string(n + 1);
      device->Port = 8000;
      device->ChannelCount = 4;
      device->User = "admin";
      device->Password = "12345";
    }
  }

  std::unique_ptr<TfrmRecordManager> Page() {
    auto page = std::make_unique<TfrmRecordManager>(&hub);
    page->show();
    return page;
  }

  // The device's node selected by a click, as the operator does.
  static void ClickNode(TfrmRecordManager& page, const std::string& text) {
    const auto found = page.tvDevice->findItems(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << text;
    const QRect r = page.tvDevice->visualItemRect(found.first());
    QTest::mouseClick(page.tvDevice->viewport(), Qt::LeftButton, {}, r.center());
  }

  // A point in the left (half 0) or right (half 1) half of a grid cell.
  static QPoint At(int col, int row, int half) {
    const QRect r = TPlanGrid::CellRect(col, row);
    return QPoint(r.left() + (half == 0 ? 3 : TPlanGrid::kCellSize - 3), r.center().y());
  }

  static void Move(QWidget* grid, QPoint p) {
    QMouseEvent move(QEvent::MouseMove, p, grid->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid, &move);
  }

  ScratchFolder home;
  TDeviceManager devices{home.Path + "DevData.xml"};
  TfrmAllSetup hub;
  setuptest::ModalAnswerer answers;
};

TEST_F(RecordPlanPage, ADragTogglesEachHalfHourOnce) {
  auto page = Page();
  QWidget* grid = page->dgRecordPlan;
  // Without a device nothing is painted.
  QTest::mousePress(grid, Qt::LeftButton, {}, At(9, 2, 0));
  Move(grid, At(9, 2, 1));
  QTest::mouseRelease(grid, Qt::LeftButton, {}, At(9, 2, 1));
  EXPECT_TRUE(SetCells(page->Cells, 1).empty());

  ClickNode(*page, "DVR1");
  ASSERT_NE(page->SelectedPlan(), nullptr);
  EXPECT_EQ(page->SelectedPlan()->Host, "127.0.0.2");
  // Monday 08:00 to 09:30, moving within halves and over the header row.
  QTest::mousePress(grid, Qt::LeftButton, {}, At(9, 2, 0));
  for (QPoint p : {At(9, 2, 0), At(9, 2, 0) + QPoint(2, 0), At(9, 2, 1), At(9, 2, 1) + QPoint(1, 0), At(10, 2, 0),
                   At(10, 0, 0), At(10, 2, 0)})
    Move(grid, p);
  QTest::mouseRelease(grid, Qt::LeftButton, {}, At(10, 2, 0));
  EXPECT_EQ(SetCells(page->Cells, 1), (std::vector<int>{16, 17, 18}));
  // A click without moving changes nothing; a new drag toggles again.
  QTest::mouseClick(grid, Qt::LeftButton, {}, At(9, 2, 1));
  EXPECT_EQ(SetCells(page->Cells, 1), (std::vector<int>{16, 17, 18}));
  QTest::mousePress(grid, Qt::LeftButton, {}, At(9, 2, 1));
  Move(grid, At(9, 2, 1));
  QTest::mouseRelease(grid, Qt::LeftButton, {}, At(9, 2, 1));
  EXPECT_EQ(SetCells(page->Cells, 1), (std::vector<int>{16, 18}));

  // Selecting another device keeps the cells in the first one's plan.
  ClickNode(*page, "DVR2");
  EXPECT_TRUE(SetCells(page->Cells, 1).empty());
  ClickNode(*page, "DVR1");
  EXPECT_EQ(SetCells(page->Cells, 1), (std::vector<int>{16, 18}));
}

TEST_F(RecordPlanPage, SelectingTheRootSelectsTheFirstDevice) {
  auto page = Page();
  ClickNode(*page, devices.CenterLayerName);
  ASSERT_NE(page->SelectedPlan(), nullptr);
  EXPECT_EQ(page->SelectedPlan()->Host, "127.0.0.2");
  EXPECT_EQ(page->tvDevice->currentItem()->text(0), "DVR1");
}

TEST_F(RecordPlanPage, SaveWritesTheSettingsFileAndThePlans) {
  TLogClass log(home.Path + "OperLog.db");
  TUser admin;
  admin.NAME = "admin";
  hub.OperationLog = &log;
  hub.User = &admin;
  auto page = Page();
  ClickNode(*page, "DVR2");
  QTest::mouseClick(page->jlSelectAll, Qt::LeftButton);
  page->seRecordLen->SetValue(20);
  page->seAlarmLen->SetValue(120);
  QTest::mouseClick(page->btnSave, Qt::LeftButton);
  EXPECT_EQ(answers.seen, std::vector<std::string>{"Save Success"});
  EXPECT_EQ(testsupport::ReadFile(home.Path + "data/RecordInfo.xml"),
            "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
            "<!--Pay attention to, can not modify the contents!-->\n"
            "<Root Ver=\"1\">\n"
            "  <Param RecordLen=\"20\" AlarmLen=\"120\" RecDisk=\"0\" />\n"
            "</Root>\n");
  TRecordTaskMgr saved;
  ASSERT_TRUE(saved.LoadFromFile());
  TRecordTask* plan = saved.FindTask("127.0.0.3", 8000, 0, RecordKindPlan);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->User, "admin");
  EXPECT_EQ(plan->Password, "12345");
  for (int d = 0; d < 7; ++d) EXPECT_EQ(Sections(*plan, d), std::vector<std::string>{"00:00:00-23:59:59"}) << d;
  log.Flush();
  TLogQuery all;
  all.EndTime = 100000;
  int count = 0;
  auto result = log.Query(all, count);
  TLogRecord entry{};
  ASSERT_TRUE(log.Next(result.get(), entry));
  EXPECT_EQ(GetLogText(entry.DESC), "Record settings:127.0.0.3, Channel: 0.");
  EXPECT_EQ(GetLogText(entry.USER), "admin");
  EXPECT_EQ(entry.ST, 4);
  log.FreeResult(result);
  hub.OperationLog = nullptr;

  // A new page reads the lengths back; a missing attribute reads 15.
  auto again = Page();
  EXPECT_EQ(again->seRecordLen->Value(), 20);
  EXPECT_EQ(again->seAlarmLen->Value(), 120);
  std::ofstream(home.Path + "data/RecordInfo.xml") << "<Root Ver=\"1\"><Param AlarmLen=\"30\"/></Root>";
  auto third = Page();
  EXPECT_EQ(third->seRecordLen->Value(), 15);
  EXPECT_EQ(third->seAlarmLen->Value(), 30);
}

// With device changes pending the plans wait for the hub's exit, whose
// reload does not read the lengths: they reach the engine at once.
TEST_F(RecordPlanPage, SavedLengthsReachTheEngineAlsoWithDeviceChangesPending) {
  TRecordCore engine(nullptr, [](const std::string&, WORD) { return nullptr; });
  hub.RecordCore = &engine;
  hub.Changed = true;
  auto page = Page();
  page->seRecordLen->SetValue(45);
  page->seAlarmLen->SetValue(99);
  QTest::mouseClick(page->btnSave, Qt::LeftButton);
  EXPECT_EQ(answers.Take(), "Save Success");
  EXPECT_EQ(engine.FileMinutes.load(), 45);
  EXPECT_EQ(engine.HoldSeconds.load(), 99);
}

TEST_F(RecordPlanPage, AFailedSaveIsToldAndSendsNothingOn) {
  fs::create_directories(home.Path + "disks/D");
  ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "drives.ini", "[Drives]\nD=disks/D\n"));
  compat::ReloadDriveMap();
  auto disks = StartDiskManager(nullptr, nullptr);
  ASSERT_NE(disks, nullptr);
  hub.DiskManager = disks.get();
  for (const std::string& blocked : {std::string("data/RecordTask.xml"), std::string("data/RecordInfo.xml")}) {
    auto page = Page();
    ASSERT_EQ(page->lvDisk->topLevelItemCount(), 1);
    page->lvDisk->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    // A folder that came into the file's place after the page read it: no
    // file can be renamed over it, whoever runs the program.
    fs::create_directories(home.Path + blocked + "/inside");
    answers.seen.clear();
    QTest::mouseClick(page->btnSave, Qt::LeftButton);
    EXPECT_EQ(answers.seen, std::vector<std::string>{"Save Failure!"}) << blocked;
    // The disk manager still records on D:.
    auto fresh = Page();
    EXPECT_EQ(fresh->lvDisk->topLevelItem(0)->checkState(0), Qt::Checked) << blocked;
    fs::remove_all(home.Path + blocked);
  }
  EXPECT_FALSE(fs::exists(home.Path + "data/RecordInfo.xml"));
  StopDiskManager(disks);
}

TEST_F(RecordPlanPage, TickedDisksDAndFGiveTheMask40) {
  for (const char* d : {"D", "E", "F"}) fs::create_directories(home.Path + "disks/" + d);
  ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "drives.ini", "[Drives]\nD=disks/D\nE=disks/E\nF=disks/F\n"));
  compat::ReloadDriveMap();
  auto disks = StartDiskManager(nullptr, nullptr);
  ASSERT_NE(disks, nullptr);
  hub.DiskManager = disks.get();
  auto page = Page();
  ASSERT_EQ(page->lvDisk->topLevelItemCount(), 3);
  EXPECT_EQ(page->lvDisk->topLevelItem(0)->text(1), "D");
  EXPECT_EQ(page->lvDisk->topLevelItem(0)->text(4).toStdString(), "D:\\FDB");
  EXPECT_EQ(page->lvDisk->topLevelItem(0)->toolTip(4).toStdString(), home.Path + "disks/D/FDB");
  for (int i : {0, 1, 2}) page->lvDisk->topLevelItem(i)->setCheckState(0, i == 1 ? Qt::Unchecked : Qt::Checked);
  EXPECT_EQ(page->GetDiskMask(), 40);
  QTest::mouseClick(page->btnSave, Qt::LeftButton);
  EXPECT_NE(testsupport::ReadFile(home.Path + "data/RecordInfo.xml").find("RecDisk=\"40\""), std::string::npos);
  // The disk manager took the same mask.
  auto after = Page();
  std::vector<int> enabled;
  for (int i = 0; i < after->lvDisk->topLevelItemCount(); ++i)
    enabled.push_back(after->lvDisk->topLevelItem(i)->checkState(0) == Qt::Checked);
  EXPECT_EQ(enabled, (std::vector<int>{1, 0, 1}));
  StopDiskManager(disks);
}

// Each letter's recording folder shows as its files name it (the letter and
// FDB), with the folder drives.ini maps it to in its tip; a drive whose
// folder is not there, or takes no file, says which in place of its free
// space, with the reason.
TEST_F(RecordPlanPage, TheDiskListShowsEachLettersFolderAndMarksADriveThatTakesNoFile) {
  for (const char* d : {"video/one", "video/two"}) fs::create_directories(home.Path + d);
  ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "drives.ini", "[Drives]\nD=video/one\nE=video/gone\nF=video/two\n"));
  compat::ReloadDriveMap();
  testsupport::ReadOnlyFolder readOnly(home.Path + "video/two");  // where the machine can
  auto disks = StartDiskManager(nullptr, nullptr);
  ASSERT_NE(disks, nullptr);
  hub.DiskManager = disks.get();
  auto page = Page();
  ASSERT_EQ(page->lvDisk->topLevelItemCount(), 3);
  const QTreeWidgetItem* d = page->lvDisk->topLevelItem(0);
  const QTreeWidgetItem* e = page->lvDisk->topLevelItem(1);
  const QTreeWidgetItem* f = page->lvDisk->topLevelItem(2);
  EXPECT_EQ(d->text(1), "D");
  for (const auto& [row, folder] : {std::pair{d, home.Path + "video/one"}, std::pair{e, home.Path + "video/gone"},
                                    std::pair{f, home.Path + "video/two"}}) {
    EXPECT_EQ(row->text(4).toStdString(), row->text(1).toStdString() + ":\\FDB");
    EXPECT_EQ(row->toolTip(4).toStdString().rfind(folder + "/FDB", 0), 0u) << "the mapped folder in its tip";
  }
  EXPECT_NE(d->text(3), "Not writable");
  EXPECT_NE(d->text(3), "Does not exist");
  EXPECT_TRUE(d->toolTip(1).isEmpty());
  EXPECT_EQ(e->text(3), "Does not exist");
  EXPECT_EQ(e->toolTip(1).toStdString(), "The recording folder " + home.Path + "video/gone does not exist!");
  if (readOnly.Works()) {
    EXPECT_EQ(f->text(3), "Not writable");
    const std::string tip = f->toolTip(1).toStdString();
    const std::string start = "The recording folder " + home.Path + "video/two cannot be written: ";
    EXPECT_TRUE(tip == start + std::strerror(EACCES) || tip == start + std::strerror(EPERM)) << tip;
  }
  page->resize(880, 680);
  QDir().mkpath(VISTAMON_SCREENSHOT_DIR);
  EXPECT_TRUE(page->grab().save(VISTAMON_SCREENSHOT_DIR "/setup_record_disks.png"));
  page.reset();
  StopDiskManager(disks);
}

TEST_F(RecordPlanPage, CopyingAPlanToOtherChannels) {
  auto page = Page();
  ClickNode(*page, "DVR1");
  QTest::mouseClick(page->jlSelectAll, Qt::LeftButton);
  QTest::mouseClick(page->btnCopy, Qt::LeftButton);
  ASSERT_TRUE(page->pnlCopyDev->isVisible());
  ASSERT_EQ(page->chklstDev->count(), 8);
  EXPECT_EQ(page->chklstDev->item(5)->text(), "DVR2 (Camera 02)");
  for (int i : {0, 1, 5}) page->chklstDev->item(i)->setCheckState(Qt::Checked);
  QTest::mouseClick(page->jlCopyOK, Qt::LeftButton);
  EXPECT_FALSE(page->pnlCopyDev->isVisible());
  EXPECT_EQ(answers.seen, std::vector<std::string>{"Copy Success!"});
  TRecordTaskMgr* plans = page->PlanMgr();
  EXPECT_EQ(plans->GetCount(), 3);  // DVR1's own channel 0 is skipped
  TRecordTask* copy = plans->FindTask("127.0.0.3", 8000, 1, RecordKindPlan);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Sections(*copy, 6), std::vector<std::string>{"00:00:00-23:59:59"});
  EXPECT_NE(plans->FindTask("127.0.0.2", 8000, 1, RecordKindPlan), nullptr);
}

TEST_F(RecordPlanPage, Screenshot) {
  auto page = Page();
  ClickNode(*page, "DVR1");
  for (int d = 1; d <= 5; ++d)
    for (int k = 16; k < 36; ++k) page->Cells[d][k] = 1;
  for (int k = 0; k < 48; k += 3) page->Cells[0][k] = page->Cells[6][k] = 1;
  page->Cells[6][47] = 1;
  page->resize(880, 680);
  QDir().mkpath(VISTAMON_SCREENSHOT_DIR);
  EXPECT_TRUE(page->grab().save(VISTAMON_SCREENSHOT_DIR "/setup_record_plan.png"));
}

}  // namespace

// Devices another window deletes while the page is open: the channels
// ticked in the open copy panel take no plan ("Copy Success!" is not told)
// and Save writes none for them; a click on the deleted device's node shows
// the tree anew; a page shown again after a device was replaced by one of as
// many channels lists the new one, not the one gone.
TEST_F(RecordPlanPage, DevicesDeletedWhileThePageIsOpenTakeNoPlans) {
  auto page = Page();
  ClickNode(*page, "DVR1");
  QTest::mouseClick(page->jlSelectAll, Qt::LeftButton);
  QTest::mouseClick(page->btnCopy, Qt::LeftButton);
  ASSERT_EQ(page->chklstDev->count(), 8);
  for (int i = 0; i < 8; ++i) page->chklstDev->item(i)->setCheckState(Qt::Checked);
  TLayer* layer = devices.Layers.front().get();
  layer->DeleteDevice(layer->GetDevice(1));  // DVR2, 127.0.0.3
  QTest::mouseClick(page->jlCopyOK, Qt::LeftButton);
  EXPECT_EQ(answers.seen, std::vector<std::string>{"DVR2 (Camera 01) was deleted in another window."});
  EXPECT_EQ(page->chklstDev->count(), 4) << "the list shows what is left";
  for (int c = 0; c < 4; ++c) EXPECT_EQ(page->PlanMgr()->FindTask("127.0.0.3", 8000, c, RecordKindPlan), nullptr);
  QTest::mouseClick(page->btnSave, Qt::LeftButton);
  TRecordTaskMgr saved;
  saved.LoadFromFile();
  for (int c = 0; c < 4; ++c) EXPECT_EQ(saved.FindTask("127.0.0.3", 8000, c, RecordKindPlan), nullptr);

  // A click on the node of a device deleted since shows the tree anew.
  TNetDVR* third = layer->AddDevice();
  third->DeviceName = "DVR3";
  third->Host = "127.0.0.4";
  third->Port = 8000;
  third->ChannelCount = 4;
  page->hide();
  page->show();
  const auto dvr3 = page->tvDevice->findItems("DVR3", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(dvr3.size(), 1);
  layer->DeleteDevice(third);
  QTest::mouseClick(page->tvDevice->viewport(), Qt::LeftButton, {}, page->tvDevice->visualItemRect(dvr3.first()).center());
  QTRY_VERIFY(page->tvDevice->findItems("DVR3", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());

  // Replaced by one of as many channels while the page was hidden.
  page->hide();
  layer->DeleteDevice(layer->GetDevice(0));
  TNetDVR* fourth = layer->AddDevice();
  fourth->DeviceName = "DVR4";
  fourth->Host = "127.0.0.5";
  fourth->Port = 8000;
  fourth->ChannelCount = 4;
  page->show();
  ASSERT_EQ(page->chklstDev->count(), 4);
  EXPECT_TRUE(page->chklstDev->item(0)->text().startsWith("DVR4"));
  EXPECT_TRUE(page->tvDevice->findItems("DVR1", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
}
