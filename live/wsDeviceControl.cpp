/*
 * Runs one action (restart, shutdown or setting the clock) over the ticked devices, one after
 * another, from a drop-down list. showEvent fills the list from DeviceManager and sets two of the
 * action labels by the operator's rights; a label click leads to ONReboot, which looks up each
 * ticked device by host and port and hands it to RunAction, where the slow calls run beside the
 * window. Since messages are handled between devices, running_ keeps a second batch and a refill
 * out, and Stopped ends the loop.
 */
#include "live/wsDeviceControl.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "compat/datetime.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/NetDVRCore.h"
#include "core/WaitForm.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

constexpr int kHostRole = Qt::UserRole;
constexpr int kPortRole = Qt::UserRole + 1;

// The frame drawn round the drop-down.
const QColor kFrameColour(61, 149, 255);

}  // namespace

TfrmDeviceControl::TfrmDeviceControl(QWidget* owner) : TDropDownForm(owner) {
  setObjectName(QStringLiteral("frmDeviceControl"));
  resize(300, 340);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->setSpacing(4);
  lvDevice = new QTreeWidget(this);
  lvDevice->setObjectName(QStringLiteral("lvDevice"));
  lvDevice->setRootIsDecorated(false);
  lvDevice->setColumnCount(2);
  lvDevice->setHeaderLabels({Tr("Device Name"), Tr("Result")});
  lvDevice->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvDevice->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvDevice->header()->resizeSection(0, 170);
  outer->addWidget(lvDevice, 1);

  // The tag is the action code a click hands to ONReboot; the 0 and 1 of the select labels match
  // the argument of ONSelected, and the -1 of lbClose is not read by its handler.
  auto label = [this](const char* text, int tag) {
    auto* l = new TQyLabel(this);
    l->setText(Tr(text));
    l->setProperty("tag", tag);
    l->setCursor(Qt::PointingHandCursor);
    return l;
  };
  auto* selectLine = new QHBoxLayout;
  lbCount = new QLabel(this);
  lbSelectAll = label("Select All", 0);
  lbSelectNone = label("Select None", 1);
  selectLine->addWidget(lbCount);
  selectLine->addStretch();
  selectLine->addWidget(lbSelectAll);
  selectLine->addWidget(lbSelectNone);
  outer->addLayout(selectLine);
  auto* actionLine = new QHBoxLayout;
  lbReboot = label("Reboot", kReboot);
  lbShutdown = label("Shutdown", kShutdown);
  lbSetTimer = label("Synchron time", kSyncTime);
  lbClose = label("Close", -1);
  // Shutting devices down is for administrators: the owner shows it.
  lbShutdown->hide();
  // showEvent leaves this label alone, so it stays off until the owner both shows and enables it.
  lbShutdown->setEnabled(false);
  for (QWidget* w : {lbReboot, lbShutdown, lbSetTimer}) actionLine->addWidget(w);
  actionLine->addStretch();
  actionLine->addWidget(lbClose);
  outer->addLayout(actionLine);

  lbSelectAll->OnClick = [this](QWidget*) { ONSelected(0); };
  lbSelectNone->OnClick = [this](QWidget*) { ONSelected(1); };
  for (TQyLabel* l : {lbReboot, lbShutdown, lbSetTimer})
    l->OnClick = [this, l](QWidget*) {
      if (l->isEnabled()) ONReboot(l->property("tag").toInt());
    };
  lbClose->OnClick = [this](QWidget*) { QyLabel5Click(); };
}

TfrmDeviceControl::~TfrmDeviceControl() = default;

void TfrmDeviceControl::paintEvent(QPaintEvent* e) {
  TDropDownForm::paintEvent(e);
  QPainter p(this);
  p.setPen(kFrameColour);
  // A one-pixel outline is drawn one pixel wider and higher than its rectangle, so a 300 by 340
  // form needs 299 by 339 to keep its right and bottom lines inside.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfrmDeviceControl::FillList() {
  if (DeviceManager == nullptr) return;
  lvDevice->clear();
  TDeviceList devices;
  DeviceManager->GetDeviceList(devices);
  for (auto& [id, record] : devices) {
    auto* row = new QTreeWidgetItem(lvDevice, {QString::fromStdString(ShownText(record->DeviceName)), QString()});
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Unchecked);
    // The row knows its device by host and port: the device may leave the
    // tree while a batch lets the operator's input in.
    row->setData(0, kHostRole, QString::fromStdString(record->Host));
    row->setData(0, kPortRole, static_cast<int>(record->Port));
  }
}

void TfrmDeviceControl::showEvent(QShowEvent* e) {
  TDropDownForm::showEvent(e);
  // A form shown again during a batch must keep its rows, which ONReboot walks by index, and its
  // disabled label. Without a HasRight callback both labels below are disabled.
  if (running_) return;
  FillList();
  lbCount->setText(Tr("Count") + ":" + QString::number(lvDevice->topLevelItemCount()));
  lbReboot->setEnabled(HasRight && HasRight(3, 7));
  lbSetTimer->setEnabled(HasRight && HasRight(3, 8));
}

