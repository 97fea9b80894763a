// The role rights dialog and the camera rights dialog offscreen: the masks
// the check lists stand for, what a missing catalog leaves alone, the view
// masks of a 4- and a 32-channel device, the check tree's cascading, and a
// cancelled rights dialog taking back the camera rights.
#include "setup/unRoleRight.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <fstream>

#include "compat/paths.h"
#include "core/Device.h"
#include "core/UserRole.h"
#include "setup/TreeClass.h"
#include "setup/unUserCameraRight.h"
#include "tests/setup/SetupDialogs.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Builds a checkable list with the given rows ticked. The list has no parent, so the caller owns
// it; the items belong to the list because it is passed to their constructor. Each number in
// ticked must be below entries, or item() returns null.
QListWidget* ListOf(int entries, std::initializer_list<int> ticked) {
  auto* list = new QListWidget;
  for (int i = 0; i < entries; ++i) {
    auto* item = new QListWidgetItem(QString::number(i), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  for (int k : ticked) list->item(k)->setCheckState(Qt::Checked);
  return list;
}

// Row k of a list stands for bit k of the mask. Bits past the last row come out set, so a right
// the catalog does not list is granted. With 5 rows and rows 0 and 2 ticked, the low bits give 5
// and the upper 27 are all ones: 0xFFFFFFE0 | 0x05 = 0xFFFFFFE5. With 32 rows no bit is left over,
// and an empty list hands back the previous mask.
TEST(RoleRight, ListMaskTicksAndGrantsWhatTheCatalogDoesNotList) {
  testsupport::WidgetApp();
  struct Case {
    int entries;
    std::initializer_list<int> ticked;
    std::uint32_t previous;
    std::uint32_t mask;
  };
  const Case cases[] = {
      {5, {0, 2}, 0, 0xFFFFFFE5u},
      {5, {0, 1, 2, 3, 4}, 0, 0xFFFFFFFFu},
      {5, {}, 0xFFFFFFFFu, 0xFFFFFFE0u},
      {32, {}, 0xFFFFFFFFu, 0u},
      {32, {31}, 0, 0x80000000u},
      // a group the catalog lacks says nothing: the mask stays
      {0, {}, 0x12345678u, 0x12345678u},
      {0, {}, 0u, 0u},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QListWidget> list(ListOf(c.entries, c.ticked));
    EXPECT_EQ(TfrmRoleRight::GetListMask(list.get(), c.previous), c.mask) << c.entries << " entries";
  }
}

TEST(TreeViewEx, ClicksAndSelectionReachTheirCallbacks) {
  testsupport::WidgetApp();
  TTreeViewEx tree;
  tree.resize(300, 200);
  std::vector<std::string> heard;
  // Only the address of this variable matters: it is a marker that GetNodeObject must return for
  // the root.
  int object = 0;
  QTreeWidgetItem* root = tree.AddNode(nullptr, "root", &object);
  // The callback given with a node hears only about that node's selection, 1 when gained and 0
  // when lost. The root gets none, so selecting it later shows up only as the leaf losing its
  // selection.
  QTreeWidgetItem* leaf = tree.AddNode(root, "leaf", nullptr,
                                       [&](QTreeWidgetItem*, int selected, void*) {
                                         heard.push_back("leaf selected " + std::to_string(selected));
                                       });
  tree.expandAll();
  tree.OnCheckChanged = [&](TTreeViewEx*, QTreeWidgetItem* node, bool checked, void*) {
    heard.push_back(node->text(0).toStdString() + (checked ? " ticked" : " unticked"));
  };
  tree.OnNodePress = [&](TTreeViewEx*, QTreeWidgetItem* node, void*) {
    heard.push_back(node->text(0).toStdString() + " pressed");
  };
  tree.OnNodeHover = [&](TTreeViewEx*, QTreeWidgetItem* node, QPoint, bool, void*) {
    heard.push_back(std::string("hover ") + (node != nullptr ? node->text(0).toStdString() : "none"));
  };
  tree.show();
  EXPECT_EQ(tree.GetNodeObject(root), &object);
  const QRect text = tree.visualItemRect(leaf);
  // Ten pixels in from the left of the item hits its check box, sixty hits its text. The first
  // click therefore ticks, the second presses the node, and the third moves the selection to the
  // root.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(text.left() + 10, text.center().y()));
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(text.left() + 60, text.center().y()));
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(root).center() + QPoint(40, 0));
  // A programmatic change is not the operator's.
  tree.SetChecked(leaf, false);
  // The exact list also proves what is not reported: ticking the box is no press, pressing the
  // already selected leaf gives no second selection, and SetChecked calls no callback.
  EXPECT_EQ(heard, (std::vector<std::string>{"leaf selected 1", "leaf ticked", "leaf pressed", "leaf selected 0",
                                             "root pressed"}));
  heard.clear();
  QTest::mouseMove(tree.viewport(), QPoint(text.left() + 60, text.center().y()));
  // The hover is not expected at once after the move, so the test waits up to three seconds for
  // the first entry.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !heard.empty(); }, 3000));
  EXPECT_EQ(heard, std::vector<std::string>{"hover leaf"});
}

class RightsDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }

  void SetUp() override {
    role.ID = "R";
    role.LEVEL = 3;
  }

  // Writes the rights catalog, which is XML despite the file's name. A group's ID is one more than
  // its index in the role: Users with ID 1 fills mask 0, and Preview with ID 4 fills mask 3, shown
  // in chklstRecordPlay. ID 9 is a group the dialog has no use for. The tests call this before
  // they build a dialog.
  void WriteCatalog(int previewEntries) {
    std::ofstream out(home.Path + "RoleClient.dll");
    out << "<?xml version=\"1.0\"?>\n<Rights>\n <Users ID=\"1\"><a Value=\"Add role\"/><b Value=\"Delete role\"/></Users>\n"
        << " <Preview ID=\"4\">";
    for (int i = 0; i < previewEntries; ++i) out << "<R Value=\"Right " << i << "\"/>";
    out << "</Preview>\n <Unknown ID=\"9\"><R Value=\"Never shown\"/></Unknown>\n</Rights>\n";
  }

  // Devices of DevData.xml under one layer, with the given channel counts.
  std::vector<TNetDVR*> WriteDevices(std::initializer_list<int> channels) {
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Site";
    std::vector<TNetDVR*> added;
    int n = 0;
    for (int count : channels) {
      TNetDVR* device = layer->AddDevice();
      device->DeviceName = "DVR" + std::to_string(++n);
      device->Host = "192.168.1." + std::to_string(n);
      device->Port = 8000;
      device->ChannelCount = count;
      added.push_back(device);
    }
    // The tests hand the camera rights dialog a role but not this device manager, so the devices
    // have to be in DevData.xml before the dialog is built. EXPECT is used because ASSERT cannot
    // return from a function that has a value to give back.
    EXPECT_TRUE(devices.DeviceFile()->Save());
    return added;
  }

  // A click on the check box of a node, as the operator makes it.
  static void ClickCheck(TTreeViewEx* tree, QTreeWidgetItem* node) {
    // A node scrolled out of view has no clickable place in the viewport, as may happen with 32
    // channels below one device, so it is brought into view before its rectangle is read.
    tree->scrollToItem(node);
    const QRect r = tree->visualItemRect(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 10, r.center().y()));
  }

  // The text must match exactly one node at any depth. Otherwise the test fails, and a caller gets
  // null when nothing matched or the first node when several did.
  static QTreeWidgetItem* Node(TTreeViewEx* tree, const std::string& text) {
    const auto found = tree->findItems(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_EQ(found.size(), 1) << text;
    return found.isEmpty() ? nullptr : found.first();
  }

  // Stands first because devices takes its file name from home.Path, and members are built in the
  // order they are declared.
  BareProgramFolder home;
  TRole role{16};
  TDeviceManager devices{home.Path + "DevData.xml"};
  setuptest::ModalAnswerer answers;
};

