// The main window's P2P camera commands: adding a camera by its UID,
// changing or deleting one, and the Wi-Fi and motion forms.
#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QTreeWidget>

#include "compat/strutil.h"
#include "components/QyStdCtrls.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/NetDVRCore.h"
#include "core/UserRole.h"
#include "core/Utilities.h"
#include "core/unDVRDataCore.h"
#include "core/WaitForm.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "setup/unMotion.h"
#include "setup/unP2PSetup.h"
#include "setup/unWifi.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"

namespace {
QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

// The idle windows' "Add Camera" button where the skin has no picture.
TPicture AddCameraPicture() {
  QImage image(24, 24, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(200, 200, 200), 3));
  p.drawLine(12, 4, 12, 20);
  p.drawLine(4, 12, 20, 12);
  return TPicture::FromBitmap(image);
}
}  // namespace

void TfrmMain::BuildP2PCommands() {
  actWifi = new QAction(Tr("Wifi"), this);
  actWifi->setObjectName(QStringLiteral("actWifi"));
  actMotion = new QAction(Tr("Motion Setup"), this);
  actMotion->setObjectName(QStringLiteral("actMotion"));
  // The tools menu opens the Wi-Fi and motion forms; the tree's menu adds,
  // changes and deletes cameras.
  pmOper->addAction(actWifi);
  pmOper->addAction(actMotion);
  // The e-map editor, whose link the setup hub does not show.
  actMapEditor = new QAction(Tr("Map Manager"), this);
  actMapEditor->setObjectName(QStringLiteral("actMapEditor"));
  pmOper->addAction(actMapEditor);
  connect(actMapEditor, &QAction::triggered, this, [this] { OpenMapEditor(); });
  pmP2PTree->insertAction(MISet, actAddCam);
  pmP2PTree->insertAction(mniSDPlayer, actDelCam);
  // The device manager page, whose link the setup hub does not show.
  mniDeviceManager = new QAction(Tr("Device Manager"), this);
  mniDeviceManager->setObjectName(QStringLiteral("mniDeviceManager"));
  pmP2PTree->insertAction(mniSDPlayer, mniDeviceManager);
  connect(mniDeviceManager, &QAction::triggered, this, [this] { OpenDeviceManager(); });
  connect(actAddCam, &QAction::triggered, this, [this] { AddP2PCamera(); });
  connect(actModifyCam, &QAction::triggered, this, [this] { ModifyP2PCamera(false); });
  connect(MISet, &QAction::triggered, this, [this] { ModifyP2PCamera(false); });
  connect(actDelCam, &QAction::triggered, this, [this] { DeleteCamera(); });
  connect(actWifi, &QAction::triggered, this, [this] {
    // A deleted device's adapter stays in the manager, marked removed: it is
    // no camera to offer.
    std::vector<TNetDVRBase*> adapters;
    if (DVRMgr)
      for (int i = 0; i < DVRMgr->GetCount(); ++i)
        if (TNetDVRBase* adapter = DVRMgr->GetDVR(i); adapter && !adapter->Removed) adapters.push_back(adapter);
    TfrmWifi form(adapters, [this](const std::string& host, WORD port) { return LiveAdapter(host, port); }, this);
    form.setFont(font());
    ExecModal ? ExecModal(form) : form.exec();
  });
  connect(actMotion, &QAction::triggered, this, [this] {
    TfrmMotion form(
        DeviceMgr.get(),
        [this](const TNetDVR* d) -> TNetDVRBase* { return DVRMgr && d ? DVRMgr->FindDVR(d->Host, 0) : nullptr; },
        this);
    form.setFont(font());
    ExecModal ? ExecModal(form) : form.exec();
  });
  const TPicture add = AddCameraPicture();
  for (TWindowEntry& entry : Windows) {
    if (!entry.AddButton) continue;
    if (entry.AddButton->Pic().Empty()) entry.AddButton->SetPic(add);
    entry.AddButton->OnClick = [this](QWidget*) {
      if (actAddCam->isEnabled()) actAddCam->trigger();
    };
  }
}

void TfrmMain::AddP2PCamera() {
  if (!actAddCam->isEnabled() || !DeviceMgr) return;
  TfrmP2PSetup dialog(this);
  dialog.AddMode = true;
  dialog.Manager = DeviceMgr.get();
  dialog.User = CurrentUser;
  dialog.setFont(font());
  dialog.resize(dialog.width(), std::max(200, dialog.height() - 250));
  dialog.edtCamName->setText(
      QString::fromStdString(FillIn(Translate("Camera %d"), {std::to_string(DeviceMgr->NextDeviceNumber())})));
  dialog.OnSave = [this](TfrmP2PSetup*, bool add, const std::string& name, const std::string& uid,
                         const std::string& password) { return OnP2PCameraSaved(add, name, uid, password); };
  ExecModal ? ExecModal(dialog) : dialog.exec();
}

