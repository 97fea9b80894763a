// The main window's setup page against an emulated Hik device on loopback:
// the tree's "Device Manager" item leads to the device dialog, the
// device added there appears in the main tree, comes on line and plays on a
// double click; leaving the setup page reloads the tasks once; deleting the
// device on the device page takes it out of the tree and closes its stream.
// Pictures of the hub with each of its pages are left in the build folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QToolBar>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <memory>

#include "compat/paths.h"
#include "components/QyStdCtrls.h"
#include "components/Spin.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/NetDVRCore.h"
#include "core/Utilities.h"
#include "emulator/DeviceEmulator.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "setup/unAllSetup.h"
#include "setup/unDeviceSetup.h"
#include "setup/unWizardDVR.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::ShowsVideo;
using testsupport::WaitUntil;

void Shoot(QWidget* w, const QString& name) { testsupport::SaveShot(VISTAMON_SCREENSHOT_DIR, *w, name); }

// The tree's "Device Manager" item opens the device page; its "New Device"
// button opens the device dialog.
TfrmDVRDevice* OpenAddDialog(TfrmMain& window) {
  window.TreeView->setCurrentItem(window.TreeView->topLevelItem(0));
  window.pmP2PTree->popup(window.TreeView->mapToGlobal(QPoint(10, 10)));
  window.mniDeviceManager->trigger();
  window.pmP2PTree->close();
  if (window.frmAllSetup == nullptr || window.frmAllSetup->DeviceSetup == nullptr) return nullptr;
  TfrmDeviceSetup* page = window.frmAllSetup->DeviceSetup;
  QTest::mouseClick(page->tlbDevice->widgetForAction(page->actAddDevice), Qt::LeftButton);
  return page->AddDialog;
}

void ClickNode(QTreeWidget* tree, QTreeWidgetItem* node, bool twice = false) {
  // The tree may have just come back with its page: laid out first.
  QTest::qWait(50);
  tree->scrollToItem(node);
  const QPoint at = tree->visualItemRect(node).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
  if (twice) QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
}

class MainSetupE2E : public testsupport::MainWindowOverEmulator {
 protected:
  void SetUp() override {
    MainWindowOverEmulator::SetUp();
    TfrmAllSetup::Confirm = [](const std::string&, int, int) { return IDYES; };
    // An empty device tree: one layer without devices.
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    devices.AddLayer(true)->Name = "Area";
    ASSERT_TRUE(devices.DeviceFile()->Save());
    ASSERT_TRUE(testsupport::OpenMainWindow(window, QSize(1280, 800)));
  }
  void TearDown() override {
    TfrmAllSetup::Confirm = nullptr;
    MainWindowOverEmulator::TearDown();
  }
};

}  // namespace

