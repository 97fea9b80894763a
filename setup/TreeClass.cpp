/*
 * A check box tree that keeps a record beside each node made by AddNode and turns Qt's signals and
 * mouse events into callbacks. Code sets ticks through SetState, which raises settingState_ so
 * that ItemChanged ignores them; a state change that arrives with the counter at 0 is taken as the
 * operator's and goes to OnCheckChanged. Ticks spread to other nodes only when UpdateChildren or
 * UpdateParents is called. Mouse moves are sampled, and a timer reports the sampled node later.
 */
#include "setup/TreeClass.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace {

// The state the operator last saw on a node, to tell check changes from
// other changes of the item.
constexpr int kShownState = Qt::UserRole + 40;
// The mouse is looked at this often, and the node under it told after this long.
constexpr int kMoveSampleMs = 500;
constexpr int kHoverMs = 1000;

}  // namespace

TTreeViewEx::TTreeViewEx(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Without tracking, Qt sends move events only while a button is held, and hovering would go
  // unnoticed.
  setMouseTracking(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) { ItemChanged(node); });
  connect(this, &QTreeWidget::currentItemChanged, this, &TTreeViewEx::SelectionMoved);
  hoverTimer_ = new QTimer(this);
  hoverTimer_->setSingleShot(true);
  hoverTimer_->setInterval(kHoverMs);
  connect(hoverTimer_, &QTimer::timeout, this, &TTreeViewEx::HoverTimer);
}

TTreeViewEx::~TTreeViewEx() {
  // The selected node hears that the selection leaves it.
  if (QTreeWidgetItem* node = currentItem())
    if (TTreeNodePlus* r = NodeRecord(node); r && r->OnChange) r->OnChange(node, 0, r->ChangeData);
  // Keeps clear() from reaching SelectionMoved while the nodes are being deleted; that is why the
  // selected node was told by hand above.
  blockSignals(true);
  clear();
}

