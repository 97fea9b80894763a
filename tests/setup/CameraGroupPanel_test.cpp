// The camera-group half of the device manager page, offscreen, driven through
// its tool bars, its link labels and drags from a device tree: what it does
// reaches the saved file and the main window's WM_CAMGROUPCHANGED.
#include "setup/CameraGroupPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QToolBar>
#include <QTreeWidgetItemIterator>
#include <filesystem>
#include <functional>

#include "compat/messages.h"
#include "components/QyStdCtrls.h"
#include "components/Spin.h"
#include "core/Device.h"
#include "core/unCameraGroupClass.h"
#include "setup/SetupMessages.h"
#include "tests/support/BoxCloser.h"
#include "tests/support/GroupDrops.h"
#include "tests/support/QtApp.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScratchFolder.h"

namespace {

void Trigger(QToolBar* bar, QAction* action) {
  QWidget* button = bar->widgetForAction(action);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled()) << action->text().toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
}

void ClickNode(QTreeWidget* tree, QTreeWidgetItem* node) {
  tree->scrollToItem(node);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
}

class GroupPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WidgetApp();
    sink = compat::QueueSink::Create([this](UINT msg, WPARAM, LPARAM) {
      if (msg != WM_CAMGROUPCHANGED) return LRESULT(0);
      ++changes;
      // As the main window's group tour panel does: the list read again.
      if (readAgain) groups.Load(-1);
      return LRESULT(0);
    });
    panel = std::make_unique<TCameraGroupPanel>();
    panel->Groups = &groups;
    panel->MainHandle = sink->Handle();
    panel->OnLog = [this](const std::string& text) { log.push_back(text); };
    panel->resize(520, 480);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    TCameraGroupPanel::Confirm = [this](const std::string& text) {
      asked.push_back(text);
      return answer;
    };
  }
  void TearDown() override {
    panel.reset();
    sink->Close();
  }

  // "Add Group" with a name, through the panel's controls.
  void AddGroup(const QString& name, int splitIndex = 1) {
    Trigger(panel->tlbGroup, panel->actAddItem);
    ASSERT_TRUE(panel->pnlAddGroup->isVisible());
    QTest::keyClicks(panel->edtGroupName, name);
    panel->cbbSplitter->setCurrentIndex(splitIndex);
    QTest::mouseClick(panel->lblOK, Qt::LeftButton);
  }

  QApplication& app = testsupport::WidgetApp();
  ScratchFolder home;
  TCameraGroupMgr groups;
  std::shared_ptr<compat::QueueSink> sink;
  std::unique_ptr<TCameraGroupPanel> panel;
  int changes = 0;
  bool readAgain = false;
  std::vector<std::string> log, asked;
  bool answer = true;
};

TEST_F(GroupPanel, AddModifyAndDuplicateNames) {
  testsupport::BoxCloser boxes;
  AddGroup("Lobby");
  ASSERT_EQ(groups.GetCount(), 1);
  EXPECT_FALSE(panel->pnlAddGroup->isVisible());
  EXPECT_EQ(groups.GetGroup(0)->Name, "Lobby");
  EXPECT_EQ(groups.GetGroup(0)->Splitter, 4);
  EXPECT_EQ(groups.GetGroup(0)->Interval, 10);
  EXPECT_EQ(groups.GetGroup(0)->SubStream, 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(log, std::vector<std::string>{"Add Group: Lobby"});
  EXPECT_EQ(panel->tvCameraGroup->currentItem()->text(0), "Lobby");
  TCameraGroupMgr onDisk;
  onDisk.Load(-1);
  ASSERT_EQ(onDisk.GetCount(), 1);
  EXPECT_EQ(onDisk.GetGroup(0)->Name, "Lobby");

  // The same name again keeps the panel open with the balloon; an empty
  // name does nothing; another case is another name.
  AddGroup("Lobby");
  EXPECT_TRUE(panel->pnlAddGroup->isVisible());
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"The name is Exist!"});
  panel->edtGroupName->setText("   ");
  QTest::mouseClick(panel->lblOK, Qt::LeftButton);
  EXPECT_EQ(groups.GetCount(), 1);
  QTest::mouseClick(panel->lblCancel, Qt::LeftButton);
  EXPECT_FALSE(panel->pnlAddGroup->isVisible());
  AddGroup("lobby", 0);
  ASSERT_EQ(groups.GetCount(), 2);
  EXPECT_EQ(changes, 2);

  // Modify the first: the panel shows its values; keeping its own name is no
  // duplicate, taking the other's is.
  ClickNode(panel->tvCameraGroup, panel->tvCameraGroup->topLevelItem(0));
  Trigger(panel->tlbGroup, panel->actModifyItem);
  EXPECT_EQ(panel->edtGroupName->text(), "Lobby");
  EXPECT_EQ(panel->cbbSplitter->currentText(), "4");
  panel->edtGroupName->setText("lobby");
  QTest::mouseClick(panel->lblOK, Qt::LeftButton);
  EXPECT_EQ(boxes.texts.size(), 2u);
  panel->edtGroupName->setText("Hall");
  panel->seInterval->SetValue(30);
  QTest::mouseClick(panel->lblOK, Qt::LeftButton);
  EXPECT_EQ(groups.GetGroup(0)->Name, "Hall");
  EXPECT_EQ(groups.GetGroup(0)->Interval, 30);
  EXPECT_EQ(panel->tvCameraGroup->topLevelItem(0)->text(0), "Hall");
  EXPECT_EQ(log.back(), "Modify Group: Hall");
  EXPECT_EQ(changes, 3);
}

