#pragma once
// What tests of the main window share: its modal dialogs and timed boxes
// answered as a test answers them unless it says otherwise (the login as the
// administrator of a fresh installation, with an empty password; every
// confirmation accepted; prompts and toasts passed over), and what it shows.
#include <QDialog>
#include <string>

#include "core/AllDVRMgr.h"
#include "core/NetDVRCore.h"
#include "core/UserRole.h"
#include "live/PreviewFrame.h"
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

// Every device adapter of the window is logged in.
inline bool AllDevicesOnLine(const TfrmMain& window) {
  for (int i = 0; i < window.DVRMgr->GetCount(); ++i)
    if (!window.DVRMgr->GetDVR(i)->Active) return false;
  return true;
}

// The window shows decoded pictures, converted to its width (a paint is
// asked for, so that one is due soon).
inline bool ShowsVideo(TChannel* w) {
  w->VideoPanel->update();
  auto frame = w->VideoPanel->NewestFrame();
  return frame && frame->width == w->VideoPanel->width() && w->VideoPanel->FramesPainted() > 0;
}

}  // namespace testsupport
