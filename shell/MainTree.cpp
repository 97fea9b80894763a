// The main window's commands of the device tree: its tool bar (add, delete
// and change a camera, find, expand, collapse, fold the device bar away,
// open all, search the network), the search panel, the
// tree's popup menu (connect, disconnect, rename, open the current layer,
// open all behind) and the right button that shows it.
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "compat/paths.h"
#include "core/Device.h"
#include "core/InputBox.h"
#include "core/Language.h"
#include "core/NetDVRCore.h"
#include "core/AllDVRMgr.h"
#include "core/SkinData.h"
#include "core/UserRole.h"
#include "core/Utilities.h"
#include "core/unDVRDataCore.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "playback/unRemotePlay.h"
#include "setup/unP2PSetup.h"
#include "shell/Main.h"
#include "shell/MainFilter.h"
#include "shell/unUserLogin.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

const QColor kFoundColor(Qt::white);
const QColor kNotFoundColor(0x87, 0xCE, 0xEB);  // sky blue

// A button of the tree's tool bar: the skin's picture when it has one (set
// by SkinTreeBar), its caption otherwise.
QToolButton* TreeBarButton(QWidget* parent, const char* caption, const char* name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(Tr(caption));
  b->setToolTip(Tr(caption));
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

QString NodeText(const QTreeWidgetItem* node) { return node->text(0); }

}  // namespace

