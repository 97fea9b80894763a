#pragma once
// The camera-group half of the device manager page: the group tree, the
// "Group:" and "Camera:" tool bars, and the small panel in which a group is
// named and set up. Devices and channels dragged from the page's device tree
// and dropped on a group join it. Every change is saved at once and told to
// the main window with WM_CAMGROUPCHANGED, which stops a running tour and may
// read the list again from its file: the tree's nodes therefore hold no
// pointers into the list; a group node's row is the group's number in the
// list, a camera node's row the camera's number in its group.
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "compat/wintypes.h"
#include "core/EntryLength.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QToolBar;
class TCameraGroup;
class TCameraGroupMgr;
class TCameraItem;
class TDeviceManager;
class TNetDVR;
class TQyLabel;
class TSpinEdit;

// Picture indexes of the group tree's nodes.
constexpr int GROUP_IMAGE_GROUP = 10;
constexpr int GROUP_IMAGE_CAMERA = 11;

class TCameraGroupPanel;

// The group tree: it tells the panel about mouse-downs and takes drops only
// from the page's device tree.
class TCameraGroupTree : public QTreeWidget {
 public:
  explicit TCameraGroupTree(TCameraGroupPanel* panel);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  bool FromDeviceTree(const QDropEvent* e) const;
  TCameraGroupPanel* panel_;
};

class TCameraGroupPanel : public QWidget {
 public:
  explicit TCameraGroupPanel(QWidget* parent = nullptr);

  // Set by the page before use (none owned). Groups is the program's list
  // (ProgramCameraGroups) unless the page names another.
  TCameraGroupMgr* Groups = nullptr;
  HWND MainHandle = nullptr;       // receives WM_CAMGROUPCHANGED
  QTreeWidget* DeviceTree = nullptr;  // the page's device tree, source of drops
  // The devices the device tree shows: a drag lets other windows work, and
  // a dropped node's record is read only once its ID shows it still lives.
  TDeviceManager* Devices = nullptr;
  // Writes an operation entry (the page logs it for the current user).
  std::function<void(const std::string& text)> OnLog;
  // Starts dragging the selected node of the page's device tree (its
  // mouse-down does this for device and channel nodes); drops on the group
  // tree take the node from the tree's selection.
  static void StartDeviceDrag(QTreeWidget* deviceTree);
  // What such a drag carries: the tree it comes from.
  static QMimeData* DeviceDragData(QTreeWidget* deviceTree);
  // The confirmations of the delete and clear commands: true to go on.
  static std::function<bool(const std::string& text)> Confirm;

  // Fills the tree from the list and updates the actions.
  void LoadGroupTree();
  void UpdateGroupActions(QTreeWidgetItem* node);

  void tvCameraGroupMouseDown(Qt::MouseButton button, QTreeWidgetItem* node);
  // Adds the dragged device or channel (the device tree's selected node) to
  // the group at target, or at the selected node when target is nullptr.
  void tvCameraGroupDragDrop(QTreeWidgetItem* target);

  // The group or camera of a node of the tree, looked up in the list by the
  // node's row (nullptr when it holds none).
  TCameraGroup* NodeGroup(const QTreeWidgetItem* node) const;
  TCameraItem* NodeCamera(const QTreeWidgetItem* node) const;
  TCameraGroup* CopiedGroup() const;
  bool Adding() const { return adding_; }

  TCameraGroupTree* tvCameraGroup;
  QToolBar* tlbGroup;
  QToolBar* tlbCamera;
  QAction* actAddItem;
  QAction* actDelItem;
  QAction* actModifyItem;
  QAction* actClearItem;
  QAction* actCopy;
  QAction* actPaste;
  QAction* actDelCam;
  QAction* actClearCam;
  QLabel* lblNote;
  QWidget* pnlAddGroup;
  QLineEdit* edtGroupName;
  QComboBox* cbbSplitter;
  TSpinEdit* seInterval;
  QLabel* lblSubstream;
  QComboBox* cbbSubstream;
  TQyLabel* lblOK;
  TQyLabel* lblCancel;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void actAddItemExecute();
  void actModifyItemExecute();
  void actDelItemExecute();
  void actClearItemExecute();
  void actCopyExecute();
  void actPasteExecute();
  void actDelCamExecute();
  void actClearCamExecute();
  void lblOKClick();
  void ShowGroupPanel(bool adding);
  void HideGroupPanel();
  void FillGroupPanel(const TCameraGroup* group);
  QTreeWidgetItem* AddGroupNode(const TCameraGroup* group);
  QTreeWidgetItem* AddCameraNode(QTreeWidgetItem* groupNode, const TCameraItem* item);
  // Whether the tree shows the list as it is: every group by its name, each
  // with its cameras.
  bool ShowsList() const;
  // The number of the first group with exactly this name, -1 for none.
  int FindGroup(const std::string& name) const;
  TCameraItem* AddChannel(TCameraGroup* group, const TNetDVR* device, int channel);
  // Saves the list and tells the main window. The operation entry is
  // written only once the file holds the change; a failed save is told and
  // logged instead. When the list the main window left behind is not the
  // one the tree shows (a save failed and the file was read again), the
  // tree shows it afresh. copiedWas: the copied group's name before a
  // rename of it, which the list holds again when the file did not take
  // the rename.
  void SaveAndTell(const std::string& operation = std::string(),
                   const std::optional<std::string>& copiedWas = std::nullopt);
  void Log(const std::string& text);
  bool Ask(const std::string& text);
  // The group of that name and its node as the list and the tree hold them
  // now (the tree shown anew when it no longer shows the list); false, told,
  // when the group is gone.
  bool FindAgain(const std::string& name, TCameraGroup*& group, QTreeWidgetItem*& node);

  // The copied group, by its name: the main window reads the list again
  // from its file at every change, which brings back what a failed save
  // changed, so a number or a pointer may name another group then.
  std::optional<std::string> copied_;
  bool adding_ = false;
  // The name of the group the panel was filled from, looked up again at OK.
  std::optional<std::string> editing_;
  // The name the group panel was filled with from a group, kept whole.
  TStoredEntries stored_;
};
