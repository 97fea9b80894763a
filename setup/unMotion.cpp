/*
 * Builds the motion dialog: a camera list with one entry per channel, and three stacked pages for
 * motion level, e-mail and FTP. Showing the dialog refills the camera list, and each exchange
 * turns the chosen entry back into an adapter and a channel number through SelectedChannel. That
 * lookup rests on the order in which FillDevices adds the entries. The exchanges share Busy, so
 * the motion buttons ignore clicks while one is running.
 */
#include "setup/unMotion.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/Device.h"
#include "core/Language.h"
#include "setup/P2PPages.h"

namespace {
QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }
}  // namespace

TfrmMotion::TfrmMotion(TDeviceManager* manager, TFindAdapter findAdapter, QWidget* parent)
    : QDialog(parent), Manager(manager), findAdapter_(std::move(findAdapter)) {
  setObjectName(QStringLiteral("frmMotion"));
  setWindowTitle(QStringLiteral("Motion Setup"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QFormLayout;
  cbbDevices = new QComboBox(this);
  cbbDevices->setObjectName(QStringLiteral("cbbDevices"));
  cbbDevices->setMinimumWidth(260);
  top->addRow(Tr("Select Camera:"), cbbDevices);
  layout->addLayout(top);
  auto* body = new QHBoxLayout;
  lvCfg = new QListWidget(this);
  lvCfg->setObjectName(QStringLiteral("lvCfg"));
  lvCfg->setFixedWidth(120);
  pages = new QStackedWidget(this);
  auto* motion = new QWidget(pages);
  auto* motionForm = new QFormLayout(motion);
  cbbMotiondetect = new QComboBox(motion);
  cbbMotiondetect->setObjectName(QStringLiteral("cbbMotiondetect"));
  // The position in this list is the motion level; the read and the write below convert it to a
  // sensitivity in steps of 25.
  for (const auto& level : ipcam::kMotionLevels) cbbMotiondetect->addItem(QString::fromStdString(Translate(level)));
  // Starts with no level chosen, so "Set Detect" sends nothing until the user picks one or a read
  // fills it in.
  cbbMotiondetect->setCurrentIndex(-1);
  btnGetDetect = new QPushButton(Tr("Get Detect"), motion);
  btnGetDetect->setObjectName(QStringLiteral("btnGetDetect"));
  btnSetDetect = new QPushButton(Tr("Set Detect"), motion);
  btnSetDetect->setObjectName(QStringLiteral("btnSetDetect"));
  motionForm->addRow(Tr("Motion Detect:"), cbbMotiondetect);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnGetDetect);
  buttons->addWidget(btnSetDetect);
  buttons->addStretch();
  motionForm->addRow(buttons);
  tsSMTP = new TMailPage(pages, false);
  tsFTP = new TFtpPage(pages);
  const char* names[] = {"Motion Detect", "SMTP", "FTP"};
  QWidget* widgets[] = {motion, tsSMTP, tsFTP};
  for (int i = 0; i < 3; ++i) {
    pages->addWidget(widgets[i]);
    auto* item = new QListWidgetItem(Tr(names[i]), lvCfg);
    // The item carries the index of its page, so a click doesn't depend on the row's position in
    // the list.
    item->setData(Qt::UserRole, i);
  }
  lvCfg->setCurrentRow(0);
  connect(lvCfg, &QListWidget::itemClicked, this, [this] {
    if (!lvCfg->currentItem()) lvCfg->setCurrentRow(0);
    pages->setCurrentIndex(lvCfg->currentItem()->data(Qt::UserRole).toInt());
  });
  body->addWidget(lvCfg);
  body->addWidget(pages, 1);
  layout->addLayout(body);
  btnClose = new QPushButton(Tr("Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btnClose);
  layout->addLayout(bottom);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

  // Handed over as a function, not as a result: the camera is looked up when the exchange asks for
  // it, because it may be deleted meanwhile.
  const TFindChannel selected = [this](QWidget*) { return SelectedChannel(); };
  connect(btnGetDetect, &QPushButton::clicked, this, [this, selected] {
    if (Busy) return;
    Busy = true;
    RunP2PExchange(this, btnGetDetect, "Getting motion detect...", "Getting motion detect...", selected,
                   [this](ipcam::Settings& s) {
                     int sensitivity = 0;
                     const bool ok = s.ReadMotion(sensitivity);
                     // Integer division maps a sensitivity to its list position: 50 gives 2, and
                     // 60 also gives 2. A level beyond the list clears the choice and makes the
                     // exchange report failure.
                     const int level = sensitivity / 25;
                     if (ok && level >= 0 && level < cbbMotiondetect->count()) cbbMotiondetect->setCurrentIndex(level);
                     else cbbMotiondetect->setCurrentIndex(-1);
                     return ok && level >= 0 && level < cbbMotiondetect->count();
                   },
                   nullptr, "Get Failed!");
    Busy = false;
  });
  connect(btnSetDetect, &QPushButton::clicked, this, [this, selected] {
    if (Busy || cbbMotiondetect->currentIndex() < 0) return;
    Busy = true;
    // The inverse of the read: position 3 is sent as 75. It is taken before the exchange starts,
    // so a later change of the list does not alter what is sent.
    const int sensitivity = cbbMotiondetect->currentIndex() * 25;
    RunP2PExchange(this, btnSetDetect, "Setting motion detect...", "Setting motion detect...", selected,
                   [sensitivity](ipcam::Settings& s) { return s.WriteMotion(sensitivity); }, "Set successfully!",
                   "Set Failed!");
    Busy = false;
  });
  WireMailFtp(this, tsSMTP, tsFTP, Busy, selected);
  TranslateControl(this);
}

// Refilling at each show picks up devices added or removed since, and drops the earlier selection.
void TfrmMotion::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FillDevices();
}

// Adds the channels of one device next to each other and in channel order. ChannelOfEntry relies
// on this, so sorting or filtering the entries would give wrong channel numbers.
void TfrmMotion::FillDevices() {
  cbbDevices->clear();
  if (!Manager) return;
  for (int l = 0; l < Manager->LayerCount(); ++l) {
    TLayer* layer = Manager->GetLayer(l);
    for (int d = 0; d < layer->Count(); ++d) {
      TNetDVR* device = layer->GetDevice(d);
      for (int c = 0; c < device->ChannelCount; ++c)
        cbbDevices->addItem(QString::fromStdString("[" + device->DeviceName + "]" + device->GetChannelName(c)),
                            QString::fromStdString(device->ID));
    }
  }
  // A combo box selects its first item by itself when filled; this undoes it, so no camera is
  // addressed without a choice.
  cbbDevices->setCurrentIndex(-1);
}

// Subtracts the position of the device's first entry. If a device with 4 channels is followed by
// one with 2, entry 5 belongs to the second: its first entry is 4, so the channel is 1.
int TfrmMotion::ChannelOfEntry(const TNetDVR* device, int entry) const {
  const int first = device != nullptr ? cbbDevices->findData(QString::fromStdString(device->ID)) : -1;
  return first < 0 ? -1 : entry - first;
}

// Returns an empty channel when nothing is chosen, the device is gone, no adapter is found or the
// entry can't be matched. The first two cases show a balloon here; the others return silently.
TCameraChannel TfrmMotion::SelectedChannel() {
  const int entry = cbbDevices->currentIndex();
  if (entry < 0) {
    P2PBalloon("Please select a camera!", cbbDevices);
    return {};
  }
  // Each entry keeps its device's ID: the form stays open while other
  // windows delete devices, and the device is found again at each use.
  const std::string id = cbbDevices->currentData().toString().toStdString();
  auto* device = Manager != nullptr && !id.empty() ? dynamic_cast<TNetDVR*>(Manager->FindObject(id)) : nullptr;
  if (device == nullptr) {
    // The text must be read before FillDevices clears the list, or the message would have no name
    // to show.
    const std::string shown = cbbDevices->currentText().toStdString();
    FillDevices();
    P2PBalloon(FillIn(Translate("%s was deleted in another window."), {shown}), cbbDevices);
    return {};
  }
  TNetDVRBase* adapter = findAdapter_ ? findAdapter_(device) : nullptr;
  const int channel = ChannelOfEntry(device, entry);
  if (!adapter || channel < 0) return {};
  return {adapter, channel};
}