// Stored names the name box cannot show as they are (bytes that do not
// decode) or that typing would have trimmed: "Modify Group" and OK without
// an edit writes back the bytes the file held; a name typed is trimmed.
TEST_F(GroupPanel, ModifyOKWithoutAnEditKeepsTheStoredName) {
  readAgain = true;
  for (const std::string& name : {std::string("Gate\xFF" "1"), std::string("\xC3\xC5\xB8"), std::string("  East wing ")}) {
    SCOPED_TRACE(name);
    groups.Clear();
    TCameraGroup* g = groups.AddGroup();
    g->Name = name;
    g->Splitter = 9;
    g->Interval = 25;
    ASSERT_TRUE(groups.Save());
    panel->LoadGroupTree();
    ClickNode(panel->tvCameraGroup, panel->tvCameraGroup->topLevelItem(0));
    Trigger(panel->tlbGroup, panel->actModifyItem);
    QTest::mouseClick(panel->lblOK, Qt::LeftButton);
    TCameraGroupMgr onDisk;
    onDisk.Load(-1);
    ASSERT_EQ(onDisk.GetCount(), 1);
    EXPECT_EQ(onDisk.GetGroup(0)->Name, name) << "the file holds the name";
    EXPECT_EQ(onDisk.GetGroup(0)->Splitter, 9);
    EXPECT_EQ(onDisk.GetGroup(0)->Interval, 25);
    EXPECT_EQ(log.back(), "Modify Group: " + name);
  }
  ClickNode(panel->tvCameraGroup, panel->tvCameraGroup->topLevelItem(0));
  Trigger(panel->tlbGroup, panel->actModifyItem);
  panel->edtGroupName->setText("  Hall ");
  QTest::mouseClick(panel->lblOK, Qt::LeftButton);
  EXPECT_EQ(groups.GetGroup(0)->Name, "Hall");
  // "Add Group" starts from an empty box: the name it takes is the one typed.
  AddGroup("  East wing ");
  ASSERT_EQ(groups.GetCount(), 2);
  EXPECT_EQ(groups.GetGroup(1)->Name, "East wing");
}

// The actions follow the selected node's kind.
TEST_F(GroupPanel, ActionsFollowTheSelection) {
  EXPECT_TRUE(panel->actAddItem->isEnabled());
  EXPECT_FALSE(panel->actDelItem->isEnabled());
  AddGroup("G");
  TCameraItem* item = groups.GetGroup(0)->AddItem();
  item->Host = "h";
  panel->LoadGroupTree();
  QTreeWidgetItem* group = panel->tvCameraGroup->topLevelItem(0);
  for (QAction* a : {panel->actAddItem, panel->actDelItem, panel->actModifyItem, panel->actClearItem,
                     panel->actCopy, panel->actClearCam})
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  EXPECT_FALSE(panel->actPaste->isEnabled());
  EXPECT_FALSE(panel->actDelCam->isEnabled());
  Trigger(panel->tlbCamera, panel->actCopy);
  EXPECT_TRUE(panel->actPaste->isEnabled());
  ClickNode(panel->tvCameraGroup, group->child(0));
  EXPECT_TRUE(panel->actDelCam->isEnabled());
  EXPECT_FALSE(panel->actAddItem->isEnabled());
  EXPECT_FALSE(panel->actPaste->isEnabled());
}

