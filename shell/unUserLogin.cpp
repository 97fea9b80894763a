/*
 * Asks for a user name and password, checks them against the user manager and leaves the account
 * found in CurrentUser. OK runs btnOkClick, which calls TryLogin and accepts the dialog on
 * success; after too many failures it rejects it. When the administrator logs in with an empty
 * password, a second dialog asks for a new one before the login is accepted. That dialog only
 * checks its two fields, and AskAdminPassword stores the answer.
 */
#include "shell/unUserLogin.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QToolTip>

#include "compat/paths.h"
#include "compat/strutil.h"
#include "core/Language.h"
#include "core/ParamStore.h"
#include "core/UserRole.h"
#include "core/Utilities.h"

// Set by TryLogin to the account the user manager returned. The pointer is not owned here, so it
// holds only while that account exists.
TUser* CurrentUser = nullptr;

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

bool Exists(const std::string& file) { return compat::FileExists(file); }

}  // namespace

// Language 0 takes "title1", 3 takes "title_Ita1" and any other "title_en1". A missing picture
// falls back to the English one, and "" is returned when that is missing too. skinPath must end
// with its separator, as the name is simply appended.
std::string TitlePictureFile(const std::string& skinPath, int language) {
  const char* base = language == 0 ? "title1" : language == 3 ? "title_Ita1" : "title_en1";
  std::string file = FindPictureFile(skinPath + base);
  if (!Exists(file)) file = FindPictureFile(skinPath + "title_en1");
  return Exists(file) ? file : std::string();
}

TfrmUserLogin::TfrmUserLogin(TUserMgr* users, const std::string& skinPath, int language, QWidget* parent)
    : QDialog(parent), users_(users), skinPath_(skinPath), language_(language) {
  setFixedSize(336, 175);
  imgTitle = new QLabel(this);
  imgTitle->setGeometry(0, 0, 336, 42);
  imgTitle->setScaledContents(true);
  Image1 = new QLabel(this);
  Image1->setGeometry(16, 58, 48, 48);
  Image1->setScaledContents(true);

  auto* user = new QLabel(QStringLiteral("User:"), this);
  user->setGeometry(80, 56, 80, 22);
  edUser = new QLineEdit(this);
  edUser->setGeometry(160, 56, 150, 22);
  auto* password = new QLabel(QStringLiteral("Password:"), this);
  password->setGeometry(80, 86, 80, 22);
  edPassWord = new QLineEdit(this);
  edPassWord->setGeometry(160, 86, 150, 22);
  edPassWord->setEchoMode(QLineEdit::Password);
  chkAuto = new QCheckBox(QStringLiteral("Auto login"), this);
  chkAuto->setGeometry(16, 140, 120, 22);
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setGeometry(160, 138, 70, 26);
  // As the default button, OK is also pressed by Enter in either field.
  btnOk->setDefault(true);
  btnCancer = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancer->setGeometry(240, 138, 70, 26);
  cbbLanguage = new QComboBox(this);
  cbbLanguage->hide();

  // OK is not tied to accept(), because btnOkClick must check the login first; Cancel leaves at
  // once, without using up a try.
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancer, &QPushButton::clicked, this, &QDialog::reject);
  FormCreate();
}

