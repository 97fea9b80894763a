// P2P cameras from the main window: the "Add Camera" node of an empty tree
// opens the camera dialog, a camera added there by its UID comes on line
// and shows video, and the tools menu opens the Wi-Fi and motion forms and
// the e-map editor.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QToolButton>
#include <QTest>
#include <memory>

#include "compat/paths.h"
#include "core/Device.h"
#include "core/ParamStore.h"
#include "live/PreviewFrame.h"
#include "emap/unMapEditor.h"
#include "setup/unAllSetup.h"
#include "setup/unMotion.h"
#include "setup/P2PPages.h"
#include "setup/unLANSearch.h"
#include "setup/unP2PSetup.h"
#include "setup/unWifi.h"
#include "shell/Main.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

constexpr const char* kUid = "VSTMADDED00000000001";

class MainP2PE2E : public testsupport::MainWindowOverEmulator {
 protected:
  void SetUp() override {
    MainWindowOverEmulator::SetUp();
    ASSERT_TRUE(emulated.StartP2PDirectory());
  }
};

TEST_F(MainP2PE2E, ACameraAddedByUidFromTheEmptyTreeComesOnLineAndShowsVideo) {
  devemu::DeviceConfig c;
  c.channels = 1;
  devemu::Device* camera = emulated.AddP2P(kUid, c);
  ASSERT_NE(camera, nullptr);
  {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    devices.AddLayer(true)->Name = "Area";
    ASSERT_TRUE(devices.DeviceFile()->Save());
  }
  bool dialogSeen = false;
  TfrmMain::ExecModal = [&](QDialog& d) {
    if (auto* p2p = dynamic_cast<TfrmP2PSetup*>(&d)) {
      dialogSeen = true;
      EXPECT_TRUE(p2p->AddMode);
      p2p->show();
      p2p->edtUID->setText(QString(" ") + kUid);
      p2p->edtPasswd->setText(QString::fromStdString(c.password));
      QTest::mouseClick(p2p->imgbtnAddCam, Qt::LeftButton);
      return p2p->result();
    }
    return testsupport::LogInAsAdmin(d);
  };
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  ASSERT_TRUE(window->EmptyTree);
  QTreeWidgetItem* root = window->TreeView->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 1);
  QTreeWidgetItem* add = root->child(0);
  window->TreeView->expandAll();
  QTest::mouseClick(window->TreeView->viewport(), Qt::LeftButton, {},
                    window->TreeView->visualItemRect(add).center());
  ASSERT_TRUE(dialogSeen);
  EXPECT_FALSE(window->EmptyTree);
  TNetDVR* record = window->DeviceMgr->FindDevice(kUid, 0);
  ASSERT_NE(record, nullptr) << "the UID is stored without its spaces";
  EXPECT_EQ(record->DVRType, P2PTypeCode);
  EXPECT_EQ(record->Vendor, P2PTypeCode) << "the device dialog shows the P2P family";
  EXPECT_EQ(window->DeviceOfNode(add), record) << "the placeholder node took the camera";
  ASSERT_TRUE(testsupport::AllDevicesComeOnLine(*window, 20000));
  ASSERT_TRUE(WaitUntil([&] { return testsupport::ShowsVideo(window->PreviewFrame->GetChannel(0)); }, 20000));

  // "Setting Camera" of the tree's menu opens the dialog for that camera,
  // ready for input.
  bool editable = false;
  TfrmMain::ExecModal = [&](QDialog& d) {
    if (auto* p2p = dynamic_cast<TfrmP2PSetup*>(&d)) {
      editable = !p2p->AddMode && p2p->isEnabled() && p2p->Camera.Get() != nullptr &&
                 p2p->edtUID->text().toStdString() == kUid;
    }
    return int(QDialog::Rejected);
  };
  window->TreeView->setCurrentItem(add);
  window->pmP2PTreePopup();
  ASSERT_TRUE(window->MISet->isEnabled());
  window->MISet->trigger();
  EXPECT_TRUE(editable);

  // The window tools' camera button opens it for the camera of the selected
  // window, whatever the tree has selected.
  editable = false;
  window->TreeView->setCurrentItem(window->TreeView->topLevelItem(0));
  TChannel* shown = window->PreviewFrame->GetChannel(0);
  QTest::mouseClick(shown->VideoPanel, Qt::LeftButton, {}, QPoint(20, 40));
  ASSERT_EQ(window->PreviewFrame->CurrChannel(), shown);
  window->PreviewFrame->ShowToolBar(true, shown);
  ASSERT_TRUE(window->btnModifyVideo->isVisible());
  QTest::mouseClick(window->btnModifyVideo, Qt::LeftButton);
  EXPECT_TRUE(editable);

  // The tools menu's Wi-Fi and motion forms.
  std::vector<std::string> opened;
  TfrmMain::ExecModal = [&](QDialog& d) {
    if (dynamic_cast<TfrmWifi*>(&d)) opened.push_back("wifi");
    if (auto* motion = dynamic_cast<TfrmMotion*>(&d)) {
      opened.push_back("motion");
      motion->show();
      EXPECT_EQ(motion->cbbDevices->count(), 1);
    }
    return int(QDialog::Rejected);
  };
  for (QAction* a : window->pmOper->actions())
    if (a->objectName() == "actWifi" || a->objectName() == "actMotion") a->trigger();
  EXPECT_EQ(opened, (std::vector<std::string>{"wifi", "motion"}));

  // The tools menu's map manager opens the setup page's e-map editor.
  for (QAction* a : window->pmOper->actions())
    if (a->objectName() == "actMapEditor") a->trigger();
  ASSERT_NE(window->frmAllSetup, nullptr);
  EXPECT_NE(qobject_cast<TfrmMapEditor*>(window->frmAllSetup->FrontPage()), nullptr);
}

