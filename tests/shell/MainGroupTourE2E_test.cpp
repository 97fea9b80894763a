// Camera group tours over emulated cameras, started and stopped through the
// group panel's and the grid's menus; groups filled by dropping devices on
// them on the device page.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <memory>
#include <vector>

#include "compat/paths.h"
#include "components/QyStdCtrls.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/RecordCore_c.h"
#include "core/unCameraGroupClass.h"
#include "core/unDVRDataCore.h"
#include "core/WaitForm.h"
#include "emulator/DeviceEmulator.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "live/unCameraGroup.h"
#include "setup/CameraGroupPanel.h"
#include "setup/unAllSetup.h"
#include "setup/unDeviceSetup.h"
#include "shell/Main.h"
#include "tests/support/GroupDrops.h"
#include "tests/support/InsideLoop.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

class MainGroupTourE2E : public testsupport::MainWindowOverEmulator {
 protected:
  // Five one-camera devices; group "Four" holds the first four cameras,
  // "Five" all five; both split 4, one second apart. more adds groups
  // after them.
  void Start(const std::function<void(TCameraGroupMgr&)>& more = nullptr) {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    TCameraGroupMgr groups;
    TCameraGroup* four = groups.AddGroup();
    four->Name = "Four";
    TCameraGroup* five = groups.AddGroup();
    five->Name = "Five";
    for (TCameraGroup* g : {four, five}) {
      g->Splitter = 4;
      g->Interval = 1;
    }
    for (int i = 0; i < 5; ++i) {
      const std::string name = "CAM" + std::to_string(i + 1);
      devemu::Device* dev = testsupport::AddListedCamera(emulated.Emulator(), *layer, i, name);
      ASSERT_NE(dev, nullptr);
      devs.push_back(dev);
      for (TCameraGroup* g : {four, five}) {
        if (g == four && i == 4) continue;
        TCameraItem* item = g->AddItem();
        item->Host = dev->Host();
        item->Port = dev->Port();
        item->Name = name;
      }
    }
    if (more) more(groups);
    ASSERT_TRUE(devices.DeviceFile()->Save());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(compat::AppPath() + "data")));
    ASSERT_TRUE(groups.Save());
    ASSERT_TRUE(testsupport::OpenMainWindow(window, QSize(1280, 800)));
    ASSERT_TRUE(testsupport::AllDevicesComeOnLine(*window));
    ASSERT_NE(window->frmCameraGroup, nullptr);
  }

  TChannel* Window(int i) { return window->PreviewFrame->GetChannel(i); }
  std::string Name(int i) { return Window(i)->CameraName().toStdString(); }

  // Right-clicks the group's node and clicks item of its menu.
  void GroupMenu(int group, QAction* item) {
    QTest::mouseClick(window->btnShowGroup, Qt::LeftButton);
    QTreeWidget* tree = window->frmCameraGroup->tvCameraGroup;
    ASSERT_TRUE(tree->isVisible());
    QTreeWidgetItem* node = tree->topLevelItem(group);
    ASSERT_NE(node, nullptr);
    const QPoint at = tree->visualItemRect(node).center();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at);
    // Where the test's click makes no context-menu event, the tree is asked
    // as that event would ask it.
    if (!WaitUntil([&] { return window->frmCameraGroup->pmCameraGroup->isVisible(); }, 300))
      emit tree->customContextMenuRequested(at);
    ClickMenu(window->frmCameraGroup->pmCameraGroup, item);
  }

  // "Delete Camera" of the device tree's menu on the device of devs[i].
  void DeleteDevice(int i) {
    QTreeWidgetItem* node = window->NodeOfDevice(devs[i]->Host(), devs[i]->Port());
    ASSERT_NE(node, nullptr);
    QTest::mouseClick(window->btnShowDevice, Qt::LeftButton);
    window->TreeView->scrollToItem(node);
    QTest::mouseClick(window->TreeView->viewport(), Qt::RightButton, {},
                      window->TreeView->visualItemRect(node).center());
    ClickMenu(window->pmP2PTree, window->actDelCam);
    ASSERT_EQ(window->DeviceMgr->FindDevice(devs[i]->Host(), devs[i]->Port()), nullptr);
  }

  // The windows of the first n that a tour gave a reader, with the camera
  // each shows ("host/channel"), "" for an idle one.
  std::vector<std::string> Bound(int n) {
    std::vector<std::string> bound;
    for (int i = 0; i < n; ++i) {
      const TNetDVRDirect* reader = TLiveView::ReaderOf(Window(i));
      bound.push_back(reader != nullptr ? reader->Host + "/" + std::to_string(reader->Channel) : std::string());
    }
    return bound;
  }
  std::string Camera(int i, int channel = 0) { return devs[i]->Host() + "/" + std::to_string(channel); }

  void ClickMenu(QMenu* menu, QAction* item) {
    ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); }, 30000));
    const QRect r = menu->actionGeometry(item);
    ASSERT_TRUE(r.isValid());
    QTest::mouseClick(menu, Qt::LeftButton, {}, r.center());
  }

  std::vector<devemu::Device*> devs;
};

