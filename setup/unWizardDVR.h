#pragma once
// The device dialog: a recorder, video server or camera is entered or
// changed in it. The device manager page keeps one modeless "Add Device"
// dialog that adds one device after another, and opens a modal "Device
// Attribute" dialog for one record. The dialog checks the entries, asks the
// device for its counts through the probe library Devmux ("Get") and lets the
// operator name the cameras ("Ali"); the page stores what it holds.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "core/EntryLength.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class TDeviceManager;
class TNetDVR;
class TSpinEdit;
class TfrmCameraAlias;

class TfrmDVRDevice : public QDialog {
 public:
  using TAddEvent = std::function<void(void* user, TfrmDVRDevice* sender)>;

  explicit TfrmDVRDevice(QWidget* parent = nullptr);

  // Handlers.
  void FormCreate();
  void cmbVendorChange();
  void seCameraChange();
  void btnGetClick();
  void btnSetAliasClick();
  void btnOKClick();

  // Add mode (false) or modify mode (true); the OK button reads "Add" or "OK".
  void SetEditMode(bool modify);
  bool EditMode() const { return editMode_; }
  // The initial values; run at creation only, so the add dialog keeps the
  // last entries between uses.
  void ResetFields();
  // The checks of OK, in their order; each failure is told and focused.
  bool Validate();
  void OnAliasOK(TfrmCameraAlias* dropDown);
  void OnAliasSync(TfrmCameraAlias* dropDown);
  // The vendor code of the selected vendor, -1 when none is selected.
  int VendorCode() const;
  // The port text as a number, -1 when it is not one.
  int PortNumber() const;
  // Fills a text box from a record; Entry then answers the record's value
  // as it was (untrimmed, however long) while the box still shows it, and
  // the trimmed text once the operator changed it.
  void ShowStored(QLineEdit* box, const std::string& value);
  std::string Entry(const QLineEdit* box) const;

  // The most characters a name, a user and a password take.
  static constexpr int kNameLength = 16;
  static constexpr int kUserLength = 12;
  static constexpr int kPasswordLength = 10;

  // Set by the owner.
  TDeviceManager* DeviceMgr = nullptr;
  // Modify mode: the record being changed, kept by its ID. The dialog lets
  // other windows work (its own loop, the log-in of "Sync Name"), so
  // Device() finds the record again each time: none once it is gone.
  void SetDevice(const TNetDVR* device);
  TNetDVR* Device() const;
  const std::string& DeviceID() const { return deviceID_; }
  // Add mode: the ID of the layer that takes the device. The dialog stays
  // open while other windows delete layers: the page looks the layer up by
  // it at each "Add".
  std::string LayerID;
  bool VendorDefaults = false;  // a vendor change fills in its port
  void SetOnAdd(TAddEvent callback, void* user) {
    onAdd_ = std::move(callback);
    addUser_ = user;
  }

  // The aliases' OK was pressed; in modify mode it and "Sync Name"
  // (NamesSynced) write the record's camera names while the dialog is open.
  bool AliasesEdited = false;
  bool NamesSynced = false;
  std::vector<std::string> AliasList;  // a new device's camera names

  // How the dialog asks and tells, replaceable where no one answers boxes:
  // the yes/no box without countdown, and the message strip over the dialog.
  static std::function<bool(const std::string& text)> Confirm;
  static std::function<void(QWidget* over, const std::string& text)> MessageStrip;

  QLineEdit* edSysNo;
  QComboBox* cmbVendor;
  QLineEdit* edParent;
  QLineEdit* edName;
  TSpinEdit* seLevel;
  QLineEdit* edIP;
  QLineEdit* edPort;
  QLineEdit* edLogoUser;
  QLineEdit* edLogoPSW;
  TSpinEdit* seCamera;
  TSpinEdit* seCameraBase;
  TSpinEdit* seAlarmIn;
  TSpinEdit* seAlarmOut;
  TSpinEdit* seWebPort;
  QCheckBox* chkUseAlias;
  QPushButton* btnGet;
  QPushButton* btnSetAlias;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool editMode_ = false;
  std::string deviceID_;
  bool shown_ = false;
  bool fillingCounts_ = false;
  TStoredEntries stored_;
  TAddEvent onAdd_;
  void* addUser_ = nullptr;
};
