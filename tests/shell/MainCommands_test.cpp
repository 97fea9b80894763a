// The main window's commands of the live page, driven as an operator drives
// them: the split buttons, the split menu, back and forward, full screen by
// its button, its menu item and Esc, the grid's and the tree's popup menus
// (per rights), the tree's tool bar and search, renaming, and the window's
// frame buttons. The devices listen nowhere: a window shows a camera as soon
// as its reader is queued.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QListWidget>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>

#include "compat/paths.h"
#include "components/QyStdCtrls.h"
#include "core/Device.h"
#include "core/InputBox.h"
#include "core/MainServices.h"
#include "core/ParamStore.h"
#include "core/UserRole.h"
#include "core/WaitForm.h"
#include "core/unDVRDataCore.h"
#include "emap/unMapEditor.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "live/wsDeviceControl.h"
#include "live/wsPopupVideo.h"
#include "setup/DEVDiscovery.h"
#include "setup/P2PPages.h"
#include "setup/unP2PSetup.h"
#include "setup/unWifi.h"
#include "shell/Main.h"
#include "shell/unSplitter.h"
#include "shell/unUserLogin.h"
#include "tests/support/Files.h"
#include "tests/support/InsideLoop.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/OperationLogTexts.h"
#include "tests/support/QtApp.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

class MainCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }

  void SetUp() override {
    testsupport::AnswerMainWindowBoxes();
    TfrmMain::Confirm = [this](const std::string& text, int) {
      confirmations.push_back(text);
      return true;
    };
  }

  void TearDown() override {
    window.reset();
    CurrentUser = nullptr;
  }

  // Devices named by hosts 127.0.0.2.. on a port nobody listens on.
  static void WriteDevices(const std::vector<std::string>& names) {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    for (std::size_t i = 0; i < names.size(); ++i) {
      TNetDVR* d = layer->AddDevice();
      d->DeviceName = names[i];
      d->Host = "127.0.0." + std::to_string(2 + i);
      d->Port = 9;
      d->ChannelCount = 1;
      d->DVRType = 0;
    }
    ASSERT_TRUE(devices.DeviceFile()->Save());
  }

  void Start(int devices = 0) {
    std::vector<std::string> names;
    for (int i = 0; i < devices; ++i) names.push_back("CAM" + std::to_string(i + 1));
    if (devices > 0) WriteDevices(names);
    ASSERT_TRUE(testsupport::OpenMainWindow(window, QSize(1280, 720)));
    // Esc is a shortcut of the active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  TPreviewFrame* Grid() const { return window->PreviewFrame; }
  TChannel* Window(int position) const { return Grid()->GetChannel(position); }
  QTreeWidgetItem* Node(const std::string& host) const { return window->NodeOfDevice(host, 9); }

  static void Click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(w, button, {}, w->rect().center());
  }
  // Right-click on a window of the grid opens the grid's menu.
  QMenu* RightClickWindow(int position) {
    TChannel* w = Window(position);
    QTest::mouseClick(w->VideoPanel, Qt::RightButton, {}, w->VideoPanel->rect().center());
    return window->pmVideo->isVisible() ? window->pmVideo : nullptr;
  }
  QMenu* RightClickNode(QTreeWidgetItem* node) {
    window->TreeView->scrollToItem(node);
    QTest::mouseClick(window->TreeView->viewport(), Qt::RightButton, {},
                      window->TreeView->visualItemRect(node).center());
    return window->pmP2PTree->isVisible() ? window->pmP2PTree : nullptr;
  }
  // Clicks an item of an open menu; false when it is not shown there.
  static bool ClickItem(QMenu* menu, QAction* item) {
    if (menu == nullptr || !menu->isVisible() || !item->isVisible()) return false;
    const QRect r = menu->actionGeometry(item);
    if (r.isEmpty()) return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, r.center());
    return true;
  }
  // The split menu through the grid's menu, then its item with that caption.
  bool PickFromSplitMenu(int count) {
    QMenu* menu = RightClickWindow(0);
    if (menu == nullptr) return false;
    ClickItem(menu, window->MenuScreen->menuAction());
    if (!WaitUntil([&] { return window->MenuScreen->isVisible(); }, 2000)) return false;
    for (QAction* item : window->MenuScreen->actions())
      if (item->text() == QString::number(count)) {
        const bool clicked = ClickItem(window->MenuScreen, item);
        window->pmVideo->hide();
        return clicked;
      }
    return false;
  }
  // The "On line search" window, opened from the tree's tool bar.
  bool OpenOnLineSearch() {
    Click(window->pnDevice->findChild<QToolButton*>(QStringLiteral("btnFindDevice")));
    return window->frmDEVDiscovery != nullptr && window->frmDEVDiscovery->isVisible();
  }
  // Ticks the device of that ID in the open search window and clicks "<<<".
  void DeleteInOnLineSearch(const std::string& id) {
    TfrmDEVDiscovery* search = window->frmDEVDiscovery;
    for (QTreeWidgetItemIterator it(search->tvLayer); *it != nullptr; ++it)
      if (TreeNodeID(*it) == id && !(*it)->data(0, TREE_ROLE_CHANNEL).isValid()) {
        (*it)->setCheckState(0, Qt::Checked);
        search->tvLayer->setCurrentItem(*it);
      }
    QTest::mouseClick(search->btnDelete, Qt::LeftButton);
  }
  // The device names the device file holds, in its order.
  static std::vector<std::string> StoredNames() {
    TDeviceManager reread(compat::AppPath() + "DevData.xml");
    reread.DeviceFile()->Load();
    TDeviceList held;
    reread.GetDeviceList(held);
    std::vector<std::string> names;
    for (const auto& entry : held) names.push_back(entry.second->DeviceName);
    return names;
  }
  // The input box that opens next is answered with text through its OK
  // button; what it asked goes to asked.
  static void AnswerInputBox(const QString& text, QString* asked = nullptr) {
    QTimer::singleShot(50, [asked, text] {
      auto* box = dynamic_cast<TfrmInputBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      if (asked != nullptr) *asked = box->lb1->text() + "|" + box->ed1->text();
      box->ed1->setText(text);
      QTest::mouseClick(box->btn1, Qt::LeftButton);
    });
  }
  int CheckedSplitItem() const {
    for (QAction* item : window->MenuScreen->actions())
      if (item->isChecked()) return item->text().toInt();
    return 0;
  }

  ScratchFolder scratch;
  std::unique_ptr<TfrmMain> window;
  std::vector<std::string> confirmations;
};

TEST_F(MainCommands, EachSplitButtonSetsItsSplitAndTheMenuFollows) {
  Start();
  ASSERT_EQ(window->SplitButtons.size(), 7u);
  const int tags[] = {1, 4, 6, 9, 16, 25, 36};
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(tags[i]);
    QToolButton* b = window->SplitButtons[i];
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(b->property("tag").toInt(), tags[i]);
    Click(b);
    EXPECT_EQ(Grid()->Splitter(), tags[i]);
    EXPECT_EQ(CheckedSplitItem(), tags[i]);
    EXPECT_EQ(Grid()->CurrChannel(), Window(0));
    EXPECT_GT(Window(tags[i] - 1)->width(), 0);
    EXPECT_EQ(Window(tags[i])->width(), 0);
  }
  EXPECT_TRUE(window->actGoLast->isEnabled());
}

