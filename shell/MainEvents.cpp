// The main window's answers to the core: devices going on and off line,
// alarms and their linkage actions, the recording engine's events, quality
// and disk changes, and the window messages the core posts.
#include <QCoreApplication>
#include <algorithm>

#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "compat/drives.h"
#include "compat/qt/qtsink.h"
#include "components/TrayIcon.h"
#include "core/AlarmClass.h"
#include "core/AlarmRecordStarter.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/DiskService.h"
#include "core/Language.h"
#include "core/LogCore.h"
#include "core/MessageHelpers.h"
#include "core/ParamStore.h"
#include "core/RecordCore_c.h"
#include "core/StreamCore.h"
#include "core/unDVRDataCore.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "live/wsPopupVideo.h"
#include "live/unCameraGroup.h"
#include "shell/Main.h"

namespace {

// Display names of the alarm kinds.
const char* const kAlarmKindNames[] = {"External Alarm", "Video Motion", "Video Lost", "Exception"};
std::string AlarmKindName(int kind) {
  return kind >= 0 && kind < 4 ? Translate(kAlarmKindNames[kind]) : std::string();
}

}  // namespace

void TfrmMain::OnDeviceOnline(const std::string& host, WORD port, int, bool online) {
  if (Busy) return;
  // A device whose log-in failed says why, on its node and on the windows
  // that show it, until it comes on line.
  const TNetDVRBase* adapter = DVRMgr ? DVRMgr->FindDVR(host, port) : nullptr;
  const QString reason =
      online || adapter == nullptr ? QString() : QString::fromStdString(LoginFailureText(adapter->LoginFailure));
  if (QTreeWidgetItem* node = NodeOfDevice(host, port)) {
    SetNodeImage(node, online ? TREE_IMAGE_ONLINE : TREE_IMAGE_OFFLINE);
    node->setToolTip(0, reason);
  }
  if (!PreviewFrame) return;
  for (int i = 0; i < PreviewFrame->ChannelCount(); ++i) {
    TChannel* window = PreviewFrame->GetChannel(i);
    const TNetDVRDirect* reader = TLiveView::ReaderOf(window);
    if (reader != nullptr && reader->Host == host && reader->Port == port) window->VideoPanel->SetNotice(reason);
  }
  if (!reason.isEmpty())
    compat::OutputDebugString("Device " + host + ":" + std::to_string(port) + ": " + reason.toStdString());
}

void TfrmMain::OnDeviceAlarm(TNetDVRBase* device, int alarmType, int length, const BYTE* flags) {
  if (Busy || device == nullptr) return;
  std::lock_guard g(alarmThreadLock_);
  if (alarmThread_ != nullptr) alarmThread_->PostDeviceAlarm(device, alarmType, length, flags);
}

TfrmMain::TWindowEntry* TfrmMain::ShownWindow(const std::string& host, WORD port, int channel) {
  // In grid order: the windows keep their entries when they change places.
  for (int position = 0; position < PreviewFrame->Splitter(); ++position) {
    TChannel* window = PreviewFrame->GetChannel(position);
    const TNetDVRDirect* reader = TLiveView::ReaderOf(window);
    if (reader == nullptr || reader->Host != host || reader->Port != port || reader->Channel != channel) continue;
    for (TWindowEntry& entry : Windows)
      if (entry.Window == window) return &entry;
  }
  return nullptr;
}

void TfrmMain::OnAlarmArrived(int kind, const std::string& host, WORD port, int channel, int) {
  if (Busy) return;
  TNetDVR* record = DeviceMgr ? DeviceMgr->FindDevice(host, port) : nullptr;
  const std::string name = record ? record->DeviceName : host;
  if (PreviewFrame && LiveView) {
    compat::CsGuard g(WindowLock());
    if (TWindowEntry* entry = ShownWindow(host, port, channel)) {
      entry->AlarmTick = std::max<DWORD>(GetTickCount(), 1);
      entry->Window->CB->GetButton(1)->SetDown(true);
    }
  }
  if (AlarmLog)
    AlarmLog->AddAlarmLog(static_cast<std::uint8_t>(kind + 1),
                          FillIn(Translate("Video Device %s, Channel %d, Alarm Type %s"),
                                 {host, std::to_string(channel + 1), AlarmKindName(kind)}),
                          name, 0, "system", 3);
  TellMissingAlarmSound(kind, host, port, channel);
}

