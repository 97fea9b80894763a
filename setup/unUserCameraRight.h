#pragma once
// The camera rights of a role: the device tree of DevData.xml as a check
// tree, one tick per channel a role may view. OK writes a view mask per
// device into the role (in memory; the rights dialog's caller saves it).
#include <QDialog>
#include <memory>
#include <string>
#include "setup/HeldRole.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TDeviceManager;
class TNetDVR;
class TQyLabel;
class TRole;
class TTreeViewEx;

class TfrmUserCameraRight : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmUserCameraRight(QWidget* owner = nullptr);
  ~TfrmUserCameraRight() override;

  void FormCreate();
  void FormShow();
  void btnOKClick();
  // tag 0 ticks, tag 1 clears every node.
  void lbSelectAllClick(int tag);
  // tag 0 expands every node, tag 1 collapses all but the root.
  void OnUpDown(int tag);
  void edKeyChange();
  // "Next": the next match after the last one, from the top when none follows.
  void btnExitClick();

  void BuildCheckTree();
  // The next node after the last match that matches key; nullptr when none.
  QTreeWidgetItem* FindNextMatch(const std::string& key);
  void OnCheckChanged(QTreeWidgetItem* node, bool checked);
  // The check node of a device of the own device manager.
  QTreeWidgetItem* DeviceNode(const TNetDVR* device) const;

  // The role the dialog changes, found again by its ID in roles (when
  // given) each time it is read: none once another window deleted it.
  void SetRole(TRole* role, const TRoleMgr* roles = nullptr) { role_.Set(role, roles); }
  void SetRole(const THeldRole& held) { role_ = held; }
  TRole* Role() const { return role_.Get(); }
  const THeldRole& HeldRole() const { return role_; }
  bool UseCameraAlias = false;

  QWidget* pn1;
  TTreeViewEx* Tree;
  QTreeWidget* HiddenTree;
  QLineEdit* edKey;
  QPushButton* btnExit;
  TQyLabel* lbSelectAll;
  TQyLabel* lbSelectNone;
  TQyLabel* lbExpandAll;
  TQyLabel* lbCloseUpAll;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  THeldRole role_;
  void CopyBranch(QTreeWidgetItem* source, QTreeWidgetItem* target);
  bool Matches(QTreeWidgetItem* node, const std::string& key) const;

  std::unique_ptr<TDeviceManager> devices_;
  QTreeWidgetItem* lastMatch_ = nullptr;
  bool shown_ = false;
};
