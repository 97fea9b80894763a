/*
 * Runs the dialog that adds a video device or edits one, probes a device for its channel and alarm
 * counts, and manages the camera aliases. The edited record is held by ID and looked up through
 * DeviceMgr at each use, because it can be deleted while the dialog is open. OK validates the
 * fields and then hands the dialog to the onAdd_ callback, which does the storing. Network calls
 * run on a worker thread while the window keeps painting, so code after such a wait must look the
 * record up again. A few flags (shown_, fillingCounts_, VendorDefaults) decide whether a changed
 * field may alter others.
 */
#include "setup/unWizardDVR.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>
#include <memory>

#include "compat/library.h"
#include "components/QyFonts.h"
#include "components/QyStdCtrls.h"
#include "components/Spin.h"
#include "core/Device.h"
#include "core/EntryLength.h"
#include "core/HXNetDVRCore.h"
#include "core/HikNetDVRCore.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/NetDVRCore.h"
#include "core/Utilities.h"
#include "core/WaitForm.h"
#include "libs/shared/DevPropInfo.h"
#include "platform/HCNetSDK.h"
#include "platform/VendorNet.h"
#include "setup/unCameraAlias.h"

namespace {

// Equal to the upper limit of the camera count box, so a fresh alias list has a caption for every
// row the alias window can show.
constexpr int kAliasCount = 32;
// The vendors offered: the device series of these codes.
constexpr int kVendorCodes[] = {HikTypeCode, HXTypeCode, P2PTypeCode};

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// A maxLength of 0 leaves the box's text length as the control sets it.
TSpinEdit* Spin(QWidget* parent, int min, int max, int maxLength = 0) {
  auto* spin = new TSpinEdit(parent);
  spin->SetMinValue(min);
  spin->SetMaxValue(max);
  if (maxLength > 0) spin->SetMaxLength(maxLength);
  return spin;
}

// The probe's answer as the operator reads it.
std::string ProbeReason(int result) {
  // An unlisted code gives an empty reason, and the failure message then ends after its general
  // part.
  switch (result) {
    case 0: return "Success";
    case 1: return "Interface not supported.";
    case 2: return "Not online, make sure the network is normal.";
    default: return "";
  }
}

// Whether the device answers a login of its own family's adapter and refuses
// these credentials. The probe library's "login failed" covers that and a
// device that was not reached alike; the operator mends them differently.
// On the worker thread: each library reports its last error per thread.
bool RefusesCredentials(int vendor, const std::string& host, std::uint16_t port, const std::string& user,
                        const std::string& password) {
  std::unique_ptr<TNetDVRBase> adapter;
  // Vendors other than HX are tried with the Hik adapter; the caller asks for these two families
  // only.
  if (vendor == HXTypeCode)
    adapter = std::make_unique<THXNetDVR>();
  else
    adapter = std::make_unique<THikNetDVR>();
  const bool accepted = adapter->Login(host, user, port, password);
  // The error is read before Logout, whose own library call could replace it.
  const auto error = static_cast<DWORD>(adapter->GetLastError());
  adapter->Logout();
  if (accepted) return false;
  // Each library has its own code for a wrong password. Any other error, such as an unreachable
  // device, returns false and leaves the probe's own reason standing.
  return vendor == HXTypeCode ? error == VENDORNET_ERR_BAD_PASSWORD : error == NET_DVR_PASSWORD_ERROR;
}

}  // namespace

// Replaceable, so the question can be answered without the box. Only Yes counts as consent.
std::function<bool(const std::string& text)> TfrmDVRDevice::Confirm = [](const std::string& text) {
  return ShowConfirmBox(text, 0, 0, 0) == IDYES;
};

std::function<void(QWidget* over, const std::string& text)> TfrmDVRDevice::MessageStrip =
    [](QWidget* over, const std::string& text) { ShowMessageStrip(NoticeHandleOf(over), text, nullptr, 0, 5000); };

