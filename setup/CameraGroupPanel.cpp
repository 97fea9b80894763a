/*
 * Edits the list of camera groups through a tree whose top rows are groups and whose child rows
 * are cameras. Rows and list entries are matched by position, so the two must stay in step: each
 * edit changes both, then SaveAndTell stores the list, notifies the main window and rebuilds the
 * tree if they differ. Since a question box or that notification can change the list, groups are
 * remembered by name and looked up again rather than held by pointer. Cameras arrive by pasting
 * from a copied group or by dropping nodes of DeviceTree.
 */
#include "setup/CameraGroupPanel.h"

#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolBar>
#include <QVBoxLayout>
#include <initializer_list>

#include "compat/messages.h"
#include "components/QyStdCtrls.h"
#include "components/Spin.h"
#include "core/Device.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/Utilities.h"
#include "core/unCameraGroupClass.h"
#include "setup/SetupMessages.h"

namespace {

// The offered counts travel as text: the constructor adds them as items and lblOKClick parses the
// chosen one back. The result is kept in eight bits, which the largest entry, 81, fits.
constexpr int kSplitCounts[] = {1, 4, 5, 6, 8, 9, 10, 13, 16, 17, 22, 25, 28, 33, 36, 49, 64, 81};

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString CameraText(const TCameraItem* item) { return Q(item->Host + "(" + item->Name + ")"); }

// Accepts null, so callers can pass a missing parent or an empty current item straight in.
bool IsNode(const QTreeWidgetItem* node, int image) {
  return node != nullptr && node->data(0, TREE_ROLE_IMAGE).toInt() == image;
}

void SetNode(QTreeWidgetItem* node, int image, const QString& text) {
  node->setText(0, text);
  node->setData(0, TREE_ROLE_IMAGE, image);
}

// A translated text with its "%s" places filled in turn; the names never
// pass through a format engine.
std::string FillIn(std::string text, std::initializer_list<std::string> names) {
  // The search goes on behind each inserted name, so a "%s" inside a name is left alone. With "Add
  // camera %s to Group %s " and the names "a%s" and "G", the first place is at 11, from becomes
  // 14, and the result reads "Add camera a%s to Group G ".
  std::size_t from = 0;
  for (const std::string& name : names) {
    const std::size_t at = text.find("%s", from);
    // A translation with fewer places than names just drops the names left over.
    if (at == std::string::npos) break;
    text.replace(at, 2, name);
    from = at + name.size();
  }
  return text;
}

// Gives null for a missing node and for one whose object is of another kind. The cast inspects the
// object itself, so it must still exist; tvCameraGroupDragDrop checks that first.
TNetDVR* NodeDevice(const QTreeWidgetItem* node) {
  return node != nullptr ? dynamic_cast<TNetDVR*>(TreeNodeObject(node)) : nullptr;
}

// The channel a channel node below a device stands for: the number it keeps,
// else its row below the device.
int NodeChannel(const QTreeWidgetItem* node) {
  bool number = false;
  // A node without the role yields an invalid QVariant, for which toInt clears the flag; this
  // tells "no number kept" from a kept channel 0. The fallback needs a parent, which the caller
  // has already found.
  const int channel = node->data(0, TREE_ROLE_CHANNEL).toInt(&number);
  return number ? channel : node->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(node));
}

// The format of a device tree's drag, holding the mark of the tree.
const QString kDeviceDragFormat = QStringLiteral("application/x-vistamon-device-node");

// The widget's address written as a number: it tells one tree from another within this process and
// means nothing outside it.
QByteArray TreeMark(const QTreeWidget* tree) {
  return QByteArray::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(tree)));
}

}  // namespace

QMimeData* TCameraGroupPanel::DeviceDragData(QTreeWidget* deviceTree) {
  auto* data = new QMimeData;
  data->setData(kDeviceDragFormat, TreeMark(deviceTree));
  return data;
}

// exec() runs until the drag ends, so the drop is handled before this returns. The drag object
// takes over the mime data, and Qt disposes of the drag itself.
void TCameraGroupPanel::StartDeviceDrag(QTreeWidget* deviceTree) {
  auto* drag = new QDrag(deviceTree);
  drag->setMimeData(DeviceDragData(deviceTree));
  drag->exec(Qt::CopyAction);
}