TEST_F(MainSetupE2E, AHikDeviceAddedOnTheDevicePagePlaysAndGoesWhenDeleted) {
  devemu::DeviceConfig cfg;
  cfg.host = "127.0.0.2";
  cfg.port = 0;
  cfg.channels = 1;
  cfg.fps = 10;
  cfg.name = "GATE";
  devemu::Device* device = emulated.Emulator().AddDevice(cfg);
  ASSERT_NE(device, nullptr);

  // The tree's menu opens the device page, its New Device the dialog.
  ASSERT_TRUE(window->EmptyTree);
  TfrmDVRDevice* dialog = OpenAddDialog(*window);
  ASSERT_EQ(window->CurrentPage, 1);
  TfrmAllSetup* hub = window->frmAllSetup;
  ASSERT_NE(hub, nullptr);
  ASSERT_NE(hub->DeviceSetup, nullptr);
  EXPECT_EQ(hub->FrontPage(), hub->DeviceSetup);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible());
  dialog->edName->setText("Gate");
  dialog->edIP->setText(QString::fromStdString(device->Host()));
  dialog->edPort->setText(QString::number(device->Port()));
  dialog->edLogoUser->setText(QString::fromStdString(cfg.user));
  dialog->edLogoPSW->setText(QString::fromStdString(cfg.password));
  dialog->cmbVendor->setCurrentIndex(dialog->cmbVendor->findData(0));
  dialog->seCamera->SetValue(4);  // the device says how many it has
  dialog->chkUseAlias->setChecked(false);
  Shoot(dialog, "setup_device_dialog_filled");
  QTest::mouseClick(dialog->btnOK, Qt::LeftButton);

  TNetDVR* record = window->DeviceMgr->FindDevice(device->Host(), device->Port());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->ChannelCount, 1) << "read from the device at the log-in";
  QTreeWidgetItem* node = window->NodeOfDevice(record->Host, record->Port);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text(0), "Gate");
  ASSERT_TRUE(testsupport::AllDevicesComeOnLine(*window));
  EXPECT_EQ(window->DVRMgr->GetCount(), 1);
  dialog->close();
  Shoot(hub, "setup_hub_device_page");

  // Leaving the setup page after the change reloads the tasks once.
  const int reloads = window->TaskReloads;
  QTest::mouseClick(window->imgbtnPreview, Qt::LeftButton);
  ASSERT_EQ(window->CurrentPage, 0);
  EXPECT_EQ(window->frmAllSetup, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return window->TaskReloads == reloads + 1; }, 10000));
  QTest::qWait(300);
  EXPECT_EQ(window->TaskReloads, reloads + 1);
  EXPECT_FALSE(window->EmptyTree);
  EXPECT_EQ(window->TreeView->topLevelItem(0)->childCount(), 1) << "the device took the Add Camera node's place";

  // A double click plays its camera.
  node = window->NodeOfDevice(record->Host, record->Port);
  ASSERT_NE(node, nullptr);
  ClickNode(window->TreeView, node, true);
  EXPECT_EQ(window->PreviewFrame->GetPreviewCount(), 1);
  TChannel* shown = nullptr;
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (int i = 0; i < window->PreviewFrame->Splitter(); ++i)
          if (ShowsVideo(window->PreviewFrame->GetChannel(i))) shown = window->PreviewFrame->GetChannel(i);
        return shown != nullptr;
      },
      30000));
  EXPECT_TRUE(WaitUntil([&] { return device->OpenStreams() > 0; }, 5000));

  // Deleting it on the device page: gone from the tree, its stream closed.
  QTest::mouseClick(window->imgbtnSetup, Qt::LeftButton);
  hub = window->frmAllSetup;
  ASSERT_NE(hub, nullptr);
  // The administrator's hub opens on the settings; the device page's link is
  // hidden, its command opens it.
  Shoot(hub, "setup_hub_param_page");
  hub->actDeviceManagerExecute();
  TfrmDeviceSetup* page = hub->DeviceSetup;
  ASSERT_NE(page, nullptr);
  QTreeWidgetItem* copy = nullptr;
  for (QTreeWidgetItemIterator it(page->tvMain); *it != nullptr; ++it)
    if (TreeNodeObject(*it) == record) copy = *it;
  ASSERT_NE(copy, nullptr);
  ClickNode(page->tvMain, copy);
  QTest::mouseClick(page->tlbDevice->widgetForAction(page->actDelete), Qt::LeftButton);
  EXPECT_EQ(window->NodeOfDevice(cfg.host, device->Port()), nullptr);
  EXPECT_EQ(window->DeviceMgr->FindDevice(cfg.host, device->Port()), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return window->PreviewFrame->GetPreviewCount() == 0; }, 10000));
  EXPECT_TRUE(WaitUntil([&] { return device->OpenStreams() == 0; }, 10000));
  TNetDVRBase* adapter = window->DVRMgr->GetCount() > 0 ? window->DVRMgr->GetDVR(0) : nullptr;
  ASSERT_NE(adapter, nullptr);
  EXPECT_TRUE(adapter->Removed);
  EXPECT_FALSE(adapter->Active);
}

TEST_F(MainSetupE2E, PicturesOfTheHubWithEachPage) {
  QTest::mouseClick(window->imgbtnSetup, Qt::LeftButton);
  TfrmAllSetup* hub = window->frmAllSetup;
  ASSERT_NE(hub, nullptr);
  const struct {
    int link;
    const char* name;
  } pages[] = {{TfrmAllSetup::lnkParam, "setup_hub_1_param"},
               {TfrmAllSetup::lnkUser, "setup_hub_3_user"},
               {TfrmAllSetup::lnkRecord, "setup_hub_4_record"},
               {TfrmAllSetup::lnkAlarm, "setup_hub_5_alarm"}};
  for (const auto& p : pages) {
    QListWidgetItem* item = hub->lvItems->item(p.link);
    QTest::mouseClick(hub->lvItems->viewport(), Qt::LeftButton, {}, hub->lvItems->visualItemRect(item).center());
    QTest::qWait(100);
    ASSERT_NE(hub->FrontPage(), nullptr) << p.name;
    Shoot(window.get(), p.name);
  }
  hub->actDeviceManagerExecute();
  QTest::qWait(100);
  Shoot(window.get(), "setup_hub_2_device");
}