TEST_F(MainCommands, TheSplitPickerOpensBelowItsButtonAndPicksEachOfItsCounts) {
  Start();
  ASSERT_TRUE(window->imgbtnSplitter->isVisible());
  auto open = [&]() -> TfrmSplitter* {
    Click(window->imgbtnSplitter);
    TfrmSplitter* picker = window->frmSplitter;
    if (picker == nullptr || !QTest::qWaitForWindowExposed(picker)) return nullptr;
    return picker;
  };
  TfrmSplitter* picker = open();
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(picker->isVisible());
  EXPECT_EQ(picker->pos(), window->imgbtnSplitter->mapToGlobal(QPoint(0, window->imgbtnSplitter->height() + 2)));
  QStringList captions;
  for (int i = 0; i < picker->lvSplitter->count(); ++i) captions << picker->lvSplitter->item(i)->text();
  EXPECT_EQ(captions.join(' '), "1 4 5 6 8 9 10 13 16 17 22 25 28 33 36 43 49 64");
  ASSERT_NE(picker->lvSplitter->currentItem(), nullptr);
  EXPECT_EQ(picker->lvSplitter->currentItem()->text(), "9") << "the split in use";

  for (int i = 0; i < picker->lvSplitter->count(); ++i) {
    const int count = captions[i].toInt();
    SCOPED_TRACE(count);
    if (i > 0) {
      ASSERT_EQ(open(), picker) << "made once and kept";
    }
    QListWidgetItem* item = picker->lvSplitter->item(i);
    QTest::mouseClick(picker->lvSplitter->viewport(), Qt::LeftButton, {},
                      picker->lvSplitter->visualItemRect(item).center());
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(Grid()->Splitter(), count);
    EXPECT_EQ(ReadParamInt("Splitter", 0), count);
    EXPECT_EQ(CheckedSplitItem(), count == 43 ? 0 : count);
  }
  // Back, forward and full screen from its top buttons.
  ASSERT_EQ(open(), picker);
  QTest::mouseClick(picker->btnLast, Qt::LeftButton);
  EXPECT_EQ(Grid()->Splitter(), 49);
  EXPECT_FALSE(picker->isVisible());
  ASSERT_EQ(open(), picker);
  EXPECT_EQ(picker->lvSplitter->currentItem()->text(), "49");
  QTest::mouseClick(picker->btnNext, Qt::LeftButton);
  EXPECT_EQ(Grid()->Splitter(), 64);
  ASSERT_EQ(open(), picker);
  QTest::mouseClick(picker->btnFullScreen, Qt::LeftButton);
  EXPECT_TRUE(window->FullScreen());
  EXPECT_FALSE(picker->isVisible());
  EXPECT_FALSE(window->pnTopBar->isVisible());
}

TEST_F(MainCommands, TheSplitMenuOfTheGridsPopupOffersEighteenSplits) {
  Start();
  const QList<QAction*> items = window->MenuScreen->actions();
  QStringList captions;
  for (QAction* a : items) captions << a->text();
  EXPECT_EQ(captions.join(' '), "1 4 5 6 8 9 10 13 16 17 22 25 28 33 36 49 64 81");
  // 64 windows: 81 is not offered.
  EXPECT_FALSE(items.back()->isEnabled());
  for (int count : {5, 13, 17, 49, 64, 1, 28}) {
    SCOPED_TRACE(count);
    ASSERT_TRUE(PickFromSplitMenu(count));
    EXPECT_EQ(Grid()->Splitter(), count);
    EXPECT_EQ(CheckedSplitItem(), count);
  }
}

TEST_F(MainCommands, BackAndForwardOfTheGridsPopupWalkTheSplitHistory) {
  Start();
  for (int i : {1, 2, 3}) Click(window->SplitButtons[static_cast<std::size_t>(i)]);  // 4, 6, 9
  ASSERT_EQ(Grid()->Splitter(), 9);
  ASSERT_TRUE(ClickItem(RightClickWindow(0), window->MenuPerior));
  EXPECT_EQ(Grid()->Splitter(), 6);
  EXPECT_EQ(CheckedSplitItem(), 6);
  ASSERT_TRUE(ClickItem(RightClickWindow(0), window->MenuPerior));
  EXPECT_EQ(Grid()->Splitter(), 4);
  ASSERT_TRUE(ClickItem(RightClickWindow(0), window->MenuBack));
  EXPECT_EQ(Grid()->Splitter(), 6);
  ASSERT_TRUE(ClickItem(RightClickWindow(0), window->MenuBack));
  ASSERT_TRUE(ClickItem(RightClickWindow(0), window->MenuBack));
  EXPECT_EQ(Grid()->Splitter(), 9);
  EXPECT_FALSE(window->MenuBack->isEnabled()) << "nothing after the newest split";
  EXPECT_TRUE(window->MenuPerior->isEnabled());
}

TEST_F(MainCommands, FullScreenByItsButtonItsMenuItemAndEsc) {
  Start(1);
  const QRect normal = window->geometry();
  auto full = [&] {
    return window->FullScreen() && !window->pnTopBar->isVisible() && !window->pnLeftToolBar->isVisible();
  };
  auto gridFills = [&] { return WaitUntil([&] { return Grid()->width() == window->width(); }, 2000); };

  Click(window->btnFullScreen);
  EXPECT_TRUE(full());
  EXPECT_TRUE(window->actFullScreen->isChecked());
  EXPECT_TRUE(gridFills());
  EXPECT_EQ(window->geometry(), window->screen()->geometry());
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_FALSE(window->FullScreen());
  EXPECT_TRUE(window->pnTopBar->isVisible());
  EXPECT_TRUE(window->pnLeftToolBar->isVisible());
  EXPECT_TRUE(WaitUntil([&] { return window->geometry() == normal; }, 2000));

  // Esc from the normal layout, with the focus in the tree, and back.
  window->TreeView->setFocus();
  QTest::keyClick(window->TreeView, Qt::Key_Escape);
  EXPECT_TRUE(full());
  EXPECT_TRUE(gridFills());
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_FALSE(window->FullScreen());

  // The grid's menu turns it on, and its checked item off again.
  QMenu* menu = RightClickWindow(0);
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(window->mniN7->isChecked());
  ASSERT_TRUE(ClickItem(menu, window->mniN7));
  EXPECT_TRUE(full());
  menu = RightClickWindow(0);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(window->mniN7->isChecked());
  ASSERT_TRUE(ClickItem(menu, window->mniN7));
  EXPECT_FALSE(window->FullScreen());
  EXPECT_TRUE(window->pnTopBar->isVisible());
}