// Held in a replaceable function so that the question can be answered without a box. Ask treats an
// empty function as "no".
std::function<bool(const std::string& text)> TCameraGroupPanel::Confirm = [](const std::string& text) {
  return ShowConfirmBox(text, 0, 0, 0) == IDYES;
};

TCameraGroupTree::TCameraGroupTree(TCameraGroupPanel* panel) : QTreeWidget(panel), panel_(panel) {
  setHeaderHidden(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  // The selection shows on a sky-blue brush, focused or not.
  setStyleSheet(QStringLiteral("QTreeWidget::item:selected { background: #A6CAF0; color: black; }"));
}

// The base class goes first because it moves the current item, which the panel's handler reads to
// set the buttons.
void TCameraGroupTree::mousePressEvent(QMouseEvent* e) {
  QTreeWidget::mousePressEvent(e);
  panel_->tvCameraGroupMouseDown(e->button(), itemAt(e->position().toPoint()));
}

// Accepts a drag only from the one tree the panel names in DeviceTree. Without such a tree every
// drag is refused.
bool TCameraGroupTree::FromDeviceTree(const QDropEvent* e) const {
  QTreeWidget* tree = panel_->DeviceTree;
  if (tree == nullptr) return false;
  if (e->source() == tree) return true;
  // Where the platform's drag has no source to tell (a drop handed over
  // without a running drag), the tree's mark in the data says it.
  const QMimeData* data = e->mimeData();
  return data != nullptr && data->hasFormat(kDeviceDragFormat) &&
         data->data(kDeviceDragFormat) == TreeMark(tree);
}

void TCameraGroupTree::dragEnterEvent(QDragEnterEvent* e) {
  if (FromDeviceTree(e))
    e->acceptProposedAction();
  else
    e->ignore();
}

void TCameraGroupTree::dragMoveEvent(QDragMoveEvent* e) {
  if (FromDeviceTree(e))
    e->acceptProposedAction();
  else
    e->ignore();
}

void TCameraGroupTree::dropEvent(QDropEvent* e) {
  if (!FromDeviceTree(e)) {
    e->ignore();
    return;
  }
  // Forced to a copy, so that the source never takes the drop for a move and gives up its device
  // node.
  e->setDropAction(Qt::CopyAction);
  e->accept();
  panel_->tvCameraGroupDragDrop(itemAt(e->position().toPoint()));
}

// The edit panel is left out of the layout because it floats over the tree; ShowGroupPanel places
// it. Translation runs once the fixed texts and stream names are in, but before the tree loads, so
// names given by the user are not on the page yet. LoadGroupTree comes last since it sets the
// state of the actions made here.
TCameraGroupPanel::TCameraGroupPanel(QWidget* parent) : QWidget(parent), Groups(ProgramCameraGroups()) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  tvCameraGroup = new TCameraGroupTree(this);
  outer->addWidget(tvCameraGroup, 1);

  auto bar = [&](const char* caption) {
    auto* tb = new QToolBar(this);
    tb->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tb->addWidget(new QLabel(QString::fromUtf8(caption), tb));
    outer->addWidget(tb);
    return tb;
  };
  auto action = [this](QToolBar* tb, const char* caption, void (TCameraGroupPanel::*handler)()) {
    QAction* a = tb->addAction(QString::fromUtf8(caption));
    a->setToolTip(a->text());
    connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
  };
  tlbGroup = bar("Group:");
  actAddItem = action(tlbGroup, "Add Group", &TCameraGroupPanel::actAddItemExecute);
  actDelItem = action(tlbGroup, "Delete Group", &TCameraGroupPanel::actDelItemExecute);
  actModifyItem = action(tlbGroup, "Modify Group", &TCameraGroupPanel::actModifyItemExecute);
  actClearItem = action(tlbGroup, "Clear Group", &TCameraGroupPanel::actClearItemExecute);
  lblNote = new QLabel(QStringLiteral("(*Change data will stop switch)"), tlbGroup);
  lblNote->setStyleSheet(QStringLiteral("color: #C00000; padding-left: 4px;"));
  // Under its tool bar, where a narrow page still shows it whole.
  outer->addWidget(lblNote);
  tlbCamera = bar("Camera:");
  actCopy = action(tlbCamera, "Copy", &TCameraGroupPanel::actCopyExecute);
  actPaste = action(tlbCamera, "Paste", &TCameraGroupPanel::actPasteExecute);
  actDelCam = action(tlbCamera, "Delete camera", &TCameraGroupPanel::actDelCamExecute);
  actClearCam = action(tlbCamera, "Clear Camera", &TCameraGroupPanel::actClearCamExecute);

  pnlAddGroup = new QWidget(this);
  pnlAddGroup->setAutoFillBackground(true);
  pnlAddGroup->setObjectName(QStringLiteral("pnlAddGroup"));
  pnlAddGroup->setStyleSheet(QStringLiteral("#pnlAddGroup { background: #F0F0F0; border: 1px solid #808080; }"));
  auto* grid = new QGridLayout(pnlAddGroup);
  grid->addWidget(new QLabel(QStringLiteral("Group Name:"), pnlAddGroup), 0, 0);
  edtGroupName = new QLineEdit(pnlAddGroup);
  grid->addWidget(edtGroupName, 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Splitter:"), pnlAddGroup), 1, 0);
  cbbSplitter = new QComboBox(pnlAddGroup);
  grid->addWidget(cbbSplitter, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Interval(s):"), pnlAddGroup), 2, 0);
  seInterval = new TSpinEdit(pnlAddGroup);
  seInterval->SetMinValue(1);
  seInterval->SetMaxValue(600);
  seInterval->SetValue(10);
  seInterval->setMinimumHeight(edtGroupName->sizeHint().height());
  grid->addWidget(seInterval, 2, 1, 1, 2);
  // The stream choice is kept but not offered: a tour uses what the group says.
  lblSubstream = new QLabel(QStringLiteral("Data stream:"), pnlAddGroup);
  cbbSubstream = new QComboBox(pnlAddGroup);
  lblSubstream->hide();
  cbbSubstream->hide();
  auto* links = new QHBoxLayout;
  links->addStretch();
  lblOK = new TQyLabel(pnlAddGroup);
  lblOK->setText(QStringLiteral("OK"));
  lblCancel = new TQyLabel(pnlAddGroup);
  lblCancel->setText(QStringLiteral("Cancel"));
  for (TQyLabel* l : {lblOK, lblCancel}) {
    l->SetButtonMode(true);
    l->setCursor(Qt::PointingHandCursor);
    l->SetFontColor(clBlue);
    links->addWidget(l);
  }
  grid->addLayout(links, 3, 0, 1, 3);
  lblOK->OnClick = [this](QWidget*) { lblOKClick(); };
  lblCancel->OnClick = [this](QWidget*) { HideGroupPanel(); };

  // FormCreate's share of the page: the split counts and stream names, the
  // tree, a hidden panel.
  for (int n : kSplitCounts) cbbSplitter->addItem(QString::number(n));
  cbbSubstream->addItem(QStringLiteral("Main Data stream"));
  cbbSubstream->addItem(QStringLiteral("Sub Data stream"));
  TranslateControl(this);
  cbbSplitter->setCurrentIndex(0);
  cbbSubstream->setCurrentIndex(0);
  pnlAddGroup->hide();
  LoadGroupTree();
}

void TCameraGroupPanel::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // No layout moves the floating panel, so it is placed again by hand. Passing adding_ back keeps
  // an add an add and a modify a modify.
  if (pnlAddGroup->isVisible()) ShowGroupPanel(adding_);
}

// The row among the top-level items serves as the index into Groups, which holds only while the
// tree mirrors the list. After something else may have changed the list, ShowsList has to be
// consulted before this is relied on.
TCameraGroup* TCameraGroupPanel::NodeGroup(const QTreeWidgetItem* node) const {
  if (!IsNode(node, GROUP_IMAGE_GROUP) || node->parent() != nullptr || Groups == nullptr) return nullptr;
  return Groups->GetGroup(tvCameraGroup->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(node)));
}

