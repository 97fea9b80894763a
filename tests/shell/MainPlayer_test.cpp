// The main window's playback page and picture command, reached through
// their controls: the local player replaces the live grid (whose windows are
// parked and come back on the live page), takes the tree's double clicks and
// is freed when the page is left; "Picture Manager" in the tools menu opens
// the picture manager.
#include "shell/Main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include "components/QyStdCtrls.h"
#include "core/Device.h"
#include "core/ParamStore.h"
#include "live/PreviewFrame.h"
#include "playback/unLocalPlayer.h"
#include "playback/unPicView.h"
#include "playback/unPlayerTool.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

class MainPlayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void SetUp() override { testsupport::AnswerMainWindowBoxes(); }
  void TearDown() override {
    window.reset();
    TfrmMain::ExecModal = nullptr;
    CurrentUser = nullptr;
  }

  void Start() {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    for (int i = 0; i < 2; ++i) {
      TNetDVR* d = layer->AddDevice();
      d->DeviceName = "CAM" + std::to_string(i + 1);
      d->Host = "127.0.0." + std::to_string(2 + i);
      d->Port = 9;
      d->ChannelCount = 1;
    }
    ASSERT_TRUE(devices.DeviceFile()->Save());
    window = std::make_unique<TfrmMain>();
    ASSERT_TRUE(window->FormCreate());
    window->resize(1280, 720);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void DoubleClick(const std::string& host) {
    QTreeWidgetItem* node = window->NodeOfDevice(host, 9);
    ASSERT_NE(node, nullptr);
    const QPoint at = window->TreeView->visualItemRect(node).center();
    QTest::mouseClick(window->TreeView->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window->TreeView->viewport(), Qt::LeftButton, {}, at);
  }

  ScratchFolder scratch;
  std::unique_ptr<TfrmMain> window;
};

TEST_F(MainPlayer, ThePlayerButtonShowsThePlaybackPageAndParksTheLiveWindows) {
  WriteParamBool("SaveSoftState", true);
  Start();
  ASSERT_TRUE(window->imgbtnPlayer->isVisible());
  DoubleClick("127.0.0.2");  // live
  ASSERT_TRUE(window->PreviewFrame->GetChannel(0)->Previewing());

  QTest::mouseClick(window->imgbtnPlayer, Qt::LeftButton);
  ASSERT_EQ(window->CurrentPage, 2);
  QPointer<TfrmLocalPlayer> player = window->frmLocalPlayer;
  ASSERT_FALSE(player.isNull());
  EXPECT_TRUE(player->isVisible());
  EXPECT_FALSE(window->PreviewFrame->isVisible());
  EXPECT_TRUE(window->imgbtnPlayer->Down());
  EXPECT_FALSE(window->PreviewFrame->GetChannel(0)->Previewing()) << "the live windows are parked";
  ASSERT_NE(player->PlayerTool, nullptr);
  EXPECT_TRUE(window->pnLeftToolBar->isAncestorOf(player->PlayerTool));
  EXPECT_TRUE(player->PlayerTool->isVisible());

  // The tree plays its cameras in the next window instead of live.
  DoubleClick("127.0.0.3");
  EXPECT_EQ(player->PlusData[0].Host, "127.0.0.3");
  DoubleClick("127.0.0.2");
  EXPECT_EQ(player->PlusData[1].Host, "127.0.0.2");
  EXPECT_EQ(player->NextWindow, 2);

  // Back to the live page: the player goes and the parked window comes back.
  QTest::mouseClick(window->imgbtnPreview, Qt::LeftButton);
  EXPECT_EQ(window->CurrentPage, 0);
  EXPECT_TRUE(player.isNull());
  EXPECT_TRUE(window->PreviewFrame->isVisible());
  EXPECT_TRUE(window->PreviewFrame->GetChannel(0)->Previewing());
  // A double click opens live video again.
  DoubleClick("127.0.0.3");
  EXPECT_TRUE(window->PreviewFrame->GetChannel(1)->Previewing());

  // Closing on the playback page frees the player first.
  QTest::mouseClick(window->imgbtnPlayer, Qt::LeftButton);
  ASSERT_NE(window->frmLocalPlayer, nullptr);
  window.reset();
}

TEST_F(MainPlayer, PictureManagerOpensFromTheToolsMenu) {
  Start();
  int shown = 0;
  TfrmMain::ExecModal = [&](QDialog& d) {
    if (dynamic_cast<TfrmPicView*>(&d) != nullptr) ++shown;
    return int(QDialog::Rejected);
  };
  QTest::mouseClick(window->btnTools, Qt::LeftButton);
  ASSERT_TRUE(window->pmOper->isVisible());
  ASSERT_TRUE(window->actPicture->isEnabled());
  QTest::mouseClick(window->pmOper, Qt::LeftButton, {}, window->pmOper->actionGeometry(window->actPicture).center());
  EXPECT_EQ(shown, 1);
}

}  // namespace