// A stored split the grid refuses left it without any window: nothing could
// be opened, selected or closed.
TEST_F(MainCommands, AStoredSplitTheGridRefusesFallsBackToTheNearestOne) {
  struct Case {
    int stored;
    bool bigGrid;
    int shown;
  } const cases[] = {{3, false, 4}, {7, false, 8}, {81, false, 64}, {81, true, 81}, {0, false, 1}, {12, false, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteParamInt("Splitter", c.stored);
    WriteParamBool("UseBigChan", c.bigGrid);
    Start(c.stored == 3 ? 2 : 0);
    EXPECT_EQ(Grid()->Splitter(), c.shown);
    EXPECT_EQ(Grid()->CurrChannel(), Window(0));
    EXPECT_GT(Window(0)->width(), 0);
    EXPECT_EQ(CheckedSplitItem(), c.shown == 12 ? 0 : c.shown);
    if (c.stored == 3) {
      // The grid works: a camera double-clicked in the tree opens in it.
      QTreeWidgetItem* node = Node("127.0.0.2");
      ASSERT_NE(node, nullptr);
      const QPoint at = window->TreeView->visualItemRect(node).center();
      QTest::mouseClick(window->TreeView->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(window->TreeView->viewport(), Qt::LeftButton, {}, at);
      EXPECT_TRUE(Window(0)->Previewing());
    }
    window.reset();
    CurrentUser = nullptr;
  }
}

TEST_F(MainCommands, TheGridsMenuFollowsTheSelectedWindowForEveryRole) {
  Start(2);
  // A restricted role: viewing, but no device management.
  TRole role(TRoleMgr::kRightGroups);
  role.LEVEL = 3;
  role.SetRight(3, 0x2);
  TUser restricted;
  restricted.NAME = "guard";
  restricted.Role = &role;
  TUser* admin = CurrentUser;
  for (TUser* user : {admin, &restricted}) {
    SCOPED_TRACE(user->NAME);
    CurrentUser = user;
    window->ApplyRights(user);
    QMenu* menu = RightClickWindow(1);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Grid()->CurrChannel(), Window(1)) << "the right button selects the window";
    EXPECT_FALSE(window->actCloseVideo->isEnabled()) << "an idle window";
    EXPECT_FALSE(window->actStopAllPlay->isEnabled());
    for (QAction* a : {window->MenuScreen->menuAction(), window->MenuPerior, window->MenuBack, window->mniN7})
      EXPECT_TRUE(a->isVisible()) << a->text().toStdString();
    EXPECT_TRUE(window->mniN7->isEnabled());
    // The camera commands are in it, each as the user's rights allow.
    EXPECT_TRUE(menu->actions().contains(window->actCaptureImage));
    EXPECT_TRUE(menu->actions().contains(window->actCaptureFile));
    EXPECT_EQ(window->actCaptureImage->isEnabled(), user == admin);
    EXPECT_TRUE(window->actCaptureFile->isEnabled());
    menu->hide();

    ASSERT_EQ(window->LiveView->OpenDeviceVideo(window->DeviceOfNode(Node("127.0.0.2")), 1), TLiveView::kOpened);
    menu = RightClickWindow(1);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(window->actCloseVideo->isEnabled());
    EXPECT_TRUE(window->actStopAllPlay->isEnabled());
    // Close video closes the window the menu was opened on.
    ASSERT_TRUE(ClickItem(menu, window->actCloseVideo));
    EXPECT_FALSE(Window(1)->Previewing());
  }
  CurrentUser = admin;
}

TEST_F(MainCommands, OnLineSearchOpensFromTheTreesToolBarOverTheLivePageWithTheTreesLayers) {
  Start(2);
  auto* button = window->pnDevice->findChild<QToolButton*>(QStringLiteral("btnFindDevice"));
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible());
  // From the setup page too: the live page comes back under it.
  Click(window->imgbtnSetup);
  ASSERT_EQ(window->CurrentPage, 1);
  Click(button);
  EXPECT_EQ(window->CurrentPage, 0);
  TfrmDEVDiscovery* search = window->frmDEVDiscovery;
  ASSERT_NE(search, nullptr);
  EXPECT_TRUE(search->isVisible());
  EXPECT_EQ(search->DeviceMgr, window->DeviceMgr.get());
  std::vector<std::string> layer;
  for (QTreeWidgetItemIterator it(search->tvLayer); *it != nullptr; ++it) layer.push_back((*it)->text(0).toStdString());
  EXPECT_NE(std::find(layer.begin(), layer.end(), "Area"), layer.end());
  EXPECT_NE(std::find(layer.begin(), layer.end(), "CAM2"), layer.end());

  // Its search runs (on loopback only) and ends.
  search->SearchTimeoutMs = 200;
  Click(search->btnSearch);
  EXPECT_TRUE(WaitUntil([&] { return !search->Busy; }, 20000));
  search->close();
  // Opened again: the same window, its layers filled anew.
  Click(button);
  EXPECT_EQ(window->frmDEVDiscovery, search);
  EXPECT_TRUE(search->isVisible());
  EXPECT_EQ(search->tvLayer->topLevelItemCount(), 1);
}

// Cameras deleted through the tree's menu while the "On line search" window
// shows them: the window shows the device tree without them at once, its
// name box no longer names the one "Modify" was armed on, and a click, a
// "Modify" and a "<<<" touch nothing; opened again, the name box is empty.
TEST_F(MainCommands, TheOnLineSearchWindowNeverUsesCamerasTheTreeDeleted) {
  Start(4);
  Click(window->pnDevice->findChild<QToolButton*>(QStringLiteral("btnFindDevice")));
  TfrmDEVDiscovery* search = window->frmDEVDiscovery;
  ASSERT_NE(search, nullptr);
  QTreeWidget* tree = search->tvLayer;
  const auto node = [tree](const char* name) -> QTreeWidgetItem* {
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
      if ((*it)->text(0) == name && !(*it)->data(0, TREE_ROLE_CHANNEL).isValid()) return *it;
    return nullptr;
  };
  const auto click = [tree](QTreeWidgetItem* item) {
    ASSERT_NE(item, nullptr);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
  };
  click(node("CAM1"));
  ASSERT_TRUE(search->btnModifyName->isEnabled());
  search->edDevName->setText("Renamed");
  ASSERT_NE(node("CAM2"), nullptr);
  node("CAM2")->setCheckState(0, Qt::Checked);

  for (const char* host : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    SCOPED_TRACE(host);
    ASSERT_TRUE(ClickItem(RightClickNode(Node(host)), window->actDelCam));
    ASSERT_EQ(Node(host), nullptr);
  }
  for (const char* name : {"CAM1", "CAM2", "CAM3"}) EXPECT_EQ(node(name), nullptr) << name << " is still shown";
  EXPECT_TRUE(search->edDevName->text().isEmpty()) << "the name box names a deleted camera";
  EXPECT_FALSE(search->btnModifyName->isEnabled());

  click(node("CAM4"));
  ASSERT_TRUE(search->btnModifyName->isEnabled());
  EXPECT_EQ(search->edDevName->text(), "CAM4");
  ASSERT_TRUE(ClickItem(RightClickNode(Node("127.0.0.5")), window->actDelCam));
  EXPECT_EQ(node("CAM4"), nullptr);
  EXPECT_TRUE(search->edDevName->text().isEmpty());
  EXPECT_FALSE(search->btnModifyName->isEnabled());
  QTest::mouseClick(search->btnModifyName, Qt::LeftButton);
  click(node("Area"));
  QTest::mouseClick(search->btnDelete, Qt::LeftButton);
  QApplication::processEvents();
  TDeviceList list;
  window->DeviceMgr->GetDeviceList(list);
  EXPECT_TRUE(list.empty());
  std::vector<std::string> shown;
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
    if (!(*it)->data(0, TREE_ROLE_CHANNEL).isValid()) shown.push_back((*it)->text(0).toStdString());
  EXPECT_EQ(shown, (std::vector<std::string>{window->DeviceMgr->SystemName, "Area"}));
}

// The tree's Delete waits for the camera's windows to close; the "On line
// search" window's "<<<" deletes the same camera meanwhile. The Delete then
// touches neither the record nor the node that went, tells so, and the other
// cameras, the tree and the file stay as the search left them.
TEST_F(MainCommands, TheTreesDeleteOfACameraTheOnLineSearchDeletesDuringItsWaitTouchesNothingGone) {
  Start(3);
  std::vector<std::string> toasts;
  TfrmMain::Toast = [&](const std::string&, const std::string& text, int) { toasts.push_back(text); };
  ASSERT_TRUE(OpenOnLineSearch());
  QTreeWidgetItem* doomed = Node("127.0.0.3");
  ASSERT_NE(doomed, nullptr);
  const std::string id = TreeNodeID(doomed);
  testsupport::InsideLoop deleteMeanwhile([] { return WaitForm != nullptr && WaitForm->isVisible(); },
                                          [&] { DeleteInOnLineSearch(id); });
  ASSERT_TRUE(ClickItem(RightClickNode(doomed), window->actDelCam));
  ASSERT_TRUE(deleteMeanwhile.Ran());

  EXPECT_EQ(window->DeviceMgr->FindObject(id), nullptr);
  EXPECT_EQ(Node("127.0.0.3"), nullptr);
  EXPECT_NE(Node("127.0.0.2"), nullptr);
  EXPECT_NE(Node("127.0.0.4"), nullptr);
  EXPECT_EQ(toasts, std::vector<std::string>{"CAM2 was deleted in another window."});
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"CAM1", "CAM3"}));
}