void TfrmMain::OnAlarmLinkage(int action, const std::string& host, WORD port, int channel, int kind) {
  if (Busy) return;
  switch (action) {
    case AlarmActionShowWord:
      Toast(Translate("Alarm information"),
            FillIn(Translate("Video Device %s, Channel %d, Type %s"),
                   {host, std::to_string(channel + 1), AlarmKindName(kind)}) +
                "\r",
            5000);
      break;
    case AlarmActionShowVideo: {
      TNetDVR* record = DeviceMgr ? DeviceMgr->FindDevice(host, port) : nullptr;
      PostMessage(handle_, WM_POPUPVIDEO, reinterpret_cast<WPARAM>(record), static_cast<LPARAM>(channel));
      break;
    }
    case AlarmActionShowEMap: {
      TNetDVR* record = DeviceMgr ? DeviceMgr->FindDevice(host, port) : nullptr;
      PostMessage(handle_, WM_OPENEMAP, reinterpret_cast<WPARAM>(record), static_cast<LPARAM>(channel));
      break;
    }
    case AlarmActionMakeRecord:
      if (kind == AlarmKindExternal || kind == AlarmKindMotion)
        StartAlarmRecord(host, port, channel, kind == AlarmKindMotion ? RecordKindMotion : RecordKindAlarm);
      break;
    default:
      break;
  }
}

void TfrmMain::StartAlarmRecord(const std::string& host, WORD port, int channel, int kind) {
  if (Busy || !RecordCore || !RecordCore->Thread() || !AlarmRecorder) return;
  // A running recording is renewed here unless the engine holds its list
  // (writing its files); then the starter renews it, as it starts one that
  // does not run: opening the camera's stream waits for the device.
  if (RecordCore->Thread()->TryRenewRecord(host, port, channel, static_cast<BYTE>(kind)) == 1) return;
  AlarmRecorder->Post(host, port, channel, static_cast<BYTE>(kind), DXMode);
}

void TfrmMain::OnRecordCoreEvent(TRecordCore* sender, int code, TNetDVRDirect* reader, int value) {
  if (reader == nullptr) return OnRecordStreamEvent(sender, code, nullptr, value);
  const TRecordEventStream stream{reader->Host, reader->Port, reader->Channel, reader->RecordKind};
  OnRecordStreamEvent(sender, code, &stream, value);
}

void TfrmMain::OnRecordStreamEvent(TRecordCore*, int code, const TRecordEventStream* stream, int value) {
  if (Busy) return;
  if (code == RecordEventIndexDamaged) {
    Prompt(Translate("Index error, you must restart the software."), 10);
    if (OperationLog) OperationLog->AddOperationLog(2, Translate("Index error, restart software."), "system", 2);
    // One restart to rebuild the index; a second error in a row would only
    // restart again and again.
    if (indexRestartDone_) return;
    indexRestartDone_ = true;
    WriteParamBool(kIndexRestartSetting, true);
    PostMessage(handle_, WM_RELOGIN, 0, 0);
    return;
  }
  if (code == RecordEventDiskState) {
    // Told once as recording stops for want of a disk, and once as it
    // resumes: the engine says so at each change, not at each camera.
    if (value == 0) {
      // a drive recording may use that is gone or read-only is named
      std::string text = Translate("Recording stopped: no recording disk is set or has room!");
      if (const std::string problem = RecordDriveProblem(DiskManager.get()); !problem.empty())
        text += "\n" + problem;
      Toast(Translate("Prompt"), text, 5000);
    }
    else
      Toast(Translate("Prompt"),
            FillIn(Translate("Recording resumed on disk %s."), {std::string(1, compat::DriveLetter(value))}),
            5000);
    return;
  }
  if (code != RecordEventState || stream == nullptr || !PreviewFrame || !LiveView) return;
  // A recording of the camera a window shows, the window's own or another
  // reader of it (an alarm recording has its own).
  {
    compat::CsGuard g(WindowLock());
    if (TWindowEntry* entry = ShownWindow(stream->Host, stream->Port, stream->Channel))
      entry->Window->CB->GetButton(0)->SetDown(value > 0);
  }
  if (stream->RecordKind == RecordKindHandle) ShowManualRecord(*stream, value > 0);
}

