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
#include <functional>
#include <string>

struct TUser;
class TUserMgr;

// The logged-in account (in the user manager's list, not owned).
extern TUser* CurrentUser;

// The title picture of a language in the skin folder: "title1" (Simplified
// Chinese), "title_en1" (English), "title_Ita1" (Italian), and the English
// one for every other language or a missing file; "" when there is none.
std::string TitlePictureFile(const std::string& skinPath, int language);

// The question an administrator without a password meets after logging in
// through the login dialog: a new password twice, "OK" or "Later".
class TfrmAdminPassword : public QDialog {
 public:
  explicit TfrmAdminPassword(QWidget* parent = nullptr);
  // Closes with OK when both fields hold the same password, not empty;
  // else tells why in lbFault and stays open.
  void btnOkClick();

  QLabel* lbQuestion;
  QLineEdit* edNew;
  QLineEdit* edConfirm;
  QLabel* lbFault;
  QPushButton* btnOk;
  QPushButton* btnLater;
};

class TfrmUserLogin : public QDialog {
 public:
  TfrmUserLogin(TUserMgr* users, const std::string& skinPath, int language, QWidget* parent = nullptr);

  void FormCreate();
  // A successful login of the administrator "admin" with an empty password
  // asks for a password first (AskAdminPassword), then closes the dialog.
  void btnOkClick();
  // Sets the password the question gives the account and saves the users;
  // "Later" leaves it empty after a warning: the next login through the
  // dialog asks again, an automatic one only reminds (TellAdminWithoutPassword).
  void AskAdminPassword(TUser& account);
  // Whether the password question was put in this dialog.
  bool QuestionAsked() const { return asked_; }
  // Runs the password question modally (tests answer it themselves).
  static inline std::function<int(TfrmAdminPassword&)> ExecQuestion;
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
  bool asked_ = false;
};

// The account "admin" of users when it has no password, else nullptr.
TUser* AdminWithoutPassword(TUserMgr* users);