// Works by position twice: the parent's row finds the group, the node's row below it finds the
// camera.
TCameraItem* TCameraGroupPanel::NodeCamera(const QTreeWidgetItem* node) const {
  if (!IsNode(node, GROUP_IMAGE_CAMERA)) return nullptr;
  const TCameraGroup* group = NodeGroup(node->parent());
  return group != nullptr ? group->GetItem(node->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(node))) : nullptr;
}

// Compares names exactly, case included, and gives the first match. A missing list gives -1 as
// well, so a row of 0 or more also proves that Groups is set.
int TCameraGroupPanel::FindGroup(const std::string& name) const {
  for (int g = 0; Groups != nullptr && g < Groups->GetCount(); ++g)
    if (Groups->GetGroup(g)->Name == name) return g;
  return -1;
}

TCameraGroup* TCameraGroupPanel::CopiedGroup() const {
  return copied_ && Groups != nullptr ? Groups->GetGroup(FindGroup(*copied_)) : nullptr;
}

QTreeWidgetItem* TCameraGroupPanel::AddGroupNode(const TCameraGroup* group) {
  auto* node = new QTreeWidgetItem(tvCameraGroup);
  SetNode(node, GROUP_IMAGE_GROUP, Q(group->Name));
  return node;
}

QTreeWidgetItem* TCameraGroupPanel::AddCameraNode(QTreeWidgetItem* groupNode, const TCameraItem* item) {
  auto* node = new QTreeWidgetItem(groupNode);
  SetNode(node, GROUP_IMAGE_CAMERA, CameraText(item));
  return node;
}