TEST_F(GroupPanel, PasteAddsOnlyMissingCamerasAndNotOntoItself) {
  AddGroup("A");
  AddGroup("B");
  auto add = [](TCameraGroup* g, const char* host, int port, int ch) {
    TCameraItem* i = g->AddItem();
    i->Host = host;
    i->Port = static_cast<std::uint16_t>(port);
    i->Channel = static_cast<std::uint8_t>(ch);
    i->GNO = static_cast<std::uint16_t>(100 + ch);
  };
  add(groups.GetGroup(0), "h", 8000, 0);
  add(groups.GetGroup(0), "h", 8000, 1);
  add(groups.GetGroup(1), "h", 8000, 1);
  add(groups.GetGroup(1), "h", 8001, 0);
  panel->LoadGroupTree();
  QTreeWidget* tree = panel->tvCameraGroup;
  ClickNode(tree, tree->topLevelItem(0));
  Trigger(panel->tlbCamera, panel->actCopy);
  const int before = changes;
  Trigger(panel->tlbCamera, panel->actPaste);
  EXPECT_EQ(groups.GetGroup(0)->GetCount(), 2);
  EXPECT_EQ(changes, before);
  ClickNode(tree, tree->topLevelItem(1));
  Trigger(panel->tlbCamera, panel->actPaste);
  TCameraGroup* b = groups.GetGroup(1);
  ASSERT_EQ(b->GetCount(), 3);
  EXPECT_EQ(b->GetItem(2)->Channel, 0);
  EXPECT_EQ(b->GetItem(2)->Port, 8000);
  EXPECT_EQ(b->GetItem(2)->GNO, 100);
  EXPECT_EQ(tree->topLevelItem(1)->childCount(), 3);
  EXPECT_EQ(changes, before + 1);
}

TEST_F(GroupPanel, DeleteAndClearAskFirst) {
  AddGroup("A");
  AddGroup("B");
  for (int g = 0; g < 2; ++g)
    for (int c = 0; c < 2; ++c) {
      TCameraItem* i = groups.GetGroup(g)->AddItem();
      i->Host = "h";
      i->Channel = static_cast<std::uint8_t>(c);
      i->Name = "cam" + std::to_string(c);
    }
  panel->LoadGroupTree();
  QTreeWidget* tree = panel->tvCameraGroup;
  ClickNode(tree, tree->topLevelItem(0)->child(1));
  answer = false;
  Trigger(panel->tlbCamera, panel->actDelCam);
  EXPECT_EQ(groups.GetGroup(0)->GetCount(), 2);
  answer = true;
  Trigger(panel->tlbCamera, panel->actDelCam);
  EXPECT_EQ(groups.GetGroup(0)->GetCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(log.back(), "Delete Camera in group:cam1");

  ClickNode(tree, tree->topLevelItem(1));
  Trigger(panel->tlbCamera, panel->actCopy);
  Trigger(panel->tlbCamera, panel->actClearCam);
  EXPECT_EQ(groups.GetGroup(1)->GetCount(), 0);
  EXPECT_EQ(tree->topLevelItem(1)->childCount(), 0);
  Trigger(panel->tlbGroup, panel->actDelItem);
  ASSERT_EQ(groups.GetCount(), 1);
  EXPECT_EQ(panel->CopiedGroup(), nullptr) << "a deleted group is no longer the copied one";
  EXPECT_EQ(log.back(), "Delete Group:B");
  Trigger(panel->tlbGroup, panel->actClearItem);
  EXPECT_EQ(groups.GetCount(), 0);
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  EXPECT_EQ(asked, (std::vector<std::string>{"Sure Delete the Camera?", "Sure Delete the Camera?",
                                             "Clear all camera in Group?", "Sure Delete the Group?",
                                             "Clear All Group?"}));
  TCameraGroupMgr onDisk;
  onDisk.Load(-1);
  EXPECT_EQ(onDisk.GetCount(), 0);
}

// The open panel names its group: the tool bar cannot delete it under the
// panel, and OK finds it again by its name, so a group that went meanwhile
// (another window changed the list) is told gone and no other group takes
// the panel's values.
TEST_F(GroupPanel, TheOpenPanelKeepsItsGroupByName) {
  testsupport::BoxCloser boxes;
  AddGroup("A", 2);
  AddGroup("B", 3);
  TCameraGroup* b = groups.GetGroup(1);
  b->Interval = 40;
  b->SubStream = 1;
  ASSERT_TRUE(groups.Save());
  QTreeWidget* tree = panel->tvCameraGroup;
  for (bool adding : {false, true}) {
    SCOPED_TRACE(adding ? "Add" : "Modify");
    ClickNode(tree, tree->topLevelItem(0));
    EXPECT_TRUE(panel->tlbGroup->widgetForAction(panel->actDelItem)->isEnabled());
    Trigger(panel->tlbGroup, adding ? panel->actAddItem : panel->actModifyItem);
    ASSERT_TRUE(panel->pnlAddGroup->isVisible());
    for (QAction* a : {panel->actDelItem, panel->actClearItem})
      EXPECT_FALSE(panel->tlbGroup->widgetForAction(a)->isEnabled()) << a->text().toStdString();
    // Clicking another group while it is open keeps them disabled.
    ClickNode(tree, tree->topLevelItem(1));
    EXPECT_FALSE(panel->actDelItem->isEnabled());
    QTest::mouseClick(panel->lblCancel, Qt::LeftButton);
    EXPECT_TRUE(panel->actDelItem->isEnabled());
  }

  ClickNode(tree, tree->topLevelItem(0));
  Trigger(panel->tlbGroup, panel->actModifyItem);
  panel->edtGroupName->setText("A2");
  panel->cbbSplitter->setCurrentIndex(0);
  // Group A goes while the panel is open.
  groups.DeleteGroup(groups.GetGroup(0));
  ASSERT_TRUE(groups.Save());
  const int changesBefore = changes;
  QTest::mouseClick(panel->lblOK, Qt::LeftButton);
  EXPECT_FALSE(panel->pnlAddGroup->isVisible());
  ASSERT_EQ(groups.GetCount(), 1);
  EXPECT_EQ(groups.GetGroup(0)->Name, "B");
  EXPECT_EQ(groups.GetGroup(0)->Splitter, 6);
  EXPECT_EQ(groups.GetGroup(0)->Interval, 40);
  EXPECT_EQ(groups.GetGroup(0)->SubStream, 1);
  EXPECT_EQ(changes, changesBefore) << "nothing changed, nothing told";
  EXPECT_EQ(boxes.texts.back(), "A was deleted in another window.");
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "B");
  TCameraGroupMgr onDisk;
  onDisk.Load(-1);
  ASSERT_EQ(onDisk.GetCount(), 1);
  EXPECT_EQ(onDisk.GetGroup(0)->Name, "B");
  EXPECT_EQ(onDisk.GetGroup(0)->Interval, 40);

  // The group found again takes the values, wherever it stands now.
  AddGroup("C");
  ClickNode(tree, tree->topLevelItem(1));
  Trigger(panel->tlbGroup, panel->actModifyItem);
  panel->edtGroupName->setText("C2");
  groups.DeleteGroup(groups.GetGroup(0));
  QTest::mouseClick(panel->lblOK, Qt::LeftButton);
  ASSERT_EQ(groups.GetCount(), 1);
  EXPECT_EQ(groups.GetGroup(0)->Name, "C2");
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "C2");
}

