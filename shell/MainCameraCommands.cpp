// The main window's commands on the camera of the selected window and on the
// device selected in the tree: snapshot, manual recording, camera
// attributes, sound, talk, stream quality, picture orientation, cruise, the
// device control drop-down, reboot, shutdown and time of one device, camera
// names and the device's web page. The window tools float over the selected
// window; the same commands sit in the grid's popup menu and the tree's.
#include <QDesktopServices>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "compat/audio.h"
#include "compat/datetime.h"
#include "compat/drives.h"
#include "compat/paths.h"
#include "compat/strutil.h"
#include "core/AlarmClass.h"
#include "core/AllDVRMgr.h"
#include "core/ComObjectAPI.h"
#include "core/Device.h"
#include "core/DiskService.h"
#include "core/DiskManagerView.h"
#include "core/FileIndexCore.h"
#include "core/HXNetDVRCore.h"
#include "core/HikNetDVRCore.h"
#include "core/Language.h"
#include "core/LogCore.h"
#include "core/MessageHelpers.h"
#include "core/RecordCore_c.h"
#include "core/SkinData.h"
#include "core/UserRole.h"
#include "core/Utilities.h"
#include "core/unDVRDataCore.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "live/PreviewToolbar.h"
#include "live/wsDeviceControl.h"
#include "live/wsPopupVideo.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

// The camera's IO-control requests and their replies (8 bytes each).
constexpr int kQualitySet = 800, kQualitySetReply = 801, kQualityGet = 802, kQualityGetReply = 803;
constexpr int kModeSet = 880, kModeSetReply = 881, kModeGet = 882, kModeGetReply = 883;
constexpr int kCruiseStart = 1536, kCruiseStop = 1537;
constexpr int kIoCtrlBytes = 8;
// The IO-control exchange of a P2P camera runs on its first session slot.
constexpr int kIoCtrlSlot = 0;

// The record mark of a tree node.
constexpr int kTreeRoleRecording = TREE_ROLE_CHANNEL + 1;