// The camera dialog of the tree's "Modify" stays open while the "On line
// search" window deletes its camera: its save then changes no record, no
// node and no file, and tells that the camera went.
TEST_F(MainCommands, TheCameraDialogsSaveOfACameraDeletedMeanwhileChangesNothingAndSaysSo) {
  Start(3);
  std::vector<std::string> toasts;
  TfrmMain::Toast = [&](const std::string&, const std::string& text, int) { toasts.push_back(text); };
  ASSERT_TRUE(OpenOnLineSearch());
  QTreeWidgetItem* doomed = Node("127.0.0.3");
  ASSERT_NE(doomed, nullptr);
  const std::string id = TreeNodeID(doomed);
  bool saved = false;
  TfrmMain::ExecModal = [&](QDialog& d) {
    auto* p2p = dynamic_cast<TfrmP2PSetup*>(&d);
    if (p2p == nullptr) return testsupport::LogInAsAdmin(d);
    p2p->show();
    DeleteInOnLineSearch(id);
    p2p->edtCamName->setText("Porch");
    QTest::mouseClick(p2p->imgbtnAddCam, Qt::LeftButton);
    saved = true;
    return int(QDialog::Rejected);
  };
  ASSERT_TRUE(ClickItem(RightClickNode(doomed), window->MISet));
  ASSERT_TRUE(saved);

  EXPECT_EQ(window->DeviceMgr->FindObject(id), nullptr);
  EXPECT_EQ(toasts, std::vector<std::string>{"CAM2 was deleted in another window."});
  std::vector<std::string> shown;
  for (QTreeWidgetItemIterator it(window->TreeView); *it != nullptr; ++it) shown.push_back((*it)->text(0).toStdString());
  EXPECT_EQ(std::find(shown.begin(), shown.end(), "Porch"), shown.end());
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"CAM1", "CAM3"}));
}

// The camera dialog finds its camera by its UID at each button: once the
// "On line search" window deleted it (its adapter only marked removed), a
// page's Getting and Setting tell that the camera went and ask no adapter.
TEST_F(MainCommands, TheCameraDialogsPagesOfACameraDeletedMeanwhileSayItWent) {
  Start(3);
  std::vector<std::string> balloons;
  P2PBalloonHook = [&](const std::string& text, QWidget*) { balloons.push_back(text); };
  struct Unhook {
    ~Unhook() { P2PBalloonHook = nullptr; }
  } unhook;
  ASSERT_TRUE(OpenOnLineSearch());
  QTreeWidgetItem* doomed = Node("127.0.0.3");
  ASSERT_NE(doomed, nullptr);
  const std::string id = TreeNodeID(doomed);
  bool pressed = false;
  TfrmMain::ExecModal = [&](QDialog& d) {
    auto* p2p = dynamic_cast<TfrmP2PSetup*>(&d);
    if (p2p == nullptr) return testsupport::LogInAsAdmin(d);
    p2p->show();
    EXPECT_NE(p2p->Camera.Get(), nullptr);
    DeleteInOnLineSearch(id);
    EXPECT_EQ(p2p->Camera.Get(), nullptr) << "its adapter is marked removed, and its record went";
    QTest::mouseClick(p2p->ImgBtnParam, Qt::LeftButton);
    QTest::mouseClick(p2p->imgbtnPTZGet, Qt::LeftButton);
    QTest::mouseClick(p2p->imgbtnPTZOK, Qt::LeftButton);
    pressed = true;
    return int(QDialog::Rejected);
  };
  ASSERT_TRUE(ClickItem(RightClickNode(doomed), window->MISet));
  ASSERT_TRUE(pressed);
  EXPECT_EQ(balloons, (std::vector<std::string>{"CAM2 was deleted in another window.",
                                                "CAM2 was deleted in another window."}));
}

// The tools menu's Wi-Fi form lists the cameras that live: a deleted
// camera's adapter, only marked removed, is none of them, and the form's
// entries find their camera again when used.
TEST_F(MainCommands, TheWifiFormListsNoCameraTheOnLineSearchDeleted) {
  Start(3);
  ASSERT_TRUE(OpenOnLineSearch());
  QTreeWidgetItem* doomed = Node("127.0.0.3");
  ASSERT_NE(doomed, nullptr);
  DeleteInOnLineSearch(TreeNodeID(doomed));
  std::vector<std::string> listed;
  TfrmMain::ExecModal = [&](QDialog& d) {
    auto* wifi = dynamic_cast<TfrmWifi*>(&d);
    if (wifi == nullptr) return testsupport::LogInAsAdmin(d);
    for (int i = 0; i < wifi->cbbDevices->count(); ++i) listed.push_back(wifi->cbbDevices->itemText(i).toStdString());
    return int(QDialog::Rejected);
  };
  window->actWifi->trigger();
  std::sort(listed.begin(), listed.end());  // in the connection manager's order
  EXPECT_EQ(listed, (std::vector<std::string>{"CAM1", "CAM3"}));
}

TEST_F(MainCommands, OnLineSearchTakesTheRightToManageDevicesAndWaitsBehindTheLock) {
  Start(2);
  auto* button = window->pnDevice->findChild<QToolButton*>(QStringLiteral("btnFindDevice"));
  ASSERT_NE(button, nullptr);
  // A role that views but may not manage devices: the button is off and a
  // click opens nothing.
  TRole role(TRoleMgr::kRightGroups);
  role.LEVEL = 3;
  role.SetRight(3, 0x2);
  TUser restricted;
  restricted.Role = &role;
  TUser* admin = CurrentUser;
  CurrentUser = &restricted;
  window->ApplyRights(&restricted);
  EXPECT_FALSE(button->isEnabled());
  Click(button);
  EXPECT_EQ(window->frmDEVDiscovery, nullptr);
  CurrentUser = admin;
  window->ApplyRights(admin);
  ASSERT_TRUE(button->isEnabled());

  // The search window and the device control open; the lock takes both
  // from the operator, the unlock gives them back.
  Click(button);
  TfrmDEVDiscovery* search = window->frmDEVDiscovery;
  ASSERT_NE(search, nullptr);
  ASSERT_TRUE(search->isVisible());
  Click(window->btnReboot);
  QPointer<TfrmDeviceControl> control = window->frmDeviceControl.data();
  ASSERT_FALSE(control.isNull());
  ASSERT_TRUE(control->isVisible());
  struct Usable {
    QWidget* window;
    QWidget* control;
    const char* name;
  } const windows[] = {{search, search->btnAddToLayer, "search: >>>"},
                       {search, search->btnSearch, "search: Search"},
                       {control, control->lbReboot, "device control: Reboot"}};
  auto usable = [](const Usable& u) { return u.window->isVisible() && u.control->isEnabled(); };
  for (const Usable& u : windows) EXPECT_TRUE(usable(u)) << u.name;

  Click(window->btnLock);
  ASSERT_EQ(window->LockState, 1);
  for (const Usable& u : windows) EXPECT_FALSE(usable(u)) << u.name << " while locked";
  EXPECT_FALSE(button->isEnabled());
  Click(window->btnLock);  // the administrator's empty password unlocks
  ASSERT_EQ(window->LockState, 0);
  for (const Usable& u : windows) EXPECT_TRUE(usable(u)) << u.name << " after the unlock";
  EXPECT_TRUE(button->isEnabled());
}