// Compares counts and texts in order, so a mere change of order counts as a difference too. Child
// counts are compared before the children are read, which keeps child(i) from being null.
bool TCameraGroupPanel::ShowsList() const {
  const int count = Groups != nullptr ? Groups->GetCount() : 0;
  if (tvCameraGroup->topLevelItemCount() != count) return false;
  for (int g = 0; g < count; ++g) {
    const TCameraGroup* group = Groups->GetGroup(g);
    const QTreeWidgetItem* node = tvCameraGroup->topLevelItem(g);
    if (node->text(0) != Q(group->Name) || node->childCount() != group->GetCount()) return false;
    for (int i = 0; i < group->GetCount(); ++i)
      if (node->child(i)->text(0) != CameraText(group->GetItem(i))) return false;
  }
  return true;
}

// clear() deletes every node, so node pointers fetched earlier are dead afterwards and must be
// fetched again.
void TCameraGroupPanel::LoadGroupTree() {
  tvCameraGroup->clear();
  if (Groups != nullptr) {
    for (int g = 0; g < Groups->GetCount(); ++g) {
      TCameraGroup* group = Groups->GetGroup(g);
      QTreeWidgetItem* node = AddGroupNode(group);
      for (int i = 0; i < group->GetCount(); ++i) AddCameraNode(node, group->GetItem(i));
    }
  }
  tvCameraGroup->expandAll();
  // Null for an empty list; UpdateGroupActions then leaves only "Add Group" enabled.
  QTreeWidgetItem* first = tvCameraGroup->topLevelItem(0);
  tvCameraGroup->setCurrentItem(first);
  UpdateGroupActions(first);
}

void TCameraGroupPanel::UpdateGroupActions(QTreeWidgetItem* node) {
  const bool group = NodeGroup(node) != nullptr;
  // Allowed with no current node, or the first group could never be added to an empty tree.
  actAddItem->setEnabled(node == nullptr || group);
  for (QAction* a : {actDelItem, actModifyItem, actClearItem, actCopy, actClearCam}) a->setEnabled(group);
  // The open panel names a group: none is deleted under it.
  if (pnlAddGroup->isVisible())
    for (QAction* a : {actDelItem, actClearItem}) a->setEnabled(false);
  actPaste->setEnabled(group && CopiedGroup() != nullptr);
  actDelCam->setEnabled(NodeCamera(node) != nullptr);
}