TEST_F(MainGroupTourE2E, AGroupThatFitsTheSplitIsShownOnceAndNotSwitched) {
  Start();
  TfrmCameraGroup* panel = window->frmCameraGroup;
  GroupMenu(0, panel->mniGroupExec);
  ASSERT_TRUE(panel->Running());
  ASSERT_TRUE(WaitUntil([&] { return panel->Passes() == 1; }, 30000));
  std::vector<void*> feeds;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Name(i), devs[i]->Host() + " : CAM" + std::to_string(i + 1));
    feeds.push_back(Window(i)->Feed);
  }
  // The panel with its running group, over the grid it fills.
  ASSERT_TRUE(WaitUntil([&] { return testsupport::ShowsVideo(Window(3)); }, 20000));
  const QString folder = QStringLiteral(VISTAMON_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(window->grab().save(folder + "/group_tour.png"));
  QTest::qWait(2600);
  EXPECT_EQ(panel->Passes(), 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Window(i)->Feed, feeds[i]) << "window " << i << " was not switched";
}

TEST_F(MainGroupTourE2E, FiveCamerasOnSplitFourTakeThreePassesAndStoppingRestoresTheGridOverAManualRecording) {
  Start();
  // The operator's own camera, recording by hand.
  window->SetSplitter(4);
  ASSERT_EQ(window->LiveView->OpenDeviceVideo(window->DeviceOfNode(window->NodeOfDevice(devs[4]->Host(), devs[4]->Port())), 0),
            TLiveView::kOpened);
  ASSERT_TRUE(WaitUntil([&] { return testsupport::ShowsVideo(Window(0)); }, 20000));
  ASSERT_TRUE(WaitUntil([&] { const BYTE d = window->RecordCore->CurrentDisk.load(); return d != 0 && d != 200; }));
  QTest::mouseClick(Window(0)->VideoPanel, Qt::LeftButton, {}, QPoint(20, 40));
  window->actCaptureFile->trigger();
  TNetDVRDirect* own = TLiveView::ReaderOf(Window(0));
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(own->ManualRecording);
  ASSERT_EQ(window->RecordCore->Thread()->GetCount(), 1);

  TfrmCameraGroup* panel = window->frmCameraGroup;
  GroupMenu(1, panel->mniGroupExec);
  ASSERT_TRUE(panel->Running());
  // The manual recording left the engine before its reader went.
  EXPECT_EQ(window->RecordCore->Thread()->GetCount(), 0);
  ASSERT_TRUE(WaitUntil([&] { return panel->Passes() >= 1; }, 30000));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Name(i), devs[i]->Host() + " : CAM" + std::to_string(i + 1));
  ASSERT_TRUE(WaitUntil([&] { return panel->Passes() >= 2; }, 30000));
  EXPECT_EQ(Name(0), devs[4]->Host() + " : CAM5");
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(Name(i), "[*]");
    EXPECT_EQ(Window(i)->Feed, nullptr);
  }
  ASSERT_TRUE(WaitUntil([&] { return panel->Passes() >= 3; }, 30000));
  EXPECT_EQ(Name(0), devs[0]->Host() + " : CAM1");

  // The grid's right button offers the group's menu, which stops the tour.
  QTest::mouseClick(Window(2)->VideoPanel, Qt::RightButton, {}, QPoint(20, 40));
  ClickMenu(panel->pmCameraGroup, panel->mniGroupExec);
  EXPECT_FALSE(panel->Running());
  // The grid as it was: the operator's camera back in window 0.
  ASSERT_TRUE(WaitUntil([&] { return TLiveView::ReaderOf(Window(0)) != nullptr; }, 5000));
  EXPECT_EQ(TLiveView::ReaderOf(Window(0))->Host, devs[4]->Host());
  for (int i = 1; i < 4; ++i) EXPECT_EQ(Window(i)->Feed, nullptr);
}

TEST_F(MainGroupTourE2E, ChangedGroupsStopTheRunningTourBeforeTheTreeIsRebuilt) {
  Start();
  TfrmCameraGroup* panel = window->frmCameraGroup;
  GroupMenu(1, panel->mniGroupExec);
  ASSERT_TRUE(WaitUntil([&] { return panel->Passes() >= 1; }, 30000));
  SendMessage(window->Handle(), WM_CAMGROUPCHANGED, 0, 0);
  EXPECT_FALSE(panel->Running());
  EXPECT_EQ(panel->tvCameraGroup->topLevelItemCount(), 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Window(i)->Feed, nullptr);
}

