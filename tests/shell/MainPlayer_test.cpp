// The main window's playback page and picture command, reached through
// their controls: the local player replaces the live grid (whose windows are
// parked and come back on the live page), takes the tree's double clicks and
// is freed when the page is left; "Picture Manager" in the tools menu opens
// the picture manager.
#include "shell/Main.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>
#include <cmath>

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
    ASSERT_TRUE(testsupport::OpenMainWindow(window, QSize(1280, 720)));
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

// The control lies wholly inside each of its parents up to the window.
bool FullyShown(const QWidget* w) {
  QRect r = w->rect();
  for (const QWidget* p = w; !p->isWindow() && p->parentWidget() != nullptr; p = p->parentWidget()) {
    r.moveTopLeft(p->mapToParent(r.topLeft()));
    if (!p->parentWidget()->rect().contains(r)) return false;
  }
  return true;
}

bool IsControl(QWidget* w) {
  return qobject_cast<QAbstractButton*>(w) != nullptr || dynamic_cast<TImgBtn*>(w) != nullptr ||
         qobject_cast<QComboBox*>(w) != nullptr || qobject_cast<QAbstractSlider*>(w) != nullptr ||
         qobject_cast<QLineEdit*>(w) != nullptr || qobject_cast<QAbstractSpinBox*>(w) != nullptr;
}

TEST_F(MainPlayer, OnTheSmallestScreenEveryControlOfThePageShowsAndSearchRuns) {
  Start();
  QTest::mouseClick(window->imgbtnPlayer, Qt::LeftButton);
  TfrmLocalPlayer* player = window->frmLocalPlayer;
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->PlayerTool, nullptr);
  // The page fits the screen: the window can be made that small.
  EXPECT_LE(window->minimumSizeHint().width(), 1366);
  EXPECT_LE(window->minimumSizeHint().height(), 768);
  window->resize(1366, 768);
  QCoreApplication::processEvents();
  int controls = 0;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!IsControl(w) || !w->isVisible() || !(player->isAncestorOf(w) || window->pnLeftToolBar->isAncestorOf(w)))
      continue;
    ++controls;
    EXPECT_TRUE(FullyShown(w)) << w->metaObject()->className() << " " << w->objectName().toStdString() << " "
                               << w->toolTip().toStdString();
  }
  // The page's own controls and the tabs (the device panel is off here).
  EXPECT_GT(controls, 15);
  TImgBtn* search = player->PlayerTool->btnSearchFile;
  ASSERT_TRUE(search->isVisible());
  EXPECT_FALSE(search->Pic().Empty()) << "the search button's picture";
  EXPECT_EQ(search->size(), QSize(search->Pic().Width(), search->Pic().Height())) << "the whole picture";

  // A camera on a window, then Search: the day searched is the calendar's.
  DoubleClick("127.0.0.2");
  player->PlayTime = 0;
  QTest::mouseClick(search, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(player->PlayTime, std::trunc(player->PlayerTool->GetSearchDate()) + 0.5);
}

// On the smallest screens the page's time bar shows the whole day: its last
// hour column lies within the bar and a click there plays from 23:xx.
// Zoomed into that hour, "Shift left" and "Shift right" come back to it and
// it shows whole, to 23:59.
TEST_F(MainPlayer, EveryHourOfTheTimeBarIsReachedOnTheSmallestScreens) {
  Start();
  QTest::mouseClick(window->imgbtnPlayer, Qt::LeftButton);
  TfrmLocalPlayer* player = window->frmLocalPlayer;
  ASSERT_NE(player, nullptr);
  TTimeBarGrid* bar = player->dgFileTimeBar;
  auto timeAt = [&](int x) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, 40));
    return player->PlayTime - std::trunc(player->PlayTime);
  };
  for (QSize size : {QSize(1280, 680), QSize(1366, 768)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_EQ(bar->LeftCol(), 1);
    const int w = bar->ColWidth();
    const int lastHour = TimeBar::kColumn0 + 1 + 23 * (w + 1) + w / 2;
    const int dayEnd = TimeBar::kColumn0 + 1 + 24 * (w + 1) - 1;
    ASSERT_LT(dayEnd, bar->width()) << "the day ends within the bar";
    EXPECT_GE(timeAt(lastHour), EncodeTime(23, 0, 0, 0));
    EXPECT_EQ(player->ClickCol, 24);
    EXPECT_GE(timeAt(dayEnd), EncodeTime(23, 58, 0, 0));

    QTest::mouseClick(player->btnTimeZoom, Qt::LeftButton);
    ASSERT_EQ(bar->LeftCol(), 24);
    for (TImgBtn* b : {player->btnLast, player->btnLast, player->btnNext, player->btnNext})
      QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_EQ(bar->LeftCol(), 24);
    const int lastPixel = TimeBar::kColumn0 + 1 + bar->ColWidth() - 1;
    ASSERT_LT(lastPixel, bar->width()) << "the zoomed hour shows whole";
    EXPECT_GE(timeAt(lastPixel), EncodeTime(23, 59, 0, 0));
    QTest::mouseClick(player->btnTimeZoom, Qt::LeftButton);
  }
}

TEST_F(MainPlayer, TheWindowsMenuOpensAtThePointer) {
  Start();
  window->move(0, 0);
  window->resize(800, 600);
  QTest::mouseClick(window->imgbtnPlayer, Qt::LeftButton);
  TfrmLocalPlayer* player = window->frmLocalPlayer;
  ASSERT_NE(player, nullptr);
  QCoreApplication::processEvents();
  // The third window, under the first: its corner is away from the grid's,
  // and the menu fits on the screen below the pointer.
  TChannel* third = player->PreviewFrame->GetChannel(2);
  ASSERT_TRUE(third->isVisible());
  ASSERT_GT(third->mapTo(player->PreviewFrame, QPoint(0, 0)).y(), 100);
  const QPoint at(20, 20);
  QTest::mouseClick(third->VideoPanel, Qt::RightButton, {}, at);
  ASSERT_TRUE(player->pmSplitter->isVisible());
  EXPECT_EQ(player->pmSplitter->pos(), third->VideoPanel->mapToGlobal(at));
  player->pmSplitter->hide();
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