TEST_F(RightsDialogs, TheCatalogFillsTheListsAndOKGrantsTheUnlistedBits) {
  WriteCatalog(5);
  // Five preview rows cover 0x1F, so all are ticked and OK adds the upper bits: 0xFFFFFFFF. In
  // group 0 only the second of two rows is ticked, giving 0xFFFFFFFC | 0x2 = 0xFFFFFFFE. Group 5
  // has no rows and keeps 0x77.
  role.SetRight(3, 0x1F);
  role.SetRight(0, 0x2);
  role.SetRight(5, 0x77);
  TfrmRoleRight dialog;
  dialog.SetRole(&role);
  dialog.show();
  ASSERT_EQ(dialog.chklstRecordPlay->count(), 5);
  ASSERT_EQ(dialog.chklstUser->count(), 2);
  EXPECT_EQ(dialog.chklstDevice->count(), 0);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(dialog.chklstRecordPlay->item(k)->checkState(), Qt::Checked) << k;
  EXPECT_EQ(dialog.chklstUser->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(dialog.chklstUser->item(1)->checkState(), Qt::Checked);
  QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(role.GetRight(3), 0xFFFFFFFFu);
  EXPECT_EQ(role.GetRight(0), 0xFFFFFFFEu);
  // groups the catalog does not list keep their masks
  EXPECT_EQ(role.GetRight(1), 0u);
  EXPECT_EQ(role.GetRight(5), 0x77u);
}

TEST_F(RightsDialogs, WithoutACatalogOKChangesNoMask) {
  // Each group gets a different mask, so the check after OK also catches a mask written to the
  // wrong group.
  for (int g = 0; g < 16; ++g) role.SetRight(g, g * 3u);
  TfrmRoleRight dialog;
  dialog.SetRole(&role);
  dialog.show();
  for (const auto& g : dialog.Groups) EXPECT_EQ(g.List->count(), 0);
  QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
  for (int g = 0; g < 16; ++g) EXPECT_EQ(role.GetRight(g), g * 3u) << g;
}

TEST_F(RightsDialogs, SelectLinksTickTheFocusedListOrEveryList) {
  WriteCatalog(3);
  TfrmRoleRight dialog;
  dialog.SetRole(&role);
  dialog.show();
  // No list has been given the focus yet, so the link has nothing to tick and tells the operator
  // so. Once chklstRecordPlay has the focus, the same link ticks that list and leaves the user
  // list alone.
  QTest::mouseClick(dialog.lbSelectAll, Qt::LeftButton);
  EXPECT_EQ(answers.Take(), "You must first select a permission set!");
  dialog.chklstRecordPlay->setFocus();
  QTest::mouseClick(dialog.lbSelectAll, Qt::LeftButton);
  EXPECT_EQ(dialog.chklstRecordPlay->item(2)->checkState(), Qt::Checked);
  EXPECT_EQ(dialog.chklstUser->item(0)->checkState(), Qt::Unchecked);
  QTest::mouseClick(dialog.lbSelectTheAll, Qt::LeftButton);
  EXPECT_EQ(dialog.chklstUser->item(1)->checkState(), Qt::Checked);
  QTest::mouseClick(dialog.lbSelectNotAll, Qt::LeftButton);
  EXPECT_EQ(dialog.chklstRecordPlay->item(0)->checkState(), Qt::Unchecked);
}

TEST_F(RightsDialogs, UntickingAChannelGivesItsViewMask) {
  // Four channels use part of the view mask, while 32 fill it to the last bit, the edge where a
  // mask computed by shifting would go wrong.
  const auto added = WriteDevices({4, 32});
  TfrmUserCameraRight dialog;
  dialog.SetRole(&role);
  dialog.show();
  TTreeViewEx* tree = dialog.Tree;
  QTreeWidgetItem* dvr1 = Node(tree, "DVR1");
  QTreeWidgetItem* dvr2 = Node(tree, "DVR2");
  ASSERT_TRUE(dvr1 && dvr2);
  ASSERT_EQ(dvr1->childCount(), 4);
  ASSERT_EQ(dvr2->childCount(), 32);
  // No camera right: every channel may be viewed, also on 32 channels.
  EXPECT_TRUE(tree->IsChecked(dvr1));
  EXPECT_TRUE(tree->IsChecked(dvr2));
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(tree->IsChecked(dvr2->child(i))) << i;

  ClickCheck(tree, dvr1->child(2));
  EXPECT_FALSE(tree->IsChecked(dvr1->child(2)));
  EXPECT_EQ(tree->CheckState(dvr1), csPartlyChecked);
  QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_NE(role.FindCameraRight(added[0]->ID), nullptr);
  // Bit i stands for channel i, so four channels without channel 2 give 15 - 4 = 11. The untouched
  // DVR2 gets a camera right too, with all 32 bits set.
  EXPECT_EQ(role.FindCameraRight(added[0]->ID)->VIEW, 11u);
  ASSERT_NE(role.FindCameraRight(added[1]->ID), nullptr);
  EXPECT_EQ(role.FindCameraRight(added[1]->ID)->VIEW, 0xFFFFFFFFu);

  // Shown again, the stored masks come back.
  TfrmUserCameraRight again;
  again.SetRole(&role);
  again.show();
  QTreeWidgetItem* back = Node(again.Tree, "DVR1");
  EXPECT_FALSE(again.Tree->IsChecked(back->child(2)));
  EXPECT_TRUE(again.Tree->IsChecked(back->child(3)));
  EXPECT_TRUE(again.Tree->IsChecked(Node(again.Tree, "DVR2")));
}

TEST_F(RightsDialogs, ChecksCascadeDownAndUpThroughTheTree) {
  WriteDevices({2, 2});
  TfrmUserCameraRight dialog;
  dialog.SetRole(&role);
  dialog.show();
  TTreeViewEx* tree = dialog.Tree;
  QTreeWidgetItem* site = Node(tree, "Site");
  QTreeWidgetItem* dvr1 = Node(tree, "DVR1");
  QTreeWidgetItem* root = tree->topLevelItem(0);
  // Everything starts ticked, so this click unticks DVR1 and both its channels. DVR2 stays ticked,
  // which leaves the site and the root partly checked.
  ClickCheck(tree, dvr1);
  EXPECT_FALSE(tree->IsChecked(dvr1->child(0)));
  EXPECT_FALSE(tree->IsChecked(dvr1->child(1)));
  EXPECT_EQ(tree->CheckState(site), csPartlyChecked);
  EXPECT_EQ(tree->CheckState(root), csPartlyChecked);
  ClickCheck(tree, dvr1->child(0));
  EXPECT_EQ(tree->CheckState(dvr1), csPartlyChecked);
  ClickCheck(tree, site);  // a partly ticked node becomes ticked, and all below it
  EXPECT_TRUE(tree->IsChecked(dvr1->child(1)));
  EXPECT_TRUE(tree->IsChecked(root));
  QTest::mouseClick(dialog.lbSelectNone, Qt::LeftButton);
  EXPECT_EQ(tree->CheckState(site), csUnchecked);
  EXPECT_FALSE(tree->IsChecked(Node(tree, "DVR2")->child(1)));
}

TEST_F(RightsDialogs, TheSearchFindsHostsAndNamesAndWraps) {
  WriteDevices({1, 1, 1});
  TfrmUserCameraRight dialog;
  dialog.SetRole(&role);
  dialog.show();
  QTest::keyClicks(dialog.edKey, "192.168");
  EXPECT_EQ(dialog.Tree->currentItem(), Node(dialog.Tree, "DVR1"));
  // In this dialog btnExit moves on to the next match. From DVR1 it goes to DVR2, and two more
  // clicks pass DVR3 and wrap round to DVR1.
  QTest::mouseClick(dialog.btnExit, Qt::LeftButton);
  EXPECT_EQ(dialog.Tree->currentItem(), Node(dialog.Tree, "DVR2"));
  QTest::mouseClick(dialog.btnExit, Qt::LeftButton);
  QTest::mouseClick(dialog.btnExit, Qt::LeftButton);
  EXPECT_EQ(dialog.Tree->currentItem(), Node(dialog.Tree, "DVR1"));
  dialog.edKey->clear();
  // The lower-case key still finds DVR3, so the search ignores case. The x typed next makes it
  // dvr3x, which matches nothing, and the selection falls back to the root.
  QTest::keyClicks(dialog.edKey, "dvr3");
  EXPECT_EQ(dialog.Tree->currentItem(), Node(dialog.Tree, "DVR3"));
  QTest::keyClicks(dialog.edKey, "x");
  EXPECT_EQ(dialog.Tree->currentItem(), dialog.Tree->topLevelItem(0));
}

TEST_F(RightsDialogs, CancellingTheRightsTakesBackTheCameraRights) {
  const auto added = WriteDevices({4});
  WriteCatalog(5);
  // Cancel has to come first. It removes the camera right, so the second round again starts with
  // every channel ticked and its click unticks channel 0. After an OK the stored 14 would come
  // back, and the same click would tick the channel again.
  for (bool cancel : {true, false}) {
    TfrmRoleRight dialog;
    dialog.SetRole(&role);
    dialog.show();
    // Must be set before btnCameraRole is clicked: the camera dialog is modal, and this handler
    // works it while that click is still being processed.
    answers.OnDialog = [&](QDialog* d) {
      auto* cameras = qobject_cast<TfrmUserCameraRight*>(d);
      ASSERT_NE(cameras, nullptr);
      ClickCheck(cameras->Tree, Node(cameras->Tree, "DVR1")->child(0));
      QTest::mouseClick(cameras->btnOK, Qt::LeftButton);
    };
    QTest::mouseClick(dialog.btnCameraRole, Qt::LeftButton);
    EXPECT_EQ(answers.Take(), "dialog: Camera Rights");
    ASSERT_NE(role.FindCameraRight(added[0]->ID), nullptr);
    // Channel 0 unticked leaves 15 - 1 = 14. The camera dialog's OK has already written this into
    // the role, before the rights dialog is closed, so Cancel there has something to take back.
    EXPECT_EQ(role.FindCameraRight(added[0]->ID)->VIEW, 14u);
    QTest::mouseClick(cancel ? dialog.btnCancel : dialog.btnOK, Qt::LeftButton);
    if (cancel)
      EXPECT_EQ(role.CameraRightCount(), 0);
    else
      EXPECT_EQ(role.FindCameraRight(added[0]->ID)->VIEW, 14u);
  }
}

// A role of the list that another window deletes while "Camera Rights" is
// open: the camera rights' OK, the rights' OK and Cancel find it gone by its
// ID and change nothing.
TEST_F(RightsDialogs, ARoleDeletedWhileItsDialogsAreOpenIsNeverWritten) {
  WriteDevices({4});
  WriteCatalog(5);
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "Cancel" : "OK");
    TRoleMgr roles;
    TRole* listed = roles.Add();
    listed->ID = "L";
    listed->LEVEL = 3;
    TfrmRoleRight dialog;
    // With the role list passed along, the dialog can look the role up again by its ID. The other
    // tests pass a role that is in no list.
    dialog.SetRole(listed, &roles);
    dialog.show();
    answers.OnDialog = [&](QDialog* d) {
      auto* cameras = qobject_cast<TfrmUserCameraRight*>(d);
      ASSERT_NE(cameras, nullptr);
      ClickCheck(cameras->Tree, Node(cameras->Tree, "DVR1")->child(0));
      // The role goes while both dialogs are open, just before the camera rights would be stored.
      // From here on the test does not use listed again.
      roles.Remove(listed);
      QTest::mouseClick(cameras->btnOK, Qt::LeftButton);
    };
    QTest::mouseClick(dialog.btnCameraRole, Qt::LeftButton);
    EXPECT_EQ(answers.Take(), "dialog: Camera Rights");
    EXPECT_EQ(dialog.Role(), nullptr);
    QTest::mouseClick(cancel ? dialog.btnCancel : dialog.btnOK, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    // Neither button may put the deleted role back into the list.
    EXPECT_EQ(roles.Count(), 0);
  }
}

