#include "setup/unDeviceSetup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

#include "compat/paths.h"
#include "compat/strutil.h"
#include "components/Spin.h"
#include "compat/messages.h"
#include "core/Device.h"
#include "core/EntryLength.h"
#include "core/HXNetDVRCore.h"
#include "core/HikNetDVRCore.h"
#include "core/InputBox.h"
#include "core/NetDVRCore.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/SkinData.h"
#include "core/Utilities.h"
#include "core/WaitForm.h"
#include "setup/CameraGroupPanel.h"
#include "setup/unAllSetup.h"
#include "setup/unWizardDVR.h"
#include "setup/unWizardLayer.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

void SetNodeImage(QTreeWidgetItem* node, int image) {
  node->setData(0, TREE_ROLE_IMAGE, image);
  const std::string icon = SkinPath + "ico/" + std::to_string(500 + image) + ".ico";
  if (compat::FileExists(icon)) node->setIcon(0, QIcon(Q(icon)));
}

TLayer* LayerOf(const QTreeWidgetItem* node) { return dynamic_cast<TLayer*>(TreeNodeObject(node)); }
TNetDVR* DeviceOf(const QTreeWidgetItem* node) { return dynamic_cast<TNetDVR*>(TreeNodeObject(node)); }

// Whether node lies below (or is) top.
bool Within(const QTreeWidgetItem* node, const QTreeWidgetItem* top) {
  for (; node != nullptr; node = node->parent())
    if (node == top) return true;
  return false;
}

constexpr QColor kSkyBlue{0xA6, 0xCA, 0xF0};

// Runs act(field), a pointer to a member of TNetDVR, for each field "Device
// Attribute" sets in which edited differs from opened.
template <class F>
void EachChangedField(const TNetDVR& edited, const TNetDVR& opened, F&& act) {
  const auto one = [&](auto field) {
    if (edited.*field != opened.*field) act(field);
  };
  one(&TNetDVR::Vendor);
  one(&TNetDVR::DVRType);
  one(&TNetDVR::DeviceName);
  one(&TNetDVR::Host);
  one(&TNetDVR::Port);
  one(&TNetDVR::User);
  one(&TNetDVR::Password);
  one(&TNetDVR::CameraBase);
  one(&TNetDVR::ChannelCount);
  one(&TNetDVR::LEVEL);
  one(&TNetDVR::AlarmIn);
  one(&TNetDVR::AlarmOut);
  one(&TNetDVR::UseAlias);
  one(&TNetDVR::WebPort);
}

}  // namespace

TfrmDeviceSetup::TfrmDeviceSetup(TfrmAllSetup* hub, QWidget* parent) : QWidget(parent), Hub(hub) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* header = new QWidget(this);
  header->setFixedHeight(40);
  auto* headerLayout = new QHBoxLayout(header);
  lbTitle = new QLabel(Tr("Device Manager"), header);
  lbTitle->setStyleSheet(QStringLiteral("font-weight: bold;"));
  headerLayout->addWidget(lbTitle);
  headerLayout->addStretch();
  outer->addWidget(header);

  auto* split = new QSplitter(Qt::Horizontal, this);
  auto* devices = new QWidget(split);
  auto* left = new QVBoxLayout(devices);
  left->setContentsMargins(2, 2, 2, 2);
  left->setSpacing(1);
  auto* heading = new QLabel(Tr("Devices Tree"), devices);
  left->addWidget(heading);
  tlbDevice = new QToolBar(devices);
  tlbDevice->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto action = [this](const char* text) {
    QAction* a = tlbDevice->addAction(Tr(text));
    a->setToolTip(Tr(text));
    return a;
  };
  actAddLayer = action("New Layer");
  actAddDevice = action("New Device");
  actDelete = action("Delete");
  actProperty = action("Device Attribute");
  actProperty->setVisible(false);
  actFind = action("Search");
  actFind->setCheckable(true);
  left->addWidget(tlbDevice);
  pnSearch = new QWidget(devices);
  auto* search = new QHBoxLayout(pnSearch);
  search->setContentsMargins(2, 0, 2, 0);
  search->addWidget(new QLabel(Tr("Search:"), pnSearch));
  edKey = new QLineEdit(pnSearch);
  edKey->setToolTip(Tr("Input IP、Device Name or Attribute"));
  search->addWidget(edKey, 1);
  btnFindNext = new QToolButton(pnSearch);
  btnFindNext->setText(QStringLiteral(">>"));
  btnFindNext->setToolTip(Tr("Next"));
  search->addWidget(btnFindNext);
  pnSearch->hide();
  left->addWidget(pnSearch);
  tvMain = new QTreeWidget(devices);
  tvMain->setHeaderHidden(true);
  tvMain->setDragDropMode(QAbstractItemView::DragOnly);
  tvMain->setStyleSheet(QStringLiteral("QTreeView::item:selected { background: #A6CAF0; color: black; }"));
  left->addWidget(tvMain, 1);

  pnGroup = new QWidget(split);
  auto* right = new QVBoxLayout(pnGroup);
  right->setContentsMargins(2, 2, 2, 2);
  GroupPanel = new TCameraGroupPanel(pnGroup);
  GroupPanel->DeviceTree = tvMain;
  GroupPanel->OnLog = [this](const std::string& text) { WriteOperation(text); };
  right->addWidget(GroupPanel);
  split->addWidget(devices);
  split->addWidget(pnGroup);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  outer->addWidget(split, 1);

  connect(actAddLayer, &QAction::triggered, this, [this] { actAddLayerExecute(); });
  connect(actAddDevice, &QAction::triggered, this, [this] { actAddDeviceExecute(); });
  connect(actDelete, &QAction::triggered, this, [this] { actDeleteExecute(); });
  connect(actProperty, &QAction::triggered, this, [this] { actPropertyExecute(); });
  connect(actFind, &QAction::triggered, this, [this] { actFindExecute(); });
  connect(edKey, &QLineEdit::textEdited, this, [this] { edKeyChange(); });
  connect(btnFindNext, &QToolButton::clicked, this, [this] { btnFindNextClick(); });
  connect(tvMain, &QTreeWidget::itemDoubleClicked, this, [this] { tvMainDblClick(); });
  connect(tvMain, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    if (quiet_ == 0) FollowLayer(current);
  });
  connect(tvMain, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* node) { FollowLayer(node); });
  tvMain->viewport()->installEventFilter(this);
}