// The group a confirmation was asked for goes while the box shows (another
// window changed the list): Delete Group, Delete camera and Clear Camera
// find it gone by its name, say so, and leave the other group as it was.
TEST_F(GroupPanel, AGroupDeletedWhileTheConfirmationShows) {
  struct TCase {
    const char* name;
    bool camera;  // the camera node selected, not the group's
    QAction* TCameraGroupPanel::*action;
  };
  for (const TCase& c : {TCase{"Delete Group", false, &TCameraGroupPanel::actDelItem},
                         TCase{"Delete camera", true, &TCameraGroupPanel::actDelCam},
                         TCase{"Clear Camera", false, &TCameraGroupPanel::actClearCam}}) {
    SCOPED_TRACE(c.name);
    testsupport::BoxCloser boxes;
    groups.Clear();
    for (const char* name : {"A", "B"}) {
      TCameraGroup* g = groups.AddGroup();
      g->Name = name;
      for (int i = 0; i < 2; ++i) {
        TCameraItem* item = g->AddItem();
        item->Host = "127.0.0." + std::to_string(2 + i);
        item->Port = 8000;
        item->Name = std::string(name) + std::to_string(i);
      }
    }
    ASSERT_TRUE(groups.Save());
    panel->LoadGroupTree();
    QTreeWidget* tree = panel->tvCameraGroup;
    ClickNode(tree, c.camera ? tree->topLevelItem(0)->child(1) : tree->topLevelItem(0));
    log.clear();
    TCameraGroupPanel::Confirm = [this](const std::string&) {
      groups.DeleteGroup(groups.GetGroup(0));
      return true;
    };
    QAction* action = panel.get()->*c.action;
    Trigger(action == panel->actDelItem ? panel->tlbGroup : panel->tlbCamera, action);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"A was deleted in another window."});
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(groups.GetCount(), 1);
    EXPECT_EQ(groups.GetGroup(0)->Name, "B");
    EXPECT_EQ(groups.GetGroup(0)->GetCount(), 2);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "B");
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
  }
}

