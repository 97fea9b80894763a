// A window freed inside its own wait: each handler that waits with the
// window's events flowing is started through its control, and inside that
// wait the operator frees its window (a top-bar page button, Esc, a close);
// the handler then goes on to its end on a window that still lives, the
// window goes once the handler has returned, and the program stays usable.
// Under the sanitizers a handler that ran on freed memory fails the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolBar>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>

#include "compat/paths.h"
#include "compat/qt/qtsink.h"
#include "components/QyStdCtrls.h"
#include "components/Spin.h"
#include "core/Device.h"
#include "core/UserRole.h"
#include "emulator/DeviceEmulator.h"
#include "live/wsDeviceControl.h"
#include "playback/unLocalPlayer.h"
#include "setup/DEVDiscovery.h"
#include "setup/unAllSetup.h"
#include "setup/unCameraAlias.h"
#include "setup/unDeviceSetup.h"
#include "setup/unLocalCfg.h"
#include "setup/unWizardDVR.h"
#include "shell/Main.h"
#include "tests/support/InsideWait.h"
#include "tests/support/MainWindowSupport.h"

namespace {

using testsupport::WaitUntil;

void ClickNode(QTreeWidget* tree, QTreeWidgetItem* node) {
  tree->scrollToItem(node);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
}

// The aliases' drop-down on screen (the form has no meta object of its own).
TfrmCameraAlias* ShownAliasDropDown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<TfrmCameraAlias*>(w); d != nullptr && d->isVisible()) return d;
  return nullptr;
}

class WindowWaits : public testsupport::MainWindowOverEmulator {
 protected:
  void SetUp() override {
    MainWindowOverEmulator::SetUp();
    TfrmAllSetup::Confirm = [](const std::string&, int, int) { return IDYES; };
    devemu::DeviceConfig cfg;
    cfg.channels = 2;
    cfg.name = "GATE";
    device = emulated.Add(cfg);
    ASSERT_NE(device, nullptr);
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    testsupport::ListDevice(*layer, *device, "Gate");
    ASSERT_TRUE(devices.DeviceFile()->Save());
    ASSERT_TRUE(testsupport::OpenMainWindow(window, QSize(1280, 800)));
  }
  void TearDown() override {
    compat::WhileWaiting = nullptr;
    TfrmAllSetup::Confirm = nullptr;
    TfrmAllSetup::ExecModal = nullptr;
    TfrmLocalCfg::FileDialog = nullptr;
    MainWindowOverEmulator::TearDown();
  }

  // The device page of the setup page, reached through its tree menu.
  TfrmDeviceSetup* OpenDevicePage() {
    window->TreeView->setCurrentItem(window->TreeView->topLevelItem(0));
    window->pmP2PTree->popup(window->TreeView->mapToGlobal(QPoint(10, 10)));
    window->mniDeviceManager->trigger();
    window->pmP2PTree->close();
    if (window->frmAllSetup == nullptr) return nullptr;
    QTest::qWait(20);  // laid out
    return window->frmAllSetup->DeviceSetup;
  }
  QTreeWidgetItem* PageNodeOfDevice(TfrmDeviceSetup* page) {
    const TNetDVR* record = window->DeviceMgr->FindDevice(device->Host(), device->Port());
    for (QTreeWidgetItemIterator it(page->tvMain); *it != nullptr; ++it)
      if (record != nullptr && TreeNodeObject(*it) == record) return *it;
    return nullptr;
  }
  // The device page's "Add Device" dialog filled in for the emulated device;
  // answers the setup page.
  QWidget* OpenAddDialog() {
    TfrmDeviceSetup* page = OpenDevicePage();
    if (page == nullptr) return nullptr;
    ClickNode(page->tvMain, page->tvMain->topLevelItem(0));
    ClickTool(page, page->actAddDevice);
    TfrmDVRDevice* dialog = page->AddDialog;
    if (dialog == nullptr) return nullptr;
    dialog->edIP->setText(QString::fromStdString(device->Host()));
    dialog->edPort->setText(QString::number(device->Port()));
    dialog->edLogoUser->setText("admin");
    dialog->edLogoPSW->setText("12345");
    return window->frmAllSetup;
  }
  void ClickTool(TfrmDeviceSetup* page, QAction* action) {
    QTest::mouseClick(page->tlbDevice->widgetForAction(action), Qt::LeftButton);
  }

