#pragma once
// The rights of a role: one check list per group of rights, filled from the
// permission catalog RoleClient.dll beside the program (an XML document),
// and the camera rights of the role behind the button "Rights". Cancel
// leaves the role as it was, camera rights included.
#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/UserRole.h"
#include "setup/HeldRole.h"

class QLabel;
class QListWidget;
class QPushButton;
class TQyLabel;

class TfrmRoleRight : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmRoleRight(QWidget* owner = nullptr);

  // The catalog's groups and where they go: group ID, the role's mask.
  struct TRightGroup {
    int ID;
    int Mask;
    QListWidget* List;
  };

  void FormCreate();
  void FormShow();
  void btnOKClick();
  // tag 0 ticks, tag 1 clears the focused list; tag 2 ticks, tag 3 clears every list.
  void lbSelectAllClick(int tag);
  void OnSelectALL(int tag);
  void btnCameraRoleClick();

  // The mask a list stands for: bit k for each ticked entry k, and the bits
  // above its entries set. A list without entries (no catalog, or a group
  // the catalog lacks) says nothing, and the role's mask stays as it was.
  static std::uint32_t GetListMask(const QListWidget* list, std::uint32_t previous);

  // The permission catalog's path: RoleClient.dll in the program folder.
  static std::string CatalogPath();

  // The role the dialog changes, found again by its ID in roles (when
  // given) each time it is read: none once another window deleted it.
  void SetRole(TRole* role, const TRoleMgr* roles = nullptr) { role_.Set(role, roles); }
  void SetRole(const THeldRole& held) { role_ = held; }
  TRole* Role() const { return role_.Get(); }
  const THeldRole& HeldRole() const { return role_; }

  QListWidget* chklstUser;
  QListWidget* chklstDevice;
  QListWidget* chklstMatrix;
  QListWidget* chklstRecordPlay;
  QListWidget* chklstLog;
  QListWidget* chklstOther;
  std::array<TRightGroup, 6> Groups;
  TQyLabel* lbSelectAll;
  TQyLabel* lbSelectNone;
  TQyLabel* lbSelectTheAll;
  TQyLabel* lbSelectNotAll;
  QPushButton* btnCameraRole;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* e) override;
  void reject() override;

 private:
  THeldRole role_;
  QListWidget* FocusedList() const;
  bool shown_ = false;
  // The role's camera rights before the camera dialog first changed them.
  std::unique_ptr<std::vector<TCameraRight>> savedCameraRights_;
};
