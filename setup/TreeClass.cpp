#include "setup/TreeClass.h"

#include <QMouseEvent>

namespace {

// The state the operator last saw on a node, to tell check changes from
// other changes of the item.
constexpr int kShownState = Qt::UserRole + 40;

}  // namespace

TTreeViewEx::TTreeViewEx(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setMouseTracking(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) { ItemChanged(node); });
  connect(this, &QTreeWidget::currentItemChanged, this, &TTreeViewEx::SelectionMoved);
}

TTreeViewEx::~TTreeViewEx() {
  // The selected node hears that the selection leaves it.
  if (QTreeWidgetItem* node = currentItem())
    if (TTreeNodePlus* r = NodeRecord(node); r && r->OnChange) r->OnChange(node, 0, r->ChangeData);
  blockSignals(true);
  clear();
}

QTreeWidgetItem* TTreeViewEx::AddNode(QTreeWidgetItem* parent, const std::string& text, void* object,
                                      TNodeChange onChange, void* changeData) {
  auto* node = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  auto record = std::make_unique<TTreeNodePlus>();
  record->Text = text;
  record->OnChange = std::move(onChange);
  record->ChangeData = changeData;
  record->Object = object;
  records_[node] = std::move(record);
  ++settingState_;
  node->setText(0, QString::fromStdString(text));
  node->setFlags((node->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate & ~Qt::ItemIsEditable);
  node->setCheckState(0, Qt::Unchecked);
  node->setData(0, kShownState, static_cast<int>(Qt::Unchecked));
  --settingState_;
  return node;
}

void TTreeViewEx::SetState(QTreeWidgetItem* node, Qt::CheckState state) {
  ++settingState_;
  node->setCheckState(0, state);
  node->setData(0, kShownState, static_cast<int>(state));
  --settingState_;
}

void TTreeViewEx::SetChecked(QTreeWidgetItem* node, bool checked) {
  if (node != nullptr) SetState(node, checked ? Qt::Checked : Qt::Unchecked);
}

int TTreeViewEx::CheckState(const QTreeWidgetItem* node) const {
  if (node == nullptr) return csUnchecked;
  switch (node->checkState(0)) {
    case Qt::Checked: return csChecked;
    case Qt::PartiallyChecked: return csPartlyChecked;
    default: return csUnchecked;
  }
}

bool TTreeViewEx::IsChecked(const QTreeWidgetItem* node) const { return CheckState(node) == csChecked; }

void TTreeViewEx::UpdateChildren(QTreeWidgetItem* node, bool checked) {
  if (node == nullptr) return;
  for (int i = 0; i < node->childCount(); ++i) {
    SetChecked(node->child(i), checked);
    UpdateChildren(node->child(i), checked);
  }
}

void TTreeViewEx::UpdateParents(QTreeWidgetItem* node) {
  for (QTreeWidgetItem* parent = node != nullptr ? node->parent() : nullptr; parent != nullptr;
       parent = parent->parent()) {
    int ticked = 0, unticked = 0;
    for (int i = 0; i < parent->childCount(); ++i) {
      const int state = CheckState(parent->child(i));
      if (state == csChecked) ++ticked;
      if (state == csUnchecked) ++unticked;
    }
    const int count = parent->childCount();
    SetState(parent, ticked == count ? Qt::Checked : unticked == count ? Qt::Unchecked : Qt::PartiallyChecked);
  }
}

TTreeNodePlus* TTreeViewEx::NodeRecord(const QTreeWidgetItem* node) const {
  const auto it = records_.find(node);
  return it != records_.end() ? it->second.get() : nullptr;
}

void* TTreeViewEx::GetNodeObject(const QTreeWidgetItem* node) const {
  const TTreeNodePlus* record = NodeRecord(node);
  return record != nullptr ? record->Object : nullptr;
}

void TTreeViewEx::ClearNodes() {
  blockSignals(true);
  clear();
  blockSignals(false);
  records_.clear();
}

void TTreeViewEx::ItemChanged(QTreeWidgetItem* node) {
  if (settingState_ > 0) return;
  const int shown = node->data(0, kShownState).toInt();
  if (shown == static_cast<int>(node->checkState(0))) return;
  // The operator's click: a partly ticked node becomes ticked.
  SetState(node, node->checkState(0) == Qt::Unchecked ? Qt::Unchecked : Qt::Checked);
  setCurrentItem(node);
  if (OnCheckChanged) OnCheckChanged(this, node, IsChecked(node), CheckChangedData);
}

void TTreeViewEx::SelectionMoved(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  if (TTreeNodePlus* r = NodeRecord(previous); r && r->OnChange) r->OnChange(previous, 0, r->ChangeData);
  if (TTreeNodePlus* r = NodeRecord(current); r && r->OnChange) r->OnChange(current, 1, r->ChangeData);
}

void TTreeViewEx::mousePressEvent(QMouseEvent* e) {
  QTreeWidget::mousePressEvent(e);
  if (e->button() != Qt::LeftButton || !OnNodePress) return;
  if (QTreeWidgetItem* node = itemAt(e->position().toPoint())) OnNodePress(this, node, NodePressData);
}

void TTreeViewEx::mouseDoubleClickEvent(QMouseEvent* e) {
  QTreeWidget::mouseDoubleClickEvent(e);
  QTreeWidgetItem* node = currentItem();
  if (TTreeNodePlus* r = NodeRecord(node); r && r->OnDblClick) r->OnDblClick(node, r->DblClickData);
}
