// P2P cameras found by "On line search" from the main window, over the
// device emulator: ">>>" adds a found camera with the P2P family's type, so
// that it comes on line with the P2P adapter and a double click in the tree
// shows its pictures; a camera that refused the family's first password
// comes on line once "Setting Camera" gives it its own, and stays so after a
// restart; and a camera an older search stored with the Hik type beside its
// P2P vendor comes on line at start.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "compat/paths.h"
#include "components/QyStdCtrls.h"
#include "core/Device.h"
#include "core/NetDVRCore.h"
#include "core/ParamStore.h"
#include "core/unDVRDataCore.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "setup/DEVDiscovery.h"
#include "setup/unAllSetup.h"
#include "setup/unDeviceSetup.h"
#include "setup/unP2PSetup.h"
#include "shell/Main.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/InsideWait.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

constexpr const char* kUid = "VSTMFOUND00000000001";
constexpr const char* kCameraPassword = "cam-own-pw";

class MainDiscoveryE2E : public testsupport::MainWindowOverEmulator {
 protected:
  void SetUp() override {
    MainWindowOverEmulator::SetUp();
    ASSERT_TRUE(emulated.StartP2PDirectory());
    devemu::DeviceConfig c;
    c.channels = 1;
    c.password = kCameraPassword;
    camera = emulated.AddP2P(kUid, c);
    ASSERT_NE(camera, nullptr);
  }

  // A device file of one layer, and the device an older search stored, when
  // one is given (type, vendor).
  void WriteDevices(int type = -1, int vendor = -1) {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* area = devices.AddLayer(true);
    area->Name = "Area";
    if (type >= 0) {
      TNetDVR* d = area->AddDevice();
      d->DeviceName = d->Host = kUid;
      d->Port = 0;
      d->ChannelCount = 1;
      d->CameraBase = 1;
      d->User = "admin";
      d->Password = kCameraPassword;
      d->DVRType = static_cast<std::uint8_t>(type);
      d->Vendor = static_cast<std::uint8_t>(vendor);
    }
    ASSERT_TRUE(devices.DeviceFile()->Save());
  }

  TNetDVR* Camera() const { return window->DeviceMgr->FindDevice(kUid, 0); }
  TNetDVRBase* Adapter() const { return window->DVRMgr->FindDVR(kUid, 0); }
  QTreeWidgetItem* CameraNode() const {
    TNetDVR* record = Camera();
    for (QTreeWidgetItemIterator it(window->TreeView); *it != nullptr; ++it)
      if (record != nullptr && window->DeviceOfNode(*it) == record) return *it;
    return nullptr;
  }

