#pragma once
// Adds a P2P camera by its UID, or edits one and its settings on the camera:
// alarm, Wi-Fi, time zone and clock, PTZ, network, SD card, power
// frequency, quality and colour. The main window opens it and stores what
// OnSave hands back.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "setup/P2PPages.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QTreeWidget;
class QWidget;
class TDeviceManager;
class TNetDVR;
class TNetDVRBase;
class TfrmChangePwd;
class TfrmLANSearch;
namespace ipcam {
class Settings;
}
struct TUser;

class TfrmP2PSetup : public QDialog {
  Q_OBJECT
 public:
  // True when the camera is stored; the host tells why it is not.
  using TSaveProc = std::function<bool(TfrmP2PSetup* sender, bool addMode, const std::string& name,
                                       const std::string& uid, const std::string& password)>;
  explicit TfrmP2PSetup(QWidget* parent = nullptr);
  ~TfrmP2PSetup() override;

  // Page kinds: 2 alarm, 3 Wi-Fi, 4 time zone, 6 PTZ, 7 network, 8 SD card,
  // 9 power, 10 quality, 1100 colour.
  bool GetPageConfig(int kind);
  bool SetPageConfig(int kind, bool restoreDefaults);
  void SetAddMode(bool add);

  bool AddMode = true;
  // The camera being changed (none when adding): its record and adapter are
  // found again by its UID at each use, since the dialog and the forms it
  // opens let other windows work, and those may delete it.
  TP2PCamera Camera;
  TDeviceManager* Manager = nullptr;
  TUser* User = nullptr;  // for the record manager's rights
  TSaveProc OnSave;
  bool Busy = false;
  // Opens the SD-card player for a camera (the host sets it).
  static inline std::function<void(QWidget* owner, const std::string& uid, const std::string& caption)> OpenSdPlayer;

  QLabel* lbCaption;
  QStackedWidget *pgcSetup, *pgcParam;
  QPushButton *imgbtnUID, *ImgBtnRecord, *ImgBtnAlarm, *ImgBtnWifi, *ImgBtnTime, *ImgBtnParam;
  QPushButton *imgbtnPTZ, *ImgBtnNet, *ImgBtnSDCard, *ImgBtnPower, *ImgBtnQuality;
  // UID page
  QLineEdit *edtCamName, *edtUID, *edtPasswd;
  QPushButton *lblLAN, *lblChangePwd, *imgbtnAddCam;
  // record page
  QPushButton* imgbtnToRecord;
  // alarm page
  QCheckBox *chkMotion, *chkMail, *chkPreset, *chkRelay, *chkFtpVideo, *chkSdVideo, *chkOther;
  QSlider* tbMotion;
  QButtonGroup* rgPreset;
  QPushButton *imgbtnGetAlarm, *btnAlarmSet, *imgbtnFTP, *imgbtnMail;
  // Wi-Fi page
  QTreeWidget* lvWifi;
  QLineEdit* edtwifipwd;
  QCheckBox* chkWifipwd;
  QPushButton *btnSearch, *btnWifiOK;
  // time page
  QLabel* lblNow;
  QComboBox *cbbInterval, *cbbTimezone;
  QPushButton *imgbtnGetTime, *btnTimeSet, *imgbtnSyncTime;
  // parameter pages
  QLineEdit* edtCruisenum;
  QButtonGroup *rgSpeed, *rgHome;
  QLineEdit *edtIP, *edtMask, *edtGateway, *edtDNS1, *edtDNS2;
  QRadioButton *rbAlarm, *rbFull, *rbRecordClose;
  QPushButton *imgbtnPlayer, *imgbtnFormatSD;
  QComboBox* cbbPower;
  QSlider *qyBarBright, *qyBarSat, *qyBarCont;
  QLineEdit *edtBright, *edtSat, *edtCont;
  QComboBox* cbbQuality;
  QPushButton *btnGetColor, *btnSetColor, *btnColorDef;
  QPushButton *imgbtnPTZGet, *imgbtnPTZOK;
  QPushButton* imgbtnClose;
  TfrmChangePwd* ChangePwd() const { return changePwd_; }
  TfrmLANSearch* LanSearch() const { return lanSearch_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void BuildPages();
  void SelectPage(int tag);
  void imgbtnAddCamClick();
  void ReadButton(QPushButton* button, int kind);
  void WriteButton(QPushButton* button, int kind, bool restoreDefaults);
  void btnWifiOKClick(QPushButton* button);
  void btnSearchClick();
  void imgbtnSyncTimeClick();
  void imgbtnFormatSDClick();
  void OpenMailFtp(int page);
  void lblLANClick();
  void lblChangePwdClick();
  bool RunPage(TNetDVRBase* adapter, const std::function<bool(ipcam::Settings&)>& exchange);
  TFindChannel CameraChannel() const;

  QWidget* pagePanel_ = nullptr;
  TfrmChangePwd* changePwd_ = nullptr;
  TfrmLANSearch* lanSearch_ = nullptr;
};
