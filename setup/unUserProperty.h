#pragma once
// The account dialog of the users and roles page: name, role, password
// twice, and the carried fields the page keeps without showing them (the
// account's level, whether it may change its password, its validity dates).
#include <QDialog>

#include "compat/datetime.h"
#include "core/EntryLength.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class TRole;
class TRoleMgr;
class TUser;
class TUserMgr;

class TfrmUserProperty : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmUserProperty(QWidget* owner = nullptr);

  void FormCreate();
  void FormShow();
  // The level list and the carried level take the chosen role's level.
  void cmbRoleChange();
  // Closes with OK after the checks, in their order; a failed one keeps the
  // dialog open and focuses its field.
  void btnOKClick();
  // The operator edits the own account: only the password stays editable.
  void LockOwnFields();

  // Fills the role list with the roles of RoleMgr.
  void FillRoles();
  TRole* SelectedRole() const;
  TDateTime StartDate() const;
  TDateTime EndDate() const;
  void SetDates(TDateTime start, TDateTime end);

  // The most characters a name and a password the operator types may have;
  // the account's own values, however long, stay as they are.
  static constexpr int kNameLength = 12;
  static constexpr int kPasswordLength = 10;

  TRoleMgr* RoleMgr = nullptr;
  TUserMgr* UserMgr = nullptr;
  TUser* User = nullptr;  // the account edited; nullptr when one is added
  // The account's name and password as stored, which OK keeps unless the
  // operator changes them; typed ones are taken as typed.
  TStoredEntries Stored;

  QLineEdit* edName;
  QComboBox* cmbRole;
  QComboBox* cmbRoleLevel;
  QLineEdit* edPWD;
  QLineEdit* edPWD1;
  QLineEdit* edLevel;
  QCheckBox* chkCanPWD;
  QDateTimeEdit* dtpSt;
  QDateTimeEdit* dtpEn;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};