// The tour's Stop waits a moment; a change of the groups saved meanwhile (the
// device page's group panel tells the main window at once) reads the list
// again, which stops the tour and frees its group. The Stop then touches
// nothing that went: the tour stays stopped, the tree shows the groups.
TEST_F(MainGroupTourE2E, AStopWhoseWaitSeesTheGroupsReadAgainTouchesNoGroupThatWent) {
  Start();
  TfrmCameraGroup* panel = window->frmCameraGroup;
  GroupMenu(1, panel->mniGroupExec);
  ASSERT_TRUE(WaitUntil([&] { return panel->Passes() >= 1; }, 3000));
  testsupport::InsideLoop groupsChanged([] { return WaitForm != nullptr && WaitForm->isVisible(); },
                                        [&] { SendMessage(window->Handle(), WM_CAMGROUPCHANGED, 0, 0); });
  GroupMenu(1, panel->mniGroupExec);
  ASSERT_TRUE(groupsChanged.Ran());
  EXPECT_FALSE(panel->Running());
  EXPECT_EQ(panel->tvCameraGroup->topLevelItemCount(), 2);
  EXPECT_TRUE(panel->tvCameraGroup->isEnabled());
  EXPECT_EQ(WaitForm, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Window(i)->Feed, nullptr);
}

// The device page's group panel deletes the running tour's group from the
// list the tour shares before it tells the main window: the tour's next pass
// reads nothing of the group that went and ends the tour.
TEST_F(MainGroupTourE2E, ATourWhoseGroupTheSharedListDeletedEndsAtItsNextPass) {
  Start();
  TfrmCameraGroup* panel = window->frmCameraGroup;
  GroupMenu(1, panel->mniGroupExec);
  ASSERT_TRUE(WaitUntil([&] { return panel->Passes() >= 1; }, 3000));
  TCameraGroupMgr* groups = ProgramCameraGroups();
  ASSERT_EQ(groups->GetCount(), 2);
  groups->DeleteGroup(groups->GetGroup(1));
  EXPECT_TRUE(WaitUntil([&] { return !panel->Running(); }, 10000));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Window(i)->Feed, nullptr);
}

// Three devices dropped one after another on a new group of the device page,
// while the main window, told of every change, reads the groups again and
// rebuilds its group tree: the group holds each device's own camera, and its
// tour shows them.
TEST_F(MainGroupTourE2E, DevicesDroppedInARowOnTheDevicePagesGroupAreToured) {
  Start();
  // The device tree's menu opens the device page.
  window->TreeView->setCurrentItem(window->TreeView->topLevelItem(0));
  window->pmP2PTree->popup(window->TreeView->mapToGlobal(QPoint(10, 10)));
  window->mniDeviceManager->trigger();
  window->pmP2PTree->close();
  ASSERT_NE(window->frmAllSetup, nullptr);
  TfrmDeviceSetup* page = window->frmAllSetup->DeviceSetup;
  ASSERT_NE(page, nullptr);
  TCameraGroupPanel* groups = page->GroupPanel;
  QTest::mouseClick(groups->tlbGroup->widgetForAction(groups->actAddItem), Qt::LeftButton);
  QTest::keyClicks(groups->edtGroupName, "Three");
  groups->cbbSplitter->setCurrentIndex(1);  // split 4
  QTest::mouseClick(groups->lblOK, Qt::LeftButton);
  ASSERT_EQ(groups->tvCameraGroup->topLevelItemCount(), 3);

  // The last three devices, each listed with its one channel, are dropped
  // on the new group.
  for (int i = 2; i < 5; ++i) {
    const TNetDVR* record = window->DeviceMgr->FindDevice(devs[i]->Host(), devs[i]->Port());
    QTreeWidgetItem* node = nullptr;
    for (QTreeWidgetItemIterator it(page->tvMain); *it != nullptr; ++it)
      if (TreeNodeObject(*it) == record) node = *it;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->childCount(), 1);
    EXPECT_TRUE(testsupport::DropOnGroupTree(page->tvMain, node, groups->tvCameraGroup,
                                             groups->tvCameraGroup->topLevelItem(2)));
  }
  const TCameraGroupMgr* list = ProgramCameraGroups();
  ASSERT_EQ(list->GetCount(), 3);
  const TCameraGroup* three = list->GetGroup(2);
  ASSERT_EQ(three->GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(three->GetItem(i)->Host, devs[2 + i]->Host());
    EXPECT_EQ(three->GetItem(i)->Channel, 0);
  }
  EXPECT_EQ(groups->tvCameraGroup->topLevelItem(2)->childCount(), 3);
  TfrmCameraGroup* panel = window->frmCameraGroup;
  ASSERT_EQ(panel->tvCameraGroup->topLevelItemCount(), 3);
  EXPECT_EQ(panel->tvCameraGroup->topLevelItem(2)->childCount(), 3);

  // Back in the live view, the group's tour shows the three cameras.
  QTest::mouseClick(window->imgbtnPreview, Qt::LeftButton);
  GroupMenu(2, panel->mniGroupExec);
  ASSERT_TRUE(panel->Running());
  ASSERT_TRUE(WaitUntil([&] { return panel->Passes() >= 1; }, 30000));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(WaitUntil([&] { return testsupport::ShowsVideo(Window(i)); }, 20000)) << "window " << i;
    EXPECT_EQ(Name(i), devs[2 + i]->Host() + " : Camera 01");
  }
}