// A save that fails is told with a balloon; the window goes on.
TEST_F(GroupPanel, AFailedSaveIsShown) {
  testsupport::BoxCloser boxes;
  std::filesystem::create_directories(home.Path + "data/CameraGroup.xml/x");
  AddGroup("A");
  EXPECT_EQ(groups.GetCount(), 1);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Save failed!"});
  EXPECT_EQ(changes, 1);
  // Read again from the file it never reached, the list lost the group: the
  // tree shows the list as it is.
  readAgain = true;
  AddGroup("B");
  EXPECT_EQ(groups.GetCount(), 0);
  EXPECT_EQ(panel->tvCameraGroup->topLevelItemCount(), 0);
}

// Saves that fail in a home that takes no file, while the list is read
// again from its file at every change, as the main window reads it: the
// page shows the groups the list holds, and the copied group stays the one
// the operator copied.
TEST_F(GroupPanel, AfterAFailedSaveThePageShowsTheListAndKeepsTheCopiedGroup) {
  testsupport::BoxCloser boxes;
  readAgain = true;
  for (const char* name : {"A", "B", "C"}) {
    TCameraGroup* g = groups.AddGroup();
    g->Name = name;
    g->Splitter = 4;
    TCameraItem* item = g->AddItem();
    item->Host = std::string("host-") + name;
    item->Port = 8000;
    item->Name = std::string("cam-") + name;
  }
  ASSERT_TRUE(groups.Save());
  panel->LoadGroupTree();
  QTreeWidget* tree = panel->tvCameraGroup;
  const auto shown = [&] {
    std::vector<std::string> texts;
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) texts.push_back((*it)->text(0).toStdString());
    return texts;
  };
  const std::vector<std::string> whole = {"A", "host-A(cam-A)", "B", "host-B(cam-B)", "C", "host-C(cam-C)"};
  ASSERT_EQ(shown(), whole);
  ClickNode(tree, tree->topLevelItem(2));
  Trigger(panel->tlbCamera, panel->actCopy);
  {
    testsupport::ReadOnlyFolder readOnly(home.Path + "data");
    if (!readOnly.Works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
    // Renaming the first group, then the copied one.
    for (int row : {0, 2}) {
      SCOPED_TRACE(row);
      ClickNode(tree, tree->topLevelItem(row));
      Trigger(panel->tlbGroup, panel->actModifyItem);
      panel->edtGroupName->setText("Renamed");
      QTest::mouseClick(panel->lblOK, Qt::LeftButton);
      EXPECT_EQ(shown(), whole);
      ASSERT_NE(panel->CopiedGroup(), nullptr);
      EXPECT_EQ(panel->CopiedGroup()->Name, "C");
    }
    // Deleting the first group, then the copied one.
    for (int row : {0, 2}) {
      SCOPED_TRACE(row);
      ClickNode(tree, tree->topLevelItem(row));
      Trigger(panel->tlbGroup, panel->actDelItem);
      EXPECT_EQ(shown(), whole);
      ASSERT_NE(panel->CopiedGroup(), nullptr);
      EXPECT_EQ(panel->CopiedGroup()->Name, "C");
    }
    EXPECT_EQ(boxes.texts, std::vector<std::string>(4, "Save failed!"));
  }
  // Pasted once the home takes the file: the copied group's camera.
  ClickNode(tree, tree->topLevelItem(0));
  Trigger(panel->tlbCamera, panel->actPaste);
  TCameraGroupMgr onDisk;
  onDisk.Load(-1);
  ASSERT_EQ(onDisk.GetCount(), 3);
  ASSERT_EQ(onDisk.GetGroup(0)->GetCount(), 2);
  EXPECT_EQ(onDisk.GetGroup(0)->GetItem(1)->Host, "host-C");
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);

  // A rename the file takes: the copy follows it; a deletion it takes
  // forgets the copy.
  ClickNode(tree, tree->topLevelItem(2));
  Trigger(panel->tlbGroup, panel->actModifyItem);
  panel->edtGroupName->setText("Renamed");
  QTest::mouseClick(panel->lblOK, Qt::LeftButton);
  ASSERT_NE(panel->CopiedGroup(), nullptr);
  EXPECT_EQ(panel->CopiedGroup()->Name, "Renamed");
  ClickNode(tree, tree->topLevelItem(2));
  Trigger(panel->tlbGroup, panel->actDelItem);
  EXPECT_EQ(panel->CopiedGroup(), nullptr);
  EXPECT_EQ(groups.GetCount(), 2);
}

