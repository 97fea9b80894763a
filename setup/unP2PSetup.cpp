/*
 * Dialog that adds a camera by its UID, or edits the settings of an existing one over its
 * connection. Tagged buttons switch the stacked pages, and a "kind" number says which settings are
 * meant: 2 to 4 are outer page indexes, 6 to 10 are 6 plus the parameter page, and 1100 is the
 * colour sliders. Most buttons pass through ReadButton or WriteButton to GetPageConfig or
 * SetPageConfig, which run the exchange inside RunPage; Wi-Fi search and formatting use
 * RunP2PExchange. Busy is shared by these paths to keep exchanges from overlapping. AddMode has to
 * be set before the dialog is shown, since showEvent arranges the controls from it.
 */
#include "setup/unP2PSetup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <ctime>

#include "compat/strutil.h"
#include "core/Device.h"
#include "core/IpcamMessages.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/NetDVRCore.h"
#include "core/ParamStore.h"
#include "core/Utilities.h"
#include "core/WaitForm.h"
#include "setup/P2PPages.h"
#include "setup/unAllSetup.h"
#include "setup/unChangePwd.h"
#include "setup/unLANSearch.h"
#include "setup/unSMTP.h"

namespace {
QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }
std::string S(const QString& s) { return s.toStdString(); }

// Columns of the Wi-Fi list. Mode and security are hidden, but they hold the numbers that
// SetPageConfig reads back when joining a network.
enum WifiColumn { colSsid, colSignal, colState, colMode, colSecurity };
// Stored on the first column of a row: true for the network the camera is using.
constexpr int kCurrentRole = Qt::UserRole + 1;