TfrmDeviceSetup::~TfrmDeviceSetup() = default;

void TfrmDeviceSetup::FormCreate() {
  DeviceMgr = Hub != nullptr ? Hub->DeviceMgr : nullptr;
  tvMain->clear();
  GroupPanel->MainHandle = MainHandle;
  GroupPanel->Devices = DeviceMgr;
  GroupPanel->LoadGroupTree();
  TranslateControl(this);
}

void TfrmDeviceSetup::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

void TfrmDeviceSetup::FormShow() {
  const TQuiet quiet(quiet_);
  tvMain->clear();
  if (MainTree != nullptr)
    for (int i = 0; i < MainTree->topLevelItemCount(); ++i) tvMain->addTopLevelItem(MainTree->topLevelItem(i)->clone());
  // The main window keeps its tree as the device tree is: each node's
  // record lives now, and its ID tells later whether it still does.
  for (QTreeWidgetItemIterator it(tvMain); *it != nullptr; ++it)
    if (const TDeviceObject* object = TreeNodeObject(*it)) (*it)->setData(0, TREE_ROLE_ID, Q(object->ID));
  // The main tree shows a device as one node; here every device shows its
  // channels, each to be dropped on a camera group.
  std::vector<QTreeWidgetItem*> deviceNodes;
  for (QTreeWidgetItemIterator it(tvMain); *it != nullptr; ++it)
    if (DeviceOf(*it) != nullptr && DeviceOf((*it)->parent()) == nullptr) deviceNodes.push_back(*it);
  for (QTreeWidgetItem* node : deviceNodes) ShowChannels(node, DeviceOf(node));
  // Devices and their channels can be dragged onto a camera group.
  for (QTreeWidgetItemIterator it(tvMain); *it != nullptr; ++it) {
    if (DeviceOf(*it) != nullptr) SetNodeImage(*it, TREE_IMAGE_DEVICE);
    const bool draggable = (*it)->parent() != nullptr &&
                           (DeviceOf(*it) != nullptr || DeviceOf((*it)->parent()) != nullptr);
    (*it)->setFlags(draggable ? (*it)->flags() | Qt::ItemIsDragEnabled : (*it)->flags() & ~Qt::ItemIsDragEnabled);
  }
  if (QTreeWidgetItem* root = tvMain->topLevelItem(0))
    tvMain->setCurrentItem(root->childCount() > 0 ? root->child(0) : root);
  tvMain->expandAll();
}

int TfrmDeviceSetup::AbsoluteIndex(const QTreeWidgetItem* node) {
  if (node == nullptr || node->treeWidget() == nullptr) return -1;
  int index = 0;
  for (QTreeWidgetItemIterator it(node->treeWidget()); *it != nullptr; ++it, ++index)
    if (*it == node) return index;
  return -1;
}

QTreeWidgetItem* TfrmDeviceSetup::NodeAt(QTreeWidget* tree, int index) {
  if (tree == nullptr || index < 0) return nullptr;
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it, --index)
    if (index == 0) return *it;
  return nullptr;
}

QTreeWidgetItem* TfrmDeviceSetup::MainNodeOf(QTreeWidgetItem* node) const {
  if (node == nullptr || MainTree == nullptr) return nullptr;
  // A node of a record is its record's node there, or none: the node at its
  // position may be another record's.
  if (TreeNodeObject(node) != nullptr) {
    const std::string id = TreeNodeID(node);
    for (QTreeWidgetItemIterator it(MainTree); *it != nullptr; ++it)
      if (TreeNodeObject(*it) != nullptr && TreeNodeID(*it) == id && !(*it)->data(0, TREE_ROLE_CHANNEL).isValid())
        return *it;
    return nullptr;
  }
  return NodeAt(MainTree, AbsoluteIndex(node));
}

QTreeWidgetItem* TfrmDeviceSetup::AddNode(QTreeWidgetItem* parent, const std::string& text,
                                          const TDeviceObject* object, int image) {
  auto* node = new QTreeWidgetItem(parent, QStringList{Q(ShownText(text))});
  if (object != nullptr) SetTreeNodeData(node, object, image);
  SetNodeImage(node, image);
  return node;
}