void TfrmMain::BuildTreeCommands() {
  // The tool bar above the tree, the search panel under it.
  pnDevice = new QWidget(pnLeftToolBar);
  pnDevice->setObjectName(QStringLiteral("pnDevice"));
  pnDevice->setAutoFillBackground(true);
  auto* bar = new QHBoxLayout(pnDevice);
  // One row of 24-pixel pictures that fits the narrowest left bar.
  bar->setContentsMargins(2, 4, 2, 4);
  bar->setSpacing(0);
  btnSearchDevice = TreeBarButton(pnDevice, "Find", "btnSearchDevice");
  btnSearchDevice->setCheckable(true);
  connect(btnSearchDevice, &QToolButton::clicked, this, [this] { btnSearchDeviceClick(); });
  actExpandAll = new QAction(Tr("Expand"), this);
  actCloseUpAll = new QAction(Tr("Collapse"), this);
  actFlexDevice = new QAction(Tr("Hide"), this);
  actFlexDevice->setCheckable(true);
  connect(actExpandAll, &QAction::triggered, this, [this] { actExpandAllExecute(); });
  connect(actCloseUpAll, &QAction::triggered, this, [this] { actCloseUpAllExecute(); });
  connect(actFlexDevice, &QAction::triggered, this, [this] { actFlexDeviceExecute(); });
  actFindDevice = new QAction(Tr("On line search"), this);
  actFindDevice->setObjectName(QStringLiteral("actFindDevice"));
  connect(actFindDevice, &QAction::triggered, this, [this] { actFindDeviceExecute(); });
  connect(btnShowDeviceBar, &QToolButton::clicked, this, [this] { actFlexDevice->trigger(); });
  auto actionButton = [this](QAction* action, const char* name) {
    auto* b = TreeBarButton(pnDevice, "", name);
    b->setDefaultAction(action);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
  };
  // The camera buttons run their actions, enabled as the actions are (the
  // rights).
  btnAddCamera = actionButton(actAddCam, "btnAddCamera");
  btnDelCamera = actionButton(actDelCam, "btnDelCamera");
  BtnModCam = actionButton(actModifyCam, "BtnModCam");
  btnPlayCamera = TreeBarButton(pnDevice, "Play All", "btnPlayCamera");
  btnPlayCamera->setToolTip(Tr("Open all behind"));
  connect(btnPlayCamera, &QToolButton::clicked, this, [this] { mniOpenBehindClick(); });
  for (QToolButton* b : {btnAddCamera, btnDelCamera, BtnModCam}) bar->addWidget(b);
  bar->addWidget(btnSearchDevice);
  bar->addWidget(actionButton(actExpandAll, "btnExpandAll"));
  bar->addWidget(actionButton(actCloseUpAll, "btnCloseUpAll"));
  bar->addWidget(btnPlayCamera);
  bar->addWidget(actionButton(actFindDevice, "btnFindDevice"));
  bar->addStretch();
  bar->addWidget(actionButton(actFlexDevice, "btnFlexDevice"));

  pnSearch = new QWidget(pnLeftToolBar);
  pnSearch->setObjectName(QStringLiteral("pnSearch"));
  auto* search = new QHBoxLayout(pnSearch);
  search->setContentsMargins(2, 0, 2, 2);
  search->setSpacing(2);
  edKey = new QLineEdit(pnSearch);
  edKey->setObjectName(QStringLiteral("edKey"));
  edKey->setPlaceholderText(Tr("Name or IP address"));
  btnFindNext = TreeBarButton(pnSearch, "Find Next", "btnFindNext");
  search->addWidget(edKey, 1);
  search->addWidget(btnFindNext);
  pnSearch->hide();
  connect(edKey, &QLineEdit::textChanged, this, [this] { edKeyChange(); });
  connect(edKey, &QLineEdit::returnPressed, this, [this] { btnFindNextClick(); });
  connect(btnFindNext, &QToolButton::clicked, this, [this] { btnFindNextClick(); });

  auto* left = static_cast<QVBoxLayout*>(pnLeftToolBar->layout());
  const int at = left->indexOf(pnDeviceTree);
  left->insertWidget(at, pnSearch);
  left->insertWidget(at, pnDevice);

  // The tree's popup menus. The device menu is attached to no control: its
  // items show in the camera menu that the tree's right button opens.
  MIConnect = new QAction(Tr("Connect Camera"), this);
  MIDisconnect = new QAction(Tr("Disconnect Camera"), this);
  mniRename = new QAction(Tr("Rename"), this);
  mniOpenLayer = new QAction(Tr("Open the current layer"), this);
  connect(MIConnect, &QAction::triggered, this, [this] { MIConnectClick(); });
  connect(MIDisconnect, &QAction::triggered, this, [this] { MIDisconnectClick(); });
  connect(mniRename, &QAction::triggered, this, [this] { mniRenameClick(); });
  connect(mniOpenLayer, &QAction::triggered, this, [this] { mniOpenLayerClick(); });
  connect(mniOpenBehind, &QAction::triggered, this, [this] { mniOpenBehindClick(); });
  // A P2P camera's SD-card player, from its menu and from its dialog.
  mniSDPlayer = new QAction(Tr("SD player"), this);
  connect(mniSDPlayer, &QAction::triggered, this, [this] { mniSDPlayerClick(); });
  // The camera dialog's "SD player" button opens the same player.
  TfrmP2PSetup::OpenSdPlayer = [this](QWidget* owner, const std::string& uid, const std::string& caption) {
    OpenSDPlayer(owner, uid, caption);
  };
  connect(this, &QObject::destroyed, [] { TfrmP2PSetup::OpenSdPlayer = nullptr; });

  pmDevice = new QMenu(this);
  pmDevice->setObjectName(QStringLiteral("pmDevice"));
  for (QAction* a : {actAsyncCam, actStartVoice, mniSyncTime, mniReboot}) pmDevice->addAction(a);
  pmDevice->addAction(mniRename);
  pmDevice->addAction(mniOpenLayer);
  pmDevice->addAction(mniOpenBehind);
  connect(pmDevice, &QMenu::aboutToShow, this, [this] { pmDevicePopup(); });

  pmP2PTree = new QMenu(this);
  pmP2PTree->setObjectName(QStringLiteral("pmP2PTree"));
  pmP2PTree->addAction(MIConnect);
  pmP2PTree->addAction(MIDisconnect);
  pmP2PTree->addAction(MISet);
  pmP2PTree->addAction(mniSDPlayer);
  pmP2PTree->addSeparator();
  for (QAction* a : pmDevice->actions()) pmP2PTree->addAction(a);
  connect(pmP2PTree, &QMenu::aboutToShow, this, [this] {
    pmP2PTreePopup();
    pmDevicePopup();
  });
}