// Every window the lock claims waits behind it: those the window's commands
// open before the lock (the search window, the split picker, the device
// control) and those an alarm opens (the e-map viewer, the popup video),
// made while locked as well as before; each is usable again after the unlock.
TEST_F(MainCommands, TheLockTakesEveryModelessWindowAndTheUnlockGivesItBack) {
  Start(2);
  struct Window {
    const char* name;
    std::function<QWidget*()> control;  // the window's control, once the window is open
  };
  // The window the getter finds shows within a bounded wait.
  auto opened = [](const std::function<QWidget*()>& find) {
    return WaitUntil([&find] { return find() != nullptr && find()->isVisible(); }, 3000);
  };
  const Window byAlarm[] = {
      {"e-map viewer", [this]() -> QWidget* { return window->MapViewer ? window->MapViewer->tbMap : nullptr; }},
      {"popup video",
       [this]() -> QWidget* { return window->frmPopupVideo ? window->frmPopupVideo->btnCapture : nullptr; }},
  };
  auto raiseAlarms = [this, &opened] {
    for (const int action : {AlarmActionShowEMap, AlarmActionShowVideo})
      window->OnAlarmLinkage(action, "127.0.0.2", 9, 0, AlarmKindExternal);
    return opened([this] { return window->MapViewer.data(); }) && opened([this] { return window->frmPopupVideo; });
  };
  auto lock = [this] {
    Click(window->btnLock);
    return window->LockState == 1;
  };
  auto unlock = [this] {
    Click(window->btnLock);  // the administrator's empty password unlocks
    return window->LockState == 0;
  };

  // Made by alarms while the screen is locked.
  ASSERT_TRUE(lock());
  ASSERT_TRUE(raiseAlarms());
  for (const Window& w : byAlarm) EXPECT_FALSE(w.control()->isEnabled()) << w.name << " made while locked";
  ASSERT_TRUE(unlock());
  for (const Window& w : byAlarm) EXPECT_TRUE(w.control()->isEnabled()) << w.name << " after the unlock";

  // Open before the lock, each through its own control.
  ASSERT_TRUE(raiseAlarms());
  Click(window->pnDevice->findChild<QToolButton*>(QStringLiteral("btnFindDevice")));
  ASSERT_TRUE(opened([this] { return window->frmDEVDiscovery; }));
  Click(window->imgbtnSplitter);
  ASSERT_TRUE(opened([this] { return window->frmSplitter; }));
  TfrmSplitter* picker = window->frmSplitter;
  Click(window->btnReboot);
  QPointer<TfrmDeviceControl> control = window->frmDeviceControl.data();
  ASSERT_TRUE(opened([control] { return control.data(); }));
  std::vector<Window> windows(std::begin(byAlarm), std::end(byAlarm));
  windows.push_back({"search window", [this] { return window->frmDEVDiscovery->btnSearch; }});
  windows.push_back({"split picker", [picker] { return picker->lvSplitter; }});
  windows.push_back({"device control", [control] { return control->lbReboot; }});
  for (const Window& w : windows) EXPECT_TRUE(w.control()->isEnabled()) << w.name;
  ASSERT_TRUE(lock());
  ASSERT_FALSE(control.isNull());
  for (const Window& w : windows) EXPECT_FALSE(w.control()->isEnabled()) << w.name << " while locked";
  ASSERT_TRUE(unlock());
  for (const Window& w : windows) EXPECT_TRUE(w.control()->isEnabled()) << w.name << " after the unlock";
}

TEST_F(MainCommands, TheTreesMenuOffersConnectDisconnectAndRenamePerRights) {
  Start(2);
  QTreeWidgetItem* node = Node("127.0.0.3");
  ASSERT_NE(node, nullptr);
  QMenu* menu = RightClickNode(node);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(window->TreeView->currentItem(), node);
  EXPECT_TRUE(window->MIConnect->isEnabled());
  EXPECT_FALSE(window->MIDisconnect->isEnabled());
  EXPECT_TRUE(window->mniRename->isEnabled());
  EXPECT_TRUE(window->mniOpenLayer->isVisible() && window->mniOpenLayer->isEnabled());
  EXPECT_TRUE(window->mniOpenBehind->isVisible() && window->mniOpenBehind->isEnabled());
  EXPECT_TRUE(window->MISet->isVisible() && window->MISet->isEnabled()) << "the camera dialog";
  // The device's own commands, for a device node, shown by the menu itself.
  for (QAction* a : {window->mniReboot, window->mniSyncTime, window->actStartVoice, window->actAsyncCam,
                     window->actRemoteIE})
    EXPECT_TRUE(a->isVisible() && !menu->actionGeometry(a).isEmpty()) << a->text().toStdString();
  // Remote configuration opens the device's web page.
  std::vector<QUrl> opened;
  TfrmMain::OpenUrl = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  ASSERT_TRUE(ClickItem(menu, window->actRemoteIE));
  TfrmMain::OpenUrl = nullptr;
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString().toStdString(), "http://127.0.0.3");
  menu = RightClickNode(node);
  ASSERT_NE(menu, nullptr);
  // Connect opens the camera in the first free window.
  ASSERT_TRUE(ClickItem(menu, window->MIConnect));
  EXPECT_TRUE(Window(0)->Previewing());
  EXPECT_EQ(window->LiveView->DeviceOf(TLiveView::ReaderOf(Window(0))), window->DeviceOfNode(node));
  menu = RightClickNode(node);
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(window->MIConnect->isEnabled());
  EXPECT_TRUE(window->MIDisconnect->isEnabled());
  ASSERT_TRUE(ClickItem(menu, window->MIDisconnect));
  EXPECT_FALSE(Window(0)->Previewing());

  // A role without the right to manage devices may not rename them.
  TRole role(TRoleMgr::kRightGroups);
  role.LEVEL = 3;
  role.SetRight(3, 0x2);
  TUser restricted;
  restricted.Role = &role;
  TUser* admin = CurrentUser;
  CurrentUser = &restricted;
  window->ApplyRights(&restricted);
  menu = RightClickNode(node);
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(window->mniRename->isEnabled());
  EXPECT_TRUE(window->MIConnect->isEnabled());
  EXPECT_TRUE(window->mniOpenBehind->isEnabled());
  menu->hide();
  CurrentUser = admin;

  // The root has no menu.
  window->pmP2PTree->hide();
  EXPECT_EQ(RightClickNode(window->TreeView->topLevelItem(0)), nullptr);
}