bool TfrmDeviceSetup::Lives(const QTreeWidgetItem* node) const {
  // The record of the node's ID, compared by its address: a record that is
  // gone is never read.
  const TDeviceObject* object = TreeNodeObject(node);
  if (object == nullptr) return true;
  return DeviceMgr != nullptr && DeviceMgr->FindObject(TreeNodeID(node)) == object;
}

bool TfrmDeviceSetup::ShowsGoneRecords() const {
  for (QTreeWidgetItemIterator it(tvMain); *it != nullptr; ++it)
    if (!Lives(*it)) return true;
  return false;
}

bool TfrmDeviceSetup::RefreshWhenGone() {
  if (!ShowsGoneRecords()) return false;
  const TQuiet quiet(quiet_);
  // Another window (the on-line search) deleted a device: the page shows the
  // main tree again.
  ShowAnew();
  return true;
}

void TfrmDeviceSetup::DeviceAddedElsewhere(const TNetDVR* record) {
  // Another window (the on-line search, the P2P camera setup) added a device
  // to the main tree: the page shows it too, as it follows a deletion.
  if (record == nullptr || NodeOfID(record->ID) != nullptr) return;
  ShowAnew();
}

void TfrmDeviceSetup::ShowAnew() {
  // The selected node stays selected while its record lives.
  QTreeWidgetItem* current = tvMain->currentItem();
  const bool kept = current != nullptr && TreeNodeObject(current) != nullptr && Lives(current);
  const TDeviceObject* object = kept ? TreeNodeObject(current) : nullptr;
  const QVariant channel = kept ? current->data(0, TREE_ROLE_CHANNEL) : QVariant();
  FormShow();
  tvMain->setCurrentItem(nullptr);
  if (object != nullptr)
    for (QTreeWidgetItemIterator it(tvMain); *it != nullptr; ++it)
      if (TreeNodeObject(*it) == object && (*it)->data(0, TREE_ROLE_CHANNEL) == channel) {
        tvMain->setCurrentItem(*it);
        break;
      }
  DropGoneLayer();
}

void TfrmDeviceSetup::FollowLayer(QTreeWidgetItem* node) {
  if (AddDialog == nullptr || !AddDialog->isVisible() || node == nullptr || !Lives(node)) return;
  QTreeWidgetItem* layerNode = LayerOf(node) != nullptr ? node : node->parent();
  if (layerNode == nullptr || !Lives(layerNode)) return;
  if (const TLayer* layer = LayerOf(layerNode)) {
    AddDialog->LayerID = layer->ID;
    AddDialog->edParent->setText(Q(layer->Name));
  }
}

void TfrmDeviceSetup::DropGoneLayer() {
  if (AddDialog == nullptr || AddDialog->LayerID.empty() || DeviceMgr == nullptr) return;
  if (dynamic_cast<TLayer*>(DeviceMgr->FindObject(AddDialog->LayerID)) != nullptr) return;
  AddDialog->LayerID.clear();
  AddDialog->edParent->clear();
}

