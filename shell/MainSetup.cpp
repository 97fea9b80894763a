// The main window's setup page: the setup hub is made when the page is
// entered and freed when it is left; the window answers its messages and
// its device-change callback. Also the "On line search" window, which adds
// found devices to the tree as the device page does.
#include <QAction>
#include <QLayout>
#include <QListWidget>
#include <QTreeWidget>

#include "components/QyStdCtrls.h"
#include "core/Device.h"
#include "live/PreviewFrame.h"
#include "setup/DEVDiscovery.h"
#include "setup/unAllSetup.h"
#include "setup/unDeviceSetup.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"

void TfrmMain::BuildSetupCommands() {
  connect(actSetup, &QAction::triggered, this, [this] { SwitchPage(1); });
  imgbtnSetup->OnClick = [this](QWidget*) {
    if (actSetup->isEnabled())
      actSetup->trigger();
    else
      imgbtnSetup->SetDown(CurrentPage == 1);
  };
  connect(actSetup, &QAction::changed, this, [this] { imgbtnSetup->setEnabled(actSetup->isEnabled()); });
  connect(actAlarm, &QAction::triggered, this, [this] { actAlarmExecute(); });
}

void TfrmMain::EnterSetupPage() {
  if (frmAllSetup == nullptr) {
    frmAllSetup = new TfrmAllSetup(pnShow);
    frmAllSetup->setFont(font());
    frmAllSetup->setPalette(pnLeftToolBar->palette());
    frmAllSetup->MainTree = TreeView;
    frmAllSetup->MainHandle = handle_;
    frmAllSetup->DeviceMgr = DeviceMgr.get();
    frmAllSetup->DVRMgr = DVRMgr.get();
    frmAllSetup->RoleMgr = RoleMgr.get();
    frmAllSetup->UserMgr = UserMgr.get();
    frmAllSetup->RecordCore = RecordCore.get();
    frmAllSetup->DiskManager = DiskManager.get();
    frmAllSetup->OperationLog = OperationLog.get();
    frmAllSetup->User = CurrentUser;
    frmAllSetup->DeviceChanged = [this](QObject* sender, TNetDVR* record, int kind) {
      return OnDeviceChanged(sender, record, kind);
    };
    frmAllSetup->FormCreate();
    pnShow->layout()->addWidget(frmAllSetup);
  }
  frmAllSetup->show();
  frmAllSetup->raise();
}

void TfrmMain::LeaveSetupPage() {
  if (frmAllSetup == nullptr) return;
  if (frmAllSetup->Changed) PostMessage(handle_, WM_RELOADTASKS, 0, 0);
  TfrmAllSetup* hub = frmAllSetup;
  frmAllSetup = nullptr;
  hub->hide();
  hub->deleteLater();
  DropAddCameraNode();
}

void TfrmMain::DropAddCameraNode() {
  // A device added on the setup page or by the on-line search takes the
  // place of the "Add Camera" node of an empty tree.
  if (EmptyTree && TreeView != nullptr && TreeView->topLevelItemCount() > 0) {
    QTreeWidgetItem* root = TreeView->topLevelItem(0);
    bool devices = false;
    for (QTreeWidgetItemIterator it(TreeView); *it != nullptr && !devices; ++it)
      devices = DeviceOfNode(*it) != nullptr;
    if (devices) {
      for (int i = root->childCount() - 1; i >= 0; --i)
        if (TreeNodeObject(root->child(i)) == nullptr && TreeNodeImage(root->child(i)) == TREE_IMAGE_ADD_CAMERA)
          delete root->child(i);
      EmptyTree = false;
    }
  }
}

void TfrmMain::actFindDeviceExecute() {
  if (!DeviceMgr) return;
  if (frmDEVDiscovery == nullptr) {
    frmDEVDiscovery = new TfrmDEVDiscovery(this);
    frmDEVDiscovery->setFont(font());
    frmDEVDiscovery->setPalette(pnLeftToolBar->palette());
    frmDEVDiscovery->DeviceMgr = DeviceMgr.get();
    frmDEVDiscovery->MainTree = TreeView;
    frmDEVDiscovery->OnDeviceChange = [this](TfrmDEVDiscovery* sender, TNetDVR* record, int code) {
      OnDeviceChanged(sender, record, code);
      if (code == 0) DropAddCameraNode();
    };
    frmDEVDiscovery->OnClosed = [this](TfrmDEVDiscovery*) { PostMessage(handle_, WM_RELOADTASKS, 0, 0); };
  }
  frmDEVDiscovery->tvLayer->clear();
  if (CurrentPage == 1) SwitchPage(0);
  DeviceMgr->BuildTree(frmDEVDiscovery->tvLayer, true);
  // It opens centred on the main window; one already open stays where the
  // operator put it.
  if (!frmDEVDiscovery->isVisible())
    frmDEVDiscovery->move(frameGeometry().center() - frmDEVDiscovery->frameGeometry().center() +
                          frmDEVDiscovery->pos());
  frmDEVDiscovery->show();
  frmDEVDiscovery->raise();
  frmDEVDiscovery->activateWindow();
}

void TfrmMain::actAlarmExecute() {
  SwitchPage(1);
  if (frmAllSetup == nullptr || CurrentPage != 1) return;
  if (!frmAllSetup->Allowed(TfrmAllSetup::lnkAlarm)) return;
  frmAllSetup->actAlarmSetup->trigger();
  frmAllSetup->lvItems->setCurrentRow(TfrmAllSetup::lnkAlarm);
}

void TfrmMain::OpenDeviceManager() {
  SwitchPage(1);
  if (frmAllSetup == nullptr || CurrentPage != 1 || !frmAllSetup->Allowed(TfrmAllSetup::lnkDevice)) return;
  // Its link is hidden: the page is opened directly, on the first layer.
  frmAllSetup->actDeviceManagerExecute();
  // The item list follows the page shown: the device page's item (hidden,
  // as its link is), so that no other item stands highlighted.
  frmAllSetup->lvItems->setCurrentRow(TfrmAllSetup::lnkDevice);
  if (TfrmDeviceSetup* page = frmAllSetup->DeviceSetup)
    page->tvMain->setCurrentItem(page->tvMain->topLevelItem(0));
}

void TfrmMain::OpenMapEditor() {
  SwitchPage(1);
  // Its link is hidden too; the editor's own rights decide what may change.
  if (frmAllSetup != nullptr && CurrentPage == 1) frmAllSetup->actMapExecute();
}

