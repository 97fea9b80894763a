#pragma once
// The e-mail or FTP settings of the P2P camera of the camera dialog, on
// channel 0 of its adapter.
#include <QDialog>
#include <memory>

#include "core/IpcamMessages.h"

class QLabel;
class QStackedWidget;
class TNetDVRBase;
class TMailPage;
class TFtpPage;

class TfrmSMTP : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmSMTP(QWidget* parent = nullptr);

  TNetDVRBase* Adapter = nullptr;
  int Page = 0;  // 0 e-mail, 1 FTP
  bool Busy = false;

  QLabel* lblCaption;
  QStackedWidget* pages;
  TMailPage* tsSMTP;
  TFtpPage* tsEMail;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  std::unique_ptr<ipcam::AdapterPort> port_;
};