void TfrmMain::ModifyP2PCamera(bool fromWindow) {
  QTreeWidgetItem* node = nullptr;
  if (fromWindow) {
    if (!actModifyCam->isEnabled()) {
      ShowBalloonOn(Translate("Permission is not enough or level is too low!"), TreeView, 5000);
      return;
    }
    TChannel* window = PreviewFrame ? PreviewFrame->CurrChannel() : nullptr;
    TNetDVRDirect* reader = window && LiveView ? LiveView->ReaderOf(window) : nullptr;
    TNetDVR* device = reader && DeviceMgr ? DeviceMgr->FindDevice(reader->Host, reader->Port) : nullptr;
    if (device) node = FindDeviceNode(device);
  } else {
    node = TreeView ? TreeView->currentItem() : nullptr;
  }
  TNetDVR* device = DeviceOfNode(node);
  if (!device) {
    ShowBalloonOn(Translate("Select a device, please!"), TreeView, 5000);
    return;
  }
  // Only a camera whose adapter exists can be set up.
  TNetDVRBase* adapter = DVRMgr ? DVRMgr->FindDVR(device->Host, 0) : nullptr;
  if (!adapter) return;
  adapter->DeviceName = device->DeviceName;
  const std::string shown = node->text(0).toStdString();
  TfrmP2PSetup dialog(this);
  dialog.AddMode = false;
  // The dialog and the forms it opens know the camera by its UID, and find
  // its record and adapter again at each use.
  dialog.Camera = {device->Host, shown, [this](const std::string& uid) { return LiveAdapter(uid, 0); }};
  dialog.Manager = DeviceMgr.get();
  dialog.User = CurrentUser;
  dialog.setFont(font());
  dialog.edtUID->setText(QString::fromStdString(device->Host));
  dialog.edtCamName->setText(QString::fromStdString(device->DeviceName));
  dialog.edtPasswd->setText(QString::fromStdString(device->Password));
  // The dialog lets other windows work: the camera and its node are looked
  // up again by the camera's ID at each save.
  dialog.OnSave = [this, camera = DeviceRef(DeviceMgr.get(), device), shown](
                      TfrmP2PSetup*, bool, const std::string& name, const std::string&, const std::string& password) {
    TNetDVR* record = camera.Get();
    QTreeWidgetItem* node = TreeNodeOf(TreeView, record);
    if (!record || !node) {
      TellRecordGone(shown);
      return false;
    }
    const std::string oldName = record->DeviceName, oldPassword = record->Password;
    record->DeviceName = name;
    record->Password = password;
    if (!SaveDevices(Translate("Modify Device Attribute:") + name)) {
      record->DeviceName = oldName;
      record->Password = oldPassword;
      return false;
    }
    node->setText(0, QString::fromStdString(ShownText(name)));
    RenameWindowCaption(node);
    OnDeviceChanged(this, record, 2);
    return true;
  };
  // Modal: the main window takes no input meanwhile. (Disabling it would
  // disable the dialog too, its child.)
  ExecModal ? ExecModal(dialog) : dialog.exec();
}

bool TfrmMain::OnP2PCameraSaved(bool add, const std::string& name, const std::string& uid,
                                const std::string& password) {
  if (!add || !DeviceMgr || DeviceMgr->LayerCount() == 0) return false;
  TLayer* layer = DeviceMgr->GetLayer(0);
  TNetDVR* record = layer->AddDevice();
  record->Host = uid;
  record->Port = 0;
  record->ChannelCount = 1;
  record->DeviceName = name;
  record->User = "admin";
  record->Password = password;
  // The device dialog shows the vendor: the P2P family's, as its type.
  record->Vendor = record->DVRType = P2PTypeCode;
  record->ViewMask = -1;
  for (int i = 0; i < record->ChannelCount; ++i) {
    record->CameraNames.push_back(compat::Format("Camera %.2d", i + 1));
    record->CameraAliases.push_back(compat::Format("Camera %.2d", i + 1));
  }
  // A camera the file does not hold is not shown nor connected.
  if (!SaveDevices(Translate("Add Device:") + name)) {
    layer->DeleteDevice(record);
    return false;
  }
  QTreeWidgetItem* root = TreeView && TreeView->topLevelItemCount() > 0 ? TreeView->topLevelItem(0) : nullptr;
  QTreeWidgetItem* node = nullptr;
  if (root && EmptyTree)
    for (int i = 0; i < root->childCount() && !node; ++i)
      if (TreeNodeObject(root->child(i)) == nullptr) node = root->child(i);
  if (!node && root) node = new QTreeWidgetItem(root);
  if (node) {
    node->setText(0, QString::fromStdString(ShownText(name)));
    SetTreeNodeData(node, record, TREE_IMAGE_DEVICE);
  }
  OnDeviceChanged(this, record, 0);
  EmptyTree = false;
  OpenHostVideo(uid);
  return true;
}

