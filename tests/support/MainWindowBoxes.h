#pragma once
// The main window's modal dialogs and timed boxes as a test answers them
// unless it says otherwise: the login as the administrator of a fresh
// installation (empty password), every confirmation accepted, prompts and
// toasts passed over.
#include <QDialog>
#include <string>

#include "core/UserRole.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"

namespace testsupport {

// A dialog that is no login dialog is rejected.
inline int LogInAsAdmin(QDialog& d) {
  auto* login = dynamic_cast<TfrmUserLogin*>(&d);
  return login != nullptr && login->TryLogin("admin", "") ? int(QDialog::Accepted) : int(QDialog::Rejected);
}

inline void AnswerMainWindowBoxes() {
  CurrentUser = nullptr;
  TfrmMain::ExecModal = LogInAsAdmin;
  TfrmMain::Confirm = [](const std::string&, int) { return true; };
  TfrmMain::Prompt = [](const std::string&, int) {};
  TfrmMain::Toast = [](const std::string&, const std::string&, int) {};
}

}  // namespace testsupport