TfrmDVRDevice::TfrmDVRDevice(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  QFont face = QyFont(QString::fromUtf8("宋体"), 9);
  face.setPixelSize(12);
  setFont(face);
  setWindowTitle(QStringLiteral("Add Device"));
  auto* outer = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  // Each logical column takes two grid columns, the caption and then the control: column 1 lands
  // in grid columns 2 and 3. A null caption leaves its cell empty.
  auto place = [&](int row, int column, const char* caption, QWidget* control) {
    if (caption != nullptr) grid->addWidget(new QLabel(QString::fromUtf8(caption), this), row, column * 2);
    grid->addWidget(control, row, column * 2 + 1);
  };
  auto line = [this](int maxLength = 0) {
    auto* edit = new QLineEdit(this);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    edit->setMinimumWidth(150);
    return edit;
  };
  edSysNo = line();
  edSysNo->setReadOnly(true);
  cmbVendor = new QComboBox(this);
  cmbVendor->setMaxVisibleItems(30);
  edParent = line();
  edParent->setReadOnly(true);
  // The name, user and password boxes cut nothing: a stored value shows
  // whole, and OK refuses one typed too long.
  edName = line();
  seLevel = Spin(this, 1, 255, 3);
  edIP = line();
  edPort = line(5);
  edLogoUser = line();
  edLogoPSW = line();
  edLogoPSW->setEchoMode(QLineEdit::Password);
  seCamera = Spin(this, 0, 32, 2);
  seCameraBase = Spin(this, 1, 30000);
  seAlarmIn = Spin(this, 0, 64, 2);
  seAlarmOut = Spin(this, 0, 64);
  seWebPort = Spin(this, 80, 30000);
  chkUseAlias = new QCheckBox(QStringLiteral("Use Alias"), this);
  for (TSpinEdit* spin : {seLevel, seCamera, seCameraBase, seAlarmIn, seAlarmOut, seWebPort})
    spin->setMinimumHeight(edName->sizeHint().height());
  btnGet = new QPushButton(QStringLiteral("Get"), this);
  btnGet->setToolTip(QStringLiteral("Reading device on the camera number"));
  btnSetAlias = new QPushButton(QStringLiteral("Ali"), this);
  btnSetAlias->setToolTip(QStringLiteral("Set camera alias"));

  place(0, 0, "Number:", edSysNo);
  place(1, 0, "Verdor:", cmbVendor);
  place(2, 0, "Inherit from", edParent);
  place(3, 0, "Name:", edName);
  place(4, 0, "Level:", seLevel);
  place(5, 0, "Address:", edIP);
  place(6, 0, "Port:", edPort);
  place(7, 0, "User:", edLogoUser);
  place(0, 1, "Password:", edLogoPSW);
  place(1, 1, "Camera count:", seCamera);
  place(2, 1, "Start number:", seCameraBase);
  place(3, 1, "Alarm input:", seAlarmIn);
  place(4, 1, "Alarm output:", seAlarmOut);
  place(5, 1, "Web Port:", seWebPort);
  place(6, 1, nullptr, chkUseAlias);
  auto* probe = new QHBoxLayout;
  probe->addWidget(btnGet);
  probe->addWidget(btnSetAlias);
  probe->addStretch();
  // Grid column 3 is the control cell of logical column 1, so the two buttons line up under the
  // right-hand fields.
  grid->addLayout(probe, 7, 3);
  outer->addLayout(grid);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 8, 0, 0);
  buttons->addStretch();
  btnOK = new QPushButton(QStringLiteral("Add"), this);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Close"), this);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  outer->addLayout(buttons);
  // A single border: the dialog takes the size of what it shows.
  outer->setSizeConstraint(QLayout::SetFixedSize);

  connect(cmbVendor, &QComboBox::currentIndexChanged, this, [this] { cmbVendorChange(); });
  seCamera->OnChange = [this](TSpinEdit*) { seCameraChange(); };
  // The dialog watches the port box's key presses itself, in eventFilter.
  edPort->installEventFilter(this);
  connect(btnGet, &QPushButton::clicked, this, [this] { btnGetClick(); });
  connect(btnSetAlias, &QPushButton::clicked, this, [this] { btnSetAliasClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  // Esc closes the dialog, as "Close" does.
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  FormCreate();
}

void TfrmDVRDevice::FormCreate() {
  // The vendor code is stored as the entry's data, so the order of the list can change without
  // touching VendorCode.
  for (int code : kVendorCodes) cmbVendor->addItem(QString::fromLatin1(DVRSeriesNames[code]), code);
  editMode_ = false;
  const std::string camera = Translate("Camera");
  AliasList.clear();
  // The number is padded to two digits, so the first captions end in 01, 02 and so on up to 32.
  for (int i = 1; i <= kAliasCount; ++i) AliasList.push_back(camera + QString::asprintf("%.2d", i).toStdString());
  ResetFields();
  shown_ = false;
  TranslateControl(this);
  // Selecting the first vendor here fills in nothing: vendor defaults are
  // the page's to allow.
  cmbVendor->setCurrentIndex(0);
  edName->setFocus();
}

// Puts the fields at the values for a new device with a newly made ID. The vendor, the alias list
// and the edit mode are left as they are.
void TfrmDVRDevice::ResetFields() {
  edParent->clear();
  edSysNo->setText(Q(NewGuidString()));
  edName->clear();
  edIP->clear();
  edLogoUser->setText(QStringLiteral("admin"));
  edLogoPSW->clear();
  seCameraBase->SetValue(1);
  seCamera->SetValue(1);
  edPort->setText(QStringLiteral("8000"));
  seLevel->SetValue(10);
  seAlarmIn->SetValue(0);
  seAlarmOut->SetValue(0);
  seWebPort->SetValue(80);
}

// Only the mode and the button caption change here. The record to edit is given separately through
// SetDevice, and the code that uses it checks both.
void TfrmDVRDevice::SetEditMode(bool modify) {
  editMode_ = modify;
  btnOK->setText(Q(Translate(modify ? "OK" : "Add")));
  btnOK->show();
  btnCancel->show();
}

void TfrmDVRDevice::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // From here on a changed camera count may pick a new start number; values filled in before the
  // first showing leave it alone.
  shown_ = true;
}