TEST_F(MainCommands, TheDevicePanelsCameraButtonsAddChangeAndDeleteByTheirRights) {
  Start(2);
  QToolButton* const buttons[] = {window->btnAddCamera, window->BtnModCam, window->btnDelCamera};
  for (QToolButton* b : buttons) {
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
    EXPECT_EQ(b->parentWidget(), window->pnDevice);
  }
  EXPECT_EQ(window->pnDevice->height(), window->btnAddCamera->height() + 8);

  // The camera dialog is answered by closing it; what it was opened for is
  // kept.
  std::vector<std::string> dialogs;
  TfrmMain::ExecModal = [&](QDialog& d) {
    auto* p2p = dynamic_cast<TfrmP2PSetup*>(&d);
    if (p2p == nullptr) return testsupport::LogInAsAdmin(d);
    dialogs.push_back(p2p->AddMode ? "add" : "modify " + p2p->edtUID->text().toStdString());
    return int(QDialog::Rejected);
  };
  QTreeWidgetItem* node = Node("127.0.0.3");
  ASSERT_NE(node, nullptr);
  QTest::mouseClick(window->TreeView->viewport(), Qt::LeftButton, {},
                    window->TreeView->visualItemRect(node).center());
  ASSERT_EQ(window->TreeView->currentItem(), node);
  Click(window->btnAddCamera);
  Click(window->BtnModCam);
  EXPECT_EQ(dialogs, (std::vector<std::string>{"add", "modify 127.0.0.3"}));
  Click(window->btnDelCamera);
  EXPECT_EQ(confirmations, std::vector<std::string>{"Sure delete CAM2 ?"});
  EXPECT_EQ(Node("127.0.0.3"), nullptr) << "deleted";
  TDeviceManager stored(compat::AppPath() + "DevData.xml");
  ASSERT_TRUE(stored.DeviceFile()->Load());
  EXPECT_EQ(stored.FindDevice("127.0.0.3", 9), nullptr);

  // Without the right to manage devices they are off and a click does
  // nothing.
  TRole role(TRoleMgr::kRightGroups);
  role.LEVEL = 3;
  role.SetRight(3, 0x2);
  TUser restricted;
  restricted.Role = &role;
  TUser* admin = CurrentUser;
  CurrentUser = &restricted;
  window->ApplyRights(&restricted);
  node = Node("127.0.0.2");
  window->TreeView->setCurrentItem(node);
  dialogs.clear();
  confirmations.clear();
  for (QToolButton* b : buttons) {
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    Click(b);
  }
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(confirmations.empty());
  EXPECT_NE(Node("127.0.0.2"), nullptr);

  // Behind the lock neither, for who holds the right.
  CurrentUser = admin;
  window->ApplyRights(admin);
  Click(window->btnLock);
  ASSERT_EQ(window->LockState, 1);
  for (QToolButton* b : buttons) {
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    Click(b);
  }
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(confirmations.empty());
  Click(window->btnLock);
  ASSERT_EQ(window->LockState, 0);
  for (QToolButton* b : buttons) EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_F(MainCommands, RemoteConfigurationTellsTheAddressOfAPageNoBrowserOpened) {
  Start(2);
  QTreeWidgetItem* node = Node("127.0.0.3");
  ASSERT_NE(node, nullptr);
  window->DeviceOfNode(node)->WebPort = 8080;
  struct Case {
    bool opens;
    std::string told;
  } const cases[] = {
      {true, ""},
      {false, "The web page http://127.0.0.3:8080 could not be opened: no web browser took it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opens ? "a browser opens it" : "no browser");
    window->LastCommandMessage.clear();
    std::vector<std::string> asked;
    TfrmMain::OpenUrl = [&](const QUrl& url) {
      asked.push_back(url.toString().toStdString());
      return c.opens;
    };
    EXPECT_TRUE(ClickItem(RightClickNode(node), window->actRemoteIE));
    TfrmMain::OpenUrl = nullptr;
    EXPECT_EQ(asked, std::vector<std::string>{"http://127.0.0.3:8080"});
    EXPECT_EQ(window->LastCommandMessage, c.told);
  }
}

TEST_F(MainCommands, OpenAllBehindFillsTheFreeWindowsAndOpenLayerTheCamerasLayer) {
  Start(6);
  Click(window->SplitButtons[1]);  // 4
  ASSERT_EQ(window->LiveView->OpenDeviceVideo(window->DeviceOfNode(Node("127.0.0.7")), 2), TLiveView::kOpened);
  // Split 4 with one window showing video: three more open, in tree order.
  Click(window->btnPlayCamera);
  EXPECT_EQ(Grid()->GetPreviewCount(), 4);
  for (int i : {0, 1, 3}) EXPECT_TRUE(Window(i)->Previewing()) << i;
  EXPECT_EQ(TLiveView::ReaderOf(Window(0))->Host, "127.0.0.2");
  EXPECT_EQ(TLiveView::ReaderOf(Window(3))->Host, "127.0.0.4");

  // Stop all asks first, then closes every window.
  ASSERT_TRUE(ClickItem(RightClickWindow(0), window->actStopAllPlay));
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_EQ(confirmations[0], "Really want to stop all watch?");
  EXPECT_EQ(Grid()->GetPreviewCount(), 0);

  // Open the current layer from a camera: the cameras of its layer.
  Click(window->SplitButtons[3]);  // 9
  QMenu* menu = RightClickNode(Node("127.0.0.5"));
  ASSERT_TRUE(ClickItem(menu, window->mniOpenLayer));
  EXPECT_EQ(Grid()->GetPreviewCount(), 6);
  // Open all behind from the menu: nothing is left to open.
  ASSERT_TRUE(ClickItem(RightClickNode(Node("127.0.0.5")), window->mniOpenBehind));
  EXPECT_EQ(Grid()->GetPreviewCount(), 6);
}

TEST_F(MainCommands, FindSelectsMatchesInTurnAndColoursTheKey) {
  WriteDevices({"Gate", "Hall", "Gate B", "10 Yard"});
  Start();
  EXPECT_FALSE(window->pnSearch->isVisible());
  Click(window->btnSearchDevice);
  ASSERT_TRUE(window->pnSearch->isVisible());
  auto current = [&] { return window->TreeView->currentItem()->text(0).toStdString(); };
  auto keyColour = [&] { return window->edKey->palette().color(QPalette::Base); };

  QTest::keyClicks(window->edKey, "gate");
  EXPECT_EQ(current(), "Gate");
  EXPECT_EQ(keyColour(), QColor(Qt::white));
  Click(window->btnFindNext);
  EXPECT_EQ(current(), "Gate B");
  Click(window->btnFindNext);  // nothing more: from the top again
  EXPECT_EQ(current(), "Gate");

  // An address finds the device with exactly that host first.
  window->edKey->clear();
  QTest::keyClicks(window->edKey, "127.0.0.5");
  EXPECT_EQ(current(), "10 Yard");
  // A number matches by text.
  window->edKey->clear();
  QTest::keyClicks(window->edKey, "10");
  EXPECT_EQ(current(), "10 Yard");

  window->edKey->clear();
  QTest::keyClicks(window->edKey, "nowhere");
  EXPECT_EQ(keyColour(), QColor(0x87, 0xCE, 0xEB));
  Click(window->btnSearchDevice);
  EXPECT_FALSE(window->pnSearch->isVisible());
}

TEST_F(MainCommands, RenameAsksForTheNameAndSavesTheDeviceFile) {
  Start(2);
  QTreeWidgetItem* node = Node("127.0.0.3");
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(window->LiveView->OpenDeviceVideo(window->DeviceOfNode(node), 0), TLiveView::kOpened);
  QString asked;
  AnswerInputBox("  Front door ", &asked);
  ASSERT_TRUE(ClickItem(RightClickNode(node), window->mniRename));
  EXPECT_EQ(asked.toStdString(), "Please enter a new name:|CAM2");
  EXPECT_EQ(node->text(0), "Front door");
  EXPECT_EQ(Window(0)->CameraName(), "Front door");
  {
    TDeviceManager saved(compat::AppPath() + "DevData.xml");
    ASSERT_TRUE(saved.DeviceFile()->Load());
    ASSERT_NE(saved.FindDevice("127.0.0.3", 9), nullptr);
    EXPECT_EQ(saved.FindDevice("127.0.0.3", 9)->DeviceName, "Front door");
  }
  // A blank name keeps the old one.
  AnswerInputBox("   ");
  ASSERT_TRUE(ClickItem(RightClickNode(node), window->mniRename));
  EXPECT_EQ(node->text(0), "Front door");
}

// The box lets other windows work: a device deleted while it shows (and
// another added, whose record may take the memory the deleted one had) is
// not renamed when the box is answered, nor is any other record or node.
TEST_F(MainCommands, ARenameOfADeviceDeletedWhileTheBoxShowsRenamesNothing) {
  Start(2);
  QTreeWidgetItem* node = Node("127.0.0.3");
  ASSERT_NE(node, nullptr);
  window->TreeView->setCurrentItem(node);
  TNetDVR* porch = nullptr;
  auto inside = testsupport::OnceShown<TfrmInputBox>([this, &porch](TfrmInputBox* box) {
    // The tree's Delete Camera, as another window's delete would, then a
    // record added as another window adds one.
    window->TreeView->setCurrentItem(Node("127.0.0.3"));
    window->actDelCam->trigger();
    porch = window->DeviceMgr->GetLayer(0)->AddDevice();
    porch->DeviceName = "Porch";
    porch->Host = "127.0.0.9";
    porch->Port = 9;
    box->ed1->setText("Front door");
    QTest::mouseClick(box->btn1, Qt::LeftButton);
  });
  ASSERT_TRUE(ClickItem(RightClickNode(node), window->mniRename));
  ASSERT_TRUE(inside->Ran());
  EXPECT_EQ(Node("127.0.0.3"), nullptr) << "the device is gone";
  std::vector<std::string> shown;
  for (QTreeWidgetItemIterator it(window->TreeView); *it != nullptr; ++it) shown.push_back((*it)->text(0).toStdString());
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "Front door"), 0);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "CAM1"), 1);
  TDeviceManager saved(compat::AppPath() + "DevData.xml");
  ASSERT_TRUE(saved.DeviceFile()->Load());
  EXPECT_EQ(saved.FindDevice("127.0.0.3", 9), nullptr);
  EXPECT_EQ(saved.FindDeviceByName("Front door", nullptr), nullptr);
  ASSERT_EQ(window->DeviceMgr->FindDevice("127.0.0.9", 9), porch);
  EXPECT_EQ(porch->DeviceName, "Porch");
  ASSERT_NE(saved.FindDevice("127.0.0.2", 9), nullptr);
  EXPECT_EQ(saved.FindDevice("127.0.0.2", 9)->DeviceName, "CAM1");
}

