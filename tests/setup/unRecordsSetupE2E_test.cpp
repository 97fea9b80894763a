// The record plan page end to end: a half hour painted on the page and
// saved makes the recording engine record that camera in that half hour.
// An emulated camera on loopback through the Hik device library stand-in,
// the stream hub, the engine, and the test's clock; the engine's passes
// run when the test wakes it.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <optional>

#include "compat/datetime.h"
#include "compat/drives.h"
#include "compat/paths.h"
#include "components/Spin.h"
#include "core/Device.h"
#include "core/RecordCore_c.h"
#include "core/StreamCore.h"
#include "core/unDVRDataCore.h"
#include "setup/unAllSetup.h"
#include "setup/unRecordsSetup.h"
#include "tests/core/HubCameraE2E.h"
#include "tests/core/RecordingHost.h"
#include "tests/setup/SetupDialogs.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Wait.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

// Drive letters count from A as 1, so D is 4. SetUp makes it the engine's current disk, hence the
// D: at the start of the recorded path.
constexpr BYTE kDriveD = 4;

class RecordPlanE2E : public HubCameraE2E {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }

  void SetUp() override {
    ASSERT_TRUE(compat::AtomicWriteFile(home.Path + "drives.ini", "[Drives]\nD=disks/D\n"));
    fs::create_directories(home.Path + "disks/D");
    compat::ReloadDriveMap();
    // Thursday 2026-12-17, a little before eight.
    clock = std::make_unique<compat::ManualClock>(EncodeDateTime(2026, 12, 17, 7, 59, 55));
    scopedClock.emplace(*clock);
    HubCameraE2E::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function; without this check the lines
    // below would go on with a hub or camera that may not exist.
    if (HasFatalFailure()) return;
    // The engine reaches a camera by host and port through this lookup, and any other address gets
    // null. The device added below repeats the emulated camera's address, so a plan made on the
    // page leads back to it.
    core = std::make_unique<TRecordCore>(hub.get(), [this](const std::string& host, WORD port) {
      return host == dvr->Host && port == dvr->Port ? dvr.get() : nullptr;
    });
    core->LoopWaitMs = 60000;  // the test wakes every pass
    core->CurrentDisk = kDriveD;
    core->Services = &services;

    TNetDVR* camera = devices.AddLayer(true)->AddDevice();
    camera->DeviceName = "Gate";
    camera->Host = dvr->Host;
    camera->Port = dvr->Port;
    camera->ChannelCount = dvr->ChannelCount;
    setupHub.DeviceMgr = &devices;
    setupHub.RecordCore = core.get();
  }

  void TearDown() override {
    // The engine was given the hub's raw pointer and its lookup reads the camera, so it must go
    // before the base class takes those down.
    core.reset();
    HubCameraE2E::TearDown();
    scopedClock.reset();
  }

  TRecordThread& Engine() { return *core->Thread(); }

  void Pass() {
    // One increase of the counter may come from a pass already under way when Wake is called. The
    // second shows that a pass begun after the call has run and seen what the test changed.
    for (int i = 0; i < 2; ++i) {
      const unsigned before = Engine().Passes;
      Engine().Wake();
      ASSERT_TRUE(WaitFor([&] { return Engine().Passes > before; }, 10s));
    }
  }

  ScratchFolder home;
  std::unique_ptr<compat::ManualClock> clock;
  std::optional<compat::ScopedClock> scopedClock;
  testsupport::RecordingHost services;
  std::unique_ptr<TRecordCore> core;
  TDeviceManager devices{home.Path + "DevData.xml"};
  TfrmAllSetup setupHub;
  setuptest::ModalAnswerer answers;
};

TEST_F(RecordPlanE2E, AHalfHourPaintedOnThePageIsRecorded) {
  core->SetActive(true);
  Pass();
  EXPECT_EQ(Engine().GetCount(), 0);

  TfrmRecordManager page(&setupHub);
  page.show();
  const auto found = page.tvDevice->findItems("Gate", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1);
  QTest::mouseClick(page.tvDevice->viewport(), Qt::LeftButton, {}, page.tvDevice->visualItemRect(found[0]).center());
  ASSERT_NE(page.SelectedPlan(), nullptr);

  // Thursday (row 5), 08:00 to 08:29 (the left half of the hour 08).
  QWidget* grid = page.dgRecordPlan;
  const QRect cell = TPlanGrid::CellRect(9, 5);
  const QPoint left(cell.left() + 3, cell.center().y());
  QTest::mousePress(grid, Qt::LeftButton, {}, left);
  // A press alone paints nothing; the cell toggles on a move with the button held, so the event is
  // built by hand to carry the left button.
  QMouseEvent move(QEvent::MouseMove, left, grid->mapToGlobal(left), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid, &move);
  QTest::mouseRelease(grid, Qt::LeftButton, {}, left);
  // Grid row 5 is day 4 counted from Sunday as 0; column 9 is hour 8, whose left half is half hour
  // 8 * 2 = 16.
  ASSERT_EQ(page.Cells[4][16], 1);

  page.seRecordLen->SetValue(60);
  QTest::mouseClick(page.btnSave, Qt::LeftButton);
  EXPECT_EQ(answers.seen, std::vector<std::string>{"Save Success"});
  EXPECT_EQ(core->FileMinutes.load(), 60);

  Pass();  // the reload of the plans
  EXPECT_EQ(Engine().GetCount(), 0);
  clock->Advance(5000);  // 08:00:00
  Pass();
  TNetDVRDirect* r = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (r = Engine().GetRecord(0)) != nullptr && r->Recording; }, 10s));
  EXPECT_EQ(r->RecordKind, RecordKindPlan);
  EXPECT_EQ(r->Host, dvr->Host);
  EXPECT_EQ(r->Channel, 0);
  EXPECT_EQ(r->RecordFile.substr(0, 32), "D:\\FDB\\127.0.0.2\\101261217080000");
  // The name ends in the file length set on the page, 60 minutes = 3600 seconds, not in the 1800
  // seconds of the painted half hour.
  EXPECT_EQ(r->RecordFile.substr(r->RecordFile.size() - 8), "3600.MPG");
}

}  // namespace