// Only asks: nothing is stored here. After acceptance the caller reads the new password from
// edNew, so the dialog must still exist then.
TfrmAdminPassword::TfrmAdminPassword(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAdminPassword"));
  setWindowTitle(Tr("Administrator password"));
  auto* form = new QFormLayout(this);
  lbQuestion = new QLabel(Tr("The administrator has no password: anyone can log in as the administrator. "
                             "Please set a password now."),
                          this);
  lbQuestion->setWordWrap(true);
  form->addRow(lbQuestion);
  edNew = new QLineEdit(this);
  edNew->setEchoMode(QLineEdit::Password);
  edConfirm = new QLineEdit(this);
  edConfirm->setEchoMode(QLineEdit::Password);
  form->addRow(Tr("New password:"), edNew);
  form->addRow(Tr("Confirm password:"), edConfirm);
  // Why OK did not close the question, until it is answered.
  lbFault = new QLabel(this);
  lbFault->setObjectName(QStringLiteral("lbFault"));
  lbFault->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
  lbFault->setWordWrap(true);
  // Stays hidden until btnOkClick has a fault to show.
  lbFault->hide();
  form->addRow(lbFault);
  btnOk = new QPushButton(Tr("OK"), this);
  btnOk->setDefault(true);
  btnLater = new QPushButton(Tr("Later"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnLater);
  // The row's layout was made without a parent; adding it hands it to the form.
  form->addRow(buttons);
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnLater, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(360);
}

void TfrmAdminPassword::btnOkClick() {
  // Emptiness is tested first: two empty fields are equal and would otherwise pass as a valid
  // answer.
  const char* fault = edNew->text().isEmpty()                  ? "The password cannot be empty!"
                      : edNew->text() != edConfirm->text()     ? "The passwords are not the same!"
                                                               : nullptr;
  if (fault == nullptr) {
    accept();
    return;
  }
  // The fault is kept as the English text and translated only when shown.
  lbFault->setText(Tr(fault));
  lbFault->show();
  // Taller by the message, the question shows whole.
  adjustSize();
  edNew->setFocus();
  edNew->selectAll();
}

void TfrmUserLogin::FormCreate() {
  const std::string title = TitlePictureFile(skinPath_, language_);
  if (!title.empty()) imgTitle->setPixmap(QPixmap(QString::fromStdString(title)));
  Image1->setPixmap(QApplication::windowIcon().pixmap(48, 48));
  // Set only here, during construction, so a dialog that is shown a second time goes on with the
  // tries it had left.
  tries_ = 3;
  setWindowTitle(Tr("User authentication"));
  TranslateControl(this);
}

void TfrmUserLogin::btnOkClick() {
  // An empty name returns before the count below, so it costs no try.
  if (edUser->text().isEmpty()) {
    QToolTip::showText(btnOk->mapToGlobal(btnOk->rect().center()), Tr("The user name cannot be empty!"), btnOk,
                       QRect(), 5000);
    return;
  }
  if (TryLogin(edUser->text().toStdString(), edPassWord->text().toStdString())) {
    // Relies on TryLogin having just set CurrentUser. The login is accepted whatever the answer to
    // the question is, even when the new password could not be saved.
    if (compat::SameText(CurrentUser->NAME, "admin") && CurrentUser->PWD.empty()) AskAdminPassword(*CurrentUser);
    accept();
    return;
  }
  ShowInfo(Translate("The user name or password is incorrect!"));
  // The count goes 3, 2, 1, 0, so the third wrong login rejects the dialog, after its message has
  // been shown.
  if (--tries_ <= 0) reject();
}

// Expects an account of users_ whose password is empty, as btnOkClick has checked. users_ cannot
// be null on that path, because TryLogin fails without a manager.
void TfrmUserLogin::AskAdminPassword(TUser& account) {
  asked_ = true;
  TfrmAdminPassword question(this);
  // ExecQuestion, when set, answers in place of the modal loop and must return a dialog code as
  // exec() does.
  const int answer = ExecQuestion ? ExecQuestion(question) : question.exec();
  if (answer == QDialog::Accepted) {
    // The password goes into the account before Save, which takes no argument and so must find it
    // there. If saving fails it is cleared again, so that memory does not hold a password that was
    // not stored.
    account.PWD = question.edNew->text().toStdString();
    if (users_->Save()) return;
    account.PWD.clear();
    ShowInfo(Translate("The password could not be saved: the administrator still has none."), this);
    return;
  }
  // An automatic login is not held up by the question: it is reminded. (The
  // unlock's dialog hides the box: the stored choice counts then.)
  const bool automatic = chkAuto->isHidden() ? ReadParamInt("AutoLogin", 0) == 1 : chkAuto->isChecked();
  // The account keeps its empty password in both cases; only the wording of the reminder differs.
  ShowInfo(automatic ? Translate("Without a password anyone can log in as the administrator. "
                                            "Every start will remind you until a password is set.")
                                : Translate("Without a password anyone can log in as the administrator. "
                                            "You will be asked again at the next start."),
           this);
}

// Gives nullptr when there is no manager, no "admin" account, or one that has a password.
// Otherwise the result is the manager's own account, so a change to it changes the account itself.
TUser* AdminWithoutPassword(TUserMgr* users) {
  TUser* admin = users != nullptr ? users->FindByName("admin") : nullptr;
  return admin != nullptr && admin->PWD.empty() ? admin : nullptr;
}

// An unknown name and a wrong password give the same false, so the caller's message does not tell
// them apart. The password must match exactly, and an empty one matches an account that has none,
// which is how btnOkClick comes to ask for a new one. CurrentUser changes only on success; a
// failed try leaves the earlier user in place.
bool TfrmUserLogin::TryLogin(const std::string& userName, const std::string& password) {
  if (userName.empty() || users_ == nullptr) return false;
  TUser* account = users_->FindByName(userName);
  if (account == nullptr || account->PWD != password) return false;
  CurrentUser = account;
  return true;
}