// Drags start from a device tree as the page's tree starts them: a node
// pressed with the left button.
class DeviceDrops : public GroupPanel {
 protected:
  void SetUp() override {
    GroupPanel::SetUp();
    ASSERT_NO_FATAL_FAILURE();
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Root";
    dvr = layer->AddDevice();
    dvr->Name = "Recorder";
    dvr->Host = "127.0.0.2";
    dvr->Port = 8000;
    dvr->ChannelCount = 4;
    dvr->CameraBase = 17;
    dvr->LEVEL = 9;
    dvr->CameraNames = {"Door", "Yard", "Gate", "Hall"};
    tree.resize(300, 400);
    tree.move(600, 0);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    ASSERT_TRUE(devices.BuildTree(&tree, true));
    panel->DeviceTree = &tree;
    AddGroup("Lobby");
    // The group already holds channel 1.
    TCameraItem* have = groups.GetGroup(0)->AddItem();
    have->Host = dvr->Host;
    have->Port = dvr->Port;
    have->Channel = 1;
    have->GNO = 18;
    panel->LoadGroupTree();
  }

  QTreeWidgetItem* DeviceNode() {
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
      if (TreeNodeObject(*it) == dvr) return *it;
    return nullptr;
  }

  // Drags node of the device tree onto target of the group tree.
  void Drag(QTreeWidgetItem* node, QTreeWidgetItem* target, QMimeData* data = nullptr) {
    accepted = testsupport::DropOnGroupTree(&tree, node, panel->tvCameraGroup, target, data);
  }

  bool accepted = false;
  TDeviceManager devices{"DevData.xml"};
  TNetDVR* dvr = nullptr;
  QTreeWidget tree;
};

// A device another window deleted while its node was dragged (the drag runs
// its own loop) adds nothing: the drop is told and the group stays as it was.
TEST_F(DeviceDrops, ADeviceDeletedDuringTheDragAddsNothing) {
  testsupport::BoxCloser boxes;
  panel->Devices = &devices;
  for (bool channel : {true, false}) {
    SCOPED_TRACE(channel ? "channel" : "device");
    ASSERT_TRUE(devices.BuildTree(&tree, true));
    dvr = devices.Layers.front()->AddDevice();
    dvr->Name = "Recorder2";
    dvr->DeviceName = "Recorder2";
    dvr->Host = "127.0.0.3";
    dvr->Port = 8000;
    dvr->ChannelCount = 2;
    ASSERT_TRUE(devices.BuildTree(&tree, true));
    tree.expandAll();
    QTreeWidgetItem* node = DeviceNode();
    ASSERT_NE(node, nullptr);
    QTreeWidgetItem* dragged = channel ? node->child(1) : node;
    ASSERT_NE(dragged, nullptr);
    const int before = changes;
    devices.Layers.front()->DeleteDevice(dvr);
    boxes.texts.clear();
    Drag(dragged, panel->tvCameraGroup->topLevelItem(0));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{node->text(0).toStdString() + " was deleted in another window."});
    EXPECT_EQ(groups.GetGroup(0)->GetCount(), 1);
    EXPECT_EQ(changes, before);
    EXPECT_TRUE(tree.isEnabled());
  }
}

TEST_F(DeviceDrops, ADeviceAddsOnlyItsMissingChannels) {
  const int before = changes;
  QTreeWidgetItem* device = DeviceNode();
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->childCount(), 4);
  Drag(device, panel->tvCameraGroup->topLevelItem(0));
  TCameraGroup* g = groups.GetGroup(0);
  ASSERT_EQ(g->GetCount(), 4);
  const int channels[] = {1, 0, 2, 3};
  for (int i = 0; i < 4; ++i) {
    const TCameraItem* item = g->GetItem(i);
    EXPECT_EQ(item->Channel, channels[i]);
    EXPECT_EQ(item->GNO, 17 + channels[i]) << i;
    if (i == 0) continue;
    EXPECT_EQ(item->Host, "127.0.0.2");
    EXPECT_EQ(item->Port, 8000);
    EXPECT_EQ(item->Level, 9);
    EXPECT_EQ(item->Name, dvr->GetChannelName(channels[i]));
  }
  QTreeWidgetItem* groupNode = panel->tvCameraGroup->topLevelItem(0);
  ASSERT_EQ(groupNode->childCount(), 4);
  EXPECT_EQ(groupNode->child(1)->text(0).toStdString(), "127.0.0.2(" + dvr->GetChannelName(0) + ")");
  EXPECT_EQ(changes, before + 1);
  EXPECT_TRUE(tree.isEnabled());
  TCameraGroupMgr onDisk;
  onDisk.Load(-1);
  ASSERT_EQ(onDisk.GetCount(), 1);
  EXPECT_EQ(onDisk.GetGroup(0)->GetCount(), 4);

  // Dropped again, on one of the group's cameras: nothing new, but the
  // list is still saved and told.
  Drag(device, groupNode->child(2));
  EXPECT_EQ(g->GetCount(), 4);
  EXPECT_EQ(changes, before + 2);
}