// The buttons follow the current item, but the open panel follows the node under the mouse. A left
// click on a group refills the panel and turns an unfinished add into a modify of that group; a
// click on a camera or on empty space closes it.
void TCameraGroupPanel::tvCameraGroupMouseDown(Qt::MouseButton button, QTreeWidgetItem* node) {
  UpdateGroupActions(tvCameraGroup->currentItem());
  if (button != Qt::LeftButton || !pnlAddGroup->isVisible()) return;
  if (TCameraGroup* group = NodeGroup(node)) {
    FillGroupPanel(group);
    adding_ = false;
  } else {
    HideGroupPanel();
  }
}

void TCameraGroupPanel::ShowGroupPanel(bool adding) {
  adding_ = adding;
  const QRect tree = tvCameraGroup->geometry();
  pnlAddGroup->adjustSize();
  pnlAddGroup->setGeometry(tree.left(), tree.top(), tree.width(), pnlAddGroup->sizeHint().height());
  pnlAddGroup->show();
  pnlAddGroup->raise();
  // Has to follow show(), because the delete and clear actions are switched off by the panel's
  // visibility. HideGroupPanel keeps the same order to switch them on again.
  UpdateGroupActions(tvCameraGroup->currentItem());
}

void TCameraGroupPanel::HideGroupPanel() {
  pnlAddGroup->hide();
  editing_.reset();
  UpdateGroupActions(tvCameraGroup->currentItem());
}

// editing_ records which group the fields belong to, for lblOKClick to find it again. A split
// count that is not offered leaves the box empty: for 7, findText gives -1, and pressing OK then
// finds no number and stores 1.
void TCameraGroupPanel::FillGroupPanel(const TCameraGroup* group) {
  editing_ = group->Name;
  stored_.Show(edtGroupName, group->Name);
  cbbSplitter->setCurrentIndex(cbbSplitter->findText(QString::number(group->Splitter)));
  seInterval->SetValue(group->Interval);
  cbbSubstream->setCurrentIndex(group->SubStream == 0 || group->SubStream == 1 ? group->SubStream : -1);
}

// Only the name is emptied; split count, interval and stream keep what the panel last showed.
// Resetting editing_ and stored_ cuts the link to a group edited before.
void TCameraGroupPanel::actAddItemExecute() {
  editing_.reset();
  ShowGroupPanel(true);
  stored_ = TStoredEntries();
  edtGroupName->clear();
  edtGroupName->setFocus();
}

void TCameraGroupPanel::actModifyItemExecute() {
  TCameraGroup* group = NodeGroup(tvCameraGroup->currentItem());
  if (group == nullptr) return;
  ShowGroupPanel(false);
  FillGroupPanel(group);
}

// Serves both add and modify. Everything that can refuse the entry comes before the first change
// to the list, so a refused name leaves list, tree and copy untouched.
void TCameraGroupPanel::lblOKClick() {
  if (Groups == nullptr) return;
  // A group's name left as it was is written back as the list holds it.
  const std::string name = stored_.Entry(edtGroupName);
  if (name.empty()) return;
  // The group the panel was filled from, found again by its name: the list
  // may have changed since (the main window reads it again at each change).
  const int row = adding_ || !editing_ ? -1 : FindGroup(*editing_);
  TCameraGroup* group = row >= 0 ? Groups->GetGroup(row) : nullptr;
  if (!adding_ && group == nullptr) {
    // Taken before HideGroupPanel, which resets editing_.
    const std::string gone = editing_.value_or(std::string());
    HideGroupPanel();
    if (!ShowsList()) LoadGroupTree();
    ShowBalloonOn(FillIn(Translate("%s was deleted in another window."), {gone}), tvCameraGroup, 5000);
    return;
  }
  if (Groups->NameExists(name, group)) {
    ShowBalloonBelow(Translate("The name is Exist!"), edtGroupName, 5000);
    return;
  }
  bool number = false;
  const int split = cbbSplitter->currentText().toInt(&number);
  std::optional<std::string> copiedWas;
  // Must be asked before the group is renamed, since CopiedGroup finds it by its old name. That
  // name stays in copiedWas so that SaveAndTell can go back to it.
  if (group != nullptr && copied_ && group == CopiedGroup()) {
    copiedWas = copied_;
    copied_ = name;  // the copy follows its group's new name
  }
  QTreeWidgetItem* node = nullptr;
  if (adding_) {
    group = Groups->AddGroup();
    node = AddGroupNode(group);
  } else {
    // A rebuild deletes the nodes, so the node is fetched only afterwards. It leaves the list
    // alone, so group and row remain good.
    if (!ShowsList()) LoadGroupTree();
    node = tvCameraGroup->topLevelItem(row);
  }
  group->Name = name;
  group->Splitter = static_cast<std::uint8_t>(number ? split : 1);
  group->Interval = seInterval->Value();
  group->SubStream = cbbSubstream->currentIndex();
  node->setText(0, Q(name));
  tvCameraGroup->setCurrentItem(node);
  const std::string operation = Translate(adding_ ? "Add Group" : "Modify Group") + ": " + name;
  HideGroupPanel();
  SaveAndTell(operation, copiedWas);
}

