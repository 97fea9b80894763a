#pragma once
// The Wi-Fi networks a connected camera sees, and the one it is to join.
#include <QDialog>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TNetDVRBase;

class TfrmWifi : public QDialog {
  Q_OBJECT
 public:
  // adapters: the connection manager's adapters, in its order.
  explicit TfrmWifi(const std::vector<TNetDVRBase*>& adapters, QWidget* parent = nullptr);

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
};
