/*
 * Lets the user tick which camera channels a role may view and turns the ticks into one 32-bit
 * mask per device. The constructor loads a device manager of its own and builds a hidden device
 * tree; the first show copies that tree into the check tree and sets the ticks from the role.
 * Ticks spread up and down the tree, and OK reads the channel nodes back into the role. Both
 * directions depend on child i of a device node standing for bit i of the mask. The search field
 * walks the same tree and remembers its last match.
 */
#include "setup/unUserCameraRight.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>

#include "compat/paths.h"
#include "compat/strutil.h"
#include "components/QyStdCtrls.h"
#include "core/Device.h"
#include "core/Language.h"
#include "core/ParamStore.h"
#include "core/UserRole.h"
#include "setup/TreeClass.h"

namespace {

// Channels a view mask can name.
constexpr int kMaskChannels = 32;

bool ContainsNoCase(const std::string& text, const std::string& key) {
  return QString::fromStdString(text).contains(QString::fromStdString(key), Qt::CaseInsensitive);
}

}  // namespace

TfrmUserCameraRight::TfrmUserCameraRight(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  resize(420, 520);
  auto* outer = new QVBoxLayout(this);
  auto* search = new QHBoxLayout;
  edKey = new QLineEdit(this);
  edKey->setPlaceholderText(QString::fromStdString(Translate("可输入IP、名称、属性进行查找")));
  edKey->setToolTip(edKey->placeholderText());
  btnExit = new QPushButton(QStringLiteral("Next"), this);
  search->addWidget(edKey, 1);
  search->addWidget(btnExit);
  outer->addLayout(search);
  pn1 = new QWidget(this);
  auto* panel = new QVBoxLayout(pn1);
  panel->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(pn1, 1);
  HiddenTree = new QTreeWidget(this);
  HiddenTree->hide();

  auto* links = new QHBoxLayout;
  // The click is captured by value because the label runs it long after this constructor has
  // returned.
  auto link = [&](const char* caption, std::function<void()> click, TQyLabel*& label) {
    label = new TQyLabel(this);
    label->setText(QString::fromUtf8(caption));
    label->setCursor(Qt::PointingHandCursor);
    label->OnClick = [click](QWidget*) { click(); };
    links->addWidget(label);
  };
  link("Select All", [this] { lbSelectAllClick(0); }, lbSelectAll);
  link("Select None", [this] { lbSelectAllClick(1); }, lbSelectNone);
  link("Expand All", [this] { OnUpDown(0); }, lbExpandAll);
  link("Close Up All", [this] { OnUpDown(1); }, lbCloseUpAll);
  links->addStretch();
  outer->addLayout(links);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setDefault(false);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  outer->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
  connect(edKey, &QLineEdit::textEdited, this, [this] { edKeyChange(); });
  FormCreate();
}

// Left to QWidget, the child trees would be deleted after the member devices_, so they are deleted
// by hand here.
TfrmUserCameraRight::~TfrmUserCameraRight() {
  // The check tree's records and the trees go before the devices they name.
  delete Tree;
  delete HiddenTree;
}

void TfrmUserCameraRight::FormCreate() {
  UseCameraAlias = ReadParamBool("UseCameraAlias", false);
  devices_ = std::make_unique<TDeviceManager>(compat::AppPath() + "DevData.xml");
  devices_->DeviceFile()->Load();
  Tree = new TTreeViewEx(pn1);
  pn1->layout()->addWidget(Tree);
  Tree->setStyleSheet(QStringLiteral("QTreeView::item:selected { color: red; }"));
  Tree->OnCheckChanged = [this](TTreeViewEx*, QTreeWidgetItem* node, bool checked, void*) {
    OnCheckChanged(node, checked);
  };
  devices_->BuildTree(HiddenTree, true);
  TranslateControl(this);
}

// Only the first show builds the check tree; building it again would throw away the ticks made so
// far.
void TfrmUserCameraRight::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!shown_) FormShow();
  shown_ = true;
}

void TfrmUserCameraRight::FormShow() { BuildCheckTree(); }

// Copies a node with its whole subtree and attaches the same device object to the copy, which is
// how DeviceNode finds a device in the check tree.
void TfrmUserCameraRight::CopyBranch(QTreeWidgetItem* source, QTreeWidgetItem* target) {
  TDeviceObject* object = TreeNodeObject(source);
  QTreeWidgetItem* node = Tree->AddNode(target, source->text(0).toStdString(), object);
  for (int i = 0; i < source->childCount(); ++i) CopyBranch(source->child(i), node);
}

QTreeWidgetItem* TfrmUserCameraRight::DeviceNode(const TNetDVR* device) const {
  for (QTreeWidgetItemIterator it(Tree); *it; ++it) {
    QTreeWidgetItem* node = *it;
    // Channel nodes name their device too: the device's node is the one
    // whose parent does not.
    if (Tree->GetNodeObject(node) == device &&
        (node->parent() == nullptr || Tree->GetNodeObject(node->parent()) != device))
      return node;
  }
  return nullptr;
}

