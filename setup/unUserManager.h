#pragma once
// The setup hub's page "User Manager": the roles and the user accounts, with
// their dialogs, the rights of a role and the export of the account list.
// What an operator may do is ranked by the own level against the level of
// the role or account acted on, and enabled by the own role's rights.
// Every change is saved to Roles.xml or Users.xml at once; a change whose
// save fails is taken back.
#include <QWidget>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TLogClass;
class TRole;
class TRoleMgr;
class TUserMgr;
struct TUser;

class TfrmUserManager : public QWidget {
  Q_OBJECT
 public:
  TfrmUserManager(TRoleMgr* roles, TUserMgr* users, QWidget* parent = nullptr);

  // The logged-in user, handed in by the hub each time the page is shown;
  // the buttons follow the user's rights.
  void SetCurrentUser(TUser* user);
  TUser* CurrentUser() const { return currentUser_; }

  void FormShow();
  void FillUserList();
  void EnableButtons();

  void btnAddGroupClick();
  void btnModifyGroupClick();
  void btnDelGroupClick();
  void btnRightClick();
  void btnAddClick();
  void btnModifyClick();
  void btnDelClick();
  void btnExportClick();

  // Where operation-log entries go; none writes none.
  TLogClass* OperationLog = nullptr;
  // Asks for the export file (the proposal and the filter); "" cancels.
  std::function<std::string(QWidget* owner)> AskExportFile;
  // Set after every saved change.
  bool Changed = false;

  QLabel* lbTitle;
  QPushButton* btnRoles;
  QPushButton* btnUsers;
  QStackedWidget* pgcUserMgr;
  QTreeWidget* lvUserRole;
  QPushButton* btnRight;
  QPushButton* btnAddGroup;
  QPushButton* btnDelGroup;
  QPushButton* btnModifyGroup;
  QTreeWidget* lvUser;
  QPushButton* btnExport;
  QPushButton* btnAdd;
  QPushButton* btnDel;
  QPushButton* btnModify;
  QPushButton* btn1;
  QPushButton* btnClose;

 protected:
  void showEvent(QShowEvent* e) override;
  // A click on the empty space of the account list selects its last row.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void FormCreate();
  void FillRoleList();
  void SetRoleRow(QTreeWidgetItem* row, const TRole* role);
  void SetUserRow(QTreeWidgetItem* row, const TUser* user);
  TRole* SelectedRole() const;
  TUser* SelectedUser() const;
  TRole* OwnRole() const;
  int OwnLevel() const;
  void Log(const std::string& text);
  void SaveFailed(QWidget* control);
  // A record a dialog or a box was open on went meanwhile: the lists show
  // what is left, and the operator is told by the control he used.
  void TellGone(QWidget* control, const std::string& name);
  void FillLists();
  // Shows the lists anew when a row shows a record another window deleted
  // (true then).
  bool RefreshWhenGone();
  // The records as they are now: a role by its ID, an account by the
  // address and the name it had (it has no ID); none once gone.
  TRole* FindRole(const std::string& id) const;
  TUser* FindUser(const TUser* was, const std::string& name) const;
  static QTreeWidgetItem* RowOf(QTreeWidget* list, const void* record);

  TRoleMgr* roles_;
  TUserMgr* users_;
  TUser* currentUser_ = nullptr;
};