bool TfrmDVRDevice::eventFilter(QObject* watched, QEvent* event) {
  // The port box takes digits and backspace only.
  if (watched == edPort && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Keys that move the cursor or the focus, and Delete, pass as well as the digits.
    const bool editing = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Left ||
                         key->key() == Qt::Key_Right || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                         key->key() == Qt::Key_Delete || key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
    // Returning true swallows the key before the box sees it. Text can still arrive without key
    // presses, for example from the box's context menu, so the number is checked again when it is
    // used.
    if (!editing && !(text.size() == 1 && text[0] >= u'0' && text[0] <= u'9')) return true;
  }
  return QDialog::eventFilter(watched, event);
}

// A stored value has to be shown through here and not set on the box directly, because stored_
// keeps what was shown and Validate uses that to let an old, overlong value pass.
void TfrmDVRDevice::ShowStored(QLineEdit* box, const std::string& value) { stored_.Show(box, value); }

std::string TfrmDVRDevice::Entry(const QLineEdit* box) const { return stored_.Entry(box); }

// Gives -1 when nothing is selected.
int TfrmDVRDevice::VendorCode() const {
  return cmbVendor->currentIndex() < 0 ? -1 : cmbVendor->currentData().toInt();
}

// Gives -1 for text that is not a whole number or does not fit an int: " 8000 " gives 8000, an
// empty box -1. The range is left to the callers, who treat a bad number differently.
int TfrmDVRDevice::PortNumber() const {
  bool ok = false;
  const int port = edPort->text().trimmed().toInt(&ok);
  return ok ? port : -1;
}

// Works only once VendorDefaults is set, so that choosing the vendor of a stored device does not
// wipe its password and port. HX devices get port 80, the others 8000.
void TfrmDVRDevice::cmbVendorChange() {
  if (!VendorDefaults) return;
  chkUseAlias->setChecked(false);
  edLogoPSW->clear();
  edPort->setText(VendorCode() == HXTypeCode ? QStringLiteral("80") : QStringLiteral("8000"));
}

// Asks DeviceMgr for a start number that suits the new camera count. Nothing happens before the
// first showing, while the probe fills in its count, or without a DeviceMgr.
void TfrmDVRDevice::seCameraChange() {
  if (!shown_ || fillingCounts_ || DeviceMgr == nullptr) return;
  seCameraBase->SetValue(DeviceMgr->AllocCameraBase(seCamera->Value(), editMode_ ? Device() : nullptr));
}