  devemu::Device* device = nullptr;
};

}  // namespace

TEST_F(WindowWaits, AWindowFreedInsideItsOwnWait) {
  struct Case {
    const char* name;
    // Opens what waits; answers the window the handler runs on.
    std::function<QWidget*()> open;
    // Starts the wait through the operator's control; returns when the
    // handler has returned.
    std::function<void(QWidget*)> start;
    // The window freed inside the wait (the one opened when this is empty),
    // asked for at each wait until there is one.
    std::function<QWidget*()> target;
    // The operator's action inside the wait that frees it.
    std::function<void(QWidget*)> free;
    // What holds once the handler has returned.
    std::function<void()> after;
  };
  const auto toLivePage = [this](QWidget*) { QTest::mouseClick(window->imgbtnPreview, Qt::LeftButton); };
  const auto escape = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); };
  const auto onLivePage = [this] { EXPECT_EQ(window->CurrentPage, 0); };
  const auto deviceListed = [this] {
    EXPECT_NE(window->DeviceMgr->FindDevice(device->Host(), device->Port()), nullptr);
  };
  const Case cases[] = {
      {"Get of the Add Device dialog, the live page's button",
       [this] { return OpenAddDialog(); },
       [this](QWidget*) {
         QTest::mouseClick(window->frmAllSetup->DeviceSetup->AddDialog->btnGet, Qt::LeftButton);
       },
       nullptr, toLivePage, onLivePage},
      {"Get of the Add Device dialog, \"On line search\"",
       [this] { return OpenAddDialog(); },
       [this](QWidget*) {
         QTest::mouseClick(window->frmAllSetup->DeviceSetup->AddDialog->btnGet, Qt::LeftButton);
       },
       nullptr,
       [this](QWidget*) {
         QTest::mouseClick(window->pnDevice->findChild<QToolButton*>(QStringLiteral("btnFindDevice")), Qt::LeftButton);
       },
       [this] {
         EXPECT_EQ(window->CurrentPage, 0);
         ASSERT_NE(window->frmDEVDiscovery, nullptr);
         QTest::mouseClick(window->frmDEVDiscovery->btnClose, Qt::LeftButton);
       }},
      {"Sync Name of Device Attribute's alias drop-down, Esc",
       [this]() -> QWidget* {
         TfrmDeviceSetup* page = OpenDevicePage();
         QTreeWidgetItem* node = page != nullptr ? PageNodeOfDevice(page) : nullptr;
         if (node == nullptr) return nullptr;
         ClickNode(page->tvMain, node);
         return page;
       },
       [this](QWidget* page) {
         // The dialog runs modal; inside it the aliases' drop-down opens and
         // its "Sync Name" logs in to the device.
         TfrmAllSetup::ExecModal = [](QDialog& dialog) {
           dialog.show();
           QTest::mouseClick(dynamic_cast<TfrmDVRDevice&>(dialog).btnSetAlias, Qt::LeftButton);
           if (TfrmCameraAlias* dropDown = ShownAliasDropDown())
             QTest::mouseClick(dropDown->btnAsync, Qt::LeftButton);
           return int(QDialog::Rejected);
         };
         // A double click on the device's node opens it.
         QTreeWidget* tree = static_cast<TfrmDeviceSetup*>(page)->tvMain;
         QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->currentItem()).center());
         TfrmAllSetup::ExecModal = nullptr;
       },
       []() -> QWidget* { return ShownAliasDropDown(); }, escape, deviceListed},
      {"Import's unpacking on the settings page, the live page's button",
       [this]() -> QWidget* {
         QTest::mouseClick(window->imgbtnSetup, Qt::LeftButton);
         if (window->frmAllSetup == nullptr || window->frmAllSetup->LocalCfg == nullptr) return nullptr;
         return window->frmAllSetup;
       },
       [this](QWidget*) {
         const std::string archive = compat::AppPath() + "none.qzip";
         TfrmLocalCfg::FileDialog = [archive](QWidget*, bool) { return QString::fromStdString(archive); };
         QTest::mouseClick(window->frmAllSetup->LocalCfg->btnImSel, Qt::LeftButton);
       },
       nullptr, toLivePage, onLivePage},
      {"A click on the playback page's time bar, the live page's button",
       [this]() -> QWidget* {
         QTest::mouseClick(window->imgbtnPlayer, Qt::LeftButton);
         QTest::qWait(20);  // laid out
         return window->frmLocalPlayer;
       },
       [](QWidget* player) {
         TTimeBarGrid* bar = static_cast<TfrmLocalPlayer*>(player)->dgFileTimeBar;
         QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(TimeBar::kColumn0 + 3 * bar->ColWidth(), 40));
       },
       nullptr, toLivePage, [this] { EXPECT_EQ(window->frmLocalPlayer, nullptr); }},
      {"Reboot of the device control, Esc",
       [this]() -> QWidget* {
         QTest::mouseClick(window->btnReboot, Qt::LeftButton);
         TfrmDeviceControl* form = window->frmDeviceControl;
         if (form == nullptr || !QTest::qWaitForWindowExposed(form)) return nullptr;
         QTest::mouseClick(form->lbSelectAll, Qt::LeftButton);
         return form;
       },
       [](QWidget* form) { QTest::mouseClick(static_cast<TfrmDeviceControl*>(form)->lbReboot, Qt::LeftButton); },
       nullptr, escape, deviceListed},
      // Last: the device goes.
      {"Delete of the device page, the live page's button",
       [this]() -> QWidget* {
         TfrmDeviceSetup* page = OpenDevicePage();
         QTreeWidgetItem* node = page != nullptr ? PageNodeOfDevice(page) : nullptr;
         if (node == nullptr) return nullptr;
         ClickNode(page->tvMain, node);
         return window->frmAllSetup;
       },
       [this](QWidget*) { ClickTool(window->frmAllSetup->DeviceSetup, window->frmAllSetup->DeviceSetup->actDelete); },
       nullptr, toLivePage,
       [this] {
         EXPECT_EQ(window->DeviceMgr->FindDevice(device->Host(), device->Port()), nullptr) << "deleted to its end";
         EXPECT_EQ(window->NodeOfDevice(device->Host(), device->Port()), nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* opened = c.open();
    ASSERT_NE(opened, nullptr);
    QPointer<QWidget> freed;
    const testsupport::InsideWait inside(
        [&] {
          if (freed.isNull()) freed = c.target ? c.target() : opened;
          return !freed.isNull();
        },
        [&] {
          if (freed) c.free(freed);
        });
    // The control is used from the window's event loop, as the operator's
    // input is.
    bool returned = false;
    QMetaObject::invokeMethod(
        qApp, [&] { c.start(opened); returned = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitUntil([&] { return returned; }));
    ASSERT_TRUE(inside.Ran()) << "the handler waited";
    // (The drop-down goes with its dialog, which its handler's caller frees.)
    if (!c.target) EXPECT_FALSE(freed.isNull()) << "kept until its handler returned";
    // Freed once the handler returned, not left behind (the deletes due are
    // asked for as the window's own loop does between events).
    EXPECT_TRUE(WaitUntil(
        [&] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return freed.isNull();
        },
        10000));
    if (c.after) c.after();
    // Usable afterwards: the setup page opens and closes again.
    if (window->CurrentPage != 0) QTest::mouseClick(window->imgbtnPreview, Qt::LeftButton);
    QTest::mouseClick(window->imgbtnSetup, Qt::LeftButton);
    ASSERT_NE(window->frmAllSetup, nullptr);
    EXPECT_TRUE(window->frmAllSetup->isVisible());
    QTest::mouseClick(window->imgbtnPreview, Qt::LeftButton);
    EXPECT_EQ(window->CurrentPage, 0);
    EXPECT_EQ(window->frmAllSetup, nullptr);
  }
}