void TCameraGroupPanel::actDelItemExecute() {
  QTreeWidgetItem* node = tvCameraGroup->currentItem();
  TCameraGroup* group = NodeGroup(node);
  if (group == nullptr || Groups == nullptr) return;
  // Copied out because the group may be gone once the box closes, and because the log line needs
  // the name after the deletion.
  const std::string name = group->Name;
  if (!Ask(Translate("Sure Delete the Group?"))) return;
  // The box let other windows work: the group and its node are found again.
  if (!FindAgain(name, group, node)) return;
  // The entry and its node both go before SaveAndTell compares tree and list; with only one
  // removed, the whole tree would be rebuilt and its selection lost.
  Groups->DeleteGroup(group);
  delete node;
  SaveAndTell(Translate("Delete Group") + ":" + name);
  UpdateGroupActions(tvCameraGroup->currentItem());
}

void TCameraGroupPanel::actClearItemExecute() {
  if (Groups == nullptr || !Ask(Translate("Clear All Group?"))) return;
  Groups->Clear();
  tvCameraGroup->clear();
  SaveAndTell();
  UpdateGroupActions(nullptr);
}

void TCameraGroupPanel::actDelCamExecute() {
  QTreeWidgetItem* node = tvCameraGroup->currentItem();
  TCameraItem* item = NodeCamera(node);
  TCameraGroup* group = item != nullptr ? NodeGroup(node->parent()) : nullptr;
  if (group == nullptr) return;
  // Host, port and channel together identify the camera after the box, when neither the item
  // pointer nor its row can be relied on.
  const std::string name = group->Name, host = item->Host;
  const int port = item->Port, channel = item->Channel;
  if (!Ask(Translate("Sure Delete the Camera?"))) return;
  // The box let other windows work: the camera and its node are found again.
  QTreeWidgetItem* groupNode = nullptr;
  if (!FindAgain(name, group, groupNode)) return;
  item = nullptr;
  node = nullptr;
  for (int i = 0; i < group->GetCount() && item == nullptr; ++i)
    if (TCameraItem* c = group->GetItem(i); c->Host == host && c->Port == port && c->Channel == channel) {
      item = c;
      // The row fits because FindAgain has just brought the tree in line with the list.
      node = groupNode->child(i);
    }
  if (item == nullptr || node == nullptr)
    return ShowBalloonOn(FillIn(Translate("%s was deleted in another window."), {host}), tvCameraGroup, 5000);
  // Built first, as the item's name goes with the item.
  const std::string operation = Translate("Delete Camera in group:") + item->Name;
  group->DeleteItem(item);
  delete node;
  SaveAndTell(operation);
  UpdateGroupActions(tvCameraGroup->currentItem());
}

