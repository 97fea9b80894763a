// The main window's recording status and log pages, reached through their
// buttons: the page form is made when entered and freed when left, and the
// recording engine tells only the shown status page.
#include "shell/Main.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include "components/QyStdCtrls.h"
#include "core/LogCore.h"
#include "core/RecordCore_c.h"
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

}  // namespace