void PutLe32(BYTE* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}
std::int32_t GetLe32(const BYTE* at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

// Sends request (channel, value byte) and waits for its reply; true when the
// whole reply came back. The buffers start zeroed, so nothing of an earlier
// exchange is ever read.
bool IoCtrl(TNetDVRBase* adapter, int channel, int request, int value, int replyCode, BYTE (&reply)[kIoCtrlBytes]) {
  std::memset(reply, 0, sizeof reply);
  if (adapter == nullptr) return false;
  BYTE out[kIoCtrlBytes] = {};
  PutLe32(out, static_cast<std::uint32_t>(channel));
  if (value >= 0) out[4] = static_cast<BYTE>(value);
  if (adapter->SetConfig(kIoCtrlSlot, request, sizeof out, out) <= 0) return false;
  return adapter->GetConfig(kIoCtrlSlot, replyCode, sizeof reply, reply) == kIoCtrlBytes;
}

// The wave objects' arguments by the talking device's type code.
struct TTalkArgs {
  LONG Out[5];
  LONG In[4];
};
TTalkArgs TalkArgsFor(int typeCode) {
  switch (typeCode) {
    case 0:
      return {{1, 0, 1, 4096, 10}, {25, 1, 1, 0}};
    case 10:
    case 32:
      return {{1, 0, 1, 4096, 10}, {50, 1, 1, 0}};
    case 19:
      return {{1, 0, 0, 4096, 10}, {8, 1, 0, 0}};
    default:
      return {{1, 2, 1, 4096, 10}, {25, 1, 1, 2}};
  }
}

QToolButton* ToolButton(QWidget* parent, QAction* action, const char* name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  if (action != nullptr) b->setDefaultAction(action);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------
// Building.

void TfrmMain::BuildCameraCommands() {
  auto action = [this](const char* text, bool checkable = false) {
    auto* a = new QAction(Tr(text), this);
    a->setCheckable(checkable);
    addAction(a);
    return a;
  };
  actCameraProp = action("Camera attribute");
  actAudioPreview = action("Audio", true);
  actGetVideoQuality = action("Quality");
  actVideoModeLR = action("Left To Right");
  actVideoModeUpDown = action("Up to Down");
  actReboot = action("控制");
  actRemoteIE = action("Remote configuration");
  actCaptureFile->setCheckable(true);
  actStartVoice->setCheckable(true);
  // Keys for the commands used most on the selected window.
  actCaptureImage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  actCaptureFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  for (QAction* a : {actCaptureImage, actCaptureFile}) a->setShortcutContext(Qt::WindowShortcut);

  connect(actCaptureImage, &QAction::triggered, this, [this] { actCaptureImageExecute(); });
  connect(actCaptureFile, &QAction::triggered, this, [this] { actCaptureFileExecute(); });
  connect(actCameraProp, &QAction::triggered, this, [this] { actCameraPropExecute(); });
  connect(actAudioPreview, &QAction::triggered, this, [this] { actAudioPreviewExecute(); });
  connect(actStartVoice, &QAction::triggered, this, [this] { actStartVoiceExecute(); });
  connect(actGetVideoQuality, &QAction::triggered, this, [this] { actGetVideoQualityExecute(); });
  connect(actVideoModeLR, &QAction::triggered, this, [this] { actVideoModeLRExecute(); });
  connect(actVideoModeUpDown, &QAction::triggered, this, [this] { actVideoModeUpDownExecute(); });
  connect(actReboot, &QAction::triggered, this, [this] { actRebootExecute(); });
  connect(actAsyncCam, &QAction::triggered, this, [this] { actAsyncCamExecute(); });
  connect(actRemoteIE, &QAction::triggered, this, [this] { actRemoteIEExecute(); });
  connect(mniSyncTime, &QAction::triggered, this, [this] { mniSyncTimeClick(100); });
  connect(mniReboot, &QAction::triggered, this, [this] { mniSyncTimeClick(0); });

  // The quality menu: its items' tags are the camera's quality values.
  MenuQuality = new QMenu(Tr("Quality"), this);
  MenuQuality->setObjectName(QStringLiteral("MenuQuality"));
  const struct {
    const char* text;
    int tag;
  } qualities[] = {{"Min", 5}, {"Low", 4}, {"Middle", 3}, {"High", 2}, {"Max", 1}};
  for (const auto& [text, tag] : qualities) {
    QAction* item = MenuQuality->addAction(Tr(text));
    item->setCheckable(true);
    item->setProperty("tag", tag);
    connect(item, &QAction::triggered, this, [this, item] { MenuSetQualityClick(item); });
  }
  connect(MenuQuality, &QMenu::aboutToShow, this, [this] { actGetVideoQualityExecute(); });

  // The window tools, docked in the grid's floating tool bar once the grid
  // exists; the tool bar lays them out, in rows over a narrow window.
  pnPreviewToolBar = new QWidget(this);
  pnPreviewToolBar->setObjectName(QStringLiteral("pnPreviewToolBar"));
  btnCameraProp = ToolButton(pnPreviewToolBar, actCameraProp, "btnCameraProp");
  btnCaptureImage = ToolButton(pnPreviewToolBar, actCaptureImage, "btnCaptureImage");
  btnAudioPreview = ToolButton(pnPreviewToolBar, actAudioPreview, "btnAudioPreview");
  btnRecord = ToolButton(pnPreviewToolBar, actCaptureFile, "btnRecord");
  btnStartVoice = ToolButton(pnPreviewToolBar, actStartVoice, "btnStartVoice");
  btnModifyVideo = ToolButton(pnPreviewToolBar, nullptr, "btnModifyVideo");
  btnModifyVideo->setText(Tr("Setting Camera"));
  connect(btnModifyVideo, &QToolButton::clicked, this, [this] { ModifyP2PCamera(true); });
  btnQuality = ToolButton(pnPreviewToolBar, nullptr, "btnQuality");
  btnQuality->setText(Tr("Quality"));
  btnQuality->setMenu(MenuQuality);
  btnQuality->setPopupMode(QToolButton::InstantPopup);
  ToolButton1 = ToolButton(pnPreviewToolBar, nullptr, "ToolButton1");
  ToolButton1->setText(Tr("垂直巡航"));
  ToolButton2 = ToolButton(pnPreviewToolBar, nullptr, "ToolButton2");
  ToolButton2->setText(Tr("水平巡航"));
  for (QToolButton* b : {ToolButton1, ToolButton2}) b->setCheckable(true);
  connect(ToolButton1, &QToolButton::toggled, this, [this](bool down) { ToolButton1Click(down); });
  connect(ToolButton2, &QToolButton::toggled, this, [this](bool down) { ToolButton2Click(down); });
  // Small enough to sit inside a window of the four-window split.
  QFont small = pnPreviewToolBar->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  pnPreviewToolBar->setFont(small);
  pnPreviewToolBar->hide();

  // The device control button at the foot of the left bar.
  btnReboot = ToolButton(pnLeftToolBar, actReboot, "btnReboot");
  btnReboot->setToolButtonStyle(Qt::ToolButtonTextOnly);
  static_cast<QVBoxLayout*>(pnLeftToolBar->layout())->addWidget(btnReboot, 0, Qt::AlignLeft);

  // The grid's popup menu: the camera commands after closing.
  QAction* closeAll = actStopAllPlay;
  const QList<QAction*> items = pmVideo->actions();
  const int after = static_cast<int>(items.indexOf(closeAll));
  QAction* before = after >= 0 && after + 1 < items.size() ? items[after + 1] : nullptr;
  QAction* sep = new QAction(pmVideo);
  sep->setSeparator(true);
  pmVideo->insertActions(before, {sep, actCaptureImage, actCaptureFile, actAudioPreview, actStartVoice, actCameraProp});
  pmVideo->insertMenu(before, MenuQuality);
  pmVideo->insertActions(before, {actVideoModeLR, actVideoModeUpDown});

  // The tree's device menu, and the camera menu that shows its items: the
  // web page beside the device commands.
  for (QMenu* menu : {pmDevice, pmP2PTree}) menu->insertAction(actAsyncCam, actRemoteIE);
}

void TfrmMain::SkinWindowTools() {
  const std::pair<QToolButton*, const char*> glyphs[] = {
      {btnCameraProp, "45"}, {btnCaptureImage, "21"}, {btnAudioPreview, "25"},
      {btnRecord, "43"},     {btnStartVoice, "40"},   {btnModifyVideo, "39"}};
  for (const auto& [button, number] : glyphs) {
    QPixmap glyph;
    LoadTransparentGraphic(glyph, SkinPath + "ico/" + number + ".bmp");
    if (glyph.isNull()) continue;
    button->setToolTip(button->text());
    ShowToolPicture(button, QIcon(glyph), glyph.size());
  }
  // The grid's floating bar lays the tools out again at their new sizes.
  if (PreviewFrame) PreviewFrame->ToolBar->SetToolPanel(pnPreviewToolBar);
}

void TfrmMain::CreateTalkAudio() {
  const TTalkObjectFactory factory = CreateTalkObject ? CreateTalkObject : DefaultTalkObjectFactory();
  for (int attempt = 0; attempt < 2; ++attempt) {
    WaveIn = TWaveIn::Create(factory);
    WaveOut = WaveIn ? TWaveOut::Create(factory) : nullptr;
    if (WaveIn && WaveOut) break;
    WaveIn.reset();
    WaveOut.reset();
    if (attempt == 0 && !CreateTalkObject && !RegisterComServer("VUzez.dll")) break;
  }
  if (!WaveIn) return;
  WaveIn->OnWaveData = [this](const VARIANT& data, LONG size) { OnWaveData(data, size); };
  WaveIn->Stop();
}

// ---------------------------------------------------------------------------
// Helpers.

TNetDVRDirect* TfrmMain::GetCurrentDirect() const {
  return PreviewFrame ? TLiveView::ReaderOf(PreviewFrame->CurrChannel()) : nullptr;
}

void TfrmMain::CommandMessage(const std::string& text, int ms) {
  LastCommandMessage = text;
  QWidget* over = PreviewFrame && PreviewFrame->CurrChannel() ? static_cast<QWidget*>(PreviewFrame->CurrChannel())
                                                              : static_cast<QWidget*>(this);
  ShowMessageStrip(NoticeHandleOf(over), text, nullptr, 0, ms);
}

TNetDVR* TfrmMain::ViewableRecord(const TNetDVRDirect* reader) const {
  if (reader == nullptr || !DeviceMgr) return nullptr;
  TNetDVR* record = DeviceMgr->FindDevice(reader->Host, 0);
  return record != nullptr && (record->ViewMask & 1) != 0 ? record : nullptr;
}

TNetDVR* TfrmMain::SelectedDevice() const { return DeviceOfNode(TreeView ? TreeView->currentItem() : nullptr); }

void TfrmMain::SetRecordMark(const TNetDVRDirect* reader, bool on) {
  if (reader == nullptr || !LiveView) return;
  TNetDVR* device = LiveView->DeviceOf(reader);
  QTreeWidgetItem* node = device ? NodeOfDevice(device->Host, device->Port) : nullptr;
  if (node == nullptr) return;
  node->setData(0, kTreeRoleRecording, on);
  node->setForeground(0, on ? QBrush(Qt::red) : QBrush());
}

// ---------------------------------------------------------------------------
// Snapshot and manual recording.

void TfrmMain::actCaptureImageExecute() {
  TNetDVRDirect* reader = GetCurrentDirect();
  if (reader == nullptr) return;
  if (!DiskManager) return CommandMessage(Translate("Disk service did not start, please reinstall!"));
  if (ViewableRecord(reader) == nullptr) return CommandMessage(Translate("Permission is not enough or level is too low!"));
  // No file is named on a disk the manager has not chosen (drive 0 would be
  // the letter "@").
  const std::string file = MakeSnapshotFileName(reader->Host, static_cast<std::uint8_t>(reader->Channel), 2);
  if (file.empty()) return CommandMessage(RecordDiskProblem(DiskManager.get()));
  const bool allowed = actCaptureImage->isEnabled();
  actCaptureImage->setEnabled(false);
  const bool ok = reader->Snapshot(compat::LocalPath(file)) != 0;
  actCaptureImage->setEnabled(allowed);
  const std::string where = compat::Format(": %s, %d", reader->Host.c_str(), reader->Channel + 1);
  if (!ok) {
    CommandMessage(Translate("Capture image failed") + "!");
    WriteOperation(Translate("Capture image failed") + where, 2);
    return;
  }
  if (SnapshotIndex) {
    std::unique_ptr<TFileData> row = SnapshotIndex->NewFileData();
    row->DT = Now();
    row->LOGHOST = reader->Host;
    row->SNO = static_cast<BYTE>(reader->Channel);
    row->TYPE = 2;
    row->FILE = file;
    row->DISK = static_cast<BYTE>(file[0] - 'A' + 1);
    // A picture the index does not hold is never listed: no success then.
    if (!ReportSave(
            row->Save(), Translate("Capture image failed") + where,
            [this](const std::string& text) { CommandMessage(text); },
            [this](const std::string& text) { WriteOperation(text, 2); }))
      return;
  }
  CommandMessage(Translate("Capture image success") + "!");
  WriteOperation(Translate("Capture image success") + where, 2);
}

bool TfrmMain::StartManualRecord(TNetDVRDirect* reader) {
  if (reader == nullptr || !RecordCore || RecordCore->Thread() == nullptr) return false;
  const bool allowed = actCaptureFile->isEnabled();
  actCaptureFile->setEnabled(false);
  reader->RecordKind = RecordKindHandle;
  // The engine may already record this stream by hand: then it did not take
  // the reader, and the reader records nothing.
  const bool added = RecordCore->Thread()->AddRecord(reader);
  actCaptureFile->setEnabled(allowed);
  if (!added) return false;
  // Asked for, not yet kept: the button holds and the success is told once
  // the engine wrote the recording's first file (ShowManualRecord).
  reader->ManualRecording = true;
  reader->ManualKept = false;
  return true;
}

void TfrmMain::StopManualRecord(TNetDVRDirect* reader) {
  if (reader == nullptr) return;
  if (RecordCore && RecordCore->Thread() != nullptr && reader->ManualRecording)
    RecordCore->Thread()->RemoveRecord(reader);
  reader->ManualRecording = false;
  reader->ManualKept = false;
  SetRecordMark(reader, false);
}

TNetDVRDirect* TfrmMain::ManualReaderOf(const TRecordEventStream& stream) const {
  if (!PreviewFrame || stream.RecordKind != RecordKindHandle) return nullptr;
  for (int i = 0; i < PreviewFrame->ChannelCount(); ++i) {
    TNetDVRDirect* reader = TLiveView::ReaderOf(PreviewFrame->GetChannel(i));
    if (reader != nullptr && reader->ManualRecording && reader->Host == stream.Host && reader->Port == stream.Port &&
        reader->Channel == stream.Channel)
      return reader;
  }
  return nullptr;
}

void TfrmMain::ShowRecordButton(const TNetDVRDirect* reader) {
  if (reader == nullptr || reader != GetCurrentDirect()) return;
  const bool held = reader->ManualRecording && reader->ManualKept;
  btnRecord->setStyleSheet(held ? QStringLiteral("color: red") : QString());
  actCaptureFile->setChecked(held);
}

void TfrmMain::ShowManualRecord(const TRecordEventStream& stream, bool kept) {
  // Looked up again: the window may have closed its reader since.
  TNetDVRDirect* reader = ManualReaderOf(stream);
  if (reader == nullptr) return;
  SetRecordMark(reader, kept);
  if (!kept || reader->ManualKept) return;
  reader->ManualKept = true;
  ShowRecordButton(reader);
  const std::string where = compat::Format(": %s: %d", reader->Host.c_str(), reader->Channel + 1);
  WriteOperation(Translate("Record Success") + where, 2);
}

void TfrmMain::OnRecordFileError(TRecordCore*, const TRecordEventStream& stream, const std::string& folder, int error) {
  if (Busy) {
    // Held for the end of the reload: one notice a recording, the latest.
    auto same = std::find_if(HeldFileErrors.begin(), HeldFileErrors.end(), [&](const THeldFileError& held) {
      return held.Stream.Host == stream.Host && held.Stream.Port == stream.Port &&
             held.Stream.Channel == stream.Channel && held.Stream.RecordKind == stream.RecordKind;
    });
    if (same != HeldFileErrors.end())
      *same = {stream, folder, error};
    else
      HeldFileErrors.push_back({stream, folder, error});
    return;
  }
  const std::string reason = folder + ": " + std::strerror(error);
  const std::string text = Translate("Record failure") + ": " + reason;
  // A manual recording whose first file could not be made never began: it
  // ends as one the engine refused. One that was kept goes on, and resumes
  // when the disk takes files again.
  if (TNetDVRDirect* reader = ManualReaderOf(stream); reader != nullptr && !reader->ManualKept) {
    StopManualRecord(reader);
    ShowRecordButton(reader);
  }
  QWidget* over = nullptr;
  {
    compat::CsGuard g(WindowLock());
    if (TWindowEntry* entry = ShownWindow(stream.Host, stream.Port, stream.Channel)) over = entry->Window;
  }
  if (over != nullptr) {
    LastCommandMessage = text;
    ShowMessageStrip(NoticeHandleOf(over), text, nullptr, 0, 5000);
  } else {
    Toast(Translate("Prompt"), text, 5000);
  }
  WriteOperation(Translate("Record failure") + compat::Format(": %s: %d ", stream.Host.c_str(), stream.Channel + 1) +
                     reason,
                 2);
}

void TfrmMain::actCaptureFileExecute() {
  TNetDVRDirect* reader = GetCurrentDirect();
  auto popUp = [this] { actCaptureFile->setChecked(false); };
  if (reader == nullptr || TourRunning()) return popUp();
  if (!DiskManager) {
    CommandMessage(Translate("Disk service did not start, please reinstall!"));
    return popUp();
  }
  if (ViewableRecord(reader) == nullptr) {
    CommandMessage(Translate("Permission is not enough or level is too low!"));
    return popUp();
  }
  // Asked for and not begun yet (no file written, perhaps waiting for a
  // disk): the press cancels the start, and nothing is told or logged of a
  // recording that nothing showed as started.
  if (reader->ManualRecording && !reader->ManualKept) {
    StopManualRecord(reader);
    return popUp();
  }
  if (reader->ManualRecording) {
    StopManualRecord(reader);
    btnRecord->setStyleSheet(QString());
    actCaptureFile->setChecked(false);
    LastCommandMessage = Translate("Stop record");
    ShowMessageBubble(NoticeHandleOf(PreviewFrame->CurrChannel()), LastCommandMessage, 3000, nullptr, 0);
    return;
  }
  const std::string where = compat::Format(": %s: %d", reader->Host.c_str(), reader->Channel + 1);
  // A recording needs a disk to name its files on: the service runs, so a
  // drive without one is told as what it is, and logged as a refusal.
  if (compat::DriveLetter(RecordCore->CurrentDisk.load()) == 0) {
    const std::string problem = RecordDiskProblem(DiskManager.get());
    CommandMessage(problem);
    WriteOperation(Translate("Record failure") + where + " " + problem, 2);
    return popUp();
  }
  if (StartManualRecord(reader)) {
    // Not held until the engine tells the first file written.
    popUp();
    return;
  }
  if (RecordCore && RecordCore->Thread() != nullptr && !reader->ManualRecording)
    RecordCore->Thread()->RemoveRecord(reader);
  SetRecordMark(reader, false);
  popUp();
  CommandMessage(Translate("Record failure"));
  WriteOperation(Translate("Record failure") + where, 2);
}

// ---------------------------------------------------------------------------
// Attributes and sound.

void TfrmMain::actCameraPropExecute() {
  TNetDVRDirect* reader = GetCurrentDirect();
  if (reader == nullptr || TourRunning()) return;
  TNetDVR* record = DeviceMgr ? DeviceMgr->FindDevice(reader->Host, 0) : nullptr;
  std::string recording = Translate("None");
  if (reader->Recording)
    recording = compat::Format((Translate("Has recorded ") + "%s").c_str(),
                               FormatDuration(static_cast<std::uint32_t>(reader->GetRecordSeconds()), 1).c_str());
  const std::string text = Translate("Camera attribute") + ":\r" + std::string(31, '-') + "\r" +
                           Translate("Video device") + ":" + reader->Host + "\r" + Translate("Name:") +
                           (record ? record->DeviceName : std::string()) + "\r" + Translate("Channel") + ":" +
                           std::to_string(reader->Channel + 1) + "\r" + Translate("Data stream:") +
                           Translate(reader->SubStream ? "Sub" : "main") + "\r" + Translate("Recording:") +
                           recording + "\r";
  LastCommandMessage = text;
  ShowBalloonBelow(text, PreviewFrame->CurrChannel(), 5000);
}

void TfrmMain::actAudioPreviewExecute() {
  TNetDVRDirect* reader = GetCurrentDirect();
  if (reader == nullptr || TourRunning()) {
    actAudioPreview->setChecked(false);
    return;
  }
  // One window plays its sound at a time.
  const bool on = actAudioPreview->isChecked();
  for (int i = 0; i < PreviewFrame->ChannelCount(); ++i)
    if (TNetDVRDirect* r = TLiveView::ReaderOf(PreviewFrame->GetChannel(i))) r->SetPlayerSound(false);
  actAudioPreview->setChecked(reader->SetPlayerSound(on));
}

// ---------------------------------------------------------------------------
// Talk.

void TfrmMain::StopTalk() {
  if (WaveIn) WaveIn->Stop();
  if (TNetDVRBase* talking = TalkingAdapter.exchange(nullptr)) {
    talking->OnTalkData.Set(nullptr);
    talking->StopTalk();
  }
  if (WaveOut) WaveOut->Close();
  actStartVoice->setChecked(false);
}

void TfrmMain::actStartVoiceExecute() {
  // The action's check flips with the click; the talk decides it.
  const bool wasTalking = TalkingAdapter.load() != nullptr;
  actStartVoice->setChecked(wasTalking);
  TNetDVRDirect* reader = GetCurrentDirect();
  if (TourRunning() || reader == nullptr) return;
  if (ViewableRecord(reader) == nullptr) return CommandMessage(Translate("Permission is not enough or level is too low!"));
  TNetDVRBase* adapter = DVRMgr ? DVRMgr->FindDVR(reader->Host, reader->Port) : nullptr;
  if (adapter == nullptr || !WaveIn || !WaveOut) return;
  if (wasTalking && TalkingAdapter.load() == adapter) {
    StopTalk();
    return;
  }
  // One device talks at a time: the one before stops first.
  StopTalk();
  adapter->OnTalkData.Set([this](TNetDVRBase*, const BYTE* data, int size) { OnTalkData(data, size); });
  TalkingAdapter = adapter;
  if (!adapter->StartTalk()) {
    StopTalk();
    return;
  }
  const TTalkArgs args = TalkArgsFor(adapter->TypeCode.load());
  WaveIn->Stop();
  const bool soundOk = WaveOut->Open(args.Out[0], args.Out[1], args.Out[2], args.Out[3], args.Out[4]) &&
                       WaveIn->Start(args.In[0], args.In[1], args.In[2], args.In[3]);
  if (!soundOk) {
    // Without a sound device there is nothing to talk with.
    StopTalk();
    CommandMessage(Translate("No sound device, the talk cannot start!"));
    return;
  }
  actStartVoice->setChecked(true);
}

void TfrmMain::TellMissingAlarmSound(int kind, const std::string& host, WORD port, int channel) {
  if (alarmSoundTold_ || !AlarmMgr) return;
  const TAlarmDef* rule = AlarmMgr->FindRule(host, port, channel, kind);
  if (rule == nullptr || rule->Out.PlayWav <= 0) return;
  const auto output = compat::CurrentAudioOutput();
  if (output && output->HasDevice()) return;
  alarmSoundTold_ = true;
  CommandMessage(Translate("No sound device, the alarm sound cannot play!"));
}

void TfrmMain::OnWaveData(const VARIANT& data, LONG size) {
  if (Busy || size <= 0) return;
  TNetDVRBase* adapter = TalkingAdapter.load();
  if (adapter == nullptr || !adapter->IsTalking()) return;
  std::vector<BYTE> buffer(static_cast<std::size_t>(size));
  if (!COMObjectGetData(buffer.data(), size, data)) return;
  adapter->SendTalkData(buffer.data(), size);
}

void TfrmMain::OnTalkData(const BYTE* data, int size) {
  if (Busy || size <= 0 || data == nullptr || !WaveOut) return;
  VARIANT v;
  VariantInit(&v);
  if (COMObjectSetData(data, size, &v)) WaveOut->Write(v, size);
  VariantClear(&v);
}

// ---------------------------------------------------------------------------
// Quality, picture mode and cruise (IO-control requests of P2P cameras).

void TfrmMain::actGetVideoQualityExecute() {
  TNetDVRDirect* reader = GetCurrentDirect();
  int quality = -1;
  if (reader != nullptr && DVRMgr) {
    BYTE reply[kIoCtrlBytes];
    if (IoCtrl(DVRMgr->FindDVR(reader->Host, 0), reader->Channel, kQualityGet, -1, kQualityGetReply, reply))
      quality = reply[4];
  }
  for (QAction* item : MenuQuality->actions()) item->setChecked(item->property("tag").toInt() == quality);
}

void TfrmMain::MenuSetQualityClick(QAction* item) {
  TNetDVRDirect* reader = GetCurrentDirect();
  bool done = false;
  if (reader != nullptr && DVRMgr && item != nullptr) {
    BYTE reply[kIoCtrlBytes];
    done = IoCtrl(DVRMgr->FindDVR(reader->Host, 0), reader->Channel, kQualitySet, item->property("tag").toInt(),
                  kQualitySetReply, reply) &&
           GetLe32(reply) == 0;
  }
  // A refused or unanswered request changes no check mark.
  for (QAction* a : MenuQuality->actions()) a->setChecked(done ? a == item : a->isChecked() && a != item);
  if (!done && item != nullptr) actGetVideoQualityExecute();
}

int TfrmMain::GetVideoMode(TNetDVRBase* adapter, int channel) {
  BYTE reply[kIoCtrlBytes];
  return IoCtrl(adapter, channel, kModeGet, -1, kModeGetReply, reply) ? reply[4] : -1;
}

bool TfrmMain::SetVideoMode(int mode, TNetDVRBase* adapter, int channel) {
  BYTE reply[kIoCtrlBytes];
  return IoCtrl(adapter, channel, kModeSet, mode, kModeSetReply, reply) && reply[4] == 0;
}

void TfrmMain::actVideoModeLRExecute() {
  TNetDVRDirect* reader = GetCurrentDirect();
  TNetDVRBase* adapter = reader && DVRMgr ? DVRMgr->FindDVR(reader->Host, 0) : nullptr;
  if (adapter == nullptr) return;
  SetVideoMode(GetVideoMode(adapter, reader->Channel) == 2 ? 0 : 2, adapter, reader->Channel);
}

void TfrmMain::actVideoModeUpDownExecute() {
  TNetDVRDirect* reader = GetCurrentDirect();
  TNetDVRBase* adapter = reader && DVRMgr ? DVRMgr->FindDVR(reader->Host, 0) : nullptr;
  if (adapter == nullptr) return;
  SetVideoMode(GetVideoMode(adapter, reader->Channel) == 1 ? 0 : 1, adapter, reader->Channel);
}

void TfrmMain::SendCruise(int direction, bool start, int channel, TNetDVRBase* adapter) {
  if (adapter == nullptr) return;
  BYTE out[kIoCtrlBytes] = {};
  PutLe32(out, static_cast<std::uint32_t>(channel));
  if (start) out[4] = static_cast<BYTE>(direction);
  adapter->SetConfig(kIoCtrlSlot, start ? kCruiseStart : kCruiseStop, sizeof out, out);
}

void TfrmMain::ToolButton1Click(bool down) {
  TNetDVRDirect* reader = GetCurrentDirect();
  if (reader != nullptr && DVRMgr) SendCruise(0, down, reader->Channel, DVRMgr->FindDVR(reader->Host, reader->Port));
}

void TfrmMain::ToolButton2Click(bool down) {
  TNetDVRDirect* reader = GetCurrentDirect();
  if (reader != nullptr && DVRMgr) SendCruise(1, down, reader->Channel, DVRMgr->FindDVR(reader->Host, reader->Port));
}

// ---------------------------------------------------------------------------
// Devices.

void TfrmMain::actRebootExecute() {
  // A drop-down is made for each use; one whose batch still runs goes once
  // the batch has returned.
  if (frmDeviceControl) frmDeviceControl->deleteLater();
  frmDeviceControl = new TfrmDeviceControl(this);
  frmDeviceControl->setAttribute(Qt::WA_DeleteOnClose);
  frmDeviceControl->DeviceManager = DeviceMgr.get();
  frmDeviceControl->ConnectionManager = DVRMgr.get();
  frmDeviceControl->HasRight = [](int group, int bit) {
    const TRole* role = CurrentUser ? CurrentUser->Role : nullptr;
    return role != nullptr && (role->IsSuperUser() || role->HasRight(group, bit));
  };
  frmDeviceControl->OnOperation = [this](const std::string& text) { WriteOperation(text, 2); };
  frmDeviceControl->OnToast = [](const std::string& caption, const std::string& text, int ms) {
    Toast(caption, text, ms);
  };
  const bool admin = CurrentUser != nullptr && CurrentUser->Role != nullptr && CurrentUser->Role->IsSuperUser();
  frmDeviceControl->lbShutdown->setVisible(admin);
  frmDeviceControl->lbShutdown->setEnabled(admin);
  QPalette pal = frmDeviceControl->palette();
  pal.setColor(QPalette::Window, pnLeftToolBar->palette().color(QPalette::Window));
  frmDeviceControl->setPalette(pal);
  frmDeviceControl->setAutoFillBackground(true);
  // Left of the button, its foot on the button's top; at the button's top
  // when that would leave the screen.
  const QPoint top = btnReboot->mapToGlobal(QPoint(0, 0));
  int y = top.y() - frmDeviceControl->height();
  const QScreen* screen = btnReboot->screen();
  if (screen != nullptr && y < screen->geometry().top()) y = top.y();
  frmDeviceControl->move(top.x(), y);
  frmDeviceControl->show();
  frmDeviceControl->raise();
  frmDeviceControl->activateWindow();
}

void TfrmMain::mniSyncTimeClick(int tag) {
  TNetDVR* record = SelectedDevice();
  if (record == nullptr || !DVRMgr) return;
  TNetDVRBase* adapter = DVRMgr->FindDVR(record->Host, record->Port);
  const char* operation = tag == 0 ? "Reboot" : tag == 1 ? "Shutdown" : "Synchron time";
  SYSTEMTIME now{};
  GetLocalTime(&now);
  bool done = false;
  // The wait lets other windows work (and delete the record): its name is
  // taken first.
  const std::string name = record->DeviceName;
  if (adapter != nullptr)
    TExecThread::RunAndWait([&] {
      if (!adapter->Active) adapter->SetActive(true);
      if (!adapter->Active) return;
      done = tag == 100 ? adapter->SetTime(now) : adapter->Reboot(tag == 0 ? 0 : 1);
    });
  const std::string op = Translate(operation);
  Toast(Translate("Prompt"),
        compat::Format((Translate("Device") + " %s " + op).c_str(), name.c_str()) + " " +
            Translate(done ? "Success" : "Failure") + "!",
        5000);
  WriteOperation(compat::Format((Translate("Device") + "%s" + op).c_str(), name.c_str()) +
                     (done ? Translate("Success") : " " + Translate("Failure")),
                 2);
}

void TfrmMain::actAsyncCamExecute() {
  TNetDVR* record = SelectedDevice();
  QTreeWidgetItem* node = TreeView ? TreeView->currentItem() : nullptr;
  if (record == nullptr || node == nullptr || !DeviceMgr) return;
  auto relabel = [](const TNetDVR* record, QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount() && i < record->ChannelCount; ++i)
      node->child(i)->setText(0, QString::fromStdString(ShownText(record->GetChannelName(i))));
  };
  if (record->UseAlias) return relabel(record, node);
  // Reading the names lets other windows work (the On line search deletes
  // devices): the device is known by its ID, and it and its node are looked
  // up again once they are read.
  const TRecordRef<TNetDVR> camera = DeviceRef(DeviceMgr.get(), record);
  const std::string shown = node->text(0).toStdString();
  pnDeviceTree->setEnabled(false);
  // A private adapter reads the names: the device's own stays as it is.
  std::unique_ptr<TNetDVRBase> adapter;
  if (record->DVRType == HXTypeCode)
    adapter = std::make_unique<THXNetDVR>();
  else
    adapter = std::make_unique<THikNetDVR>();
  adapter->TypeCode = record->DVRType;
  adapter->SetHost(record->Host);
  adapter->Port = record->Port;
  adapter->User = record->User;
  adapter->Password = record->Password;
  std::vector<std::string> names;
  int count = 0;
  TExecThread::RunAndWait([&] {
    adapter->SetActive(true);
    if (!adapter->Active) return;
    count = adapter->ChannelCount;
    for (int i = 0; i < count; ++i) names.push_back(adapter->GetChannel(i) ? adapter->GetChannel(i)->Name.Get() : std::string());
    adapter->SetActive(false);
  });
  adapter.reset();
  record = camera.Get();
  node = TreeNodeOf(TreeView, record);
  if (record == nullptr || node == nullptr) {
    pnDeviceTree->setEnabled(true);
    TellRecordGone(shown);
    return;
  }
  const std::string operation = Translate("Synchronous camera name") + ": " + record->DeviceName;
  DeviceMgr->Lock(true);
  const TNetDVR before = *record;
  if (count > 0) {
    record->ChannelCount = count;
    record->CameraNames = names;
    record->CameraAliases = names;
  }
  // Names the file does not hold are not shown.
  const bool saved = SaveDevices(operation);
  if (!saved) {
    record->ChannelCount = before.ChannelCount;
    record->CameraNames = before.CameraNames;
    record->CameraAliases = before.CameraAliases;
  }
  DeviceMgr->Lock(false);
  relabel(record, node);
  if (saved) WriteOperation(operation, 2);
  pnDeviceTree->setEnabled(true);
}

void TfrmMain::actRemoteIEExecute() {
  TNetDVR* record = SelectedDevice();
  if (record == nullptr) return;
  // The address is built from the host alone and checked as a web address:
  // no text of the device file reaches a shell.
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(QString::fromStdString(record->Host), QUrl::StrictMode);
  if (record->WebPort != 80 && record->WebPort != 0) url.setPort(record->WebPort);
  if (!url.isValid() || url.host().isEmpty()) {
    CommandMessage(Translate("Invalid address!"));
    return;
  }
  // Without a browser to take it the page does not open: the operator is
  // told where it is.
  const bool opened = OpenUrl ? OpenUrl(url) : QDesktopServices::openUrl(url);
  if (!opened)
    CommandMessage(FillIn(Translate("The web page %s could not be opened: no web browser took it."),
                          {url.toString().toStdString()}));
}

// ---------------------------------------------------------------------------
// The popup video of an alarm.

void TfrmMain::ShowPopupVideo(TNetDVR* record, int channel) {
  if (Busy || !DeviceMgr || !StreamMgr || channel < 0 || channel > 255) return;
  // The record was posted: it counts only while the device file still holds it.
  if (!HoldsDevice(record)) return;
  if (frmPopupVideo == nullptr) {
    frmPopupVideo = new TfrmPopupVideo(StreamMgr.get(), [this](const std::string& host, WORD port) {
      return DVRMgr ? DVRMgr->FindDVR(host, port) : nullptr;
    }, this);
    frmPopupVideo->DisplayMode = DXMode;
    // An alarm while the screen is locked shows its video; its controls
    // wait for the unlock as the window's do.
    frmPopupVideo->setEnabled(LockState == 0);
  }
  frmPopupVideo->OpenVideo(record->DeviceName, record->GetChannelName(channel), record->Host, record->Port,
                           static_cast<BYTE>(channel), false);
  frmPopupVideo->show();
  frmPopupVideo->raise();
  frmPopupVideo->activateWindow();
}