// Runs the checks in order and stops at the first that fails, so the operator sees one notice at a
// time. The question about zero cameras comes before the checks for empty fields and for a
// repeated address, so a Yes there does not yet mean the entry is accepted.
bool TfrmDVRDevice::Validate() {
  const int port = PortNumber();
  if (port < 1 || port > 65535) {
    ShowBalloonBelow(Translate("Port error, range:") + "1-65535", edPort, 5000);
    edPort->setFocus();
    return false;
  }
  if (cmbVendor->currentIndex() < 0) {
    ShowBalloonBelow(Translate("Please input the data integrity!"), cmbVendor, 5000);
    cmbVendor->setFocus();
    return false;
  }
  // The text first shown for a box goes along with its limit, so a long stored value passes while
  // a newly typed one is refused.
  for (const auto& [box, limit] : {std::pair{edName, kNameLength}, std::pair{edLogoUser, kUserLength},
                                    std::pair{edLogoPSW, kPasswordLength}}) {
    if (RefuseLongEntry(box, limit, stored_.Shown(box))) return false;
  }
  if (seCamera->Value() == 0) {
    std::string text = Translate(
        "Warning: the quantity of the camera for 0 causes the video source does not work! %s do you want to continue "
        "this operation?");
    if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, "\n\r");
    // With no Confirm function set, the answer counts as No.
    if (!(Confirm && Confirm(text))) {
      seCamera->Edit()->setFocus();
      return false;
    }
  }
  const QString host = edIP->text().trimmed();
  if (host.isEmpty() || edPort->text().trimmed().isEmpty() || edLogoUser->text().isEmpty()) {
    ShowBalloon(Translate("Address, port number, user name, password cannot be empty!"), NoticeHandleOf(this));
    return false;
  }
  if (edName->text().trimmed().isEmpty()) {
    ShowBalloon(Translate("Please input the data integrity!"), NoticeHandleOf(this));
    return false;
  }
  // When a device is edited its own record is passed along, as it already holds this address and
  // port; when one is added, null is passed.
  if (DeviceMgr != nullptr && DeviceMgr->HostInUse(S(host), port, editMode_ ? Device() : nullptr)) {
    ShowBalloon(Translate("Cannot add the same repeated IP and port number of the video source!"),
                NoticeHandleOf(this));
    return false;
  }
  return true;
}

void TfrmDVRDevice::btnOKClick() {
  if (!Validate()) return;
  // The callback runs while the dialog is still open and its fields are filled, and gets back the
  // addUser_ value registered with it.
  if (onAdd_) onAdd_(addUser_, this);
  // The modeless add dialog stays open for the next device.
  if (isModal())
    accept();
  else
    setResult(QDialog::Accepted);
}