bool TfrmDeviceSetup::eventFilter(QObject* watched, QEvent* event) {
  // A press on a tree that shows a deleted device only shows the tree anew:
  // what lay under the pointer may have moved.
  if (watched == tvMain->viewport() &&
      (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
      RefreshWhenGone())
    return true;
  return QWidget::eventFilter(watched, event);
}

void TfrmDeviceSetup::ShowChannels(QTreeWidgetItem* node, const TNetDVR* device) {
  qDeleteAll(node->takeChildren());
  for (int i = 0; i < device->ChannelCount; ++i)
    AddNode(node, device->GetChannelName(i), nullptr, TREE_IMAGE_CHANNEL)->setData(0, TREE_ROLE_CHANNEL, i);
}

void TfrmDeviceSetup::MirrorAdd(QTreeWidgetItem* parent, QTreeWidgetItem* node) {
  QTreeWidgetItem* target = MainNodeOf(parent);
  if (target == nullptr) return;
  QTreeWidgetItem* copy = node->clone();
  // The main window shows a device as one node (it opens its first camera):
  // the channel nodes stay on this page.
  if (DeviceOf(node) != nullptr)
    for (int i = copy->childCount() - 1; i >= 0; --i)
      if (TreeNodeObject(copy->child(i)) == nullptr) delete copy->takeChild(i);
  target->addChild(copy);
  target->setExpanded(true);
}

void TfrmDeviceSetup::MirrorText(QTreeWidgetItem* node) {
  if (QTreeWidgetItem* mirror = MainNodeOf(node)) mirror->setText(0, node->text(0));
}

void TfrmDeviceSetup::TellGone(const std::string& shown) {
  RefreshWhenGone();
  ShowBalloonOn(FillIn(Translate("%s was deleted in another window."), {shown}), tvMain, 5000);
}

void TfrmDeviceSetup::WriteOperation(const std::string& text) {
  if (Hub != nullptr) Hub->WriteOperation(text, 4);
}

bool TfrmDeviceSetup::SaveDevices(const std::string& operation, const TDeviceFile::TOmit& omit) {
  // On failure the caller puts the tree back as the file holds it.
  if (!WriteDevices(operation, omit)) return false;
  if (!operation.empty()) WriteOperation(operation);
  return true;
}

bool TfrmDeviceSetup::WriteDevices(const std::string& operation, const TDeviceFile::TOmit& omit) {
  if (DeviceMgr == nullptr || DeviceMgr->DeviceFile() == nullptr) return false;
  return DeviceMgr->DeviceFile()->SaveOrReport(
      operation, [this](const std::string& text) { ShowBalloonOn(text, tvMain, 5000); },
      [this](const std::string& text) { WriteOperation(text); }, omit);
}

// ---------------------------------------------------------------------------
// Layers.

void TfrmDeviceSetup::actAddLayerExecute() {
  RefreshWhenGone();
  QTreeWidgetItem* node = tvMain->currentItem();
  if (node == nullptr || DeviceMgr == nullptr) return;
  QTreeWidgetItem* parentNode = nullptr;
  TLayer* parentLayer = nullptr;
  if (node->parent() == nullptr) {
    parentNode = tvMain->topLevelItem(0);
  } else if (LayerOf(node) != nullptr) {
    parentNode = node;
    parentLayer = LayerOf(node);
  } else if (DeviceOf(node) != nullptr) {
    parentNode = node->parent();
    parentLayer = LayerOf(parentNode);
  } else {
    // A channel (or another node without data): the layer of its device.
    parentNode = node->parent()->parent() != nullptr ? node->parent()->parent() : node->parent();
    parentLayer = LayerOf(parentNode);
  }
  const std::string parentName = parentLayer != nullptr ? parentLayer->Name : Translate("None");
  const std::string parentID = parentLayer != nullptr ? parentLayer->ID : std::string();

  TfrmLayerDevice dialog(this);
  dialog.setWindowTitle(Tr("New Layer"));
  dialog.ResetFields();
  dialog.edParent->setText(Q(parentName));
  dialog.SetButtonsVisible(true);
  if (TfrmAllSetup::RunModal(dialog) != QDialog::Accepted) return;
  // The dialog's loop lets other windows work: the parent layer and its node
  // are found again by the layer's ID.
  RefreshWhenGone();
  parentNode = parentID.empty() ? tvMain->topLevelItem(0) : NodeOfID(parentID);
  if (parentNode == nullptr) {
    if (!parentID.empty()) TellGone(ShownText(parentName));
    return;
  }

  TLayer* layer = DeviceMgr->AddLayer(false);
  layer->Name = dialog.Name();
  layer->PGUID = parentID;
  if (!SaveDevices(Translate("New Layer") + ": " + layer->Name)) {
    DeviceMgr->DeleteLayer(layer);
    return;
  }
  QTreeWidgetItem* added = AddNode(parentNode, layer->Name, layer, TREE_IMAGE_LAYER);
  layer->TreeNode = added;
  tvMain->expandAll();
  MirrorAdd(parentNode, added);
}

void TfrmDeviceSetup::EditLayer(TLayer* layer, QTreeWidgetItem* node) {
  TfrmLayerDevice dialog(this);
  dialog.setWindowTitle(Tr("Layer Attribute"));
  std::string parentName;
  if (QTreeWidgetItem* parent = node->parent())
    parentName = LayerOf(parent) != nullptr ? LayerOf(parent)->Name : parent->text(0).toStdString();
  dialog.edParent->setText(Q(parentName));
  dialog.edNo->setText(Q(layer->ID));
  dialog.ShowName(layer->Name);
  dialog.SetButtonsVisible(true);
  // The dialog's loop lets other windows work: the layer and its node are
  // found again by the layer's ID afterwards.
  const std::string id = layer->ID;
  const std::string shown = ShownText(layer->Name);
  if (TfrmAllSetup::RunModal(dialog) != QDialog::Accepted) return;
  layer = dynamic_cast<TLayer*>(DeviceMgr != nullptr ? DeviceMgr->FindObject(id) : nullptr);
  if (layer == nullptr) return TellGone(shown);
  const std::string before = layer->Name;
  layer->Name = dialog.Name();
  if (!SaveDevices(Translate("Modify Layer Name:") + layer->Name)) {
    if (auto* still = dynamic_cast<TLayer*>(DeviceMgr->FindObject(id))) still->Name = before;
    return;
  }
  RefreshWhenGone();
  node = NodeOfID(id);
  if (node != nullptr && node->text(0) != Q(ShownText(layer->Name))) {
    node->setText(0, Q(ShownText(layer->Name)));
    MirrorText(node);
  }
}

// ---------------------------------------------------------------------------
// Deleting.

void TfrmDeviceSetup::actDeleteExecute() {
  RefreshWhenGone();
  QTreeWidgetItem* node = tvMain->currentItem();
  if (node == nullptr || node->parent() == nullptr || DeviceMgr == nullptr) return;
  const TDeviceObject* object = TreeNodeObject(node);
  if (object == nullptr) return;
  const auto* chosen = dynamic_cast<const TLayer*>(object);
  if ((chosen != nullptr && chosen->Master) || (chosen == nullptr && dynamic_cast<const TNetDVR*>(object) == nullptr))
    return;
  // The confirmation and the wait below let every window work, the operator
  // included: what goes is known by its ID and looked up again after each.
  const std::string id = object->ID;
  // A countdown that runs out must not delete: Cancel is the default.
  if (TfrmAllSetup::ConfirmBox(Translate("Sure delete the object?"), 10, 2) != IDYES) return;
  const TDoomed first = Doomed(id);
  if (!first.Found()) {
    RefreshWhenGone();
    return;
  }
  // The file is written without them first: a deletion the file does not
  // hold is not made.
  const std::string operation = first.Device != nullptr ? Translate("Delete Device:") + first.Device->DeviceName
                                                        : Translate("Delete Layer:") + first.Layers.front()->Name;
  if (!SaveDevices(operation, [&first](const TDeviceObject* o) { return first.Holds(o); })) return;

  ShowWaitForm(true, this, 1, 0);
  SetWaitText("", Translate("Deleting..."));
  WaitWithMessages(100);
  // Each one told may let other windows work too.
  for (const std::string& deviceID : Doomed(id).DeviceIDs)
    if (auto* d = dynamic_cast<TNetDVR*>(DeviceMgr->FindObject(deviceID)); d != nullptr && DeviceChanged)
      DeviceChanged(this, d, 1);

  const TDoomed doomed = Doomed(id);
  if (!doomed.Found()) {
    // Another window deleted it meanwhile, and told everyone.
    ShowWaitForm(false, nullptr, 0, 0);
    RefreshWhenGone();
    return;
  }
  QTreeWidgetItem* mine = NodeOfID(id);
  // The main tree's node is found while its record still lives.
  QTreeWidgetItem* mirror = MainNodeOf(mine);
  DeviceMgr->SetUpdating(true);
  DeviceMgr->Lock(true);
  try {
    if (doomed.Device != nullptr)
      doomed.Owner->DeleteDevice(doomed.Device);
    else
      DeviceMgr->DeleteLayer(doomed.Layers.front());
  } catch (...) {
    DeviceMgr->Lock(false);
    ShowWaitForm(false, nullptr, 0, 0);
    DeviceMgr->SetUpdating(false);
    throw;
  }
  DeviceMgr->Lock(false);
  ShowWaitForm(false, nullptr, 0, 0);
  DeviceMgr->SetUpdating(false);

  {
    // The selection that moves off the deleted node is not the operator's.
    const TQuiet quiet(quiet_);
    delete mirror;
    delete mine;
  }
  DropGoneLayer();
  // Written again once they are gone: a save made while the main window let
  // the devices go (a quality one of them reported) still listed them.
  WriteDevices(operation);
  // Other records may have gone meanwhile too.
  RefreshWhenGone();
  if (Hub != nullptr) Hub->Changed = true;
}

TfrmDeviceSetup::TDoomed TfrmDeviceSetup::Doomed(const std::string& id) const {
  TDoomed doomed;
  QTreeWidgetItem* node = NodeOfID(id);
  if (node == nullptr) return doomed;
  if (auto* device = DeviceOf(node)) {
    // The layer of the device's parent node, while that lives.
    QTreeWidgetItem* parent = node->parent();
    doomed.Owner = Lives(parent) ? LayerOf(parent) : nullptr;
    if (doomed.Owner == nullptr) return doomed;
    doomed.Device = device;
    doomed.DeviceIDs.push_back(device->ID);
  } else if (auto* layer = LayerOf(node)) {
    doomed.Layers = DeviceMgr->LayersBelow(layer);
    // The devices in the order the page shows them, then any it does not
    // show (added meanwhile in another window, or beyond the channel limit).
    for (QTreeWidgetItemIterator it(node); *it != nullptr && Within(*it, node); ++it)
      // A node's record is read only once its ID shows it lives.
      if (Lives(*it) && DeviceOf(*it) != nullptr) doomed.DeviceIDs.push_back(TreeNodeID(*it));
    for (const TLayer* l : doomed.Layers)
      for (int d = 0; d < l->Count(); ++d)
        if (std::find(doomed.DeviceIDs.begin(), doomed.DeviceIDs.end(), l->GetDevice(d)->ID) == doomed.DeviceIDs.end())
          doomed.DeviceIDs.push_back(l->GetDevice(d)->ID);
  }
  return doomed;
}

bool TfrmDeviceSetup::TDoomed::Holds(const TDeviceObject* object) const {
  if (object == nullptr) return false;
  if (object == Device || std::find(Layers.begin(), Layers.end(), object) != Layers.end()) return true;
  // A device of a layer that goes, goes with it.
  for (const TLayer* l : Layers)
    for (int d = 0; d < l->Count(); ++d)
      if (l->GetDevice(d) == object) return true;
  return false;
}

QTreeWidgetItem* TfrmDeviceSetup::NodeOfID(const std::string& id) const {
  if (id.empty()) return nullptr;
  for (QTreeWidgetItemIterator it(tvMain); *it != nullptr; ++it)
    if (TreeNodeObject(*it) != nullptr && TreeNodeID(*it) == id && Lives(*it)) return *it;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Attributes.

void TfrmDeviceSetup::tvMainDblClick() {
  DoubleClicked = true;
  actPropertyExecute();
}

void TfrmDeviceSetup::actPropertyExecute() {
  RefreshWhenGone();
  QTreeWidgetItem* node = tvMain->currentItem();
  if (node == nullptr || DeviceMgr == nullptr) return;
  if (node->parent() == nullptr) {
    // The box offers the system name as the file holds it (the node shows it
    // cut); OK without an edit keeps it whole.
    TfrmInputBox box(this);
    box.setWindowTitle(QApplication::applicationName());
    box.lb1->setText(Q(Translate("Please enter a new name") + ":"));
    TStoredEntries stored;
    stored.Show(box.ed1, DeviceMgr->SystemName);
    box.ed1->selectAll();
    if (TfrmAllSetup::RunModal(box) != QDialog::Accepted) return;
    // The tree may have been shown anew meanwhile: the root is its first node.
    RefreshWhenGone();
    node = tvMain->topLevelItem(0);
    if (node == nullptr) return;
    const std::string name = stored.Entry(box.ed1);
    if (name == DeviceMgr->SystemName) return;
    const std::string before = DeviceMgr->SystemName;
    DeviceMgr->SystemName = name;
    if (SaveDevices(std::string()))
      node->setText(0, Q(ShownText(name)));
    else
      DeviceMgr->SystemName = before;
    return;
  }
  if (TNetDVR* device = DeviceOf(node))
    EditDevice(device, node);
  else if (TLayer* layer = LayerOf(node))
    EditLayer(layer, node);
}

// ---------------------------------------------------------------------------
// Search.

void TfrmDeviceSetup::actFindExecute() {
  const bool on = actFind->isChecked();
  pnSearch->setVisible(on);
  if (on) {
    edKey->clear();
    edKey->setFocus();
  }
}

void TfrmDeviceSetup::edKeyChange() {
  RefreshWhenGone();
  FindPosition = -1;
  const bool found = FindNode(edKey->text());
  QPalette p = edKey->palette();
  p.setColor(QPalette::Base, found ? QColor(Qt::white) : kSkyBlue);
  edKey->setPalette(p);
}

void TfrmDeviceSetup::btnFindNextClick() {
  if (RefreshWhenGone()) FindPosition = -1;
  if (FindNode(edKey->text())) return;
  FindPosition = -1;
  FindNode(edKey->text());
}

bool TfrmDeviceSetup::FindNode(const QString& text) {
  const QString key = text.trimmed();
  if (key.isEmpty()) return false;
  const std::string k = key.toStdString();
  bool integer = false;
  key.toLongLong(&integer);
  const int kind = IsIPAddress(k) ? 1 : integer ? 0 : 2;
  const QString upper = key.toUpper();
  int index = 0;
  for (QTreeWidgetItemIterator it(tvMain); *it != nullptr; ++it, ++index) {
    if (index <= FindPosition) continue;
    const TNetDVR* record = DeviceOf(*it);
    const QString nodeText = (*it)->text(0).toUpper();
    bool match = false;
    if (kind == 1)
      match = record != nullptr && record->Host == k;
    else if (kind == 2)
      match = nodeText.contains(upper) || (record != nullptr && Q(record->DeviceName).toUpper().contains(upper));
    if (!match) match = nodeText.contains(upper);
    if (!match) continue;
    tvMain->setCurrentItem(*it);
    FindPosition = index;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Devices.

void TfrmDeviceSetup::actAddDeviceExecute() {
  RefreshWhenGone();
  QTreeWidgetItem* node = tvMain->currentItem();
  if (node == nullptr || TreeNodeObject(node) == nullptr) {
    ShowBalloonOn(Translate("Please Select a Layer!"), tlbDevice->widgetForAction(actAddDevice), 5000);
    return;
  }
  QTreeWidgetItem* layerNode = LayerOf(node) != nullptr ? node : node->parent();
  TLayer* layer = LayerOf(layerNode);
  if (layer == nullptr) return;
  if (AddDialog == nullptr) {
    AddDialog = new TfrmDVRDevice(this);
    AddDialog->setWindowTitle(Tr("Add Device"));
    AddDialog->DeviceMgr = DeviceMgr;
    AddDialog->setPalette(palette());
    AddDialog->SetOnAdd([](void* user, TfrmDVRDevice* dialog) { static_cast<TfrmDeviceSetup*>(user)->OnDeviceAdded(dialog); },
                        this);
  }
  AddDialog->LayerID = layer->ID;
  AddDialog->edParent->setText(Q(layer->Name));
  AddDialog->SetEditMode(false);
  AddDialog->VendorDefaults = true;
  if (AddDialog->cmbVendor->currentIndex() >= 0) AddDialog->cmbVendorChange();
  if (QWidget* main = window()) AddDialog->move(main->geometry().center() - AddDialog->rect().center());
  AddDialog->show();
  AddDialog->raise();
}

void TfrmDeviceSetup::OnDeviceAdded(TfrmDVRDevice* dialog) {
  if (dialog == nullptr || DeviceMgr == nullptr) return;
  if (dialog == AddDialog) DropGoneLayer();
  // The dialog stays open while the page and other windows delete layers:
  // the layer it named at "Add" is looked up by ID then, and again after the
  // log-in (while the dialog may follow another layer chosen meanwhile).
  const std::string layerID = dialog->LayerID;
  const auto targetLayer = [this, dialog, layerID]() -> TLayer* {
    if (auto* layer = dynamic_cast<TLayer*>(DeviceMgr->FindObject(layerID))) return layer;
    ShowBalloonOn(Translate("Please Select a Layer!"), dialog->btnOK, 5000);
    return nullptr;
  };
  if (targetLayer() == nullptr) return;
  TNetDVR draft;
  draft.DeviceName = dialog->Entry(dialog->edName);
  draft.Host = dialog->Entry(dialog->edIP);
  const int port = dialog->PortNumber();
  draft.Port = static_cast<std::uint16_t>(port < 0 || port > 65535 ? 8000 : port);
  draft.User = dialog->Entry(dialog->edLogoUser);
  draft.Password = dialog->Entry(dialog->edLogoPSW);
  draft.ChannelCount = dialog->seCamera->Value();
  draft.AlarmIn = static_cast<std::uint8_t>(dialog->seAlarmIn->Value());
  draft.AlarmOut = static_cast<std::uint8_t>(dialog->seAlarmOut->Value());
  draft.LEVEL = static_cast<std::uint8_t>(dialog->seLevel->Value());
  draft.CameraBase = static_cast<std::uint16_t>(dialog->seCameraBase->Value());
  const int vendor = dialog->VendorCode();
  draft.Vendor = static_cast<std::uint8_t>(vendor < 0 ? 0 : vendor);
  draft.DVRType = draft.Vendor;
  draft.UseAlias = dialog->chkUseAlias->isChecked();
  draft.WebPort = static_cast<std::uint16_t>(dialog->seWebPort->Value());
  if (draft.UseAlias) {
    draft.CameraNames = dialog->AliasList;
    draft.CameraAliases = dialog->AliasList;
  } else if (draft.Vendor == 0 || draft.Vendor == 10) {
    // The device's own count and names. The login waits for the device, so
    // it runs beside the window thread behind the busy window.
    std::unique_ptr<TNetDVRBase> adapter;
    if (draft.Vendor == 0)
      adapter = std::make_unique<THikNetDVR>();
    else
      adapter = std::make_unique<THXNetDVR>();
    adapter->SetHost(draft.Host);
    adapter->Port = draft.Port;
    adapter->User = draft.User;
    adapter->Password = draft.Password;
    std::vector<std::string> names;
    const bool ownWait = WaitForm == nullptr;
    if (ownWait) ShowWaitForm(true, this, 0, 0);
    TExecThread::RunAndWait(
        [&adapter, &names] {
          adapter->SetActive(true);
          if (!adapter->Active) return;
          bool named = true;
          for (int i = 0; i < adapter->ChannelCount; ++i)
            named = named && adapter->GetChannel(i) != nullptr && !adapter->GetChannel(i)->Name.Get().empty();
          if (!named) adapter->GetChannelNames();
          for (int i = 0; i < adapter->ChannelCount; ++i) {
            TDVRChannel* channel = adapter->GetChannel(i);
            names.push_back(channel != nullptr ? channel->Name.Get() : std::string());
          }
        },
        false);
    if (ownWait) ShowWaitForm(false, nullptr, 0, 0);
    if (adapter->Active) {
      draft.ChannelCount = adapter->ChannelCount;
      dialog->seCamera->SetValue(draft.ChannelCount);
      draft.CameraNames = names;
      draft.CameraAliases = names;
    }
    TExecThread::RunAndWait([&adapter] { adapter.reset(); }, false);
  }

  TLayer* layer = targetLayer();
  if (layer == nullptr) return;
  TNetDVR* record = layer->AddDevice();
  const std::string id = record->ID;
  *record = draft;
  record->ID = id;
  // A device the file does not hold is not shown nor connected.
  if (!SaveDevices(Translate("Add Device:") + record->DeviceName)) {
    // Telling it may have let other windows work.
    if (auto* owner = dynamic_cast<TLayer*>(DeviceMgr->FindObject(layerID)); owner && DeviceMgr->FindObject(id))
      owner->DeleteDevice(record);
    return;
  }
  // The page's tree may have been shown anew since "New Device": the layer's
  // node is looked up again.
  QTreeWidgetItem* layerNode = nullptr;
  for (QTreeWidgetItemIterator it(tvMain); *it != nullptr && layerNode == nullptr; ++it)
    if (TreeNodeObject(*it) == layer && Lives(*it)) layerNode = *it;
  if (layerNode == nullptr) layerNode = tvMain->topLevelItem(0);
  QTreeWidgetItem* node = AddNode(layerNode, record->DeviceName, record, TREE_IMAGE_DEVICE);
  node->setFlags(node->flags() | Qt::ItemIsDragEnabled);
  ShowChannels(node, record);
  tvMain->expandAll();
  MirrorAdd(layerNode, node);
  record->ViewMask = -1;
  if (DeviceChanged) DeviceChanged(this, record, 0);
  if (Hub != nullptr) Hub->Changed = true;
}

void TfrmDeviceSetup::EditDevice(TNetDVR* device, QTreeWidgetItem* node) {
  TfrmDVRDevice dialog(this);
  dialog.btnOK->setText(Tr("OK"));
  dialog.DeviceMgr = DeviceMgr;
  dialog.SetDevice(device);
  dialog.setWindowTitle(Tr("Device Attribute"));
  const TLayer* parentLayer = LayerOf(node->parent());
  dialog.edParent->setText(parentLayer != nullptr ? Q(parentLayer->Name) : QString());
  dialog.edSysNo->setText(Q(device->ID));
  dialog.cmbVendor->setCurrentIndex(dialog.cmbVendor->findData(static_cast<int>(device->Vendor)));
  dialog.ShowStored(dialog.edName, device->DeviceName);
  dialog.ShowStored(dialog.edIP, device->Host);
  dialog.edPort->setText(QString::number(device->Port));
  dialog.ShowStored(dialog.edLogoUser, device->User);
  dialog.ShowStored(dialog.edLogoPSW, device->Password);
  dialog.seCameraBase->SetValue(device->CameraBase);
  dialog.seCamera->SetValue(device->ChannelCount);
  dialog.seLevel->SetValue(device->LEVEL);
  dialog.seAlarmIn->SetValue(device->AlarmIn);
  dialog.seAlarmOut->SetValue(device->AlarmOut);
  dialog.chkUseAlias->setChecked(device->UseAlias);
  dialog.seWebPort->SetValue(device->WebPort);
  dialog.SetEditMode(true);
  // What the dialog shows: OK writes only the fields the operator changed
  // from it.
  const TNetDVR opened = *device;
  // The dialog's loop lets other windows work: the record and its node are
  // found again by the record's ID afterwards.
  const std::string id = device->ID;
  const std::string shown = ShownText(device->DeviceName);
  if (TfrmAllSetup::RunModal(dialog) != QDialog::Accepted) return;
  device = dialog.Device();
  if (device == nullptr) return TellGone(shown);

  // The record as the dialog leaves it. The device's type (which adapter
  // logs it in) follows the vendor only when the operator chose another
  // one: a record whose vendor and type differ keeps its type through an OK
  // without that change.
  TNetDVR edited = opened;
  const int vendor = dialog.VendorCode();
  if (vendor >= 0 && vendor != opened.Vendor) {
    edited.Vendor = static_cast<std::uint8_t>(vendor);
    edited.DVRType = edited.Vendor;
  }
  edited.DeviceName = dialog.Entry(dialog.edName);
  edited.Host = dialog.Entry(dialog.edIP);
  const int port = dialog.PortNumber();
  edited.Port = static_cast<std::uint16_t>(port < 0 || port > 65535 ? 8000 : port);
  edited.User = dialog.Entry(dialog.edLogoUser);
  edited.Password = dialog.Entry(dialog.edLogoPSW);
  edited.CameraBase = static_cast<std::uint16_t>(dialog.seCameraBase->Value());
  edited.ChannelCount = dialog.seCamera->Value();
  edited.LEVEL = static_cast<std::uint8_t>(dialog.seLevel->Value());
  edited.AlarmIn = static_cast<std::uint8_t>(dialog.seAlarmIn->Value());
  edited.AlarmOut = static_cast<std::uint8_t>(dialog.seAlarmOut->Value());
  edited.UseAlias = dialog.chkUseAlias->isChecked();
  edited.WebPort = static_cast<std::uint16_t>(dialog.seWebPort->Value());
  const bool connection = edited.Host != opened.Host || edited.Port != opened.Port || edited.User != opened.User ||
                          edited.Password != opened.Password || edited.Vendor != opened.Vendor;
  const bool renamed = (device->UseAlias && dialog.AliasesEdited) || edited.DeviceName != opened.DeviceName;
  const std::string name = edited.DeviceName;

  // Other windows may have renamed the device or cut its channels while the
  // dialog was open: the fields the operator changed go onto the record as
  // it is now, and every other field stays as they left it.
  const TNetDVR before = *device;
  EachChangedField(edited, opened, [&](auto field) { device->*field = edited.*field; });
  if (!SaveDevices(Translate("Modify Device Attribute:") + name)) {
    // Telling it may have let other windows work.
    device = dialog.Device();
    if (device == nullptr) return;
    // Only what this edit changed goes back: its fields, and the camera
    // names the aliases' OK and "Sync Name" wrote while the dialog was open.
    EachChangedField(edited, opened, [&](auto field) { device->*field = before.*field; });
    if (dialog.NamesSynced) {
      device->ChannelCount = opened.ChannelCount;
      device->CameraNames = opened.CameraNames;
    }
    if (dialog.NamesSynced || dialog.AliasesEdited) device->CameraAliases = opened.CameraAliases;
    return;
  }
  if (connection) Hub->Changed = true;
  RefreshWhenGone();
  // The channel nodes follow the count and the names.
  node = NodeOfID(id);
  if (node != nullptr) ShowChannels(node, device);
  // The main window renames its windows and nodes whatever else changed.
  if (renamed) SendMessage(MainHandle, WM_DEVNAMECHANGED, 0, 0);
  // The message lets the main window work.
  device = dialog.Device();
  if (device == nullptr) return;
  node = NodeOfID(id);
  if (node != nullptr && node->text(0) != Q(ShownText(device->DeviceName))) {
    node->setText(0, Q(ShownText(device->DeviceName)));
    MirrorText(node);
  }
  if (DeviceChanged) DeviceChanged(this, device, 2);
}
