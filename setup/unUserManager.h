#pragma once
// The setup hub's page "User Manager": roles and user accounts.
#include <QWidget>

class QPushButton;
class TRoleMgr;
class TUserMgr;
struct TUser;

class TfrmUserManager : public QWidget {
 public:
  TfrmUserManager(TRoleMgr* roles, TUserMgr* users, QWidget* parent = nullptr);

  // The logged-in user, handed in by the hub each time the page is shown.
  void SetCurrentUser(TUser* user) { currentUser_ = user; }
  TUser* CurrentUser() const { return currentUser_; }

  QPushButton* btn1;
  QPushButton* btnClose;

 protected:
  TRoleMgr* roles_;
  TUserMgr* users_;
  TUser* currentUser_ = nullptr;
};