void TfrmMain::SkinTreeBar() {
  QPalette bar = pnDevice->palette();
  QPixmap back;
  LoadPictureFile(back, SkinPath + "Navigation_tb.bmp");
  if (!back.isNull()) bar.setBrush(QPalette::Window, back.scaled(back.width(), pnDevice->sizeHint().height()));
  pnDevice->setPalette(bar);
  const struct {
    QToolButton* button;
    const char* picture;
  } buttons[] = {{btnAddCamera, "AddCamera"},
                 {btnDelCamera, "DelCamera"},
                 {BtnModCam, "ModCamera"},
                 {btnSearchDevice, "TreeFind"},
                 {pnDevice->findChild<QToolButton*>(QStringLiteral("btnExpandAll")), "TreeExpand"},
                 {pnDevice->findChild<QToolButton*>(QStringLiteral("btnCloseUpAll")), "TreeCollapse"},
                 {btnPlayCamera, "TreePlayAll"},
                 {pnDevice->findChild<QToolButton*>(QStringLiteral("btnFindDevice")), "TreeOnline"},
                 {pnDevice->findChild<QToolButton*>(QStringLiteral("btnFlexDevice")), "TreeFlex"}};
  for (const auto& [button, picture] : buttons) {
    // The normal picture, the hover one, and the pressed one for a button
    // that stays down; without them the button keeps its caption.
    QPixmap normal, over, down;
    LoadPictureFile(normal, SkinPath + picture + ".png");
    LoadPictureFile(over, SkinPath + picture + "1.png");
    LoadPictureFile(down, SkinPath + picture + "2.png");
    if (normal.isNull()) {
      if (button->defaultAction() != nullptr) button->defaultAction()->setIcon(QIcon());
      button->setIcon(QIcon());
      button->setToolButtonStyle(Qt::ToolButtonTextOnly);
      button->setMinimumSize(0, 0);
      button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      continue;
    }
    QIcon icon(normal);
    if (!over.isNull()) icon.addPixmap(over, QIcon::Active);
    if (!down.isNull()) icon.addPixmap(down, QIcon::Normal, QIcon::On);
    ShowToolPicture(button, icon, normal.size());
    // The picture is the button: the bar's row fits the narrowest left bar.
    button->setFixedSize(normal.size());
  }
}

