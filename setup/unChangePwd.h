#pragma once
// Changes a P2P camera's password; embedded in the camera dialog. Without a
// camera of the tree (one not yet added) it logs in for the change alone.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "setup/P2PPages.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TNetDVRBase;

class TfrmChangePwd : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmChangePwd(QWidget* parent = nullptr);

  // Performs the change with the given texts through adapter (nullptr: a
  // log-in of its own to UID); sets Succeeded. Runs on a worker thread:
  // touches no widget, and calls nothing back.
  void SendPasswordChange(TNetDVRBase* adapter, const std::string& oldPassword, const std::string& newPassword);

  // The camera of the tree whose password changes (none: a camera not yet
  // added), found again by its UID before and after each wait.
  TP2PCamera Camera;
  std::string UID;
  std::string NewPassword;
  std::function<void(TfrmChangePwd*)> OnChanged;
  bool Succeeded = false;
  // Makes the adapter of a camera not yet in the tree (tests put their own).
  static inline std::function<std::unique_ptr<TNetDVRBase>()> MakeAdapter;

  QLineEdit *edtOld, *edtNew, *edtNewMore;
  QLabel* lblpwd;
  QPushButton *btnOK, *btnCancel;

 private:
  void btnOKClick();
};
