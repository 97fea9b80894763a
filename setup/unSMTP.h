#pragma once
// The e-mail or FTP settings of the P2P camera of the camera dialog, on
// channel 0 of its adapter.
#include <QDialog>
#include <memory>

#include "core/IpcamMessages.h"
#include "setup/P2PPages.h"

class QLabel;
class QStackedWidget;

class TfrmSMTP : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmSMTP(QWidget* parent = nullptr);

  // Found again at each exchange: the camera dialog's camera may be
  // deleted while this form is open.
  TP2PCamera Camera;
  int Page = 0;  // 0 e-mail, 1 FTP
  bool Busy = false;

  QLabel* lblCaption;
  QStackedWidget* pages;
  TMailPage* tsSMTP;
  TFtpPage* tsEMail;

 protected:
  void showEvent(QShowEvent* e) override;
};
