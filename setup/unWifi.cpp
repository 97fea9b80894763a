/*
 * Lists the wireless networks a chosen camera reports and sends it the network to join. The device
 * list holds hosts and ports instead of adapters, and Chosen turns the current entry into a live
 * adapter whenever one is needed. A search fills the network list, a click on a row copies it into
 * the edit fields, and the set button sends those fields. Both exchanges run through
 * RunP2PExchange and share the Busy flag, so neither starts while the other is under way.
 */
#include "setup/unWifi.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "compat/strutil.h"
#include "core/IpcamMessages.h"
#include "core/Language.h"
#include "core/NetDVRCore.h"
#include "setup/P2PPages.h"

namespace {
QString Tr(const std::string& text) { return QString::fromStdString(Translate(text)); }
// The order must match the header labels set in the constructor, as rows are written and read by
// these numbers.
enum Column { colSSID, colSignal, colMode, colSecurity, colStatus };
}  // namespace

TfrmWifi::TfrmWifi(const std::vector<TNetDVRBase*>& adapters, TFindDVR findDVR, QWidget* parent)
    : QDialog(parent), findDVR_(std::move(findDVR)) {
  setObjectName(QStringLiteral("frmWifi"));
  setWindowTitle(QStringLiteral("WIFI"));
  resize(560, 480);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QFormLayout;
  cbbDevices = new QComboBox(this);
  cbbDevices->setObjectName(QStringLiteral("cbbDevices"));
  top->addRow(Tr("Select Device:"), cbbDevices);
  layout->addLayout(top);
  lvWifi = new QTreeWidget(this);
  lvWifi->setObjectName(QStringLiteral("lvWifi"));
  lvWifi->setRootIsDecorated(false);
  lvWifi->setHeaderLabels({Tr("SSID"), Tr("Signal"), Tr("Wifi Mode"), Tr("Security"), Tr("Status")});
  lvWifi->header()->resizeSection(colSSID, 160);
  layout->addWidget(lvWifi);
  auto* edit = new QFormLayout;
  edtSSID = new QLineEdit(this);
  edtSSID->setObjectName(QStringLiteral("edtSSID"));
  cbbMode = new QComboBox(this);
  cbbMode->setObjectName(QStringLiteral("cbbMode"));
  cbbMode->addItems({Tr("Route"), Tr("P2P")});
  // Nothing is preselected, so an untouched box reads as -1, which btnSetClick turns into its own
  // value for "none chosen".
  cbbMode->setCurrentIndex(-1);
  cbbSecurity = new QComboBox(this);
  cbbSecurity->setObjectName(QStringLiteral("cbbSecurity"));
  // The entries follow the order of kWifiSecurity, because btnSetClick sends the index of the
  // entry as the security code.
  for (const auto& word : ipcam::kWifiSecurity) cbbSecurity->addItem(Tr(word));
  cbbSecurity->setCurrentIndex(-1);
  edtPassword = new QLineEdit(this);
  edtPassword->setObjectName(QStringLiteral("edtPassword"));
  edtPassword->setEchoMode(QLineEdit::Password);
  edtConfirmPwd = new QLineEdit(this);
  edtConfirmPwd->setObjectName(QStringLiteral("edtConfirmPwd"));
  edtConfirmPwd->setEchoMode(QLineEdit::Password);
  edit->addRow(Tr("SSID:"), edtSSID);
  edit->addRow(Tr("Wifi Mode:"), cbbMode);
  edit->addRow(Tr("Security:"), cbbSecurity);
  edit->addRow(Tr("Password:"), edtPassword);
  edit->addRow(Tr("Confirm Password:"), edtConfirmPwd);
  layout->addLayout(edit);
  auto* buttons = new QHBoxLayout;
  btnSearch = new QPushButton(Tr("Search"), this);
  btnSearch->setObjectName(QStringLiteral("btnSearch"));
  btnSet = new QPushButton(Tr("Set Wifi"), this);
  btnSet->setObjectName(QStringLiteral("btnSet"));
  btnCancel = new QPushButton(Tr("Close"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addStretch();
  buttons->addWidget(btnSearch);
  buttons->addWidget(btnSet);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  // The adapter pointers are read only here. An entry keeps two strings, host and port, and Chosen
  // relies on exactly that pair; null adapters get no entry.
  for (TNetDVRBase* adapter : adapters)
    if (adapter)
      cbbDevices->addItem(QString::fromStdString(adapter->DeviceName),
                          QStringList{QString::fromStdString(adapter->Host.Get()), QString::number(adapter->Port)});
  // Adding the first entry to an empty list selects it, so the choice is taken back to make the
  // operator pick a camera.
  cbbDevices->setCurrentIndex(-1);
  connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
  connect(lvWifi, &QTreeWidget::itemClicked, this, [this] { lvWifiClick(); });
  connect(btnSet, &QPushButton::clicked, this, [this] { btnSetClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::accept);
  TranslateControl(this);
}

// The entry's data is split into host and port and handed to findDVR_. Without a findDVR_ every
// entry counts as gone.
TCameraChannel TfrmWifi::Chosen() {
  const QStringList key = cbbDevices->currentData().toStringList();
  if (cbbDevices->currentIndex() < 0 || key.size() != 2) {
    P2PBalloon("Please select a camera!", cbbDevices);
    return {};
  }
  TNetDVRBase* adapter = findDVR_ ? findDVR_(key[0].toStdString(), static_cast<WORD>(key[1].toUInt())) : nullptr;
  if (!adapter) {
    // The name is read before the entry is removed, since the list's current text changes with the
    // removal.
    const std::string shown = cbbDevices->currentText().toStdString();
    cbbDevices->removeItem(cbbDevices->currentIndex());
    cbbDevices->setCurrentIndex(-1);
    P2PBalloon(FillIn(Translate("%s was deleted in another window."), {shown}), cbbDevices);
    return {};
  }
  return {adapter, 0};
}

void TfrmWifi::btnSearchClick() {
  if (Busy) return;
  // Asked before the list is cleared, so the networks shown so far stay when there is no camera to
  // search with.
  if (!Chosen().Adapter) return;
  lvWifi->clear();
  Busy = true;
  std::vector<ipcam::WifiAp> networks;
  // The camera is looked up again through the callback instead of reusing the adapter found above.
  // The networks are collected in a local vector that the rows are built from afterwards; if none
  // arrive, the list stays empty.
  RunP2PExchange(this, btnSearch, "WIFI", "Getting Wifi Info...", [this](QWidget*) { return Chosen(); },
                 [&](ipcam::Settings& settings) { return settings.ListWifi(networks); }, nullptr, "Search Failed!");
  for (const auto& n : networks) {
    auto* row = new QTreeWidgetItem(lvWifi);
    row->setText(colSSID, QString::fromStdString(n.Ssid));
    row->setText(colSignal, QString::number(n.Signal));
    row->setText(colMode, Tr(ipcam::WordOf(ipcam::kWifiModes, n.Mode)));
    row->setText(colSecurity, QString::fromStdString(ipcam::WordOf(ipcam::kWifiSecurity, n.Security)));
    row->setText(colStatus, QString::fromStdString(ipcam::WordOf(ipcam::kWifiStatus, n.Status)));
  }
  Busy = false;
}

// Copies the clicked row into the edit fields. The password boxes are emptied so that a password
// typed for one network is not sent with another.
void TfrmWifi::lvWifiClick() {
  QTreeWidgetItem* row = lvWifi->currentItem();
  if (!row) return;
  edtSSID->setText(row->text(colSSID));
  cbbMode->setCurrentIndex(cbbMode->findText(Tr(row->text(colMode).toStdString())));
  cbbSecurity->setCurrentIndex(cbbSecurity->findText(row->text(colSecurity)));
  edtPassword->clear();
  edtConfirmPwd->clear();
}

void TfrmWifi::btnSetClick() {
  if (Busy) return;
  // Only the selection is tested here; a camera deleted meanwhile is noticed by Chosen during the
  // exchange. These early returns come before Busy is set, as otherwise it would stay true and
  // block both buttons.
  if (cbbDevices->currentIndex() < 0) return P2PBalloon("Please select a camera!", cbbDevices);
  if (compat::Trim(edtPassword->text().toStdString()) != compat::Trim(edtConfirmPwd->text().toStdString()))
    return P2PBalloon("The passwords are not the same!", edtPassword);
  Busy = true;
  ipcam::WifiAp network;
  network.Ssid = edtSSID->text().toStdString();
  // The first entry, "Route", is sent as 1 and "P2P" as 2, which leaves 0 free for no choice.
  network.Mode = cbbMode->currentIndex() + 1;  // none chosen: 0
  // The index goes out unchanged here, so 0 is a real choice and no choice needs a value of its
  // own, 255.
  network.Security = cbbSecurity->currentIndex() < 0 ? 255 : cbbSecurity->currentIndex();
  const std::string password = edtPassword->text().toStdString();
  RunP2PExchange(this, btnSet, nullptr, nullptr, [this](QWidget*) { return Chosen(); },
                 [&](ipcam::Settings& settings) { return settings.JoinWifi(network, password); },
                 "Set successfully!", "Set Failed!");
  Busy = false;
}