TEST_F(DeviceDrops, AChannelAddsItselfOnce) {
  QTreeWidgetItem* channel = DeviceNode()->child(3);
  Drag(channel, panel->tvCameraGroup->topLevelItem(0));
  TCameraGroup* g = groups.GetGroup(0);
  ASSERT_EQ(g->GetCount(), 2);
  EXPECT_EQ(g->GetItem(1)->Channel, 3);
  EXPECT_EQ(g->GetItem(1)->GNO, 20);
  EXPECT_EQ(log.back(), "Add camera " + dvr->GetChannelName(3) + " to Group Lobby ");
  Drag(channel, panel->tvCameraGroup->topLevelItem(0));
  EXPECT_EQ(g->GetCount(), 2);

  // Drags of anything else, or of another tree, are not taken.
  auto* text = new QMimeData;
  text->setText("127.0.0.2");
  Drag(DeviceNode(), panel->tvCameraGroup->topLevelItem(0), text);
  EXPECT_FALSE(accepted);
  QTreeWidget other;
  Drag(DeviceNode(), panel->tvCameraGroup->topLevelItem(0), TCameraGroupPanel::DeviceDragData(&other));
  EXPECT_FALSE(accepted);
  EXPECT_EQ(g->GetCount(), 2);
}

// The main window reads the list again at every change it is told of: the
// drops that follow one another still find their group.
TEST_F(DeviceDrops, DropsInARowWhileTheListIsReadAgainAfterEach) {
  readAgain = true;
  TLayer* layer = devices.GetLayer(0);
  for (int i = 0; i < 2; ++i) {
    TNetDVR* d = layer->AddDevice();
    d->Host = "127.0.0." + std::to_string(3 + i);
    d->Port = 8000;
    d->ChannelCount = 1 + i;
  }
  ASSERT_TRUE(devices.BuildTree(&tree, true));
  QTreeWidgetItem* layerNode = DeviceNode()->parent();
  QTreeWidgetItem* group = panel->tvCameraGroup->topLevelItem(0);
  for (int i = 0; i < 3; ++i) Drag(layerNode->child(i), group);
  ASSERT_EQ(groups.GetCount(), 1);
  EXPECT_EQ(groups.GetGroup(0)->GetCount(), 4 + 1 + 2);
  EXPECT_EQ(group->childCount(), 7);
  // The camera and copy commands still reach the list as it is now.
  ClickNode(panel->tvCameraGroup, group->child(6));
  Trigger(panel->tlbCamera, panel->actDelCam);
  EXPECT_EQ(groups.GetGroup(0)->GetCount(), 6);
  ClickNode(panel->tvCameraGroup, group);
  Trigger(panel->tlbCamera, panel->actCopy);
  AddGroup("Hall");
  ClickNode(panel->tvCameraGroup, panel->tvCameraGroup->topLevelItem(1));
  Trigger(panel->tlbCamera, panel->actPaste);
  ASSERT_EQ(groups.GetCount(), 2);
  EXPECT_EQ(groups.GetGroup(1)->GetCount(), 6);
}

// A device tree shows a device as one node (as the main window's does) or
// with its channel nodes below it; the device sits at any row among its
// siblings. A dropped device stores each of its own channels once, a dropped
// channel itself: never a channel the device does not have.
TEST_F(DeviceDrops, OnlyTheDevicesOwnChannelsAreStoredWhereverItSits) {
  for (const bool channelNodes : {false, true})
    for (const int count : {1, 2, 4})
      for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE((channelNodes ? "with channel nodes, " : "one node, ") + std::to_string(count) +
                     " channels, row " + std::to_string(row));
        TDeviceManager shown("DevData.xml");
        TLayer* layer = shown.AddLayer(true);
        TNetDVR* device = nullptr;
        for (int i = 0; i < 5; ++i) {
          TNetDVR* d = layer->AddDevice();
          d->DeviceName = "D" + std::to_string(i);
          d->Host = "127.0.0." + std::to_string(10 + i);
          d->Port = 8000;
          d->ChannelCount = i == row ? count : 3;
          if (i == row) device = d;
        }
        ASSERT_TRUE(channelNodes ? shown.BuildTree(&tree, true) : shown.BuildCenterTree(&tree, true));
        QTreeWidgetItem* node = nullptr;
        for (QTreeWidgetItemIterator it(&tree); *it != nullptr && node == nullptr; ++it)
          if (TreeNodeObject(*it) == device) node = *it;
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->parent()->indexOfChild(node), row);

        // An empty group, the device dropped on it twice.
        groups.Clear();
        groups.AddGroup()->Name = "Tour";
        panel->LoadGroupTree();
        Drag(node, panel->tvCameraGroup->topLevelItem(0));
        Drag(node, panel->tvCameraGroup->topLevelItem(0));
        const TCameraGroup* g = groups.GetGroup(0);
        ASSERT_EQ(g->GetCount(), count);
        for (int c = 0; c < count; ++c) {
          EXPECT_EQ(g->GetItem(c)->Channel, c);
          EXPECT_EQ(g->GetItem(c)->Host, device->Host);
        }
        if (!channelNodes) continue;
        // Its last channel alone, in another empty group.
        groups.AddGroup()->Name = "Last";
        panel->LoadGroupTree();
        Drag(node->child(count - 1), panel->tvCameraGroup->topLevelItem(1));
        ASSERT_EQ(groups.GetGroup(1)->GetCount(), 1);
        EXPECT_EQ(groups.GetGroup(1)->GetItem(0)->Channel, count - 1);
      }
}