void TfrmMain::OpenHostVideo(const std::string& uid) {
  if (!LiveView || !TreeView) return;
  for (QTreeWidgetItemIterator it(TreeView); *it; ++it)
    if (TNetDVR* device = DeviceOfNode(*it); device && device->Host == uid) {
      if (device->Reader == nullptr) LiveView->OpenDeviceVideo(device, -1);
      return;
    }
}

void TfrmMain::DeleteCamera() {
  QTreeWidgetItem* node = TreeView ? TreeView->currentItem() : nullptr;
  const TNetDVR* selected = DeviceOfNode(node);
  if (!selected || !DeviceMgr) {
    ShowBalloonOn(Translate("Select a device, please!"), TreeView, 5000);
    return;
  }
  // The confirmation, the wait and the release of the camera's windows let
  // other windows work (the On line search's "<<<" deletes cameras too): the
  // camera is known by its ID, and it and its node are looked up again after
  // each.
  const TRecordRef<TNetDVR> camera = DeviceRef(DeviceMgr.get(), selected);
  const std::string shown = node->text(0).toStdString();
  const std::string operation = Translate("Delete Device:") + selected->DeviceName;
  const auto gone = [&] {
    if (!camera.Gone()) return false;
    TellRecordGone(shown);
    return true;
  };
  if (!(Confirm ? Confirm(FillIn(Translate("Sure delete %s ?"), {shown}), 10)
                : ShowConfirmBox(FillIn(Translate("Sure delete %s ?"), {shown}), 10, 2, 0) == IDYES) ||
      gone())
    return;
  // The file is written without it first: a deletion the file does not hold
  // is not made.
  const auto omit = [id = camera.ID()](const TDeviceObject* o) { return o->ID == id; };
  if (!SaveDevices(operation, omit)) return;
  ShowWaitForm(true, this, 1, 0);
  WaitWithMessages(500);
  if (TNetDVR* device = camera.Get()) OnDeviceChanged(this, device, 1);
  if (TNetDVR* device = camera.Get()) {
    delete TreeNodeOf(TreeView, device);
    DeviceMgr->Lock(true);
    for (int l = 0; l < DeviceMgr->LayerCount(); ++l) {
      TLayer* layer = DeviceMgr->GetLayer(l);
      for (int i = 0; i < layer->Count(); ++i)
        if (layer->GetDevice(i) == device) {
          layer->DeleteDevice(device);
          break;
        }
    }
    DeviceMgr->Lock(false);
    // Written again once it is gone: a save made while its windows closed (a
    // quality its device reported) still listed it.
    SaveDevices(operation);
    ShowWaitForm(false, nullptr, 0, 0);
  } else {
    // The window that deleted it meanwhile wrote the file and let its
    // windows go.
    ShowWaitForm(false, nullptr, 0, 0);
    TellRecordGone(shown);
  }
  ReloadBesideWindow([this] { ReloadTasks(); });
}

TNetDVRBase* TfrmMain::LiveAdapter(const std::string& host, WORD port) const {
  // A deleted device's adapter is only marked removed, and the manager's
  // search passes it by.
  if (!DeviceMgr || !DVRMgr || !DeviceMgr->FindDevice(host, port)) return nullptr;
  return DVRMgr->FindDVR(host, port);
}

void TfrmMain::TellRecordGone(const std::string& shown) {
  Toast(Translate("Prompt"), FillIn(Translate("%s was deleted in another window."), {shown}), 5000);
}

QTreeWidgetItem* TfrmMain::FindDeviceNode(const TNetDVR* device) const {
  if (!TreeView || !device) return nullptr;
  for (QTreeWidgetItemIterator it(TreeView); *it; ++it)
    if (DeviceOfNode(*it) == device) return *it;
  return nullptr;
}

void TfrmMain::RenameWindowCaption(QTreeWidgetItem* node) {
  TNetDVR* device = DeviceOfNode(node);
  if (!device || !PreviewFrame) return;
  compat::CsGuard g(WindowLock());
  for (int i = 0; i < PreviewFrame->Splitter() && i < PreviewFrame->ChannelCount(); ++i) {
    TChannel* window = PreviewFrame->GetChannel(i);
    TNetDVRDirect* reader = TLiveView::ReaderOf(window);
    if (reader && reader->Host == device->Host && reader->Port == device->Port) {
      window->SetCameraName(node->text(0));
      return;
    }
  }
}