void TCameraGroupPanel::actClearCamExecute() {
  QTreeWidgetItem* node = tvCameraGroup->currentItem();
  if (node == nullptr) return;
  // A camera node stands for the group it lies in.
  QTreeWidgetItem* groupNode = NodeGroup(node) != nullptr ? node : node->parent();
  TCameraGroup* group = NodeGroup(groupNode);
  if (group == nullptr) return;
  const std::string name = group->Name;
  if (!Ask(Translate("Clear all camera in Group?"))) return;
  // The box let other windows work: the group and its node are found again.
  if (!FindAgain(name, group, groupNode)) return;
  // Another window may have emptied the group while the box was open; then there is nothing to
  // save or announce.
  if (group->GetCount() == 0) return;
  group->Clear();
  // From the last child to the first, because each deletion moves the later rows up.
  for (int i = groupNode->childCount() - 1; i >= 0; --i) delete groupNode->child(i);
  SaveAndTell();
  UpdateGroupActions(tvCameraGroup->currentItem());
}

// Keeps just the group's name. Cameras are read when pasting, so changes made to the group in
// between are pasted as well.
void TCameraGroupPanel::actCopyExecute() {
  QTreeWidgetItem* node = tvCameraGroup->currentItem();
  if (const TCameraGroup* group = NodeGroup(node)) copied_ = group->Name;
  UpdateGroupActions(tvCameraGroup->currentItem());
}

void TCameraGroupPanel::actPasteExecute() {
  QTreeWidgetItem* node = tvCameraGroup->currentItem();
  TCameraGroup* target = NodeGroup(node);
  const TCameraGroup* copied = CopiedGroup();
  if (target == nullptr || copied == nullptr || copied == target) return;
  int added = 0;
  for (int i = 0; i < copied->GetCount(); ++i) {
    const TCameraItem* from = copied->GetItem(i);
    // A camera counts as present when host, port and channel all match. Copying four cameras to a
    // group that holds one of them adds three; if it holds all four, added stays 0 and nothing is
    // saved.
    if (target->Contains(from->Host, from->Port, from->Channel)) continue;
    TCameraItem* item = target->AddItem();
    *item = *from;
    AddCameraNode(node, item);
    ++added;
  }
  if (node->childCount() > 0) node->setExpanded(true);
  if (added > 0) SaveAndTell();
}

// Fills the new entry with a snapshot of the device's data. GNO numbers the channel across
// devices: with a CameraBase of 16, channel 3 gets 19.
TCameraItem* TCameraGroupPanel::AddChannel(TCameraGroup* group, const TNetDVR* device, int channel) {
  TCameraItem* item = group->AddItem();
  item->Channel = static_cast<std::uint8_t>(channel);
  item->Level = device->LEVEL;
  item->Host = device->Host;
  item->Port = device->Port;
  item->Name = device->GetChannelName(channel);
  item->GNO = static_cast<std::uint16_t>(device->CameraBase + channel);
  return item;
}

