#pragma once
// The role dialog of the users and roles page: a role's name, level and
// memo. The page fills it for a change and reads the three fields after OK.
#include <QDialog>

#include "core/EntryLength.h"

class QLineEdit;
class QPushButton;
class TRole;
class TRoleMgr;
class TSpinEdit;

class TfrmRoleProperty : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmRoleProperty(QWidget* owner = nullptr);

  void FormCreate();
  // Closes with OK only for a complete role below the super administrator.
  void btnOKClick();

  // The most characters a role name the operator types may have; the role's
  // own name, however long, stays as it is.
  static constexpr int kNameLength = 12;

  TRoleMgr* RoleMgr = nullptr;
  TRole* Role = nullptr;  // the role edited; nullptr when one is added
  // The role's name and memo as stored, which OK keeps unless the operator
  // changes them; typed ones are taken as typed.
  TStoredEntries Stored;

  QLineEdit* edRoleName;
  TSpinEdit* seLevel;
  QLineEdit* edMemo;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};