void TfrmMain::ShowToolPicture(QToolButton* button, const QIcon& icon, const QSize& size) {
  if (button->defaultAction() != nullptr) button->defaultAction()->setIcon(icon);
  button->setIcon(icon);
  button->setIconSize(size);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void TfrmMain::AttachTreeCommands() {
  TreeView->viewport()->installEventFilter(new TEventFilter(TreeView, [this](QObject*, QEvent* e) {
    if (e->type() != QEvent::MouseButtonPress) return false;
    auto* m = static_cast<QMouseEvent*>(e);
    TreeMouseDown(m->button(), m->position().toPoint());
    return m->button() == Qt::RightButton;
  }));
}

// ---------------------------------------------------------------------------

void TfrmMain::TreeMouseDown(Qt::MouseButton button, const QPoint& pos) {
  QTreeWidgetItem* node = TreeView->itemAt(pos);
  if (node == nullptr) return;
  TreeView->setCurrentItem(node);
  if (node->parent() == nullptr) return;  // the root
  // The "Add Camera" node of an empty tree adds a camera by its UID.
  if (EmptyTree && button == Qt::LeftButton && TreeNodeObject(node) == nullptr) {
    AddP2PCamera();
    return;
  }
  if (button == Qt::RightButton) pmP2PTree->popup(TreeView->viewport()->mapToGlobal(pos));
}

void TfrmMain::pmP2PTreePopup() {
  QTreeWidgetItem* node = TreeView ? TreeView->currentItem() : nullptr;
  TNetDVR* device = DeviceOfNode(node);
  MIConnect->setEnabled(device != nullptr && device->Reader == nullptr);
  MIDisconnect->setEnabled(device != nullptr && device->Reader != nullptr);
  MISet->setEnabled(actModifyCam->isEnabled() && device != nullptr);
  actAddCam->setVisible(actAddCam->isEnabled());
  // The SD player (as the camera dialog it belongs to: P2P cameras) and the
  // device page, for who may manage devices.
  const TRole* role = CurrentUser ? CurrentUser->Role : nullptr;
  const bool manages = role != nullptr && (role->IsSuperUser() || role->HasRight(1, 2));
  mniDeviceManager->setEnabled(manages);
  mniSDPlayer->setVisible(device != nullptr && device->DVRType == P2PTypeCode);
  mniSDPlayer->setEnabled(manages);
}

void TfrmMain::mniSDPlayerClick() {
  TNetDVR* device = DeviceOfNode(TreeView ? TreeView->currentItem() : nullptr);
  if (device == nullptr || device->DVRType != P2PTypeCode) return;
  OpenSDPlayer(this, device->Host, Translate("SD player") + "   " + ShownText(device->DeviceName));
}

void TfrmMain::OpenSDPlayer(QWidget* owner, const std::string& uid, const std::string& caption) {
  TfrmRemotePlay player(
      [this](const std::string& host, WORD port) { return DVRMgr ? DVRMgr->FindDVR(host, port) : nullptr; },
      owner);
  player.DeviceKey = uid;
  player.setFont(owner->font());
  player.setWindowTitle(QString::fromStdString(caption));
  ExecModal(player);
}

void TfrmMain::pmDevicePopup() {
  for (QAction* a : pmDevice->actions()) a->setVisible(false);
  if (!PreviewFrame || !PreviewFrame->isVisible()) return;
  QTreeWidgetItem* node = TreeView ? TreeView->currentItem() : nullptr;
  // Renaming changes the device file: it takes the right to manage devices.
  const TRole* role = CurrentUser ? CurrentUser->Role : nullptr;
  const bool mayEdit = role != nullptr && (role->IsSuperUser() || role->HasRight(1, 2));
  const TDeviceObject* object = node ? TreeNodeObject(node) : nullptr;
  const bool named = object != nullptr && TreeNodeImage(node) != TREE_IMAGE_CHANNEL;
  // The device's own commands, for a device node.
  if (DeviceOfNode(node) != nullptr)
    for (QAction* a : {actRemoteIE, actAsyncCam, actStartVoice, mniSyncTime, mniReboot}) a->setVisible(true);
  mniRename->setVisible(true);
  mniRename->setEnabled(mayEdit && named && node->parent() != nullptr);
  mniOpenLayer->setVisible(true);
  mniOpenLayer->setEnabled(node != nullptr);
  mniOpenBehind->setVisible(true);
  mniOpenBehind->setEnabled(true);
}

// ---------------------------------------------------------------------------
// Opening and closing from the tree.

void TfrmMain::mniOpenBehindClick() {
  if (!LiveView || EmptyTree) return;
  LiveView->OpenAllBehind(DevicesInTreeOrder());
}

void TfrmMain::mniOpenLayerClick() {
  QTreeWidgetItem* node = TreeView ? TreeView->currentItem() : nullptr;
  if (!LiveView || node == nullptr) return;
  // On a camera, its layer is the current one.
  if (DeviceOfNode(node) != nullptr && node->parent() != nullptr) node = node->parent();
  std::vector<TNetDVR*> devices;
  for (QTreeWidgetItemIterator it(node); *it != nullptr; ++it) {
    // The walk ends where it leaves the node.
    bool inside = false;
    for (const QTreeWidgetItem* up = (*it)->parent(); up != nullptr && !inside; up = up->parent())
      inside = up == node;
    if (*it != node && !inside) break;
    if (TNetDVR* d = DeviceOfNode(*it)) devices.push_back(d);
  }
  LiveView->OpenAllBehind(devices);
}

void TfrmMain::MIConnectClick() {
  QTreeWidgetItem* node = TreeView ? TreeView->currentItem() : nullptr;
  TNetDVR* device = DeviceOfNode(node);
  if (device == nullptr || node->parent() == nullptr || !LiveView) return;
  // The adapter tries again from the start.
  if (TNetDVRBase* adapter = DVRMgr ? DVRMgr->FindDVR(device->Host, device->Port) : nullptr)
    adapter->RetryCount = 0;
  if (device->Reader == nullptr) LiveView->OpenDeviceVideo(device, -1);
}

void TfrmMain::MIDisconnectClick() {
  QTreeWidgetItem* node = TreeView ? TreeView->currentItem() : nullptr;
  TNetDVR* device = DeviceOfNode(node);
  if (device == nullptr || node->parent() == nullptr || !LiveView) return;
  LiveView->CloseDeviceVideo(device);
}

// ---------------------------------------------------------------------------
// Search.

void TfrmMain::btnSearchDeviceClick() {
  // The search panel shows under the tool bar while its button is down.
  if (btnSearchDevice->isChecked()) {
    pnSearch->show();
    edKey->clear();
    edKey->setFocus();
  } else {
    pnSearch->hide();
  }
}

void TfrmMain::edKeyChange() {
  lastFound_ = -1;
  const bool found = FindInTree(edKey->text());
  QPalette p = edKey->palette();
  p.setColor(QPalette::Base, found ? kFoundColor : kNotFoundColor);
  edKey->setPalette(p);
}

void TfrmMain::btnFindNextClick() {
  if (FindInTree(edKey->text())) return;
  lastFound_ = -1;
  FindInTree(edKey->text());
}

bool TfrmMain::FindInTree(const QString& text) {
  if (TreeView == nullptr) return false;
  const QString key = text.trimmed();
  if (key.isEmpty()) return false;
  bool isNumber = false;
  key.toLongLong(&isNumber);
  const int kind = isNumber ? 0 : IsIPAddress(key.toStdString()) ? 1 : 2;
  std::vector<QTreeWidgetItem*> nodes;
  for (QTreeWidgetItemIterator it(TreeView); *it != nullptr; ++it) nodes.push_back(*it);
  // Each rule walks the nodes after the last match; an address finds its
  // device before any text that merely holds it.
  auto walk = [&](const std::function<bool(QTreeWidgetItem*)>& matches) {
    for (int i = lastFound_ + 1; i < static_cast<int>(nodes.size()); ++i) {
      if (!matches(nodes[static_cast<std::size_t>(i)])) continue;
      lastFound_ = i;
      TreeView->setCurrentItem(nodes[static_cast<std::size_t>(i)]);
      TreeView->scrollToItem(nodes[static_cast<std::size_t>(i)]);
      return true;
    }
    return false;
  };
  if (kind == 1 && walk([&](QTreeWidgetItem* n) {
        const TNetDVR* d = DeviceOfNode(n);
        return d != nullptr && QString::fromStdString(d->Host) == key;
      }))
    return true;
  if (kind == 2 && walk([&](QTreeWidgetItem* n) {
        if (NodeText(n).contains(key, Qt::CaseInsensitive)) return true;
        const TNetDVR* d = DeviceOfNode(n);
        return d != nullptr && QString::fromStdString(d->DeviceName).contains(key, Qt::CaseInsensitive);
      }))
    return true;
  return walk([&](QTreeWidgetItem* n) { return NodeText(n).contains(key); });
}

// ---------------------------------------------------------------------------

void TfrmMain::actExpandAllExecute() {
  if (TreeView) TreeView->expandAll();
}

void TfrmMain::actCloseUpAllExecute() {
  if (TreeView == nullptr) return;
  TreeView->collapseAll();
  if (TreeView->topLevelItemCount() > 0) TreeView->topLevelItem(0)->setExpanded(true);
}

void TfrmMain::actFlexDeviceExecute() {
  // Each run flips the device bar; the top bar's button brings it back.
  const bool hidden = pnLeftToolBar->isVisible();
  pnLeftToolBar->setVisible(!hidden);
  actFlexDevice->setChecked(hidden);
  btnShowDeviceBar->setVisible(hidden);
  if (TreeView) TreeView->viewport()->update();
}

void TfrmMain::mniRenameClick() {
  QTreeWidgetItem* node = TreeView ? TreeView->currentItem() : nullptr;
  if (node == nullptr || !mniRename->isEnabled() || !DeviceMgr) return;
  const TDeviceObject* object = TreeNodeObject(node);
  if (object == nullptr || TreeNodeImage(node) == TREE_IMAGE_CHANNEL) return;
  const auto* device = dynamic_cast<const TNetDVR*>(object);
  // The box offers the name whole, as the file holds it (the tree shows it
  // cut); given back unchanged, it stays so.
  const std::string id = object->ID;
  const std::string stored = device != nullptr ? device->DeviceName : object->Name;
  std::string name = stored;
  if (!ShowInputBox(QApplication::applicationDisplayName().toStdString(),
                    Translate("Please enter a new name") + ":", name) ||
      name == stored)
    return;
  name = QString::fromStdString(name).trimmed().toStdString();
  // A blank name is no name: the old one stays.
  if (name.empty()) return;
  // The box let other windows work: the record and its node are looked up
  // again by the record's ID.
  TDeviceObject* record = DeviceMgr->FindObject(id);
  node = nullptr;
  for (QTreeWidgetItemIterator it(TreeView); *it != nullptr && node == nullptr && record != nullptr; ++it)
    if (TreeNodeID(*it) == id && TreeNodeObject(*it) == record && TreeNodeImage(*it) != TREE_IMAGE_CHANNEL)
      node = *it;
  if (node == nullptr) return;
  auto* renamed = dynamic_cast<TNetDVR*>(record);
  std::string& field = renamed != nullptr ? renamed->DeviceName : record->Name;
  const std::string before = field;
  DeviceMgr->Lock(true);
  field = name;
  const bool saved =
      SaveDevices(Translate(renamed != nullptr ? "Modify Device Attribute:" : "Modify Layer Name:") + name);
  // A name the file does not hold is not shown.
  if (!saved) field = before;
  DeviceMgr->Lock(false);
  if (!saved) return;
  node->setText(0, QString::fromStdString(ShownText(name)));
  if (renamed != nullptr) {
    if (TNetDVRBase* adapter = DVRMgr ? DVRMgr->FindDVR(renamed->Host, renamed->Port) : nullptr)
      adapter->DeviceName = name;
    if (renamed->Reader != nullptr && renamed->Reader->Window != nullptr)
      static_cast<TChannel*>(renamed->Reader->Window)->SetCameraName(QString::fromStdString(ShownText(name)));
  }
}