// Asks the device for its channel and alarm counts through a library loaded at run time and fills
// them in. Missing fields, a bad port or a missing library end it before anything is sent.
void TfrmDVRDevice::btnGetClick() {
  const std::string address = S(edIP->text().trimmed());
  if (address.empty() || edPort->text().trimmed().isEmpty() || edLogoUser->text().isEmpty()) {
    ShowBalloonOn(Translate("Address, port number, user name, password cannot be empty!"), btnGet, 5000);
    return;
  }
  // A port the device cannot have is not cut to 16 bits and probed there.
  const int typedPort = PortNumber();
  if (typedPort == 0 || typedPort > 65535) {
    ShowBalloonBelow(Translate("Port error, range:") + "1-65535", edPort, 5000);
    edPort->setFocus();
    return;
  }
  // Loaded for this probe only: a library put beside the program while it
  // runs is used at the next press.
  compat::HMODULE library = compat::LoadLibrary("Devmux.dll");
  // A library without this function is treated like a missing one, but has to be freed before
  // returning.
  auto getProp = reinterpret_cast<TDevmuxGetProp>(library ? compat::GetProcAddress(library, "DevmuxGetProp") : nullptr);
  if (getProp == nullptr) {
    if (library != nullptr) compat::FreeLibrary(library);
    ShowBalloonOn(Translate("The lack of access to the component properties!"), btnGet, 5000);
    return;
  }
  TDevPropInfo info;
  // The record starts zeroed, so a count the library does not write reads as 0.
  std::memset(&info, 0, sizeof info);
  ShowWaitForm(true, this, 1, 0);
  SetWaitText("", Translate("Retrieving attributes") + "...");
  // The window still handles input during the wait, and a second press would start another probe.
  // Both outcomes reach the line that enables the button again.
  btnGet->setEnabled(false);
  const int vendor = VendorCode();
  // Only text that is no usable number is still negative here, and it is probed at 8000. The cast
  // loses nothing, as 0 and values above 65535 have been turned away.
  const auto port = static_cast<std::uint16_t>(typedPort < 0 ? 8000 : typedPort);
  const std::string user = S(edLogoUser->text());
  const std::string password = S(edLogoPSW->text());
  int result = -1;
  bool refused = false;
  // Resolving and probing wait on the network: the window keeps painting.
  TExecThread::RunAndWait([&] {
    // An address that is not a host name skips the resolver, so this has to start as true.
    bool resolved = true;
    const std::string host = IsHostName(address) ? ResolveHost(address, &resolved) : address;
    // A name that does not resolve names no device: nothing is asked of the
    // stand-in address the resolver answers then.
    result = resolved ? getProp(static_cast<std::uint8_t>(vendor), host.c_str(), user.c_str(), password.c_str(),
                                port, &info)
                      : 2;
    refused = result == 2 && resolved && (vendor == HikTypeCode || vendor == HXTypeCode) &&
              RefusesCredentials(vendor, host, port, user, password);
  });
  // A confirmed password refusal replaces the probe's vaguer reason for the same result.
  const std::string reason = Translate(refused ? "The user name or password is wrong." : ProbeReason(result));
  ShowWaitForm(false, nullptr, 0, 0);
  if (result != 0) {
    if (MessageStrip) MessageStrip(this, Translate("Access failure, because of") + " " + reason);
  } else {
    // The counts go in without a new start number: a changed device keeps its
    // numbers, a new one takes the run the count asks for below.
    fillingCounts_ = true;
    seCamera->SetValue(info.ChannelCount);
    fillingCounts_ = false;
    seAlarmIn->SetValue(info.AlarmInCount);
    seAlarmOut->SetValue(info.AlarmOutCount);
    // Called by hand because fillingCounts_ held back the change above. The new device gets a
    // start number for the count now in the box.
    if (!editMode_) seCameraChange();
    if (MessageStrip) MessageStrip(this, reason);
  }
  btnGet->setEnabled(true);
  // Freed only now, after the worker has finished with getProp, which points into this library.
  compat::FreeLibrary(library);
}

// Opens the alias window above the camera count box with one row per camera. It is not modal: this
// method returns at once, and the results come later through the two callbacks.
void TfrmDVRDevice::btnSetAliasClick() {
  auto* dropDown = new TfrmCameraAlias(this);
  // The window frees itself when closed, so no pointer to it is kept.
  dropDown->setAttribute(Qt::WA_DeleteOnClose);
  dropDown->setFont(font());
  const QPoint anchor = seCamera->mapToGlobal(QPoint(0, 0));
  dropDown->move(anchor.x(), anchor.y() - dropDown->height());
  dropDown->lbDVS->setText(Q(Translate("Video device") + ": ") + edName->text());
  dropDown->ClearCameras();
  for (int row = 1; row <= seCamera->Value(); ++row) {
    // Rows count from 1 and the lists from 0. An edited device supplies its own aliases; otherwise
    // AliasList does, with an empty caption for rows past its end.
    const std::string caption = editMode_ && Device() != nullptr ? Device()->GetCameraAlias(row - 1)
                                : row - 1 < static_cast<int>(AliasList.size()) ? AliasList[row - 1]
                                                                               : std::string();
    dropDown->AddCamera(Q(caption), row);
  }
  dropDown->SetOnOK([this](void*, TfrmCameraAlias* sender) { OnAliasOK(sender); }, this);
  dropDown->SetOnSync([this](void*, TfrmCameraAlias* sender) { OnAliasSync(sender); }, this);
  dropDown->show();
}