// The record holds object and changeData as bare pointers and never deletes them. A double click
// handler is not a parameter: it is set on the record that NodeRecord returns.
QTreeWidgetItem* TTreeViewEx::AddNode(QTreeWidgetItem* parent, const std::string& text, void* object,
                                      TNodeChange onChange, void* changeData) {
  auto* node = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  auto record = std::make_unique<TTreeNodePlus>();
  record->Text = text;
  record->OnChange = std::move(onChange);
  record->ChangeData = changeData;
  record->Object = object;
  records_[node] = std::move(record);
  // Setting text, flags and check state each raises itemChanged; the counter keeps ItemChanged
  // from taking them for clicks.
  ++settingState_;
  node->setText(0, QString::fromStdString(text));
  // With auto-tristate off, Qt does not work out a parent's tick from its children; UpdateParents
  // does that.
  node->setFlags((node->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate & ~Qt::ItemIsEditable);
  node->setCheckState(0, Qt::Unchecked);
  node->setData(0, kShownState, static_cast<int>(Qt::Unchecked));
  --settingState_;
  return node;
}

// Check state and kShownState must change together, or the next unrelated change of the item would
// look like a click. A counter rather than a flag keeps nested calls guarded until the outermost
// ends.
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

// Sets all descendants but not the node itself, without calling OnCheckChanged.
void TTreeViewEx::UpdateChildren(QTreeWidgetItem* node, bool checked) {
  if (node == nullptr) return;
  for (int i = 0; i < node->childCount(); ++i) {
    SetChecked(node->child(i), checked);
    UpdateChildren(node->child(i), checked);
  }
}

void TTreeViewEx::UpdateParents(QTreeWidgetItem* node) {
  // Works upwards, so each level counts states already brought up to date. Of three children, 3
  // ticked give ticked, 3 unticked give unticked, and 1 ticked with 2 unticked gives partly
  // ticked. A partly ticked child counts as neither, which makes its parent partly ticked too.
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

// Gives nullptr for a null node and for one that AddNode did not make.
TTreeNodePlus* TTreeViewEx::NodeRecord(const QTreeWidgetItem* node) const {
  const auto it = records_.find(node);
  return it != records_.end() ? it->second.get() : nullptr;
}

void* TTreeViewEx::GetNodeObject(const QTreeWidgetItem* node) const {
  const TTreeNodePlus* record = NodeRecord(node);
  return record != nullptr ? record->Object : nullptr;
}

void TTreeViewEx::ClearNodes() {
  // Unlike in the destructor, the selected node is not told that it loses the selection.
  blockSignals(true);
  clear();
  blockSignals(false);
  records_.clear();
}

void TTreeViewEx::ItemChanged(QTreeWidgetItem* node) {
  if (settingState_ > 0) return;
  const int shown = node->data(0, kShownState).toInt();
  // itemChanged also comes for new text or other data; only a check state that differs from the
  // last one shown goes on.
  if (shown == static_cast<int>(node->checkState(0))) return;
  // The operator's click: a partly ticked node becomes ticked.
  SetState(node, node->checkState(0) == Qt::Unchecked ? Qt::Unchecked : Qt::Checked);
  // Ticking a node also selects it, so the OnChange callbacks of a moved selection run before
  // OnCheckChanged.
  setCurrentItem(node);
  if (OnCheckChanged) OnCheckChanged(this, node, IsChecked(node), CheckChangedData);
}

void TTreeViewEx::SelectionMoved(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  // The node left hears 0 before the new one hears 1; either may be null, and NodeRecord then
  // finds nothing.
  if (TTreeNodePlus* r = NodeRecord(previous); r && r->OnChange) r->OnChange(previous, 0, r->ChangeData);
  if (TTreeNodePlus* r = NodeRecord(current); r && r->OnChange) r->OnChange(current, 1, r->ChangeData);
}

QRect TTreeViewEx::CheckRect(QTreeWidgetItem* node) {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualItemRect(node);
  // The option is filled from the view, not from the node, so the check box has to be announced
  // here for the style to give it a place.
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

QRect TTreeViewEx::IconRect(QTreeWidgetItem* node) {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualItemRect(node);
  // Both features are needed: the check box shifts the place of the icon.
  option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
  return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

void TTreeViewEx::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  if (e->button() == Qt::LeftButton) PressPoint = e->globalPosition().toPoint();
  // The base class moves the selection first, so OnNodePress runs after OnChange; the node is
  // looked up only then. A press on the check box is not reported here.
  QTreeWidget::mousePressEvent(e);
  if (e->button() != Qt::LeftButton || !OnNodePress) return;
  QTreeWidgetItem* node = itemAt(at);
  if (node != nullptr && !CheckRect(node).contains(at)) OnNodePress(this, node, NodePressData);
}

void TTreeViewEx::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) ReleasePoint = e->globalPosition().toPoint();
  QTreeWidget::mouseReleaseEvent(e);
}

void TTreeViewEx::mouseMoveEvent(QMouseEvent* e) {
  QTreeWidget::mouseMoveEvent(e);
  // Moves within 500 ms of the last sample are dropped, and each sample restarts the 1000 ms
  // timer: with samples at 0 and 500 ms and none later, the report comes at about 1500 ms.
  if (!OnNodeHover || (lastMove_.isValid() && lastMove_.elapsed() < kMoveSampleMs)) return;
  lastMove_.start();
  hoverPoint_ = e->position().toPoint();
  hoverNode_ = itemAt(hoverPoint_);
  hoverTimer_->start();
}

void TTreeViewEx::HoverTimer() {
  if (!OnNodeHover) return;
  // The node may have gone since the mouse was looked at.
  QTreeWidgetItem* node = itemAt(hoverPoint_) == hoverNode_ ? hoverNode_ : nullptr;
  // Also called with a null node, for an empty place or a node that is no longer at the sampled
  // point.
  OnNodeHover(this, node, hoverPoint_, node != nullptr && IconRect(node).contains(hoverPoint_), NodeHoverData);
}

void TTreeViewEx::mouseDoubleClickEvent(QMouseEvent* e) {
  QTreeWidget::mouseDoubleClickEvent(e);
  QTreeWidgetItem* node = currentItem();
  if (TTreeNodePlus* r = NodeRecord(node); r && r->OnDblClick) r->OnDblClick(node, r->DblClickData);
}