void TfrmDeviceControl::ONSelected(int tag) {
  for (int i = 0; i < lvDevice->topLevelItemCount(); ++i)
    lvDevice->topLevelItem(i)->setCheckState(0, tag == 0 ? Qt::Checked : Qt::Unchecked);
}

QString TfrmDeviceControl::Result(int row) const {
  QTreeWidgetItem* item = lvDevice->topLevelItem(row);
  return item ? item->text(1) : QString();
}

// Logs in if needed, then makes one device call whose success is the result. now and done are
// captured by reference, so RunAndWait must not return before the work has ended. Setting the time
// also requires the device to be active after the login attempt; the Reboot calls, 0 for a restart
// and 1 for a shutdown, are made either way.
bool TfrmDeviceControl::RunAction(TNetDVRBase* device, int tag) {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  bool done = false;
  // The login and the device's answer may take seconds: beside the window.
  TExecThread::RunAndWait([&] {
    if (!device->Active) device->SetActive(true);
    switch (tag) {
      case kReboot:
        done = device->Reboot(0);
        break;
      case kShutdown:
        done = device->Reboot(1);
        break;
      default:
        done = device->Active && device->SetTime(now);
        break;
    }
  });
  return done;
}

void TfrmDeviceControl::ONReboot(int tag) {
  // WaitWithMessages lets clicks through, so a second click can arrive while the loop below is
  // still on the stack.
  if (running_) return;
  bool anyTicked = false;
  for (int i = 0; i < lvDevice->topLevelItemCount(); ++i)
    anyTicked = anyTicked || lvDevice->topLevelItem(i)->checkState(0) == Qt::Checked;
  if (!anyTicked) return;
  TQyLabel* clicked = tag == kReboot ? lbReboot : tag == kShutdown ? lbShutdown : lbSetTimer;
  const std::string word = Translate(tag == kReboot ? "Reboot" : tag == kShutdown ? "Shutdown" : "Synchron time");
  const std::string deviceWord = Translate("Device");
  const std::string fail = Translate("Fail!");
  const std::string success = Translate("Success");
  clicked->setEnabled(false);
  running_ = true;
  ShowWaitForm(true, this, 1, 0);
  int tried = 0, succeeded = 0;
  for (int i = 0; i < lvDevice->topLevelItemCount() && !Stopped; ++i) {
    QTreeWidgetItem* row = lvDevice->topLevelItem(i);
    if (row->checkState(0) != Qt::Checked) continue;
    const std::string host = row->data(0, kHostRole).toString().toStdString();
    const int port = row->data(0, kPortRole).toInt();
    const std::string caption = row->text(0).toStdString();
    // The number is the row's place in the list, not a count of ticked devices: ticking just the
    // third row shows [3].
    const std::string lead = word + " " + deviceWord + "[" + std::to_string(i + 1) + "] " + caption;
    SetWaitText(std::string(), lead + " ...");
    WaitWithMessages(50);
    // The form may have been closed during the wait, and then no further request goes out.
    if (Stopped) break;
    // Looked up again after every wait: the device may have been deleted
    // from the tree, or have left the connection manager with a reload.
    const TNetDVR* record = DeviceManager != nullptr ? DeviceManager->FindDevice(host, port) : nullptr;
    TNetDVRBase* device =
        record != nullptr && ConnectionManager != nullptr ? ConnectionManager->FindDVR(host, port) : nullptr;
    // A device that is no longer found is marked as failed but neither reported to OnOperation nor
    // counted as tried. With three ticked, one gone and one refusing, the final counts are 2 tried
    // and 1 successful.
    if (device == nullptr) {
      row->setText(1, QString::fromStdString(fail));
      SetWaitText(std::string(), lead + fail);
      continue;
    }
    // Copied before RunAction, since the record may not outlast the wait inside it.
    const std::string name = record->DeviceName;
    const bool ok = RunAction(device, tag);
    const std::string result = ok ? success : fail;
    row->setText(1, QString::fromStdString(result));
    SetWaitText(std::string(), lead + result);
    if (OnOperation) OnOperation(word + " " + deviceWord + name + result);
    if (ok) ++succeeded;
    WaitWithMessages(50);
    ++tried;
  }
  clicked->setEnabled(true);
  ShowWaitForm(false, nullptr, 1, 0);
  running_ = false;
  // A stopped batch reports as well, with the counts reached so far.
  if (OnToast)
    OnToast(Translate("Prompt"),
            deviceWord + " " + word + Translate("Result") + "：\r" +
                FillIn(Translate("Device count %d%ssuccessful operation %d"),
                       {std::to_string(tried), "\r", std::to_string(succeeded)}),
            5000);
}

void TfrmDeviceControl::QyLabel5Click() {
  // Hidden first, so the form leaves the screen at once even while a batch is still waiting for a
  // device.
  hide();
  Stopped = true;
  close();
}

void TfrmDeviceControl::closeEvent(QCloseEvent* e) {
  // A batch still on the stack ends at its next device; the form is freed
  // once the batch has returned (compat::PumpEvents).
  Stopped = true;
  TDropDownForm::closeEvent(e);
}
