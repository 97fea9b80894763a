#include "live/wsPopupVideo.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "compat/paths.h"
#include "core/DiskService.h"
#include "core/FileIndexCore.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/NetDVRCore.h"
#include "core/SkinData.h"
#include "core/StreamCore.h"
#include "core/Utilities.h"
#include "core/unDVRDataCore.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

}  // namespace

TfrmPopupVideo::TfrmPopupVideo(TStreamMgr* hub, TFindDVR findDVR, QWidget* parent)
    : QWidget(parent, Qt::Window), hub_(hub), findDVR_(std::move(findDVR)) {
  setObjectName(QStringLiteral("frmPopupVideo"));
  setWindowTitle(Tr("Popup Video"));
  resize(480, 400);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  pnShow = new compat::VideoWidget(this);
  pnShow->setObjectName(QStringLiteral("pnShow"));
  pnShow->installEventFilter(this);
  outer->addWidget(pnShow, 1);
  // Covers the picture while no video plays.
  shp1 = new QLabel(pnShow);
  shp1->setAutoFillBackground(true);
  QPalette black = shp1->palette();
  black.setColor(QPalette::Window, Qt::black);
  shp1->setPalette(black);
  shp1->hide();

  tlbDevice = new QWidget(this);
  auto* bar = new QHBoxLayout(tlbDevice);
  bar->setContentsMargins(4, 2, 4, 2);
  actCapture = new QAction(Tr("Capture Image"), this);
  connect(actCapture, &QAction::triggered, this, [this] { actCaptureExecute(); });
  btnCapture = new QToolButton(tlbDevice);
  btnCapture->setObjectName(QStringLiteral("btnCapture"));
  btnCapture->setDefaultAction(actCapture);
  btnPTZ = new QToolButton(tlbDevice);
  btnPTZ->setText(Tr("PTZ"));
  btnPTZ->hide();
  lb1 = new QLabel(tlbDevice);
  bar->addWidget(btnCapture);
  bar->addWidget(btnPTZ);
  bar->addSpacing(8);
  bar->addWidget(lb1, 1);
  for (QToolButton* b : {btnCapture, btnPTZ}) b->setToolTip(b->text());
  outer->addWidget(tlbDevice);
}

TfrmPopupVideo::~TfrmPopupVideo() { CloseVideo(); }

int TfrmPopupVideo::PlayerPort(BYTE channel) const { return kPopupPortBase + channel + (PopupIndex + 1); }

void TfrmPopupVideo::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  shp1->setGeometry(pnShow->rect());
}

void TfrmPopupVideo::Message(const std::string& text) {
  LastMessage = text;
  ShowMessageStrip(NoticeHandleOf(pnShow), text, nullptr, 0, 5000);
}

void TfrmPopupVideo::CloseVideo() {
  if (reader_ != nullptr) {
    if (hub_ != nullptr) hub_->RemoveReader(reader_);
    delete reader_;
    reader_ = nullptr;
  }
  opened_ = false;
}

bool TfrmPopupVideo::OpenVideo(const std::string& deviceNameOf, const std::string& cameraNameOf,
                               const std::string& host, WORD port, BYTE channel, bool subStream) {
  if (busy_) return false;
  // The opening waits beside the window, which lets other windows work: the
  // texts may be a record's, which may go meanwhile, so they are copied.
  const std::string deviceName = deviceNameOf, cameraName = cameraNameOf;
  if (reader_ != nullptr && reader_->Host == host && reader_->Port == port && reader_->Channel == channel)
    return false;
  busy_ = true;
  CloseVideo();
  // By host and port: two devices may share a host.
  TNetDVRBase* dvr = findDVR_ ? findDVR_(host, port) : nullptr;
  if (dvr == nullptr) {
    busy_ = false;
    return false;
  }
  auto* reader = new TNetDVRDirect;
  reader->DisplayMode = DisplayMode;
  reader->Channel = channel;
  reader->Host = host;
  reader->Port = port;
  reader->SubStream = subStream ? 1 : 0;
  reader->WindowIndex = PlayerPort(channel);
  reader->DisplayWnd = pnShow->Handle();
  reader_ = reader;
  bool opened = false;
  // The first header may take the device seconds: beside the window.
  TExecThread::RunAndWait([&] {
    reader->SetDVR(dvr, reader->WindowIndex, true);
    if (hub_ == nullptr) return;
    hub_->AddReader(reader);
    opened = hub_->OpenReader(reader);
  });
  opened_ = opened;
  if (!opened)
    // The reader stays with the hub, whose reconnection may still bring it.
    Message(FillIn(Translate("Watch video source %s_%s timeout! The software will automatically reconnect."),
                   {deviceName, cameraName}));
  shp1->setVisible(!opened);
  const QString source =
      QString::fromStdString(FillIn(Translate("Video source: %s, channel: %s"), {deviceName, cameraName}));
  pnShow->setToolTip(source);
  lb1->setText(source);
  busy_ = false;
  return opened;
}

void TfrmPopupVideo::actCaptureExecute() {
  if (reader_ == nullptr) return;
  // No disk manager, or no disk chosen yet (drive 0): no file name.
  const std::string file = MakeSnapshotFileName(reader_->Host, static_cast<std::uint8_t>(reader_->Channel), 2);
  if (file.empty()) {
    // The service's own failure only when it is not there; a drive folder
    // that is missing or takes no file is named, as in the main window.
    if (SnapshotDiskManager() == nullptr) return Message(Translate("Disk service did not start, please reinstall!"));
    return Message(RecordDiskProblem(SnapshotDiskManager()));
  }
  if (reader_->Snapshot(compat::LocalPath(file)) == 0) return Message(Translate("Capture image failed") + "!");
  if (SnapshotIndex) {
    std::unique_ptr<TFileData> row = SnapshotIndex->NewFileData();
    row->DT = Now();
    row->LOGHOST = reader_->Host;
    row->SNO = static_cast<BYTE>(reader_->Channel);
    row->TYPE = 2;
    row->FILE = file;
    row->DISK = static_cast<BYTE>(file[0] - 'A' + 1);
    // A picture the index does not hold is never listed: no success then.
    if (!ReportSave(row->Save(), std::string(), [this](const std::string& text) { Message(text); }, nullptr)) return;
  }
  Message(Translate("Capture image success") + "!");
}

void TfrmPopupVideo::closeEvent(QCloseEvent* e) {
  if (busy_) {
    e->ignore();
    return;
  }
  CloseVideo();
  e->accept();
  if (OnClosed) OnClosed(this);
}

void TfrmPopupVideo::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // Minimising closes the window instead.
  if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

bool TfrmPopupVideo::eventFilter(QObject* watched, QEvent* e) {
  if (watched == pnShow && e->type() == QEvent::MouseButtonDblClick) {
    ToggleWholeMonitor();
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

void TfrmPopupVideo::ToggleWholeMonitor() {
  const QScreen* monitor = screen();
  if (monitor == nullptr) return;
  const QRect whole = monitor->geometry();
  if (width() == whole.width() && savedBounds_.isValid()) {
    setGeometry(savedBounds_);
    return;
  }
  savedBounds_ = geometry();
  setGeometry(whole);
}
