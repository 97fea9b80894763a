// The live page's commands over emulated cameras on loopback, as PNGs for
// people to look at: the split picker open under its button, the grid's and
// the tree's popup menus open, and full screen, each with cameras playing.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "compat/library.h"
#include "compat/paths.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/NetDVRCore.h"
#include "core/ParamStore.h"
#include "emulator/DeviceEmulator.h"
#include "live/PreviewFrame.h"
#include "shell/Main.h"
#include "shell/unSplitter.h"
#include "shell/unUserLogin.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitForVideo;
using testsupport::WaitUntil;

// Writes a device file of emulated cameras, opens the main window on it and drives the live page
// with mouse and key, saving a picture at each stage. The window learns of the cameras only
// through that file, so the emulator and the file come first, then the window, then the wait until
// every device is on line. Each popup is shot while open and dismissed before the next step.
class MainCommandsE2E : public testsupport::MainWindowOverEmulator {
 protected:
  void Start(int count) {
    WriteParamInt("Language", 2);
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    const char* const names[] = {"Gate", "Lobby", "Parking", "Stairs", "Store", "Yard"};
    for (int i = 0; i < count; ++i) {
      // The names repeat past six cameras: index 6 takes 6 % 6 = 0, "Gate" again.
      ASSERT_NE(testsupport::AddListedCamera(emulated.Emulator(), *layer, i, names[i % 6]), nullptr);
    }
    // This manager is separate from the window's own, so the layer must be on disk before the
    // window opens.
    ASSERT_TRUE(devices.DeviceFile()->Save());
    ASSERT_TRUE(testsupport::OpenMainWindow(window, QSize(1280, 720)));
    window->activateWindow();
    // Esc is a shortcut of the active window, and the test leaves full screen by it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(testsupport::AllDevicesComeOnLine(*window));
  }

  // The window with the top-level windows over it (menus, the picker) drawn
  // where they stand.
  void Shoot(const QString& name, const std::vector<QWidget*>& over = {}) {
    testsupport::SaveShot(VISTAMON_SCREENSHOT_DIR, *window, name, over);
  }
};

TEST_F(MainCommandsE2E, ScreenshotsOfThePickerTheMenusAndFullScreenWithCamerasPlaying) {
  Start(6);
  QTest::mouseClick(window->SplitButtons[3], Qt::LeftButton);  // 9
  QTest::mouseClick(window->btnPlayCamera, Qt::LeftButton);
  EXPECT_EQ(window->PreviewFrame->GetPreviewCount(), 6);
  // The count above holds as soon as the windows are assigned; pictures arrive later, and the
  // shots need them.
  ASSERT_TRUE(WaitForVideo(*window, 6));

  QTest::mouseClick(window->imgbtnSplitter, Qt::LeftButton);
  ASSERT_NE(window->frmSplitter, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window->frmSplitter));
  Shoot("main_split_picker", {window->frmSplitter});
  window->frmSplitter->close();

  // Positions count from 0, so this is the fifth of nine windows.
  TChannel* w = window->PreviewFrame->GetChannel(4);
  QTest::mouseClick(w->VideoPanel, Qt::RightButton, {}, w->VideoPanel->rect().center());
  ASSERT_TRUE(window->pmVideo->isVisible());
  Shoot("main_video_menu", {window->pmVideo});
  window->pmVideo->hide();

  const TNetDVR* parking = window->DeviceMgr->FindDevice("127.0.0.4", 0);
  ASSERT_NE(parking, nullptr);
  // The node is looked up by the record's own port, as the search above passed 0.
  QTreeWidgetItem* node = window->NodeOfDevice(parking->Host, parking->Port);
  ASSERT_NE(node, nullptr);
  // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
  // tree.
  QTest::mouseClick(window->TreeView->viewport(), Qt::RightButton, {}, window->TreeView->visualItemRect(node).center());
  ASSERT_TRUE(window->pmP2PTree->isVisible());
  Shoot("main_tree_menu", {window->pmP2PTree});
  window->pmP2PTree->hide();

  QTest::mouseClick(window->btnFullScreen, Qt::LeftButton);
  ASSERT_TRUE(window->FullScreen());
  // The full-screen state can be set before the layout has followed; the grid spans the window
  // only afterwards.
  ASSERT_TRUE(WaitUntil([&] { return window->PreviewFrame->width() == window->width(); }, 30000));
  ASSERT_TRUE(WaitForVideo(*window, 6));
  Shoot("main_full_screen");
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_FALSE(window->FullScreen());
}

}  // namespace