void TfrmUserCameraRight::BuildCheckTree() {
  Tree->ClearNodes();
  // The remembered match points into the nodes just cleared and must not outlive them.
  lastMatch_ = nullptr;
  QTreeWidgetItem* hiddenRoot = HiddenTree->topLevelItem(0);
  if (hiddenRoot == nullptr) return;
  QTreeWidgetItem* root = Tree->AddNode(nullptr, hiddenRoot->text(0).toStdString(), nullptr);
  for (int i = 0; i < hiddenRoot->childCount(); ++i) CopyBranch(hiddenRoot->child(i), root);

  TDeviceList list;
  devices_->GetDeviceList(list);
  for (const auto& [name, device] : list) {
    QTreeWidgetItem* node = DeviceNode(device);
    if (node == nullptr) continue;
    const int channels = std::min(device->ChannelCount, kMaskChannels);
    const std::uint32_t mask =
        Role() != nullptr ? Role()->CameraViewMask(device->ID, static_cast<std::uint8_t>(channels)) : 0xFFFFFFFFu;
    // With mask 5 (binary 101) and four channels, channels 0 and 2 get a tick. Without a role the
    // mask has all bits set, so the channels start ticked.
    for (int i = 0; i < channels && i < node->childCount(); ++i) Tree->SetChecked(node->child(i), (mask >> i) & 1u);
    // 64-bit, so that a device of 32 channels compares with all its bits.
    const std::uint64_t full = (1ull << channels) - 1;
    // Four channels make full 15: mask 5 leaves the device unticked, mask 15 ticks it. Bits above
    // the device's channels are ignored.
    Tree->SetChecked(node, (mask & full) == full);
    if (node->childCount() > 0) Tree->UpdateParents(node->child(0));
  }
  Tree->expandAll();
  Tree->scrollToItem(root);
}

void TfrmUserCameraRight::OnCheckChanged(QTreeWidgetItem* node, bool checked) {
  Tree->UpdateChildren(node, checked);
  Tree->UpdateParents(node);
}

void TfrmUserCameraRight::lbSelectAllClick(int tag) {
  QTreeWidgetItem* root = Tree->topLevelItem(0);
  if (root == nullptr) return;
  Tree->SetChecked(root, tag == 0);
  Tree->UpdateChildren(root, tag == 0);
}

void TfrmUserCameraRight::OnUpDown(int tag) {
  QTreeWidgetItem* root = Tree->topLevelItem(0);
  if (tag == 0) {
    Tree->expandAll();
  } else {
    Tree->collapseAll();
    // collapseAll closes the root as well, so it is opened again to keep its direct children
    // visible.
    if (root != nullptr) root->setExpanded(true);
  }
  if (root != nullptr) Tree->scrollToItem(root);
}

bool TfrmUserCameraRight::Matches(QTreeWidgetItem* node, const std::string& key) const {
  // The node keeps a bare pointer, so it is cast back to TDeviceObject first; only then can
  // dynamic_cast tell whether it is a TNetDVR. The root has no object and so does not match.
  auto* object = static_cast<TDeviceObject*>(Tree->GetNodeObject(node));
  auto* device = dynamic_cast<TNetDVR*>(object);
  if (device == nullptr) return false;
  const bool isDeviceNode = node->parent() == nullptr || Tree->GetNodeObject(node->parent()) != device;
  // A device matches by its Host, case counted, or by its name, case ignored; a channel matches by
  // its own text.
  if (isDeviceNode) return device->Host.find(key) != std::string::npos || ContainsNoCase(device->DeviceName, key);
  return ContainsNoCase(node->text(0).toStdString(), key);
}

// Walks the nodes in tree order, beginning just after lastMatch_ or at the top when there is none.
// A hit becomes the current node and the new starting point; a miss leaves lastMatch_ alone. An
// empty key finds nothing.
QTreeWidgetItem* TfrmUserCameraRight::FindNextMatch(const std::string& key) {
  if (key.empty()) return nullptr;
  QTreeWidgetItemIterator it(Tree);
  if (lastMatch_ != nullptr) {
    while (*it && *it != lastMatch_) ++it;
    if (*it) ++it;
  }
  for (; *it; ++it) {
    if (!Matches(*it, key)) continue;
    lastMatch_ = *it;
    Tree->setCurrentItem(lastMatch_);
    Tree->scrollToItem(lastMatch_);
    return lastMatch_;
  }
  return nullptr;
}

void TfrmUserCameraRight::edKeyChange() {
  lastMatch_ = nullptr;
  if (FindNextMatch(edKey->text().toStdString()) != nullptr) {
    edKey->setStyleSheet(QString());
  } else {
    if (QTreeWidgetItem* root = Tree->topLevelItem(0)) Tree->setCurrentItem(root);
    edKey->setStyleSheet(QStringLiteral("QLineEdit { background: #87CEEB; }"));
  }
}

void TfrmUserCameraRight::btnExitClick() {
  const std::string key = edKey->text().toStdString();
  if (FindNextMatch(key) != nullptr) return;
  // Starting over from the top also finds a sole match again, since the walk then includes the
  // node it stood on.
  lastMatch_ = nullptr;
  FindNextMatch(key);
}

void TfrmUserCameraRight::btnOKClick() {
  if (TRole* role = Role()) {
    TDeviceList list;
    devices_->GetDeviceList(list);
    for (const auto& [name, device] : list) {
      QTreeWidgetItem* node = DeviceNode(device);
      if (node == nullptr) continue;
      // Ticks on channels 0 and 3 give 1 + 8 = 9. A device without ticks is written as 0, not left
      // out, so an older mask cannot survive.
      std::uint32_t mask = 0;
      for (int i = 0; i < node->childCount() && i < kMaskChannels; ++i)
        if (Tree->IsChecked(node->child(i))) mask |= 1u << i;
      TCameraRight* right = role->FindCameraRight(device->ID);
      if (right == nullptr) {
        right = role->AddCameraRight();
        right->HOST = device->ID;
      }
      right->VIEW = mask;
    }
  }
  accept();
}