// The LAN search of the tree's "Add Camera" lists each camera with the port
// it answered from (as "On line search" does), hands its UID to the dialog,
// and the password the dialog offers (P2PCameraPassword, which the demo
// home sets to its cameras' own) logs the camera in once added.
TEST_F(MainP2PE2E, ACameraChosenInTheLanSearchOfAddCameraListsItsPortAndComesOnLine) {
  devemu::DeviceConfig c;
  c.channels = 1;
  c.password = "lan-own-pw";
  devemu::Device* camera = emulated.AddP2P(kUid, c);
  ASSERT_NE(camera, nullptr);
  {
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    devices.AddLayer(true)->Name = "Area";
    ASSERT_TRUE(devices.DeviceFile()->Save());
  }
  ASSERT_TRUE(WriteParamStr(kP2PCameraPasswordParam, c.password));
  std::string listedPort;
  TfrmMain::ExecModal = [&](QDialog& d) {
    auto* p2p = dynamic_cast<TfrmP2PSetup*>(&d);
    if (p2p == nullptr) return testsupport::LogInAsAdmin(d);
    p2p->show();
    QTest::mouseClick(p2p->lblLAN, Qt::LeftButton);
    TfrmLANSearch* search = p2p->LanSearch();
    if (search == nullptr || !search->isVisible()) return int(QDialog::Rejected);
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < search->lvDVRInfo->topLevelItemCount(); ++i)
      if (search->lvDVRInfo->topLevelItem(i)->text(1) == kUid) row = search->lvDVRInfo->topLevelItem(i);
    if (row == nullptr) return int(QDialog::Rejected);
    listedPort = row->text(3).toStdString();
    search->lvDVRInfo->setCurrentItem(row);
    QTest::mouseClick(search->btnOK, Qt::LeftButton);
    EXPECT_EQ(p2p->edtUID->text(), QString(kUid));
    QTest::mouseClick(p2p->imgbtnAddCam, Qt::LeftButton);
    return p2p->result();
  };
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  QTreeWidgetItem* add = window->TreeView->topLevelItem(0)->child(0);
  ASSERT_NE(add, nullptr);
  window->TreeView->expandAll();
  QTest::mouseClick(window->TreeView->viewport(), Qt::LeftButton, {},
                    window->TreeView->visualItemRect(add).center());
  EXPECT_EQ(listedPort, std::to_string(camera->Port())) << "the search listed the camera";
  TNetDVR* record = window->DeviceMgr->FindDevice(kUid, 0);
  ASSERT_NE(record, nullptr) << "the chosen camera was added";
  EXPECT_EQ(record->Password, c.password);
  ASSERT_TRUE(testsupport::AllDevicesComeOnLine(*window, 20000));
  EXPECT_EQ(record->GetChannelName(0), "Camera 01");
}

}  // namespace