  // The search window from the tree's tool bar, a search, the camera's row
  // ticked, the layer selected and ">>>".
  void AddFromTheSearch() {
    ASSERT_NO_FATAL_FAILURE(OpenAndSearch());
    ASSERT_NO_FATAL_FAILURE(AddFound());
    QTest::mouseClick(window->frmDEVDiscovery->btnClose, Qt::LeftButton);
  }
  void OpenAndSearch() {
    auto* button = window->pnDevice->findChild<QToolButton*>(QStringLiteral("btnFindDevice"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    TfrmDEVDiscovery* search = window->frmDEVDiscovery;
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(search));
    search->SearchTimeoutMs = 500;
    QTest::mouseClick(search->btnSearch, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !search->Busy; }, 20000));
  }
  void AddFound() {
    ASSERT_NO_FATAL_FAILURE(PressAdd());
    ASSERT_NE(Camera(), nullptr) << "\">>>\" added the camera";
  }
  void PressAdd() {
    TfrmDEVDiscovery* search = window->frmDEVDiscovery;
    ASSERT_NE(search, nullptr);
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < search->lvDVRInfo->topLevelItemCount(); ++i)
      if (search->lvDVRInfo->topLevelItem(i)->text(1) == kUid) row = search->lvDVRInfo->topLevelItem(i);
    ASSERT_NE(row, nullptr) << "the search found the camera";
    row->setCheckState(0, Qt::Checked);
    QTreeWidgetItem* layerNode = nullptr;
    for (QTreeWidgetItemIterator it(search->tvLayer); *it != nullptr; ++it)
      if ((*it)->text(0) == "Area") layerNode = *it;
    ASSERT_NE(layerNode, nullptr);
    search->tvLayer->scrollToItem(layerNode);
    QTest::mouseClick(search->tvLayer->viewport(), Qt::LeftButton, {},
                      search->tvLayer->visualItemRect(layerNode).center());
    QTest::mouseClick(search->btnAddToLayer, Qt::LeftButton);
  }

  // The window of the grid that shows the camera, or nullptr.
  TChannel* WindowOfCamera() const {
    TPreviewFrame* grid = window->PreviewFrame;
    for (int i = 0; i < grid->Splitter() && i < grid->ChannelCount(); ++i) {
      TChannel* w = grid->GetChannel(i);
      const TNetDVRDirect* reader = TLiveView::ReaderOf(w);
      if (reader != nullptr && reader->Host == kUid) return w;
    }
    return nullptr;
  }

  // A double click on the camera's node in the main tree, then pictures
  // painted in a window of the grid.
  ::testing::AssertionResult DoubleClickShowsPictures() {
    QTreeWidgetItem* node = CameraNode();
    if (node == nullptr) return ::testing::AssertionFailure() << "no node of the camera in the tree";
    window->TreeView->scrollToItem(node);
    const QPoint at = window->TreeView->visualItemRect(node).center();
    QTest::mouseClick(window->TreeView->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window->TreeView->viewport(), Qt::LeftButton, {}, at);
    TPreviewFrame* grid = window->PreviewFrame;
    const auto showing = [grid]() -> TChannel* {
      for (int i = 0; i < grid->Splitter() && i < grid->ChannelCount(); ++i) {
        TChannel* w = grid->GetChannel(i);
        const TNetDVRDirect* reader = TLiveView::ReaderOf(w);
        if (reader != nullptr && reader->Host == kUid) return w;
      }
      return nullptr;
    };
    if (!WaitUntil([&] { return showing() != nullptr; }, 10000))
      return ::testing::AssertionFailure() << "the double click opened no window";
    // Pictures, not a black window: a few of them painted.
    if (!WaitUntil([&] { return testsupport::ShowsVideo(showing()) && showing()->VideoPanel->FramesPainted() >= 3; },
                   30000))
      return ::testing::AssertionFailure() << "the window shows no pictures";
    return ::testing::AssertionSuccess();
  }

  int StoredType() const {
    TDeviceManager stored(compat::AppPath() + "DevData.xml");
    if (!stored.DeviceFile()->Load()) return -1;
    const TNetDVR* d = stored.FindDevice(kUid, 0);
    return d != nullptr ? d->DVRType : -1;
  }

  devemu::Device* camera = nullptr;
};

TEST_F(MainDiscoveryE2E, ACameraAddedFromTheSearchComesOnLineAndShowsPictures) {
  WriteDevices();
  // The P2P family's first password is this installation's cameras' own.
  WriteParamStr(kSearchP2PPasswordParam, kCameraPassword);
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  ASSERT_TRUE(window->EmptyTree);
  AddFromTheSearch();
  ASSERT_NE(Camera(), nullptr);
  // The camera takes the place of the empty tree's "Add Camera" node.
  EXPECT_FALSE(window->EmptyTree);
  QTreeWidgetItem* root = window->TreeView->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 1);
  EXPECT_EQ(root->child(0), CameraNode());
  EXPECT_EQ(Camera()->Vendor, P2PTypeCode);
  EXPECT_EQ(Camera()->DVRType, P2PTypeCode);
  EXPECT_EQ(StoredType(), P2PTypeCode);
  ASSERT_NE(Adapter(), nullptr);
  EXPECT_EQ(Adapter()->TypeCode, P2PTypeCode);
  ASSERT_TRUE(WaitUntil([&] { return Adapter()->Active.load(); }, 20000)) << "the camera came on line";
  // The camera does not name itself: it is called as the English UI says.
  EXPECT_EQ(Camera()->GetChannelName(0), "Camera 01");
  EXPECT_TRUE(DoubleClickShowsPictures());
}

