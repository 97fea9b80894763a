/*
 * Shows three password fields and changes a camera's password on a worker thread. btnOKClick
 * checks the input, runs SendPasswordChange and waits for it, then reads Succeeded, reports the
 * outcome and may call OnChanged. SendPasswordChange uses the connection of the tree's camera or,
 * when Camera has no UID, logs in on its own for this one change.
 */
#include "setup/unChangePwd.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "compat/strutil.h"
#include "core/IotcNetDVRCore.h"
#include "core/IpcamMessages.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/ParamStore.h"
#include "core/WaitForm.h"
#include "setup/P2PPages.h"

namespace {
QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

QLineEdit* Secret(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setEchoMode(QLineEdit::Password);
  return e;
}
}  // namespace

TfrmChangePwd::TfrmChangePwd(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frmChangePwd"));
  setWindowTitle(QStringLiteral("Change Password"));
  auto* form = new QFormLayout(this);
  edtOld = Secret(this, "edtOld");
  edtNew = Secret(this, "edtNew");
  edtNewMore = Secret(this, "edtNewMore");
  form->addRow(Tr("Old password:"), edtOld);
  form->addRow(Tr("New password:"), edtNew);
  form->addRow(Tr("Confirm password:"), edtNewMore);
  lblpwd = new QLabel(this);
  lblpwd->setObjectName(QStringLiteral("lblpwd"));
  form->addRow(lblpwd);
  btnOK = new QPushButton(Tr("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel = new QPushButton(Tr("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  form->addRow(buttons);
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QWidget::hide);
  TranslateControl(this);
  // Set after TranslateControl, since the text is already put together from a translated part and
  // a parameter. The parameter is read once, here.
  lblpwd->setText(Tr("Initial password is ") + "\"" +
                  QString::fromStdString(ReadParamStr(kP2PInitialPasswordParam, kDefaultP2PInitialPassword)) + "\"");
}

void TfrmChangePwd::btnOKClick() {
  const std::string oldPassword = edtOld->text().toStdString();
  const std::string newPassword = edtNew->text().toStdString();
  if (compat::Trim(newPassword) != compat::Trim(edtNewMore->text().toStdString()))
    return P2PBalloon("The passwords are not the same!", edtNew);
  // A camera of the tree is asked through its connection as it lives now;
  // the waits below let other windows work, and they may delete it.
  const bool ofTree = !Camera.UID.empty();
  TNetDVRBase* adapter = ofTree ? Camera.Check(btnOK) : nullptr;
  if (ofTree && !adapter) return;
  // From here on every way out has to close the wait form again.
  ShowWaitForm(true, this, 1, 0);
  SetWaitText("", Translate("Being processed, please wait"));
  // The lambda copies both passwords and the adapter pointer, so the worker reads no widget.
  // Succeeded is read only after RunAndWait returns, which is why it needs no lock.
  TExecThread::RunAndWait(
      [this, adapter, oldPassword, newPassword] { SendPasswordChange(adapter, oldPassword, newPassword); });
  if (!Succeeded) {
    ShowWaitForm(false, nullptr, 0, 0);
    return P2PBalloon("Set Failed!", btnOK);
  }
  if (ofTree && !Camera.Check(btnOK)) {
    // Gone meanwhile: no record takes the new password.
    ShowWaitForm(false, nullptr, 0, 0);
    return;
  }
  SetWaitText("", Translate("Set successfully!"));
  WaitWithMessages(2000);
  ShowWaitForm(false, nullptr, 0, 0);
  // The camera may also be deleted during the wait just above; then neither hide() nor OnChanged
  // runs.
  if (ofTree && !Camera.Check(btnOK)) return;
  hide();
  // The dialog takes the new password back on the window thread, after the
  // worker ended.
  if (NewPassword != oldPassword && OnChanged) {
    NewPassword = newPassword;
    OnChanged(this);
  }
}

void TfrmChangePwd::SendPasswordChange(TNetDVRBase* adapter, const std::string& oldPassword,
                                       const std::string& newPassword) {
  // Declared before port and settings so that it is destroyed after them, as they are built on it.
  std::unique_ptr<TNetDVRBase> temporary;
  if (!adapter) {
    temporary = MakeAdapter ? MakeAdapter() : std::make_unique<TIotcNetDVR>();
    temporary->SetHost(UID);
    temporary->User = ReadParamStr(kP2PLoginUserParam, kDefaultP2PLoginUser);
    // The log-in itself uses the old password; host, user and password have to be set before
    // SetActive(true).
    temporary->Password = oldPassword;
    temporary->SetActive(true);
    adapter = temporary.get();
  }
  ipcam::AdapterPort port(adapter);
  ipcam::Settings settings(port, 0);
  Succeeded = settings.SetPassword(oldPassword, newPassword);
  // Only the log-in made here is ended; the tree's camera keeps its connection.
  if (temporary) temporary->SetActive(false);
}
