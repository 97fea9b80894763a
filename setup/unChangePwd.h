#pragma once
// Changes a P2P camera's password; embedded in the camera dialog. Without an
// adapter (a camera not yet in the tree) it logs in for the change alone.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class TNetDVRBase;

class TfrmChangePwd : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmChangePwd(QWidget* parent = nullptr);

  // Performs the change with the given texts; sets Succeeded. Runs on a
  // worker thread: touches no widget, and calls nothing back.
  void SendPasswordChange(const std::string& oldPassword, const std::string& newPassword);

  TNetDVRBase* Adapter = nullptr;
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