TEST_F(MainDiscoveryE2E, ACameraThatRefusedTheFirstPasswordComesOnLineOnceItsOwnIsSetAndAfterARestart) {
  WriteDevices();
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  AddFromTheSearch();
  ASSERT_NE(Camera(), nullptr);
  EXPECT_NE(Camera()->Password, kCameraPassword);
  ASSERT_NE(Adapter(), nullptr);
  EXPECT_FALSE(Adapter()->Active);
  // Grey, and saying why: on its node, and on a window that shows it.
  const QString refused = "Login failed: wrong user name or password";
  ASSERT_NE(CameraNode(), nullptr);
  EXPECT_EQ(CameraNode()->toolTip(0), refused);
  EXPECT_EQ(WindowOfCamera(), nullptr);
  window->TreeView->scrollToItem(CameraNode());
  const QPoint at = window->TreeView->visualItemRect(CameraNode()).center();
  QTest::mouseClick(window->TreeView->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(window->TreeView->viewport(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(WaitUntil([&] { return WindowOfCamera() != nullptr; }, 10000)) << "the double click opened a window";
  EXPECT_EQ(WindowOfCamera()->VideoPanel->Notice(), refused);
  EXPECT_EQ(WindowOfCamera()->CameraName().toStdString(), Camera()->DeviceName);

  // "Setting Camera" of the tree's menu, with the camera's own password.
  TfrmMain::ExecModal = [](QDialog& d) {
    if (auto* p2p = dynamic_cast<TfrmP2PSetup*>(&d)) {
      p2p->show();
      p2p->edtPasswd->setText(kCameraPassword);
      QTest::mouseClick(p2p->imgbtnAddCam, Qt::LeftButton);
      return p2p->result();
    }
    return testsupport::LogInAsAdmin(d);
  };
  window->TreeView->setCurrentItem(CameraNode());
  window->pmP2PTreePopup();
  ASSERT_TRUE(window->MISet->isEnabled());
  window->MISet->trigger();
  EXPECT_EQ(Camera()->Password, kCameraPassword);
  ASSERT_TRUE(WaitUntil([&] { return Adapter()->Active.load(); }, 20000)) << "on line with its own password";
  EXPECT_TRUE(WaitUntil([&] { return CameraNode()->toolTip(0).isEmpty(); }, 30000)) << "the reason is gone";
  ASSERT_NE(WindowOfCamera(), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return WindowOfCamera()->VideoPanel->Notice().isEmpty(); }, 30000));
  // The window opened while it was refused shows its pictures now.
  EXPECT_TRUE(WaitUntil(
      [&] { return testsupport::ShowsVideo(WindowOfCamera()) && WindowOfCamera()->VideoPanel->FramesPainted() >= 3; },
      30000));
  window->LiveView->CloseWindowVideo(WindowOfCamera());
  EXPECT_TRUE(DoubleClickShowsPictures());

  // Started again over the same home.
  window.reset();
  testsupport::AnswerMainWindowBoxes();
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  ASSERT_NE(Adapter(), nullptr);
  EXPECT_EQ(Adapter()->TypeCode, P2PTypeCode);
  ASSERT_TRUE(testsupport::AllDevicesComeOnLine(*window, 20000));
  EXPECT_TRUE(DoubleClickShowsPictures());
}

// The search window opens centred on the main window. The device manager
// page, opened from the tree's menu while the search window stays open,
// highlights its own item, not the first one, and shows a camera the
// search adds meanwhile where the main tree shows it.
TEST_F(MainDiscoveryE2E, TheDevicePageShowsACameraTheSearchAddsWhileItIsShown) {
  WriteDevices();
  WriteParamStr(kSearchP2PPasswordParam, kCameraPassword);
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  ASSERT_NO_FATAL_FAILURE(OpenAndSearch());
  TfrmDEVDiscovery* search = window->frmDEVDiscovery;
  const QPoint offset = search->frameGeometry().center() - window->frameGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y() << " from the main window's centre";

  window->TreeView->setCurrentItem(window->TreeView->topLevelItem(0));
  window->pmP2PTreePopup();
  ASSERT_TRUE(window->mniDeviceManager->isVisible());
  ASSERT_TRUE(window->mniDeviceManager->isEnabled());
  window->mniDeviceManager->trigger();
  ASSERT_EQ(window->CurrentPage, 1);
  TfrmAllSetup* hub = window->frmAllSetup;
  ASSERT_NE(hub, nullptr);
  TfrmDeviceSetup* page = hub->DeviceSetup;
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->isVisible());
  EXPECT_EQ(hub->lvItems->currentRow(), TfrmAllSetup::lnkDevice);
  for (int i = 0; i < hub->lvItems->count(); ++i)
    if (!hub->lvItems->item(i)->isHidden())
      EXPECT_FALSE(hub->lvItems->item(i)->isSelected()) << hub->lvItems->item(i)->text().toStdString();

  ASSERT_TRUE(search->isVisible());
  ASSERT_NO_FATAL_FAILURE(AddFound());
  ASSERT_NE(Camera(), nullptr);
  QTreeWidgetItem* shown = nullptr;
  for (QTreeWidgetItemIterator it(page->tvMain); *it != nullptr && shown == nullptr; ++it)
    if (TreeNodeObject(*it) == Camera() && !(*it)->data(0, TREE_ROLE_CHANNEL).isValid()) shown = *it;
  ASSERT_NE(shown, nullptr) << "the page shows the camera the search added";
  ASSERT_NE(shown->parent(), nullptr);
  ASSERT_NE(CameraNode(), nullptr);
  ASSERT_NE(CameraNode()->parent(), nullptr);
  EXPECT_EQ(shown->parent()->text(0), CameraNode()->parent()->text(0)) << "under the layer the main tree shows";
  EXPECT_EQ(shown->childCount(), 1) << "with its channel";
}