// What is dropped is read from DeviceTree's current item, not from the drag's data. A drop on
// empty space goes to the current group, and a drop on a camera goes to the group around it.
void TCameraGroupPanel::tvCameraGroupDragDrop(QTreeWidgetItem* target) {
  if (target == nullptr) target = tvCameraGroup->currentItem();
  if (target == nullptr || Groups == nullptr) return;
  QTreeWidgetItem* groupNode = target->parent() == nullptr ? target : target->parent();
  TCameraGroup* group = NodeGroup(groupNode);
  if (group == nullptr) return;
  // Disabled so that the selection cannot be changed by the user during the drop. Each way out
  // from here on has to enable it again.
  if (DeviceTree != nullptr) DeviceTree->setEnabled(false);
  QTreeWidgetItem* dragged = DeviceTree != nullptr ? DeviceTree->currentItem() : nullptr;
  // Looks the node's ID up in Devices and only compares pointers, never following the node's own,
  // which may point to a deleted device. It must therefore run before NodeDevice. A missing node,
  // or one without an object, passes.
  const auto lives = [this](const QTreeWidgetItem* node) {
    return node == nullptr || Devices == nullptr || TreeNodeObject(node) == nullptr ||
           Devices->FindObject(TreeNodeID(node)) == TreeNodeObject(node);
  };
  if (dragged != nullptr && (!lives(dragged) || !lives(dragged->parent()))) {
    DeviceTree->setEnabled(true);
    // Names the node that is really gone: the parent device when that was deleted, else the
    // dragged node.
    const QTreeWidgetItem* shown = lives(dragged->parent()) ? dragged : dragged->parent();
    ShowBalloonOn(FillIn(Translate("%s was deleted in another window."), {shown->text(0).toStdString()}),
                  tvCameraGroup, 5000);
    return;
  }
  // A node below a device is one of its channels; a device node brings every
  // channel of the device, whether its channel nodes are shown or not.
  const TNetDVR* owner = dragged != nullptr ? NodeDevice(dragged->parent()) : nullptr;
  const TNetDVR* device = owner != nullptr ? owner : NodeDevice(dragged);
  if (device != nullptr) {
    // Gives null for a channel the group already has, so that the caller writes no log text for
    // it.
    auto add = [&](int channel) {
      if (group->Contains(device->Host, device->Port, channel)) return static_cast<TCameraItem*>(nullptr);
      TCameraItem* item = AddChannel(group, device, channel);
      AddCameraNode(groupNode, item);
      return item;
    };
    std::string operation;
    // No owning device means the device node itself was dragged: with a ChannelCount of 4,
    // channels 0 to 3 are added. The operation text stays empty here, so SaveAndTell logs no
    // operation.
    if (owner == nullptr) {
      for (int i = 0; i < device->ChannelCount; ++i) add(i);
    } else if (const int channel = NodeChannel(dragged); channel >= 0 && channel < device->ChannelCount) {
      if (TCameraItem* item = add(channel))
        operation = FillIn(Translate("Add camera %s to Group %s "), {item->Name, group->Name});
    }
    if (target->childCount() > 0) target->setExpanded(true);
    SaveAndTell(operation);
  }
  if (DeviceTree != nullptr) DeviceTree->setEnabled(true);
}

// Every edit ends here. SendMessage returns only after the main window has handled the change, and
// that may replace the list's contents, so callers must not use group or item pointers afterwards.
void TCameraGroupPanel::SaveAndTell(const std::string& operation, const std::optional<std::string>& copiedWas) {
  const bool saved =
      Groups != nullptr &&
      ReportSave(Groups->Save(), operation,
                 [this](const std::string& text) { ShowBalloonOn(text, tvCameraGroup, 5000); },
                 [this](const std::string& text) { Log(text); });
  if (saved && !operation.empty()) Log(operation);
  // Sent whether or not the save succeeded, and before the checks below, which have to see the
  // list as the main window leaves it.
  if (MainHandle != nullptr) ::SendMessage(MainHandle, WM_CAMGROUPCHANGED, 0, 0);
  // A group deleted or cleared is no longer the copied one; a rename the
  // list does not hold leaves the copy its former name.
  if (copied_ && FindGroup(*copied_) < 0)
    copied_ = copiedWas && FindGroup(*copiedWas) >= 0 ? copiedWas : std::nullopt;
  // Rebuilding only on a difference spares the user's selection and expanded rows in the usual
  // case.
  if (!ShowsList()) LoadGroupTree();
}

void TCameraGroupPanel::Log(const std::string& text) {
  if (OnLog) OnLog(text);
}

bool TCameraGroupPanel::Ask(const std::string& text) { return Confirm && Confirm(text); }

// Called after a question box, with the name saved before it. The tree is brought in line first,
// because one row number then serves both list and tree. On failure group and node may be null,
// the user has been told, and the caller just returns.
bool TCameraGroupPanel::FindAgain(const std::string& name, TCameraGroup*& group, QTreeWidgetItem*& node) {
  if (!ShowsList()) LoadGroupTree();
  const int row = FindGroup(name);
  group = row >= 0 ? Groups->GetGroup(row) : nullptr;
  node = row >= 0 ? tvCameraGroup->topLevelItem(row) : nullptr;
  if (group != nullptr && node != nullptr) return true;
  ShowBalloonOn(FillIn(Translate("%s was deleted in another window."), {name}), tvCameraGroup, 5000);
  return false;
}