// A tag of 0 or more makes a page button: checkable and exclusive among the buttons of the same
// parent. The outer buttons belong to the dialog and the inner ones to the parameter page, so each
// set keeps its own checked button.
QPushButton* Button(QWidget* parent, const char* name, const char* caption, int tag = -1) {
  auto* b = new QPushButton(Tr(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  if (tag >= 0) {
    b->setProperty("Tag", tag);
    b->setCheckable(true);
    b->setAutoExclusive(true);
  }
  return b;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* caption) {
  auto* c = new QCheckBox(Tr(caption), parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

// Ids follow the order of the captions from 0, and the pages send and read these ids as values.
// Reordering the captions would change what the camera is told.
QButtonGroup* Radios(QWidget* parent, QLayout* into, std::initializer_list<const char*> captions) {
  auto* group = new QButtonGroup(parent);
  int id = 0;
  for (const char* caption : captions) {
    auto* r = new QRadioButton(Tr(caption), parent);
    group->addButton(r, id++);
    into->addWidget(r);
  }
  return group;
}

QHBoxLayout* Row(std::initializer_list<QWidget*> widgets) {
  auto* row = new QHBoxLayout;
  for (QWidget* w : widgets) row->addWidget(w);
  row->addStretch();
  return row;
}

QSlider* Bar(QWidget* parent, const char* name, int min, int max) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(QString::fromLatin1(name));
  s->setRange(min, max);
  return s;
}

// An id with no button changes nothing, so an unexpected value from a camera leaves the earlier
// choice in place.
void Select(QButtonGroup* group, int id) {
  if (QAbstractButton* b = group->button(id)) b->setChecked(true);
}
}  // namespace

TfrmP2PSetup::TfrmP2PSetup(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmP2PSetup"));
  setWindowTitle(QStringLiteral("Camera setting"));
  resize(560, 460);
  BuildPages();
  edtPasswd->setText(QString::fromStdString(ReadParamStr(kP2PCameraPasswordParam, kDefaultP2PCameraPassword)));
  pgcSetup->setCurrentIndex(0);
  pgcParam->setCurrentIndex(0);
  TranslateControl(this);
}

TfrmP2PSetup::~TfrmP2PSetup() = default;

// Creates the controls and connects them. The order of the addWidget calls on pgcSetup and
// pgcParam fixes the page indexes, which the button tags and the kind numbers depend on; a new
// page in the middle would shift them all.
void TfrmP2PSetup::BuildPages() {
  auto* layout = new QVBoxLayout(this);
  lbCaption = new QLabel(this);
  lbCaption->setObjectName(QStringLiteral("lbCaption"));
  QFont bold = lbCaption->font();
  bold.setBold(true);
  lbCaption->setFont(bold);
  imgbtnClose = Button(this, "imgbtnClose", "Close");
  layout->addLayout(Row({lbCaption}));
  imgbtnUID = Button(this, "imgbtnUID", "UID", 0);
  ImgBtnRecord = Button(this, "ImgBtnRecord", "Record", 1);
  ImgBtnAlarm = Button(this, "ImgBtnAlarm", "Alarm", 2);
  ImgBtnWifi = Button(this, "ImgBtnWifi", "Wi-Fi setting", 3);
  ImgBtnTime = Button(this, "ImgBtnTime", "Time zone", 4);
  ImgBtnParam = Button(this, "ImgBtnParam", "Parameter", 5);
  layout->addLayout(Row({imgbtnUID, ImgBtnRecord, ImgBtnAlarm, ImgBtnWifi, ImgBtnTime, ImgBtnParam}));
  // The pages sit in a panel of their own, so RunPage can disable them together. The LAN search
  // and password forms are also laid over this panel.
  pagePanel_ = new QWidget(this);
  auto* panelLayout = new QVBoxLayout(pagePanel_);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  pgcSetup = new QStackedWidget(pagePanel_);
  pgcSetup->setObjectName(QStringLiteral("pgcSetup"));
  panelLayout->addWidget(pgcSetup);
  layout->addWidget(pagePanel_, 1);

  // 0: UID and password
  auto* uid = new QWidget;
  auto* uidForm = new QFormLayout(uid);
  edtCamName = Edit(uid, "edtCamName");
  edtUID = Edit(uid, "edtUID");
  edtPasswd = Edit(uid, "edtPasswd");
  edtPasswd->setEchoMode(QLineEdit::Password);
  lblLAN = Button(uid, "lblLAN", "LAN search");
  lblChangePwd = Button(uid, "lblChangePwd", "Change password");
  for (QPushButton* link : {lblLAN, lblChangePwd}) link->setFlat(true);
  imgbtnAddCam = Button(uid, "imgbtnAddCam", "OK");
  uidForm->addRow(Tr("Camera name:"), edtCamName);
  uidForm->addRow(Tr("UID:"), edtUID);
  uidForm->addRow(Tr("Password:"), edtPasswd);
  uidForm->addRow(Row({lblLAN, lblChangePwd}));
  uidForm->addRow(Row({imgbtnAddCam}));
  pgcSetup->addWidget(uid);

  // 1: record plans
  auto* record = new QWidget;
  imgbtnToRecord = Button(record, "imgbtnToRecord", "Record");
  auto* recordLayout = new QVBoxLayout(record);
  recordLayout->addLayout(Row({imgbtnToRecord}));
  recordLayout->addStretch();
  pgcSetup->addWidget(record);

  // 2: alarm
  auto* alarm = new QWidget;
  auto* alarmLayout = new QVBoxLayout(alarm);
  chkMotion = Check(alarm, "chkMotion", "Alarm motion");
  tbMotion = Bar(alarm, "tbMotion", 0, 100);
  alarmLayout->addLayout(Row({chkMotion, tbMotion}));
  chkOther = Check(alarm, "chkOther", "Alarm other");
  chkMail = Check(alarm, "chkMail", "Send to E-Mail");
  chkRelay = Check(alarm, "chkRelay", "Relay output");
  chkFtpVideo = Check(alarm, "chkFtpVideo", "Video saved to FTP server");
  chkSdVideo = Check(alarm, "chkSdVideo", "Video saved to SD Card");
  chkPreset = Check(alarm, "chkPreset", "After the alarm to the preset position");
  for (QWidget* w : std::initializer_list<QWidget*>{chkOther, chkMail, chkRelay, chkFtpVideo, chkSdVideo, chkPreset})
    alarmLayout->addWidget(w);
  auto* presets = new QHBoxLayout;
  // Button ids 0 to 3 stand for presets 1 to 4; the alarm page adds or subtracts 1 when it
  // converts.
  rgPreset = Radios(alarm, presets, {"1", "2", "3", "4"});
  presets->addStretch();
  alarmLayout->addLayout(presets);
  imgbtnGetAlarm = Button(alarm, "imgbtnGetAlarm", "Getting");
  btnAlarmSet = Button(alarm, "btnAlarmSet", "Setting");
  imgbtnMail = Button(alarm, "imgbtnMail", "E-Mail setting");
  // Set by hand and not through Button's tag argument, which would also make this a checkable page
  // button.
  imgbtnMail->setProperty("Tag", 0);
  imgbtnFTP = Button(alarm, "imgbtnFTP", "FTP setting");
  imgbtnFTP->setProperty("Tag", 1);
  alarmLayout->addLayout(Row({imgbtnGetAlarm, btnAlarmSet, imgbtnMail, imgbtnFTP}));
  pgcSetup->addWidget(alarm);

  // 3: Wi-Fi
  auto* wifi = new QWidget;
  auto* wifiLayout = new QVBoxLayout(wifi);
  lvWifi = new QTreeWidget(wifi);
  lvWifi->setObjectName(QStringLiteral("lvWifi"));
  lvWifi->setRootIsDecorated(false);
  lvWifi->setHeaderLabels({QStringLiteral("SSID"), Tr("Signal"), Tr("State"), QString(), QString()});
  lvWifi->header()->resizeSection(colSsid, 200);
  lvWifi->setColumnHidden(colMode, true);
  lvWifi->setColumnHidden(colSecurity, true);
  wifiLayout->addWidget(lvWifi);
  edtwifipwd = Edit(wifi, "edtwifipwd");
  edtwifipwd->setEchoMode(QLineEdit::Password);
  chkWifipwd = Check(wifi, "chkWifipwd", "Show password");
  btnSearch = Button(wifi, "btnSearch", "Search");
  btnWifiOK = Button(wifi, "btnWifiOK", "Setting");
  wifiLayout->addLayout(Row({new QLabel(Tr("Password:"), wifi), edtwifipwd, chkWifipwd}));
  wifiLayout->addLayout(Row({btnSearch, btnWifiOK}));
  pgcSetup->addWidget(wifi);

  // 4: time zone
  auto* time = new QWidget;
  auto* timeForm = new QFormLayout(time);
  lblNow = new QLabel(time);
  lblNow->setObjectName(QStringLiteral("lblNow"));
  cbbInterval = new QComboBox(time);
  cbbInterval->setObjectName(QStringLiteral("cbbInterval"));
  // The position equals the number of hours, so the index is used directly as the hour offset.
  for (int h = 0; h < 24; ++h) cbbInterval->addItem(QString::number(h));
  cbbTimezone = new QComboBox(time);
  cbbTimezone->setObjectName(QStringLiteral("cbbTimezone"));
  // The text itself is sent to the camera and searched for on reading, so it must not be
  // translated or reformatted.
  for (int z = 1; z <= 10; ++z) cbbTimezone->addItem(QStringLiteral("GMT+%1").arg(z));
  cbbTimezone->setCurrentIndex(-1);
  imgbtnGetTime = Button(time, "imgbtnGetTime", "Getting");
  btnTimeSet = Button(time, "btnTimeSet", "Setting");
  imgbtnSyncTime = Button(time, "imgbtnSyncTime", "To PC time");
  timeForm->addRow(Tr("Camera time:"), lblNow);
  timeForm->addRow(Tr("Interval:"), cbbInterval);
  timeForm->addRow(Tr("Time zone:"), cbbTimezone);
  timeForm->addRow(Row({imgbtnGetTime, btnTimeSet, imgbtnSyncTime}));
  pgcSetup->addWidget(time);

  // 5: parameters, with pages of their own
  auto* param = new QWidget;
  auto* paramLayout = new QVBoxLayout(param);
  // Tags from 10 up select inner pages: SelectPage subtracts 10, so "SD Card" with 12 opens page
  // 2.
  imgbtnPTZ = Button(param, "imgbtnPTZ", "PTZ", 10);
  ImgBtnNet = Button(param, "ImgBtnNet", "Network", 11);
  ImgBtnSDCard = Button(param, "ImgBtnSDCard", "SD Card", 12);
  ImgBtnPower = Button(param, "ImgBtnPower", "Power", 13);
  ImgBtnQuality = Button(param, "ImgBtnQuality", "Video quality", 14);
  paramLayout->addLayout(Row({imgbtnPTZ, ImgBtnNet, ImgBtnSDCard, ImgBtnPower, ImgBtnQuality}));
  pgcParam = new QStackedWidget(param);
  pgcParam->setObjectName(QStringLiteral("pgcParam"));
  paramLayout->addWidget(pgcParam, 1);
  // One pair of buttons serves the five parameter pages; the current page decides what is read or
  // written.
  imgbtnPTZGet = Button(param, "imgbtnPTZGet", "Getting");
  imgbtnPTZOK = Button(param, "imgbtnPTZOK", "Setting");
  paramLayout->addLayout(Row({imgbtnPTZGet, imgbtnPTZOK}));

  auto* ptz = new QWidget;
  auto* ptzForm = new QFormLayout(ptz);
  edtCruisenum = Edit(ptz, "edtCruisenum");
  // The validator limits typing to 0 to 99 but still allows an empty field, which SetPageConfig
  // handles when it writes.
  edtCruisenum->setValidator(new QIntValidator(0, 99, edtCruisenum));
  auto* speeds = new QHBoxLayout;
  rgSpeed = Radios(ptz, speeds, {"Speed fast", "Speed middle", "Speed slow"});
  auto* home = new QHBoxLayout;
  rgHome = Radios(ptz, home, {"Open", "Close"});
  ptzForm->addRow(Tr("Cruise number:"), edtCruisenum);
  ptzForm->addRow(Tr("Speed:"), speeds);
  ptzForm->addRow(Tr("Return home:"), home);
  pgcParam->addWidget(ptz);

  auto* net = new QWidget;
  auto* netForm = new QFormLayout(net);
  edtIP = Edit(net, "edtIP");
  edtMask = Edit(net, "edtMask");
  edtGateway = Edit(net, "edtGateway");
  edtDNS1 = Edit(net, "edtDNS1");
  edtDNS2 = Edit(net, "edtDNS2");
  edtDNS2->hide();
  netForm->addRow(Tr("IP address:"), edtIP);
  netForm->addRow(Tr("Subnet mask:"), edtMask);
  netForm->addRow(Tr("Gateway:"), edtGateway);
  netForm->addRow(Tr("DNS:"), edtDNS1);
  pgcParam->addWidget(net);

  auto* sd = new QWidget;
  auto* sdLayout = new QVBoxLayout(sd);
  rbAlarm = new QRadioButton(Tr("Alarm record"), sd);
  rbFull = new QRadioButton(Tr("Full day record"), sd);
  rbRecordClose = new QRadioButton(Tr("No record"), sd);
  rbAlarm->setObjectName(QStringLiteral("rbAlarm"));
  rbFull->setObjectName(QStringLiteral("rbFull"));
  rbRecordClose->setObjectName(QStringLiteral("rbRecordClose"));
  imgbtnPlayer = Button(sd, "imgbtnPlayer", "SD player");
  imgbtnFormatSD = Button(sd, "imgbtnFormatSD", "Format SD");
  sdLayout->addLayout(Row({rbAlarm, rbFull, rbRecordClose}));
  sdLayout->addLayout(Row({imgbtnPlayer, imgbtnFormatSD}));
  sdLayout->addStretch();
  pgcParam->addWidget(sd);

  auto* power = new QWidget;
  auto* powerForm = new QFormLayout(power);
  cbbPower = new QComboBox(power);
  cbbPower->setObjectName(QStringLiteral("cbbPower"));
  // The position in this list is the mode number exchanged with the camera.
  for (const auto& mode : ipcam::kPowerModes) cbbPower->addItem(QString::fromStdString(mode));
  powerForm->addRow(Tr("Power frequency"), cbbPower);
  pgcParam->addWidget(power);

  auto* video = new QWidget;
  auto* videoForm = new QFormLayout(video);
  // Builds one slider with a read-only number beside it, and stores both in the members passed by
  // reference. The slot captures the pointer by value, because the reference parameters are gone
  // by the time the slider moves.
  auto colourRow = [&](const char* barName, const char* editName, const char* caption, QSlider*& bar,
                       QLineEdit*& edit) {
    bar = Bar(video, barName, 1, 100);
    edit = Edit(video, editName);
    edit->setReadOnly(true);
    edit->setFixedWidth(40);
    connect(bar, &QSlider::valueChanged, edit, [edit](int v) { edit->setText(QString::number(v)); });
    // Comes after connect, so the change of value also writes "50" into the number field.
    bar->setValue(50);
    videoForm->addRow(Tr(caption), Row({bar, edit}));
  };
  colourRow("qyBarBright", "edtBright", "Brightness", qyBarBright, edtBright);
  colourRow("qyBarSat", "edtSat", "Saturation", qyBarSat, edtSat);
  colourRow("qyBarCont", "edtCont", "Contrast", qyBarCont, edtCont);
  btnGetColor = Button(video, "btnGetColor", "Getting");
  btnSetColor = Button(video, "btnSetColor", "Setting");
  btnColorDef = Button(video, "btnColorDef", "Default");
  videoForm->addRow(Row({btnGetColor, btnSetColor, btnColorDef}));
  cbbQuality = new QComboBox(video);
  cbbQuality->setObjectName(QStringLiteral("cbbQuality"));
  // The camera counts quality from 1 and the list from 0, so the first word is quality 1.
  for (const auto& q : ipcam::kQualityWords) cbbQuality->addItem(QString::fromStdString(Translate(q)));
  videoForm->addRow(Tr("Video quality"), cbbQuality);
  pgcParam->addWidget(video);
  pgcSetup->addWidget(param);

  layout->addLayout(Row({imgbtnClose}));

  // Page buttons, then the actions.
  for (QPushButton* b : {imgbtnUID, ImgBtnRecord, ImgBtnAlarm, ImgBtnWifi, ImgBtnTime, ImgBtnParam, imgbtnPTZ,
                         ImgBtnNet, ImgBtnSDCard, ImgBtnPower, ImgBtnQuality})
    connect(b, &QPushButton::clicked, this, [this, b] { SelectPage(b->property("Tag").toInt()); });
  connect(imgbtnAddCam, &QPushButton::clicked, this, [this] { imgbtnAddCamClick(); });
  connect(imgbtnToRecord, &QPushButton::clicked, this,
          [this] { TfrmAllSetup::ShowRecordManager(this, Manager, User); });
  // The kind is the outer page index, which is 2 while the alarm page is shown.
  connect(imgbtnGetAlarm, &QPushButton::clicked, this,
          [this] { ReadButton(imgbtnGetAlarm, pgcSetup->currentIndex()); });
  connect(imgbtnGetTime, &QPushButton::clicked, this,
          [this] { ReadButton(imgbtnGetTime, pgcSetup->currentIndex()); });
  // These three buttons share one handler, which tells them apart by the page being shown.
  for (QPushButton* b : {btnAlarmSet, btnWifiOK, btnTimeSet})
    connect(b, &QPushButton::clicked, this, [this, b] { btnWifiOKClick(b); });
  // Inner page 0 gives kind 6 (PTZ) and inner page 4 gives kind 10 (quality), clear of the outer
  // indexes 0 to 5.
  connect(imgbtnPTZGet, &QPushButton::clicked, this,
          [this] { ReadButton(imgbtnPTZGet, 6 + pgcParam->currentIndex()); });
  connect(imgbtnPTZOK, &QPushButton::clicked, this,
          [this] { WriteButton(imgbtnPTZOK, 6 + pgcParam->currentIndex(), false); });
  // The colour sliders share an inner page with the quality list, whose kind is 10, so they need a
  // number of their own.
  connect(btnGetColor, &QPushButton::clicked, this, [this] { ReadButton(btnGetColor, 1100); });
  connect(btnSetColor, &QPushButton::clicked, this, [this] { WriteButton(btnSetColor, 1100, false); });
  connect(btnColorDef, &QPushButton::clicked, this, [this] { WriteButton(btnColorDef, 1100, true); });
  connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
  connect(chkWifipwd, &QCheckBox::toggled, this,
          [this](bool shown) { edtwifipwd->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
  connect(imgbtnSyncTime, &QPushButton::clicked, this, [this] { imgbtnSyncTimeClick(); });
  connect(imgbtnFormatSD, &QPushButton::clicked, this, [this] { imgbtnFormatSDClick(); });
  // Does nothing unless the host has set OpenSdPlayer; the camera is checked before the player
  // opens.
  connect(imgbtnPlayer, &QPushButton::clicked, this, [this] {
    if (OpenSdPlayer && Camera.Check(imgbtnPlayer))
      OpenSdPlayer(this, Camera.UID, Translate("SD player") + "   " + S(edtCamName->text()));
  });
  connect(imgbtnMail, &QPushButton::clicked, this, [this] { OpenMailFtp(0); });
  connect(imgbtnFTP, &QPushButton::clicked, this, [this] { OpenMailFtp(1); });
  connect(lblLAN, &QPushButton::clicked, this, [this] { lblLANClick(); });
  connect(lblChangePwd, &QPushButton::clicked, this, [this] { lblChangePwdClick(); });
  connect(imgbtnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Applies AddMode at each show, so the caption and the visible buttons follow the mode the dialog
// is opened in.
void TfrmP2PSetup::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  SetAddMode(AddMode);
  const QString caption = Tr(AddMode ? "Add Camera" : "Camera setting");
  setWindowTitle(caption);
  lbCaption->setText(caption);
}

// While adding, only the UID page can be reached, because there is no stored camera to configure
// yet. When editing, the UID is read-only and tinted like a button: it is the key by which the
// camera's record is found.
void TfrmP2PSetup::SetAddMode(bool add) {
  imgbtnUID->setChecked(true);
  for (QPushButton* b : {ImgBtnRecord, ImgBtnAlarm, ImgBtnWifi, ImgBtnTime, ImgBtnParam}) b->setVisible(!add);
  edtUID->setReadOnly(!add);
  QPalette p = edtUID->palette();
  p.setColor(QPalette::Base, palette().color(add ? QPalette::Base : QPalette::Button));
  edtUID->setPalette(p);
  lblLAN->setVisible(add);
}

// Tags below 10 are outer pages and the rest are inner ones. No settings are fetched here; the
// user asks for them with the "Getting" buttons.
void TfrmP2PSetup::SelectPage(int tag) {
  if (tag >= 10) {
    pgcParam->setCurrentIndex(tag - 10);
    return;
  }
  pgcSetup->setCurrentIndex(tag);
  // Entering the parameter page returns to PTZ; the page and the checked button are set together
  // so that they agree.
  if (tag == 5) {
    pgcParam->setCurrentIndex(0);
    imgbtnPTZ->setChecked(true);
  }
  // Forgets the zone from an earlier visit. btnWifiOKClick sends nothing without a zone, so the
  // user has to read or choose one first.
  if (tag == 4) cbbTimezone->setCurrentIndex(-1);
}

// Returns a function that checks the camera each time it is called, so a camera deleted during a
// wait is noticed. Channel 0 is used for it. The function holds this dialog's pointer and must not
// outlive it.
TFindChannel TfrmP2PSetup::CameraChannel() const {
  return [this](QWidget* control) { return TCameraChannel{Camera.Check(control), 0}; };
}

// Validates the fields, then lets the host store the camera through OnSave. It also runs after a
// password change. Adding closes the dialog on success; editing keeps it open and shows a balloon.
void TfrmP2PSetup::imgbtnAddCamClick() {
  if (Busy) return;
  const std::string name = compat::Trim(S(edtCamName->text()));
  // The UID is checked and stored without the spaces around it.
  const std::string uid = compat::Trim(S(edtUID->text()));
  if (name.empty()) return P2PBalloon("Camera name cannot be null!", edtCamName);
  if (AddMode) {
    // Checked in order, and the first failure ends the attempt with a balloon at the field
    // concerned. The length is tested after trimming, so 20 characters followed by a space are
    // accepted.
    if (uid.empty()) return P2PBalloon("UID cannot be null!", edtUID);
    if (uid.size() != 20) return P2PBalloon("UID Length must be 20!", edtUID);
    if (Manager && Manager->FindDevice(uid, 0)) return P2PBalloon("Device is exsit!", edtUID);
    if (Manager && Manager->FindDeviceByName(name, nullptr)) return P2PBalloon("The name is Exist!", edtCamName);
  } else if (Manager && Manager->FindDeviceByName(name, Manager->FindDevice(Camera.UID, 0))) {
    // The camera's own record, found by its UID, keeps its name.
    return P2PBalloon("The name is Exist!", edtCamName);
  }
  // Held while the host stores the camera, so a second click handled meanwhile cannot save it
  // twice.
  Busy = true;
  // Stays off after a successful add, because the dialog closes; a failed save turns it on again
  // for another try.
  if (AddMode) imgbtnAddCam->setEnabled(false);
  // Without an OnSave handler the save counts as done.
  const bool saved = !OnSave || OnSave(this, AddMode, S(edtCamName->text()), uid, S(edtPasswd->text()));
  Busy = false;
  // A camera the host could not store stays in the dialog, not called saved.
  if (!saved) imgbtnAddCam->setEnabled(true);
  else if (AddMode) accept();
  else P2PBalloon("Save Success", imgbtnAddCam);
}

// Reads one kind of settings into the controls. Success has no message, since the new values show
// it; failure gets a balloon. The button is off during the exchange to stop repeated clicks.
void TfrmP2PSetup::ReadButton(QPushButton* button, int kind) {
  const TNetDVRBase* adapter = Camera.Check(button);
  if (!adapter && !Camera.UID.empty()) return;  // gone, told
  // Reached without an adapter only when the dialog has no camera UID; that case gets the same
  // message as an inactive adapter.
  if (!adapter || !adapter->Active) return P2PBalloon("Device is offline!", button);
  button->setEnabled(false);
  if (!GetPageConfig(kind)) P2PBalloon("Get Failed!", button);
  button->setEnabled(true);
}

// Writes one kind of settings and reports the result either way. restoreDefaults is true only for
// the colour page's "Default" button.
void TfrmP2PSetup::WriteButton(QPushButton* button, int kind, bool restoreDefaults) {
  const TNetDVRBase* adapter = Camera.Check(button);
  if (!adapter && !Camera.UID.empty()) return;  // gone, told
  if (!adapter || !adapter->Active) return P2PBalloon("Device is offline!", button);
  button->setEnabled(false);
  const bool ok = SetPageConfig(kind, restoreDefaults);
  P2PBalloon(ok ? "Set successfully!" : "Set Failed!", button);
  button->setEnabled(true);
  // The sliders still show the old values after a reset, so the camera is asked for the ones now
  // in force. This works because SetPageConfig has already cleared Busy.
  if (ok && restoreDefaults) ReadButton(btnGetColor, 1100);
}

// Serves the "Setting" buttons of the alarm, Wi-Fi and time pages, whose indexes 2, 3 and 4 are
// also the kinds. A missing zone or network ends it without a message.
void TfrmP2PSetup::btnWifiOKClick(QPushButton* button) {
  const int kind = pgcSetup->currentIndex();
  // The time page needs a zone; the Wi-Fi page a network to join.
  if (kind == 4 && cbbTimezone->currentIndex() < 0) return;
  if (kind == 3 && !lvWifi->currentItem()) return;
  if (!Camera.UID.empty() && !Camera.Check(button)) return;
  P2PBalloon(SetPageConfig(kind, false) ? "Set successfully!" : "Set Failed!", button);
}

// Runs one exchange on channel 0 of the adapter and returns its result. Callers must test Busy
// first: it is set here without looking and cleared at the end.
bool TfrmP2PSetup::RunPage(TNetDVRBase* adapter, const std::function<bool(ipcam::Settings&)>& exchange) {
  // The page panel is off and the dialog busy while the camera answers; the
  // time-out goes back whatever the exchange raised.
  pagePanel_->setEnabled(false);
  ipcam::AdapterPort port(adapter);
  // The exchange gets a time-out of 10000, and 5000 is set afterwards as a fixed value; the
  // adapter's earlier setting is not read.
  port.SetTimeout(10000);
  Busy = true;
  ipcam::Settings s(port, 0);
  bool ok = false;
  // An exception counts as a failed exchange. Letting it pass would skip the lines below and leave
  // the panel disabled and Busy set.
  try {
    ok = exchange(s);
  } catch (...) {
    ok = false;
  }
  pagePanel_->setEnabled(true);
  Busy = false;
  port.SetTimeout(5000);
  return ok;
}

// Fetches the settings of one kind and shows them. Returns false without contacting the camera
// when it has no active adapter or an exchange is running. A kind with no case, such as 3 for
// Wi-Fi, also gives false.
bool TfrmP2PSetup::GetPageConfig(int kind) {
  TNetDVRBase* adapter = Camera.Get();
  if (!adapter || Busy || !adapter->Active) return false;
  return RunPage(adapter, [&](ipcam::Settings& s) {
    bool ok = false;
    switch (kind) {
      case 2: {
        // Each reply that came is shown; what did not come stays as shown.
        ipcam::AlarmPage page;
        page.Motion = chkMotion->isChecked();
        page.Sensitivity = tbMotion->value();
        page.Mail = chkMail->isChecked();
        // 0 stands for no preset. The third button has id 2 and gives 3; a ticked box with no
        // button chosen gives -1 + 1, again 0.
        page.Preset = chkPreset->isChecked() ? rgPreset->checkedId() + 1 : 0;
        page.Relay = page.LinkRelay = chkRelay->isChecked();
        page.StoreFtp = chkFtpVideo->isChecked();
        page.StoreSd = chkSdVideo->isChecked();
        page.OtherInput = chkOther->isChecked();
        // The result isn't tested before the controls are filled: the page started with their
        // present values, so fields without a reply are written back unchanged.
        ok = s.ReadAlarmPage(page);
        chkMotion->setChecked(page.Motion);
        tbMotion->setValue(page.Sensitivity);
        chkMail->setChecked(page.Mail);
        chkPreset->setChecked(page.Preset > 0);
        // A preset outside 1 to 4 leaves the buttons alone, although the box above is ticked for
        // any positive number.
        if (page.Preset >= 1 && page.Preset <= 4) Select(rgPreset, page.Preset - 1);
        chkRelay->setChecked(page.Relay);
        chkFtpVideo->setChecked(page.StoreFtp);
        chkSdVideo->setChecked(page.StoreSd);
        chkOther->setChecked(page.OtherInput);
        break;
      }
      case 4: {
        ipcam::TimePage page;
        ok = s.ReadTimePage(page);
        if (page.HourOffset >= 0 && page.HourOffset < cbbInterval->count()) cbbInterval->setCurrentIndex(page.HourOffset);
        // findText gives -1 for a zone not in the list, which clears the choice instead of showing
        // a wrong one.
        cbbTimezone->setCurrentIndex(cbbTimezone->findText(QString::fromStdString(page.Zone)));
        // The camera's seconds are taken as UTC and the chosen hours are added, so the PC's own
        // zone plays no part. 3600 seconds with an interval of 2 shows 03:00:00. The interval must
        // be updated first, as above, for the sum to use the new offset.
        const QDateTime shown = QDateTime::fromSecsSinceEpoch(page.CameraSeconds, Qt::UTC)
                                    .addSecs(static_cast<qint64>(cbbInterval->currentIndex()) * 3600);
        // Zero is treated as no time received, so the label keeps its earlier text.
        if (page.CameraSeconds != 0) lblNow->setText(shown.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        break;
      }
      case 6: {
        ipcam::PtzParam ptz;
        // From here down, the controls are changed only after a successful read; a failed one
        // leaves what the user sees.
        if ((ok = s.ReadPtz(ptz))) {
          edtCruisenum->setText(QString::number(ptz.Cruise));
          Select(rgSpeed, ptz.Speed);
          Select(rgHome, ptz.ReturnHome);
        }
        break;
      }
      case 7: {
        ipcam::Network net;
        if ((ok = s.ReadNetwork(net))) {
          edtIP->setText(QString::fromStdString(net.Ip));
          edtMask->setText(QString::fromStdString(net.Mask));
          edtGateway->setText(QString::fromStdString(net.Gateway));
          edtDNS1->setText(QString::fromStdString(net.Dns));
          edtDNS2->clear();
        }
        break;
      }
      case 8: {
        int type = 0;
        if ((ok = s.ReadRecordMode(type))) {
          // 2 is alarm, 1 full day and 0 none, the same numbers the write uses. Other values leave
          // the selection as it is.
          if (type == 2) rbAlarm->setChecked(true);
          else if (type == 1) rbFull->setChecked(true);
          else if (type == 0) rbRecordClose->setChecked(true);
        }
        break;
      }
      case 9: {
        int mode = 0;
        // A mode outside the list still counts as a successful read, but the choice stays
        // unchanged.
        if ((ok = s.ReadPower(mode)) && mode >= 0 && mode < cbbPower->count()) cbbPower->setCurrentIndex(mode);
        break;
      }
      case 10: {
        int quality = 0;
        if ((ok = s.ReadQuality(quality)) && quality >= 1 && quality <= cbbQuality->count())
          cbbQuality->setCurrentIndex(quality - 1);
        break;
      }
      case 1100: {
        ipcam::Colour colour;
        if ((ok = s.ReadColour(colour))) {
          // The sliders limit values to 1 to 100, so a 0 from the camera is shown as 1. The number
          // fields follow through valueChanged.
          qyBarBright->setValue(colour.Brightness);
          qyBarSat->setValue(colour.Saturation);
          qyBarCont->setValue(colour.Contrast);
        }
        break;
      }
      default:
        break;
    }
    return ok;
  });
}

// Collects the controls of one kind and sends them. Returns false when there is no adapter, an
// exchange is running or the kind has no case here. The lambda uses local variables by reference,
// which is fine because RunPage finishes it before returning.
bool TfrmP2PSetup::SetPageConfig(int kind, bool restoreDefaults) {
  TNetDVRBase* adapter = Camera.Get();
  if (!adapter || Busy) return false;
  return RunPage(adapter, [&](ipcam::Settings& s) {
    bool ok = false;
    switch (kind) {
      case 2: {
        ipcam::AlarmPage page;
        page.Motion = chkMotion->isChecked();
        page.Sensitivity = tbMotion->value();
        page.Preset = chkPreset->isChecked() ? rgPreset->checkedId() + 1 : 0;
        page.Mail = chkMail->isChecked();
        page.FtpVideo = chkFtpVideo->isChecked();
        // One check box drives both relay fields, so they are sent with the same value.
        page.Relay = page.LinkRelay = chkRelay->isChecked();
        page.StoreFtp = chkFtpVideo->isChecked();
        page.StoreSd = chkSdVideo->isChecked();
        page.OtherInput = chkOther->isChecked();
        ok = s.WriteAlarmPage(page);
        break;
      }
      case 3: {
        QTreeWidgetItem* row = lvWifi->currentItem();
        if (!row) break;  // no network chosen: nothing is sent
        ipcam::WifiAp network;
        network.Ssid = S(row->text(colSsid));
        // Mode and security come from the hidden columns filled by the search, so the user
        // supplies only the password.
        network.Mode = row->text(colMode).toInt();
        network.Security = row->text(colSecurity).toInt();
        // Marks the joined row and clears the others without a new search, so just one row is
        // shown as current. A failed join leaves the earlier marks.
        if ((ok = s.JoinWifi(network, S(edtwifipwd->text())))) {
          for (int i = 0; i < lvWifi->topLevelItemCount(); ++i) {
            QTreeWidgetItem* r = lvWifi->topLevelItem(i);
            r->setData(0, kCurrentRole, r == row);
            r->setText(colState, r == row ? Tr("Current") : QString());
            for (int c = 0; c < lvWifi->columnCount(); ++c)
              r->setBackground(c, r == row ? QColor(Qt::green) : QColor(Qt::white));
          }
        }
        break;
      }
      case 4:
        ok = s.WriteZone(cbbInterval->currentIndex(), S(cbbTimezone->currentText()));
        break;
      case 6: {
        bool number = false;
        // The flag tells an empty field from a typed 0: empty sends 1, while "0" sends 0.
        const int cruise = edtCruisenum->text().toInt(&number);
        // checkedId is -1 when no button is chosen; max turns that into the first option, 0.
        ok = s.WritePtz({number ? cruise : 1, std::max(0, rgSpeed->checkedId()), std::max(0, rgHome->checkedId())});
        break;
      }
      case 7:
        // The values are assigned by position: address, gateway, DNS, mask. This is not the order
        // on the page, so keep it in step with the structure's fields.
        ok = s.WriteNetwork({S(edtIP->text()), S(edtGateway->text()), S(edtDNS1->text()), S(edtMask->text())});
        break;
      case 8:
        // Anything other than "Alarm record" or "No record" is sent as 1, full day, and that
        // includes no button being chosen.
        ok = s.WriteRecordMode(rbAlarm->isChecked() ? 2 : rbRecordClose->isChecked() ? 0 : 1);
        break;
      case 9:
        ok = s.WritePower(std::max(0, cbbPower->currentIndex()));
        break;
      case 10: {
        // Turns the list position into the camera's count from 1: position 2 is sent as 3, and no
        // choice is sent as 1.
        const int quality = std::max(0, cbbQuality->currentIndex()) + 1;
        // The adapter is told the new quality only after the camera has accepted it, so the two do
        // not drift apart on a failure.
        if ((ok = s.WriteQuality(quality))) adapter->SetQuality(quality);
        break;
      }
      case 1100:
        // The slider values go along even when defaults are requested; the flag is what tells the
        // two requests apart.
        ok = s.WriteColour({qyBarBright->value(), qyBarSat->value(), qyBarCont->value()}, restoreDefaults);
        break;
      default:
        break;
    }
    return ok;
  });
}

// Lists the networks the camera can see. Old rows are removed first, so a failed search does not
// leave outdated networks to choose from. Busy stays set until the new rows are in place.
void TfrmP2PSetup::btnSearchClick() {
  if (Busy || !Camera.Check(btnSearch)) return;
  Busy = true;
  lvWifi->clear();
  std::vector<ipcam::WifiAp> networks;
  // The exchange fills the local list by reference and has ended when the call returns, so the
  // rows can be built right after it.
  RunP2PExchange(this, btnSearch, "WIFI", "Getting Wifi Info...", CameraChannel(),
                 [&](ipcam::Settings& s) { return s.ListWifi(networks); }, nullptr, "Search Failed!");
  for (const auto& n : networks) {
    auto* row = new QTreeWidgetItem(lvWifi);
    row->setText(colSsid, QString::fromStdString(n.Ssid));
    row->setText(colSignal, QString::number(n.Signal));
    // Status 1 marks the network in use; it sets the text, the stored role and the green
    // background, just as a successful join does.
    row->setText(colState, n.Status == 1 ? Tr("Current") : QString());
    row->setText(colMode, QString::number(n.Mode));
    row->setText(colSecurity, QString::number(n.Security));
    row->setData(0, kCurrentRole, n.Status == 1);
    for (int c = 0; c < lvWifi->columnCount(); ++c)
      row->setBackground(c, n.Status == 1 ? QColor(Qt::green) : QColor(Qt::white));
  }
  Busy = false;
}

// Sets the camera's clock from the PC. It drives the port directly, without RunPage, so it
// disables the pages and sets Busy itself, and leaves the adapter's time-out alone.
void TfrmP2PSetup::imgbtnSyncTimeClick() {
  if (Busy) return;
  TNetDVRBase* adapter = Camera.Check(imgbtnSyncTime);
  if (!adapter) return;
  Busy = true;
  pgcSetup->setEnabled(false);
  ipcam::AdapterPort port(adapter);
  ipcam::Settings s(port, 0);
  // std::time counts seconds in UTC, whatever zone the PC uses; the time page adds the interval
  // only for display.
  const bool ok = s.SetClock(static_cast<std::int32_t>(std::time(nullptr)));
  pgcSetup->setEnabled(true);
  Busy = false;
  P2PBalloon(ok ? "Set successfully!" : "Set Failed!", imgbtnSyncTime);
}

// Formats the SD card after a question; any answer other than yes ends it before the camera is
// contacted.
void TfrmP2PSetup::imgbtnFormatSDClick() {
  if (TfrmAllSetup::ConfirmBox(Translate("Sure format SD card") + "?", 10, 2) != IDYES) return;
  // The question let other windows work: the exchange finds the camera
  // again, before and after its own wait.
  if (Busy) return;
  // Set only after the question has been answered, so the dialog isn't marked busy while the user
  // decides.
  Busy = true;
  RunP2PExchange(this, imgbtnFormatSD, nullptr, "Being processed, please wait...", CameraChannel(),
                 [](ipcam::Settings& s) { return s.FormatStorage(); }, "Success!", "Failure!");
  Busy = false;
}

// Opens the e-mail (0) or FTP (1) form for this camera. The form lives on the stack, so RunModal
// has to keep control until it closes; camera and page are set before that.
void TfrmP2PSetup::OpenMailFtp(int page) {
  if (!Camera.Check(page == 1 ? imgbtnFTP : imgbtnMail)) return;
  TfrmSMTP form(this);
  form.Camera = Camera;
  form.Page = page;
  form.setFont(font());
  TfrmAllSetup::RunModal(form);
}

// The search form is created at the first click and used again later; pagePanel_ is its parent and
// deletes it. The manager and the size are set each time because both may have changed since.
void TfrmP2PSetup::lblLANClick() {
  if (!lanSearch_) {
    lanSearch_ = new TfrmLANSearch(pagePanel_);
    // Choosing a result only fills the UID field; the camera is checked and stored when the user
    // presses "OK".
    lanSearch_->OnChosen = [this](TfrmLANSearch*, const std::string& uid) {
      edtUID->setText(QString::fromStdString(uid));
    };
  }
  lanSearch_->Manager = Manager;
  lanSearch_->setGeometry(pagePanel_->rect());
  lanSearch_->raise();
  lanSearch_->show();
}

// Opens the password form over the pages. A UID is required first, since it names the camera whose
// password is to change.
void TfrmP2PSetup::lblChangePwdClick() {
  if (compat::Trim(S(edtUID->text())).empty()) {
    if (P2PBalloonHook) return P2PBalloonHook("Please enter UID!", edtUID);
    return ShowBalloonBelow(Translate("Please enter UID!"), edtUID, 5000);
  }
  if (!changePwd_) {
    changePwd_ = new TfrmChangePwd(pagePanel_);
    // Copies the new password into the field and then saves as if "OK" had been pressed, so the
    // stored password follows the changed one. The usual checks apply, and in add mode a
    // successful save also closes the dialog.
    changePwd_->OnChanged = [this](TfrmChangePwd* form) {
      edtPasswd->setText(QString::fromStdString(form->NewPassword));
      imgbtnAddCamClick();
    };
  }
  // While adding there is no stored camera yet, so the form gets an empty one and works from the
  // UID alone. Both are set at each opening, because the form is reused and would otherwise keep
  // the previous values.
  changePwd_->Camera = AddMode ? TP2PCamera{} : Camera;
  changePwd_->UID = compat::Trim(S(edtUID->text()));
  changePwd_->setGeometry(pagePanel_->rect());
  changePwd_->raise();
  changePwd_->show();
  // Filled in after show(), so whatever the form does to this field while being shown comes first
  // and the current password remains.
  changePwd_->edtOld->setText(edtPasswd->text());
}