// What an older search left in the device file: the P2P family as the
// vendor, the Hik type, and the right password saved since.
TEST_F(MainDiscoveryE2E, ACameraStoredWithTheHikTypeBesideItsP2PVendorComesOnLineAtStart) {
  WriteDevices(HikTypeCode, P2PTypeCode);
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  ASSERT_NE(Adapter(), nullptr);
  EXPECT_EQ(Adapter()->TypeCode, P2PTypeCode);
  ASSERT_TRUE(testsupport::AllDevicesComeOnLine(*window, 20000));
  EXPECT_TRUE(DoubleClickShowsPictures());
}

}  // namespace

// The camera ">>>" adds logs in beside the window, which lets other windows
// work: deleted meanwhile in the search window itself, it is not read after
// the log-in, and the window goes on.
TEST_F(MainDiscoveryE2E, ACameraDeletedWhileItsFirstLogInWaitsIsNotReadAfterIt) {
  WriteDevices();
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  ASSERT_NO_FATAL_FAILURE(OpenAndSearch());
  TfrmDEVDiscovery* search = window->frmDEVDiscovery;
  // The log-in's wait: the camera is listed and its adapter made.
  const testsupport::InsideWait inside([&] { return Camera() != nullptr && Adapter() != nullptr; },
                                       [&] {
                                         for (QTreeWidgetItemIterator it(search->tvLayer); *it != nullptr; ++it)
                                           if ((*it)->text(0) == kUid) (*it)->setCheckState(0, Qt::Checked);
                                         QTest::mouseClick(search->btnDelete, Qt::LeftButton);
                                       });
  ASSERT_NO_FATAL_FAILURE(PressAdd());
  ASSERT_TRUE(inside.Ran()) << "deleted inside the log-in's wait";
  EXPECT_EQ(Camera(), nullptr);
  EXPECT_EQ(CameraNode(), nullptr);
  // The search window and the tree go on: the camera is added again.
  ASSERT_NO_FATAL_FAILURE(AddFound());
  EXPECT_NE(CameraNode(), nullptr);
}