// A group keeps the entries of a device deleted since and of a channel its
// device no longer has; its tour shows the cameras the device tree has, one
// after another from the first window, and leaves no window to the others.
TEST_F(MainGroupTourE2E, ATourPassesByCamerasTheDeviceTreeNoLongerHas) {
  Start([this](TCameraGroupMgr& groups) {
    TCameraGroup* gone = groups.AddGroup();
    gone->Name = "Gone";
    gone->Splitter = 4;
    gone->Interval = 1;
    auto add = [&](int i, int channel) {
      TCameraItem* item = gone->AddItem();
      item->Host = devs[i]->Host();
      item->Port = devs[i]->Port();
      item->Channel = static_cast<std::uint8_t>(channel);
      item->Name = "CAM" + std::to_string(i + 1) + "/" + std::to_string(channel);
    };
    // The third device had two channels once.
    add(0, 0);
    add(1, 0);
    add(2, 1);
    add(2, 0);
    add(3, 0);
  });
  DeleteDevice(1);
  TfrmCameraGroup* panel = window->frmCameraGroup;
  // The group page still lists the deleted device's camera.
  ASSERT_EQ(panel->tvCameraGroup->topLevelItemCount(), 3);
  EXPECT_EQ(ProgramCameraGroups()->GetGroup(2)->GetCount(), 5);

  GroupMenu(2, panel->mniGroupExec);
  ASSERT_TRUE(panel->Running());
  ASSERT_TRUE(WaitUntil([&] { return panel->Passes() >= 1; }, 30000));
  EXPECT_EQ(Bound(4), (std::vector<std::string>{Camera(0), Camera(2), Camera(3), ""}));
  EXPECT_EQ(Name(3), "[*]");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(WaitUntil([&] { return testsupport::ShowsVideo(Window(i)); }, 20000)) << "window " << i;
  // Nothing the device tree lacks was dropped from the stored group.
  TCameraGroupMgr stored;
  stored.Load(-1);
  ASSERT_EQ(stored.GetCount(), 3);
  EXPECT_EQ(stored.GetGroup(2)->GetCount(), 5);
}

// A device deleted in the device tree while a tour shows it: its window's
// video closes with the device, and the tour stops cleanly afterwards
// without touching the reader that went with it.
TEST_F(MainGroupTourE2E, ADeviceDeletedWhileItsCameraIsTouredLeavesTheTourWhole) {
  // Five cameras on split 4, ten minutes a pass: the first pass stays.
  Start([this](TCameraGroupMgr& groups) {
    TCameraGroup* slow = groups.AddGroup();
    slow->Name = "Slow";
    slow->Splitter = 4;
    slow->Interval = 600;
    for (int i = 0; i < 5; ++i) {
      TCameraItem* item = slow->AddItem();
      item->Host = devs[i]->Host();
      item->Port = devs[i]->Port();
      item->Name = "CAM" + std::to_string(i + 1);
    }
  });
  TfrmCameraGroup* panel = window->frmCameraGroup;
  GroupMenu(2, panel->mniGroupExec);
  ASSERT_TRUE(WaitUntil([&] { return panel->Passes() >= 1; }, 30000));
  ASSERT_EQ(Bound(4), (std::vector<std::string>{Camera(0), Camera(1), Camera(2), Camera(3)}));
  DeleteDevice(0);
  EXPECT_EQ(Bound(4), (std::vector<std::string>{"", Camera(1), Camera(2), Camera(3)}));
  ASSERT_TRUE(panel->Running());
  GroupMenu(2, panel->mniGroupExec);
  EXPECT_FALSE(panel->Running());
  EXPECT_EQ(Bound(4), std::vector<std::string>(4, ""));
  // The devices left still play in the grid.
  ASSERT_EQ(window->LiveView->OpenDeviceVideo(window->DeviceOfNode(window->NodeOfDevice(devs[4]->Host(), devs[4]->Port())), 0),
            TLiveView::kOpened);
  EXPECT_TRUE(WaitUntil([&] {
    for (int i = 0; i < 4; ++i)
      if (testsupport::ShowsVideo(Window(i))) return true;
    return false;
  }, 20000));
}

}  // namespace