// A rename saves a damaged device file (a record left out) whose record
// holds a "CAMAME" where "CAMERA" stands: the channel keeps its name
// "Camera 01" (its alias "A" is no name), in the window and in the file.
TEST_F(MainCommands, ARenameOfADamagedDeviceFileKeepsTheChannelNamesItShowed) {
  ASSERT_TRUE(compat::AtomicWriteFile(
      compat::AppPath() + "DevData.xml",
      "<Root Name=\"Plant\">\n <_AAAA NAME=\"Hall\" DeviceCount=\"2\" Master=\"1\">\n"
      "  <_D1 Name=\"CAM1\" Host=\"127.0.0.2\" Port=\"9\" ChannelCount=\"1\" UseAlias=\"1\"><CAMAME C1=\"A\"/></_D1>\n"
      "  <_D2 Name=\"odd\" Port=\"65536\"/>\n </_AAAA>\n</Root>\n"));
  Start();
  QTreeWidgetItem* node = Node("127.0.0.2");
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(window->DeviceOfNode(node)->GetChannelName(0), "Camera 01");
  AnswerInputBox("Gate");
  ASSERT_TRUE(ClickItem(RightClickNode(node), window->mniRename));
  ASSERT_EQ(node->text(0), "Gate");
  EXPECT_EQ(window->DeviceOfNode(node)->GetChannelName(0), "Camera 01");
  TDeviceManager saved(compat::AppPath() + "DevData.xml");
  saved.DeviceFile()->Load();
  const TNetDVR* device = saved.FindDevice("127.0.0.2", 9);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->DeviceName, "Gate");
  EXPECT_EQ(device->GetChannelName(0), "Camera 01");
  EXPECT_EQ(device->GetCameraAlias(0), "A");
}

// A name longer than a view shows is cut in the tree and on the window that
// plays the device, and stays whole in the records and the file: a rename
// given back as it was offered changes nothing.
TEST_F(MainCommands, ALongNameIsShownCutAndKeptWholeThroughARenameLeftAsItIs) {
  const std::string name = "Gate " + std::string(5000, 'x');
  WriteDevices({name});
  Start();
  QTreeWidgetItem* node = Node("127.0.0.2");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text(0).toStdString(), ShownText(name));
  EXPECT_EQ(TreeNodeText(node), name);
  ASSERT_EQ(window->LiveView->OpenDeviceVideo(window->DeviceOfNode(node), 0), TLiveView::kOpened);
  EXPECT_EQ(Window(0)->CameraName().toStdString(), ShownText(name));

  QString asked;
  AnswerInputBox(QString::fromStdString(name), &asked);
  ASSERT_TRUE(ClickItem(RightClickNode(node), window->mniRename));
  EXPECT_EQ(asked.toStdString(), "Please enter a new name:|" + name) << "the box offers the name whole";
  EXPECT_EQ(window->DeviceOfNode(node)->DeviceName, name);
  TDeviceManager saved(compat::AppPath() + "DevData.xml");
  ASSERT_TRUE(saved.DeviceFile()->Load());
  ASSERT_NE(saved.FindDevice("127.0.0.2", 9), nullptr);
  EXPECT_EQ(saved.FindDevice("127.0.0.2", 9)->DeviceName, name);
}

// A long name renamed through the tree's menu with one letter changed: the
// box offers the name whole, and the record and the file hold it whole
// with that letter changed; the tree and the window playing the device show
// it cut.
TEST_F(MainCommands, ARenameOfALongNameWithOneLetterChangedKeepsTheRestOfItWhole) {
  const std::string name = "Gate " + std::string(5000, 'x');
  const std::string changed = "H" + name.substr(1);
  WriteDevices({name});
  Start();
  QTreeWidgetItem* node = Node("127.0.0.2");
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(window->LiveView->OpenDeviceVideo(window->DeviceOfNode(node), 0), TLiveView::kOpened);
  QString asked;
  AnswerInputBox(QString::fromStdString(changed), &asked);
  ASSERT_TRUE(ClickItem(RightClickNode(node), window->mniRename));
  EXPECT_EQ(asked.toStdString(), "Please enter a new name:|" + name) << "the box offers the name whole";
  EXPECT_EQ(window->DeviceOfNode(node)->DeviceName, changed);
  EXPECT_EQ(node->text(0).toStdString(), ShownText(changed));
  EXPECT_EQ(Window(0)->CameraName().toStdString(), ShownText(changed));
  TDeviceManager saved(compat::AppPath() + "DevData.xml");
  ASSERT_TRUE(saved.DeviceFile()->Load());
  ASSERT_NE(saved.FindDevice("127.0.0.2", 9), nullptr);
  EXPECT_EQ(saved.FindDevice("127.0.0.2", 9)->DeviceName, changed);
}

// The grid starts at the left bar's edge, past the splitter's handle alone,
// and reaches the window's right edge; the bar has its stored width.
TEST_F(MainCommands, TheGridTakesTheWholeWidthBesideTheLeftBar) {
  struct Case {
    QSize size;
    int stored;  // "DevWidth", 0 for none
    int bar;
  } cases[] = {{{1366, 768}, 0, 222}, {{1600, 1000}, 0, 222}, {{1600, 1000}, 260, 260}, {{1366, 768}, 400, 279}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " DevWidth " << c.stored);
    if (c.stored != 0) WriteParamInt("DevWidth", c.stored);
    Start(2);
    window->resize(c.size);
    QWidget* bar = window->pnLeftToolBar;
    const int handle = window->splMain->handleWidth();
    auto besideBar = [&] {
      const QRect grid(Grid()->mapTo(window.get(), QPoint(0, 0)), Grid()->size());
      const int barRight = bar->mapTo(window.get(), QPoint(bar->width(), 0)).x();
      return grid.left() == barRight + handle && grid.right() == window->width() - 1;
    };
    EXPECT_TRUE(WaitUntil([&] { return window->size() == c.size && besideBar(); }, 2000))
        << "bar " << bar->geometry().x() << "+" << bar->width() << ", grid at "
        << Grid()->mapTo(window.get(), QPoint(0, 0)).x() << " width " << Grid()->width();
    EXPECT_EQ(bar->width(), c.bar);
    // Folded away and back, the bar comes back as it was.
    Click(window->pnDevice->findChild<QToolButton*>("btnFlexDevice"));
    EXPECT_TRUE(WaitUntil([&] { return Grid()->width() == window->width(); }, 2000));
    Click(window->btnShowDeviceBar);
    EXPECT_TRUE(WaitUntil(besideBar, 2000));
    EXPECT_EQ(bar->width(), c.bar);
    window.reset();
    CurrentUser = nullptr;
  }
}

