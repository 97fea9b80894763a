#pragma once
// Motion detection, e-mail and FTP settings of any camera channel of the
// device tree, through its connected adapter.
#include <QDialog>
#include <functional>
#include <memory>

#include "core/IpcamMessages.h"
#include "setup/P2PPages.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QStackedWidget;
class TDeviceManager;
class TNetDVR;
class TNetDVRBase;

class TfrmMotion : public QDialog {
  Q_OBJECT
 public:
  // findAdapter: the connected adapter of a device (any port), or nullptr.
  using TFindAdapter = std::function<TNetDVRBase*(const TNetDVR* device)>;
  TfrmMotion(TDeviceManager* manager, TFindAdapter findAdapter, QWidget* parent = nullptr);

  // The channel an entry of the camera list stands for: its distance from
  // the device's first entry; -1 when the device has no entry.
  int ChannelOfEntry(const TNetDVR* device, int entry) const;
  // Lists every channel of every device, none chosen.
  void FillDevices();

  TDeviceManager* Manager;
  bool Busy = false;

  QComboBox* cbbDevices;
  QListWidget* lvCfg;
  QStackedWidget* pages;
  QComboBox* cbbMotiondetect;
  QPushButton *btnGetDetect, *btnSetDetect, *btnClose;
  TMailPage* tsSMTP;
  TFtpPage* tsFTP;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  // The selected camera's channel, found as it lives now (each exchange
  // asks again after its wait); none when no camera is selected or its
  // device is gone, told.
  TCameraChannel SelectedChannel();
  TFindAdapter findAdapter_;
};
