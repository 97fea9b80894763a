#pragma once
// The login: a modal dialog that checks a user name and password against the
// user accounts before the main window is built, and the silent check of a
// saved automatic login. The account that passes becomes CurrentUser.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

struct TUser;
class TUserMgr;

// The logged-in account (in the user manager's list, not owned).
extern TUser* CurrentUser;

// The title picture of a language in the skin folder: "title1" (Simplified
// Chinese), "title_en1" (English), "title_Ita1" (Italian), and the English
// one for every other language or a missing file; "" when there is none.
std::string TitlePictureFile(const std::string& skinPath, int language);

class TfrmUserLogin : public QDialog {
 public:
  TfrmUserLogin(TUserMgr* users, const std::string& skinPath, int language, QWidget* parent = nullptr);

  void FormCreate();
  void btnOkClick();
  // Name (any case) and password (exact): true and CurrentUser set when they
  // match an account. No message and no count of tries.
  bool TryLogin(const std::string& userName, const std::string& password);
  int RemainingTries() const { return tries_; }

  QLabel* imgTitle;
  QLabel* Image1;
  QLineEdit* edUser;
  QLineEdit* edPassWord;
  QCheckBox* chkAuto;
  QPushButton* btnOk;
  QPushButton* btnCancer;
  QComboBox* cbbLanguage;

 private:
  TUserMgr* users_;
  std::string skinPath_;
  int language_;
  int tries_ = 3;
};