// Takes over the captions: into the live record when a device is edited, or into AliasList while
// one is being added.
void TfrmDVRDevice::OnAliasOK(TfrmCameraAlias* dropDown) {
  AliasesEdited = true;
  const QStringList captions = dropDown->Captions();
  if (editMode_) {
    TNetDVR* device = Device();
    // The record was deleted while the alias window was open, so there is nothing to write to.
    if (device == nullptr) return;
    // Captions beyond the device's channel count are dropped. A shorter alias list grows in step:
    // with 2 aliases and 4 channels, rows 0 and 1 overwrite, and rows 2 and 3 are appended at just
    // those positions.
    for (int i = 0; i < captions.size() && i < device->ChannelCount; ++i) {
      if (i < static_cast<int>(device->CameraAliases.size()))
        device->CameraAliases[i] = S(captions[i]);
      else
        device->CameraAliases.push_back(S(captions[i]));
    }
  } else {
    AliasList.clear();
    for (const QString& caption : captions) AliasList.push_back(S(caption));
  }
}

// Reads the channel names from the edited device and shows the rows anew. While a device is being
// added there is nothing to log in to, so the rows only get numbered default captions.
void TfrmDVRDevice::OnAliasSync(TfrmCameraAlias* dropDown) {
  if (const TNetDVR* device = editMode_ ? Device() : nullptr) {
    std::unique_ptr<TNetDVRBase> adapter;
    if (device->Vendor == HXTypeCode)
      adapter = std::make_unique<THXNetDVR>();
    else
      adapter = std::make_unique<THikNetDVR>();
    // The connection data is copied before the wait, so the worker uses the adapter alone and
    // never touches a record that may be deleted meanwhile.
    adapter->SetHost(device->Host);
    adapter->Port = device->Port;
    adapter->User = device->User;
    adapter->Password = device->Password;
    bool online = false;
    std::vector<std::string> names;
    // The login waits on the device: the window keeps painting meanwhile,
    // and other windows may delete the record; it is found again after.
    TExecThread::RunAndWait([&] {
      adapter->SetActive(true);
      online = adapter->Active;
      if (!online) return;
      // Channels without an object are skipped, so the list of names can be shorter than the
      // adapter's count; the record's channel count is later taken from that list.
      for (int i = 0; i < adapter->ChannelCount; ++i)
        if (TDVRChannel* channel = adapter->GetChannel(i)) names.push_back(channel->Name.Get());
      adapter->SetActive(false);
    });
    // The pointer from before the wait must not be used any more; this lookup tells whether the
    // record still exists.
    TNetDVR* found = Device();
    if (found == nullptr) {
      MessageStrip(this, FillIn(Translate("%s was deleted in another window."), {edName->text().toStdString()}));
    } else if (online) {
      NamesSynced = true;
      found->ChannelCount = static_cast<int>(names.size());
      seCamera->SetValue(found->ChannelCount);
      // The names replace the aliases too, and they go into the live record at once, without
      // waiting for OK.
      found->CameraNames = names;
      found->CameraAliases = names;
    }
  }
  // Looked up once more for the rows. If the record is gone or the dialog is adding, the captions
  // are "Camera" and the row number.
  const TNetDVR* device = editMode_ ? Device() : nullptr;
  dropDown->ClearCameras();
  for (int row = 1; row <= seCamera->Value(); ++row) {
    const std::string caption = device != nullptr ? device->GetChannelName(row - 1)
                                                  : Translate("Camera") + std::to_string(row);
    dropDown->AddCamera(Q(caption), row);
  }
}

// Keeps the ID only, never the pointer. Null clears it, and Device then finds nothing.
void TfrmDVRDevice::SetDevice(const TNetDVR* device) { deviceID_ = device != nullptr ? device->ID : std::string(); }

// Gives the record as it is now, or null when none is set, there is no DeviceMgr, the record is
// gone, or the ID belongs to an object of another type. Callers must test the result each time and
// not hold it across a wait.
TNetDVR* TfrmDVRDevice::Device() const {
  if (deviceID_.empty() || DeviceMgr == nullptr) return nullptr;
  return dynamic_cast<TNetDVR*>(DeviceMgr->FindObject(deviceID_));
}