TEST_F(MainSetupE2E, ADeviceThatDoesNotAnswerNeverFreezesTheWindowWhileItIsAdded) {
  devemu::DeviceConfig cfg;
  cfg.host = "127.0.0.3";
  cfg.port = 0;
  cfg.channels = 1;
  devemu::Device* device = emulated.Emulator().AddDevice(cfg);
  ASSERT_NE(device, nullptr);
  device->SetFaults({.deaf = true});
  TfrmDVRDevice* dialog = OpenAddDialog(*window);
  ASSERT_NE(dialog, nullptr);
  dialog->edName->setText("Deaf");
  dialog->edIP->setText(QString::fromStdString(device->Host()));
  dialog->edPort->setText(QString::number(device->Port()));
  dialog->edLogoUser->setText(QString::fromStdString(cfg.user));
  dialog->cmbVendor->setCurrentIndex(dialog->cmbVendor->findData(0));
  dialog->seCamera->SetValue(2);
  dialog->chkUseAlias->setChecked(false);

  // The window thread's timer keeps ticking while the page and the main
  // window log in to the device (the device dialog's and the device's own).
  // A window thread that waited for the device would miss the 3 s of its
  // log-in; a busy machine alone keeps it from its ticks for some 400 ms.
  QElapsedTimer clock;
  qint64 last = 0, longest = 0;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    longest = std::max(longest, clock.elapsed() - last);
    last = clock.elapsed();
  });
  clock.start();
  ticks.start(10);
  QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  const qint64 took = clock.elapsed();
  ticks.stop();
  std::printf("adding took %lld ms, longest gap between ticks %lld ms\n", static_cast<long long>(took),
              static_cast<long long>(longest));
  EXPECT_GT(took, 500) << "the device was not waited for";
  EXPECT_LT(longest, 1000) << "the window thread waited for the device";
  TNetDVR* record = window->DeviceMgr->FindDevice(device->Host(), device->Port());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->ChannelCount, 2) << "a device that does not answer keeps the entered count";
  EXPECT_NE(window->NodeOfDevice(record->Host, record->Port), nullptr);
}

// An HX camera entered with the Hik vendor stays off line: the Hik adapter
// cannot log it in. Device Attribute with the HX vendor gives it the HX type,
// and the HX adapter logs it in at once (no restart) and plays it.
TEST_F(MainSetupE2E, ADeviceGivenAnotherFamilyInDeviceAttributeIsLoggedInByThatFamilysAdapter) {
  devemu::DeviceConfig cfg;
  cfg.host = "127.0.0.4";
  cfg.port = 0;
  cfg.channels = 1;
  cfg.fps = 10;
  cfg.family = devlink::kFamilyHx;
  devemu::Device* device = emulated.Emulator().AddDevice(cfg);
  ASSERT_NE(device, nullptr);
  TfrmDVRDevice* dialog = OpenAddDialog(*window);
  ASSERT_NE(dialog, nullptr);
  dialog->edName->setText("Porch");
  dialog->edIP->setText(QString::fromStdString(device->Host()));
  dialog->edPort->setText(QString::number(device->Port()));
  dialog->edLogoUser->setText(QString::fromStdString(cfg.user));
  dialog->cmbVendor->setCurrentIndex(dialog->cmbVendor->findData(HikTypeCode));
  dialog->edLogoPSW->setText(QString::fromStdString(cfg.password));
  dialog->seCamera->SetValue(1);
  dialog->chkUseAlias->setChecked(false);
  QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  dialog->close();
  TNetDVR* record = window->DeviceMgr->FindDevice(device->Host(), device->Port());
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->DVRType, HikTypeCode);
  TNetDVRBase* before = window->DVRMgr->FindDVR(device->Host(), device->Port());
  ASSERT_NE(before, nullptr);
  EXPECT_FALSE(before->Active);

  TfrmAllSetup::ExecModal = [](QDialog& d) {
    auto* attributes = dynamic_cast<TfrmDVRDevice*>(&d);
    if (attributes == nullptr) return int(QDialog::Rejected);
    attributes->show();
    attributes->cmbVendor->setCurrentIndex(attributes->cmbVendor->findData(HXTypeCode));
    QTest::mouseClick(attributes->btnOK, Qt::LeftButton);
    return attributes->result();
  };
  TfrmDeviceSetup* page = window->frmAllSetup->DeviceSetup;
  QTreeWidgetItem* copy = nullptr;
  for (QTreeWidgetItemIterator it(page->tvMain); *it != nullptr; ++it)
    if (TreeNodeObject(*it) == record && !(*it)->data(0, TREE_ROLE_CHANNEL).isValid()) copy = *it;
  ASSERT_NE(copy, nullptr);
  ClickNode(page->tvMain, copy, true);
  TfrmAllSetup::ExecModal = nullptr;
  EXPECT_EQ(record->DVRType, HXTypeCode);
  TNetDVRBase* adapter = window->DVRMgr->FindDVR(device->Host(), device->Port());
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->TypeCode, HXTypeCode);
  ASSERT_TRUE(WaitUntil([&] { return adapter->Active.load(); }, 20000)) << "the HX adapter logged it in";

  QTest::mouseClick(window->imgbtnPreview, Qt::LeftButton);
  ASSERT_EQ(window->CurrentPage, 0);
  QTreeWidgetItem* node = window->NodeOfDevice(record->Host, record->Port);
  ASSERT_NE(node, nullptr);
  ClickNode(window->TreeView, node, true);
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (int i = 0; i < window->PreviewFrame->Splitter(); ++i)
          if (ShowsVideo(window->PreviewFrame->GetChannel(i))) return true;
        return false;
      },
      30000));
}