TEST_F(RightsDialogs, Screenshots) {
  std::ifstream catalog(VISTAMON_SCREENSHOT_DIR "/../bin/RoleClient.dll", std::ios::binary);
  // The picture needs the real catalog from the bin folder beside the screenshots; without it the
  // lists would be empty, so the test stops here.
  ASSERT_TRUE(catalog.good());
  std::ofstream(home.Path + "RoleClient.dll", std::ios::binary) << catalog.rdbuf();
  role.SetRight(0, 0x7F);
  role.SetRight(1, 0x0B);
  role.SetRight(3, 0x1F);
  TfrmRoleRight rights;
  rights.setWindowTitle("Permission settings");
  rights.SetRole(&role);
  rights.show();
  QDir().mkpath(VISTAMON_SCREENSHOT_DIR);
  EXPECT_TRUE(rights.grab().save(VISTAMON_SCREENSHOT_DIR "/setup_role_rights.png"));

  const auto added = WriteDevices({4, 8});
  role.AddCameraRight()->HOST = added[0]->ID;
  // 11 is binary 1011, so channel 2 of DVR1 shows unticked in the picture and its device partly
  // checked.
  role.FindCameraRight(added[0]->ID)->VIEW = 11;
  TfrmUserCameraRight cameras;
  cameras.setWindowTitle("Camera Rights");
  cameras.SetRole(&role);
  cameras.show();
  EXPECT_TRUE(cameras.grab().save(VISTAMON_SCREENSHOT_DIR "/setup_camera_rights.png"));
}

}  // namespace