// A home that takes no device file: each command of the tree's menu that
// changes the file tells "Save failed!", logs its operation as failed, and
// the tree, the records and the windows stay as the file holds them.
TEST_F(MainCommands, AFailedDeviceFileSaveIsToldAndLoggedAndTheTreeShowsWhatTheFileHolds) {
  Start(2);
  std::vector<std::string> toasts;
  TfrmMain::Toast = [&](const std::string&, const std::string& text, int) { toasts.push_back(text); };
  std::vector<std::string> balloons;
  P2PBalloonHook = [&](const std::string& text, QWidget*) { balloons.push_back(text); };
  struct Unhook {
    ~Unhook() { P2PBalloonHook = nullptr; }
  } unhook;
  QTreeWidgetItem* node = Node("127.0.0.3");
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(window->LiveView->OpenDeviceVideo(window->DeviceOfNode(node), 0), TLiveView::kOpened);
  const std::string file = compat::AppPath() + "DevData.xml";
  const std::string stored = testsupport::ReadFile(file);
  auto treeTexts = [&] {
    std::vector<std::string> texts;
    for (QTreeWidgetItemIterator it(window->TreeView); *it; ++it) texts.push_back((*it)->text(0).toStdString());
    return texts;
  };
  const auto shown = treeTexts();
  const int adapters = window->DVRMgr->GetCount();
  testsupport::ReadOnlyFolder readOnly(compat::AppPath());
  if (!readOnly.Works()) GTEST_SKIP() << "this machine cannot make a folder read-only";

  // The camera dialog, in either mode, is answered through its OK button.
  bool dialogClosed = false;
  TfrmMain::ExecModal = [&](QDialog& d) {
    auto* p2p = dynamic_cast<TfrmP2PSetup*>(&d);
    if (p2p == nullptr) return testsupport::LogInAsAdmin(d);
    p2p->show();
    p2p->edtCamName->setText("Porch");
    if (p2p->AddMode) p2p->edtUID->setText("VSTMSAVE000000000001");
    QTest::mouseClick(p2p->imgbtnAddCam, Qt::LeftButton);
    dialogClosed = !p2p->isVisible();
    return p2p->result();
  };
  struct Case {
    QAction* TfrmMain::*item;
    std::string logged;
  } const cases[] = {
      {&TfrmMain::mniRename, "Modify Device Attribute:Front door Save failed!"},
      {&TfrmMain::MISet, "Modify Device Attribute:Porch Save failed!"},
      {&TfrmMain::actAddCam, "Add Device:Porch Save failed!"},
      {&TfrmMain::actDelCam, "Delete Device:CAM2 Save failed!"},
      {&TfrmMain::actAsyncCam, "Synchronous camera name: CAM2 Save failed!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    toasts.clear();
    balloons.clear();
    dialogClosed = false;
    if (c.item == &TfrmMain::mniRename) AnswerInputBox("Front door");
    ASSERT_TRUE(ClickItem(RightClickNode(node), (*window).*c.item));
    EXPECT_EQ(toasts, std::vector<std::string>{"Save failed!"});
    EXPECT_TRUE(balloons.empty()) << "the camera dialog said " << balloons.front();
    EXPECT_FALSE(dialogClosed) << "the camera dialog stays open";
    const auto logged = testsupport::LogTexts(*window->OperationLog);
    EXPECT_NE(std::find(logged.begin(), logged.end(), c.logged), logged.end());
    // The file, the records, the tree and the windows as they were.
    EXPECT_EQ(testsupport::ReadFile(file), stored);
    TDeviceManager reread(file);
    ASSERT_TRUE(reread.DeviceFile()->Load());
    TDeviceList held, now;
    reread.GetDeviceList(held);
    window->DeviceMgr->GetDeviceList(now);
    ASSERT_EQ(now.size(), held.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
      EXPECT_EQ(now[i].first, held[i].first);
      EXPECT_EQ(now[i].second->DeviceName, held[i].second->DeviceName);
      EXPECT_EQ(now[i].second->Password, held[i].second->Password);
      EXPECT_EQ(now[i].second->CameraNames, held[i].second->CameraNames);
    }
    EXPECT_EQ(treeTexts(), shown);
    EXPECT_EQ(window->DVRMgr->GetCount(), adapters) << "no camera was connected or let go";
    EXPECT_EQ(Window(0)->CameraName(), "CAM2");
    EXPECT_TRUE(Window(0)->Previewing());
  }
}

TEST_F(MainCommands, TheTreesToolBarExpandsCollapsesAndFoldsTheDeviceBarAway) {
  Start(2);
  QTreeWidgetItem* root = window->TreeView->topLevelItem(0);
  auto button = [&](const char* name) { return window->pnDevice->findChild<QToolButton*>(name); };
  ASSERT_NE(button("btnCloseUpAll"), nullptr);
  Click(button("btnCloseUpAll"));
  EXPECT_TRUE(root->isExpanded()) << "the root stays open";
  Click(button("btnExpandAll"));
  EXPECT_TRUE(root->isExpanded());

  Click(button("btnFlexDevice"));
  EXPECT_FALSE(window->pnLeftToolBar->isVisible());
  EXPECT_TRUE(window->btnShowDeviceBar->isVisible());
  Click(window->btnShowDeviceBar);
  EXPECT_TRUE(window->pnLeftToolBar->isVisible());
  EXPECT_FALSE(window->btnShowDeviceBar->isVisible());
}

TEST_F(MainCommands, NoSplitChangesBehindTheLock) {
  Start();
  window->btnLockClick();
  ASSERT_EQ(window->LockState, 1);
  Click(window->SplitButtons[4]);  // 16
  EXPECT_EQ(Grid()->Splitter(), 9);
  Click(window->imgbtnSplitter);
  EXPECT_TRUE(window->frmSplitter == nullptr || !window->frmSplitter->isVisible());
  window->btnLockClick();  // the administrator's empty password unlocks
  ASSERT_EQ(window->LockState, 0);
  Click(window->SplitButtons[4]);
  EXPECT_EQ(Grid()->Splitter(), 16);
}

TEST_F(MainCommands, TheFrameButtonsMinimiseMaximiseAndRestore) {
  Start();
  ASSERT_TRUE(window->btnMaxSize->isVisible());
  Click(window->btnMaxSize);
  EXPECT_TRUE(WaitUntil([&] { return window->isMaximized(); }, 2000));
  Click(window->btnMaxSize);
  EXPECT_TRUE(WaitUntil([&] { return !window->isMaximized(); }, 2000));
  // A double-click on the top bar maximises as well.
  QTest::mouseDClick(window->pnTopBar, Qt::LeftButton, {}, QPoint(window->pnTopBar->width() / 2, 4));
  EXPECT_TRUE(WaitUntil([&] { return window->isMaximized(); }, 2000));
  Click(window->btnHide);
  EXPECT_TRUE(WaitUntil([&] { return window->isMinimized(); }, 2000));
}

}  // namespace
