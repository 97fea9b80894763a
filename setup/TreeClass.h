#pragma once
// A tree with a check box on every node, whose nodes carry a small record
// (texts, callbacks and the object the node stands for). Checks do not
// cascade by themselves: the owner cascades with UpdateChildren and
// UpdateParents from the check-changed callback, which hears only the
// operator's clicks on a check box.
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class TTreeViewEx;

// Check states of a node.
constexpr int csUnchecked = 1;
constexpr int csChecked = 2;
constexpr int csPartlyChecked = 3;

using TNodeChange = std::function<void(QTreeWidgetItem* node, int selected, void* user)>;
using TNodeDblClick = std::function<void(QTreeWidgetItem* node, void* user)>;

struct TTreeNodePlus {
  std::string Text;
  std::string Text2;
  TNodeChange OnChange;
  void* ChangeData = nullptr;
  TNodeDblClick OnDblClick;
  void* DblClickData = nullptr;
  void* Object = nullptr;  // the device or layer the node stands for; not owned
};

class TTreeViewEx : public QTreeWidget {
  Q_OBJECT
 public:
  using TCheckChanged = std::function<void(TTreeViewEx* tree, QTreeWidgetItem* node, bool checked, void* user)>;
  using TNodePress = std::function<void(TTreeViewEx* tree, QTreeWidgetItem* node, void* user)>;
  // The node the mouse rests on (nullptr: none), the point in the viewport,
  // and whether the mouse is over the node's icon.
  using TNodeHover =
      std::function<void(TTreeViewEx* tree, QTreeWidgetItem* node, QPoint point, bool overIcon, void* user)>;

  explicit TTreeViewEx(QWidget* parent = nullptr);
  ~TTreeViewEx() override;

  // A node below parent (nullptr: at the top), unticked.
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const std::string& text, void* object,
                           TNodeChange onChange = nullptr, void* changeData = nullptr);
  void SetChecked(QTreeWidgetItem* node, bool checked);
  bool IsChecked(const QTreeWidgetItem* node) const;
  int CheckState(const QTreeWidgetItem* node) const;
  // Every node below node takes the state.
  void UpdateChildren(QTreeWidgetItem* node, bool checked);
  // Each ancestor of node becomes ticked, unticked or partly ticked from its children.
  void UpdateParents(QTreeWidgetItem* node);
  void* GetNodeObject(const QTreeWidgetItem* node) const;
  TTreeNodePlus* NodeRecord(const QTreeWidgetItem* node) const;
  // Frees the node records and the nodes.
  void ClearNodes();

  TCheckChanged OnCheckChanged;
  void* CheckChangedData = nullptr;
  TNodePress OnNodePress;
  void* NodePressData = nullptr;
  TNodeHover OnNodeHover;
  void* NodeHoverData = nullptr;
  // Where the left button was last pressed and released, on the screen.
  QPoint PressPoint;
  QPoint ReleasePoint;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void ItemChanged(QTreeWidgetItem* node);
  void SelectionMoved(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  void SetState(QTreeWidgetItem* node, Qt::CheckState state);
  QRect CheckRect(QTreeWidgetItem* node);
  QRect IconRect(QTreeWidgetItem* node);
  void HoverTimer();

  std::unordered_map<const QTreeWidgetItem*, std::unique_ptr<TTreeNodePlus>> records_;
  int settingState_ = 0;
  QTimer* hoverTimer_;
  QElapsedTimer lastMove_;
  QTreeWidgetItem* hoverNode_ = nullptr;
  QPoint hoverPoint_;
};