void TfrmMain::OnQualityChange(TNetDVRBase* adapter) {
  if (Busy || !DeviceMgr || !DVRMgr) return;
  // The adapter may have gone with a tree rebuild since it called.
  bool known = false;
  for (int i = 0; i < DVRMgr->GetCount() && !known; ++i) known = DVRMgr->GetDVR(i) == adapter;
  if (!known) return;
  DeviceMgr->Lock(true);
  if (TNetDVR* record = DeviceMgr->FindDevice(adapter->Host, 0)) {
    record->Quality = adapter->Quality;
    // The device reported it, no operator asked: a failure is only logged.
    DeviceMgr->DeviceFile()->SaveOrReport(Translate("Modify Device Attribute:") + record->DeviceName, nullptr,
                                          [this](const std::string& text) { WriteOperation(text, 2); });
  }
  DeviceMgr->Lock(false);
}

void TfrmMain::HandleDiskFull() {
  if (Busy || !DiskManager || !OperationLog || !RecordCore) return;
  if (DisksInUse(*DiskManager) == 0) return;
  if (!RecordCore->DiskFull) RecordCore->SetDiskFull(true);
  if (diskFullLogged_) return;
  diskFullLogged_ = true;
  WriteOperation(Translate("Disk is full!"));
}

void TfrmMain::HandleDiskRoom() {
  if (shutDown_ || !diskFullLogged_ || !OperationLog) return;
  diskFullLogged_ = false;
  WriteOperation(Translate("Disk has room again."));
}

void TfrmMain::HandleDiskChanged(BYTE newDisk) {
  // During shutdown the engine is being stopped beside the window thread.
  if (shutDown_) return;
  if (RecordCore) RecordCore->SetCurrentDisk(newDisk);
}

LRESULT TfrmMain::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_RELOGIN:
      // Straight out of the event loop: no close confirmation (which no one
      // may be there to answer) and no desktop save.
      Restart = true;
      QCoreApplication::exit(0);
      return 0;
    case WM_OPENEMAP:
      OpenEMap(wParam, lParam);
      return 0;
    case WM_RELOADTASKS:
      // The alarm engine disarms its devices on its way out: the reload
      // runs on a worker while the window goes on.
      ReloadBesideWindow([this] { ReloadTasks(); });
      return 0;
    case WM_SETUPCHANGED:
      if (wParam == 100) {
        SubStreamThreshold = ReadParamInt("SpeedSplitter", 64);
        if (LiveView) LiveView->SubStreamThreshold = SubStreamThreshold;
        ApplySkin(ReadParamInt("SKINUI", 0));
        if (DVRMgr) DVRMgr->SetSyncTimeInterval(ReadParamInt("SyncTimeInterval", 0));
        if (TrayIcon) TrayIcon->SetVisible(ReadParamInt("MinToTray", 0) == 1);
        DXMode = ReadParamInt("DXMode", 0);
      } else if (wParam == 101) {
        ReloadBesideWindow([this] {
          if (Busy.exchange(true)) return;
          HookAlarmThread();
          Busy = false;
        });
      }
      return 0;
    case WM_CAMGROUPCHANGED:
      RefreshCameraGroups();
      return 0;
    case WM_POPUPVIDEO:
      ShowPopupVideo(reinterpret_cast<TNetDVR*>(wParam), static_cast<int>(lParam));
      return 0;
    default:
      // The camera groups and device-name messages come from forms this
      // program does not have yet.
      return 0;
  }
}

void TfrmMain::ReloadBesideWindow(const std::function<void()>& work) {
  reloading_ = true;
  TExecThread::RunAndWait(work);
  reloading_ = false;
  // File failures held while the reload ran are told now (not while the
  // window is shutting down).
  if (!Busy) {
    std::vector<THeldFileError> held;
    held.swap(HeldFileErrors);
    for (const THeldFileError& notice : held) OnRecordFileError(RecordCore.get(), notice.Stream, notice.Folder, notice.Error);
  }
  // The operator asked to close meanwhile: asked now, as usual.
  if (closeAsked_) {
    closeAsked_ = false;
    close();
  }
}

void TfrmMain::ReloadTasks() {
  if (Busy.exchange(true)) return;
  ++TaskReloads;
  if (RecordCore) RecordCore->ReloadPlan();
  SetAlarmThread(nullptr);
  if (AlarmMgr) AlarmMgr->SetActive(false);
  HookAlarmThread();
  Busy = false;
}
