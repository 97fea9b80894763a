#pragma once
// The Wi-Fi networks a connected camera sees, and the one it is to join.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "compat/wintypes.h"
#include "setup/P2PPages.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TNetDVRBase;

class TfrmWifi : public QDialog {
  Q_OBJECT
 public:
  // The live adapter of a host and port: nullptr once its device is gone.
  using TFindDVR = std::function<TNetDVRBase*(const std::string& host, WORD port)>;
  // adapters: the connection manager's adapters, in its order. Each entry
  // keeps its adapter's host and port, and finds the adapter again through
  // findDVR at each use: the form stays open while other windows delete
  // cameras.
  TfrmWifi(const std::vector<TNetDVRBase*>& adapters, TFindDVR findDVR, QWidget* parent = nullptr);

  bool Busy = false;
  QComboBox* cbbDevices;
  QTreeWidget* lvWifi;
  QLineEdit *edtSSID, *edtPassword, *edtConfirmPwd;
  QComboBox *cbbMode, *cbbSecurity;
  QPushButton *btnSearch, *btnSet, *btnCancel;

 private:
  void btnSearchClick();
  void lvWifiClick();
  void btnSetClick();
  // The chosen entry's camera as it lives now; none (told at the list, and
  // a gone camera's entry taken out of it) when none is chosen or it went.
  TCameraChannel Chosen();

  TFindDVR findDVR_;
};