// Every change the file does not take, in a read-only data folder while the
// list is read again from its file as the main window reads it: the failure
// is told and logged, no entry says the change was made, and the page shows
// the groups as the file holds them.
TEST_F(DeviceDrops, AFailedSaveLogsNoChange) {
  testsupport::BoxCloser boxes;
  readAgain = true;
  groups.GetGroup(0)->GetItem(0)->Name = "Yard";
  ASSERT_TRUE(groups.Save());
  panel->LoadGroupTree();
  AddGroup("Hall");
  QTreeWidget* groupTree = panel->tvCameraGroup;
  ClickNode(groupTree, groupTree->topLevelItem(0));
  Trigger(panel->tlbCamera, panel->actCopy);
  const auto shown = [&] {
    std::vector<std::string> texts;
    for (QTreeWidgetItemIterator it(groupTree); *it != nullptr; ++it) texts.push_back((*it)->text(0).toStdString());
    return texts;
  };
  const std::vector<std::string> whole = shown();
  ASSERT_EQ(whole.size(), 3u);
  testsupport::ReadOnlyFolder readOnly(home.Path + "data");
  if (!readOnly.Works()) GTEST_SKIP() << "this machine cannot make a folder read-only";

  struct Case {
    std::string logged;
    std::function<void()> act;
  } cases[] = {
      {"Add Group: Porch Save failed!", [&] { AddGroup("Porch"); }},
      {"Modify Group: Gate Save failed!",
       [&] {
         ClickNode(groupTree, groupTree->topLevelItem(0));
         Trigger(panel->tlbGroup, panel->actModifyItem);
         panel->edtGroupName->setText("Gate");
         QTest::mouseClick(panel->lblOK, Qt::LeftButton);
       }},
      {"Delete Group:Hall Save failed!",
       [&] {
         ClickNode(groupTree, groupTree->topLevelItem(1));
         Trigger(panel->tlbGroup, panel->actDelItem);
       }},
      {"Delete Camera in group:Yard Save failed!",
       [&] {
         ClickNode(groupTree, groupTree->topLevelItem(0)->child(0));
         Trigger(panel->tlbCamera, panel->actDelCam);
       }},
      {"Add camera " + dvr->GetChannelName(3) + " to Group Lobby  Save failed!",
       [&] { Drag(DeviceNode()->child(3), groupTree->topLevelItem(0)); }},
      {"Save failed!",
       [&] {
         ClickNode(groupTree, groupTree->topLevelItem(1));
         Trigger(panel->tlbCamera, panel->actPaste);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    boxes.texts.clear();
    log.clear();
    c.act();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Save failed!"});
    EXPECT_EQ(log, std::vector<std::string>{c.logged});
    EXPECT_EQ(shown(), whole);
  }
}

TEST_F(DeviceDrops, Screenshot) {
  Drag(DeviceNode(), panel->tvCameraGroup->topLevelItem(0));
  Trigger(panel->tlbGroup, panel->actAddItem);
  panel->edtGroupName->setText(QString::fromUtf8("院子 Yard"));
  QTest::mouseClick(panel->lblOK, Qt::LeftButton);
  ClickNode(panel->tvCameraGroup, panel->tvCameraGroup->topLevelItem(0));
  std::filesystem::create_directories(VISTAMON_SCREENSHOT_DIR);
  EXPECT_TRUE(panel->grab().save(QStringLiteral(VISTAMON_SCREENSHOT_DIR "/camera_group_panel.png")));
  Trigger(panel->tlbGroup, panel->actModifyItem);
  EXPECT_TRUE(panel->grab().save(QStringLiteral(VISTAMON_SCREENSHOT_DIR "/camera_group_panel_modify.png")));
}

}  // namespace
