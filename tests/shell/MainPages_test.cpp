// The main window's recording status and log pages, reached through their
// buttons: the page form is made when entered and freed when left, and the
// recording engine tells only the shown status page. The playback page
// takes the device panel and the group tab away until another page shows.
#include "shell/Main.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "components/QyStdCtrls.h"
#include "core/LogCore.h"
#include "core/RecordCore_c.h"
#include "live/unCameraGroup.h"
#include "setup/unLogManager.h"
#include "setup/unRecordUI.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

class MainPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void SetUp() override { testsupport::AnswerMainWindowBoxes(); }
  void TearDown() override { window.reset(); }

  ScratchFolder scratch;
  std::unique_ptr<TfrmMain> window;
};

TEST_F(MainPages, RecordButtonAndToolsMenuOpenTheirPagesAndLeavingFreesThem) {
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  EXPECT_TRUE(window->imgbtnRecord->isVisible());
  EXPECT_TRUE(window->btnTools->isVisible());

  QTest::mouseClick(window->imgbtnRecord, Qt::LeftButton);
  ASSERT_NE(window->frmRecordUI, nullptr);
  EXPECT_EQ(window->CurrentPage, 3);
  EXPECT_TRUE(window->frmRecordUI->isVisible());
  EXPECT_FALSE(window->PreviewFrame->isVisible());
  EXPECT_TRUE(window->frmRecordUI->Filled());
  EXPECT_EQ(window->RecordCore->OwnerWnd.load(), window->frmRecordUI->Handle());
  EXPECT_TRUE(window->imgbtnRecord->Down());
  QPointer<QWidget> status = window->frmRecordUI;

  // Tools, then "Log Manager" in its menu.
  QTest::mouseClick(window->btnTools, Qt::LeftButton);
  ASSERT_TRUE(window->pmOper->isVisible());
  QTest::mouseClick(window->pmOper, Qt::LeftButton, {},
                    window->pmOper->actionGeometry(window->actLogManager).center());
  ASSERT_NE(window->frmLogManager, nullptr);
  EXPECT_EQ(window->CurrentPage, 4);
  EXPECT_TRUE(status.isNull());
  EXPECT_EQ(window->RecordCore->OwnerWnd.load(), nullptr);
  EXPECT_TRUE(window->btnTools->Down());
  EXPECT_FALSE(window->imgbtnRecord->Down());

  // The viewer shows the window's own log: the login is there.
  window->frmLogManager->SetRange(Date(), Date() + 1);
  QTest::mouseClick(window->frmLogManager->btnSearch, Qt::LeftButton);
  EXPECT_GT(window->frmLogManager->lvLogData->topLevelItemCount(), 0);

  QTest::mouseClick(window->imgbtnPreview, Qt::LeftButton);
  EXPECT_EQ(window->CurrentPage, 0);
  EXPECT_EQ(window->frmLogManager, nullptr);
  EXPECT_TRUE(window->PreviewFrame->isVisible());
}

TEST_F(MainPages, ThePlaybackPageHidesTheDevicePanelAndTheGroupTabUntilAnotherPageShows) {
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  auto click = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); };
  // The search panel is open and the group tab shown when the page comes.
  click(window->btnSearchDevice);
  ASSERT_TRUE(window->pnSearch->isVisible());
  click(window->btnShowGroup);
  ASSERT_TRUE(window->frmCameraGroup->isVisible());
  click(window->btnShowDevice);

  struct Page {
    TImgBtn* button;
    int page;
  } const others[] = {{window->imgbtnPreview, 0}, {window->imgbtnRecord, 3}};
  for (const Page& other : others) {
    SCOPED_TRACE(other.page);
    click(window->imgbtnPlayer);
    ASSERT_EQ(window->CurrentPage, 2);
    EXPECT_FALSE(window->pnDevice->isVisible());
    EXPECT_FALSE(window->pnSearch->isVisible());
    EXPECT_FALSE(window->btnShowGroup->isEnabled());
    click(window->btnShowGroup);
    EXPECT_FALSE(window->frmCameraGroup->isVisible()) << "the group tab is off";
    EXPECT_TRUE(window->TreeView->isVisible()) << "the page plays from the tree";

    click(other.button);
    ASSERT_EQ(window->CurrentPage, other.page);
    EXPECT_TRUE(window->pnDevice->isVisible());
    EXPECT_TRUE(window->pnSearch->isVisible()) << "its button is still down";
    EXPECT_TRUE(window->btnShowGroup->isEnabled());
  }

  // Entered from the group tab, the page shows the tree.
  click(window->imgbtnPreview);
  click(window->btnShowGroup);
  ASSERT_TRUE(window->frmCameraGroup->isVisible());
  click(window->imgbtnPlayer);
  ASSERT_EQ(window->CurrentPage, 2);
  EXPECT_FALSE(window->frmCameraGroup->isVisible());
  EXPECT_TRUE(window->TreeView->isVisible());
  EXPECT_TRUE(window->btnShowDevice->isChecked());
}

}  // namespace
