// The SD-card player from the main window: the camera menu of a P2P camera in
// the device tree opens it for that camera, which then lists its card.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <ctime>
#include <memory>

#include "compat/paths.h"
#include "components/QyStdCtrls.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/IotcNetDVRCore.h"
#include "playback/unRemotePlay.h"
#include "setup/unP2PSetup.h"
#include "shell/Main.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

constexpr const char* kUid = "VSTMSDMENU0000000001";

// The camera has to be added and written to the device file before the window opens, because the
// test takes its tree node from what the window loaded.
class MainSDPlayerE2E : public testsupport::MainWindowOverEmulator {
 protected:
  void SetUp() override {
    MainWindowOverEmulator::SetUp();
    ASSERT_TRUE(emulated.StartP2PDirectory());
  }
  void TearDown() override {
    // The hook is static and the test's lambda captures its own locals by reference, so it is
    // replaced before those dead locals could be reached by a later dialog.
    TfrmMain::ExecModal = testsupport::LogInAsAdmin;
    MainWindowOverEmulator::TearDown();
  }
  void WriteDevices(const devemu::Device& camera) {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    testsupport::ListDevice(*layer, camera, "Garden");
    ASSERT_TRUE(devices.DeviceFile()->Save());
  }
  // Walks the tree depth first and answers the first node that stands for a device, which passes
  // over the layer's node; null when there is none.
  QTreeWidgetItem* CameraNode() {
    QTreeWidgetItemIterator it(window->TreeView);
    for (; *it; ++it)
      if (window->DeviceOfNode(*it) != nullptr) return *it;
    return nullptr;
  }
};

TEST_F(MainSDPlayerE2E, TheCameraMenuOpensTheSDPlayerOfThatCamera) {
  devemu::DeviceConfig c;
  c.channels = 1;
  // A card recording of today (the camera keeps UTC), looked for by the day.
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // Five seconds past local midnight, then turned into UTC: at UTC+2, 00:00:05 on 10 May is
  // recorded as 22:00:05 on 9 May, which still belongs to the local day searched.
  local.tm_hour = local.tm_min = 0;
  local.tm_sec = 5;
  t = std::mktime(&local);
  std::tm utc{};
  gmtime_r(&t, &utc);
  devemu::P2PRecording rec;
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 become 2024 and May.
  rec.year = utc.tm_year + 1900;
  rec.month = utc.tm_mon + 1;
  rec.day = utc.tm_mday;
  rec.hour = utc.tm_hour;
  rec.minute = utc.tm_min;
  rec.second = utc.tm_sec;
  c.p2p.recordings = {rec};
  devemu::Device* camera = emulated.AddP2P(kUid, c);
  ASSERT_NE(camera, nullptr);
  WriteDevices(*camera);
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  ASSERT_TRUE(testsupport::AllDevicesComeOnLine(*window, 10000));

  QTreeWidgetItem* node = CameraNode();
  ASSERT_NE(node, nullptr);
  // An item scrolled out of view or under a collapsed parent has no usable rectangle to click.
  window->TreeView->scrollToItem(node);
  QTest::mouseClick(window->TreeView->viewport(), Qt::RightButton, {},
                    window->TreeView->visualItemRect(node).center());
  ASSERT_TRUE(window->pmP2PTree->isVisible());
  ASSERT_TRUE(window->mniSDPlayer->isVisible());
  ASSERT_TRUE(window->mniSDPlayer->isEnabled());

  std::string title;
  TNetDVRBase* device = nullptr;
  // -1 means the player has not run; an empty list gives 0, which ends the wait and fails the
  // count check instead of timing out.
  int rows = -1;
  // Stands in for the modal loop: it drives the player and returns at once. Any other dialog is
  // rejected and leaves rows at -1.
  TfrmMain::ExecModal = [&](QDialog& d) {
    auto* player = dynamic_cast<TfrmRemotePlay*>(&d);
    if (player == nullptr) return int(QDialog::Rejected);
    d.show();
    title = d.windowTitle().toStdString();
    device = player->Device();
    player->cbbTime->setCurrentIndex(TfrmRemotePlay::twSelect);
    QTest::mouseClick(player->imgbtnSearch, Qt::LeftButton, {}, QPoint(5, 5));
    // Read straight after the click, so the search must have finished within it.
    rows = player->lvFile->topLevelItemCount();
    return int(QDialog::Rejected);
  };
  const QRect r = window->pmP2PTree->actionGeometry(window->mniSDPlayer);
  QTest::mouseClick(window->pmP2PTree, Qt::LeftButton, {}, r.center());
  ASSERT_TRUE(WaitUntil([&] { return rows >= 0; }, 20000));
  EXPECT_EQ(title, "SD player   Garden");
  EXPECT_EQ(device, window->DVRMgr->FindDVR(kUid, 0));
  EXPECT_EQ(rows, 1);

  // The camera dialog's "SD player" button opens the same player.
  TfrmP2PSetup dialog(window.get());
  dialog.AddMode = false;
  dialog.Camera = {kUid, "Garden", [&](const std::string& uid) { return window->DVRMgr->FindDVR(uid, 0); }};
  dialog.edtCamName->setText("Garden");
  dialog.show();
  // Reset so that the second wait cannot be met by the first player's result; the same hook fills
  // them again.
  rows = -1;
  device = nullptr;
  QTest::mouseClick(dialog.imgbtnPlayer, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return rows >= 0; }, 20000));
  EXPECT_EQ(device, window->DVRMgr->FindDVR(kUid, 0));
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(title, "SD player   Garden");
}

}  // namespace
