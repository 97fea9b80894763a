// The main window's device tree and adapters: the tree's nodes, the adapter
// made for each device record and kept in step with it, the tree loaded at
// start, the alarm thread's hooks and the skin.
#include <QMetaObject>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "compat/paths.h"
#include "compat/xml.h"
#include "core/AlarmClass.h"
#include "core/AllDVRMgr.h"
#include "core/Device.h"
#include "core/IotcNetDVRCore.h"
#include "core/Language.h"
#include "core/LogCore.h"
#include "core/MessageHelpers.h"
#include "core/RecordCore_c.h"
#include "core/StreamCore.h"
#include "core/UserRole.h"
#include "core/WaitForm.h"
#include "core/unDVRDataCore.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "setup/DEVDiscovery.h"
#include "setup/unAllSetup.h"
#include "setup/unDeviceSetup.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"
#include "shell/unWorkDesktop.h"

namespace {

QString Tr(const char* text) { return QString::fromStdString(Translate(text)); }

}  // namespace

void TfrmMain::SetNodeImage(QTreeWidgetItem* node, int image) {
  node->setData(0, TREE_ROLE_IMAGE, image);
  const std::string icon = SkinPath + "ico/" + std::to_string(500 + image) + ".ico";
  if (compat::FileExists(icon)) node->setIcon(0, QIcon(QString::fromStdString(icon)));
}

TNetDVR* TfrmMain::DeviceOfNode(const QTreeWidgetItem* node) const { return TLiveView::DeviceOfNode(node); }

QTreeWidgetItem* TfrmMain::NodeOfDevice(const std::string& host, WORD port) const {
  if (TreeView == nullptr) return nullptr;
  for (QTreeWidgetItemIterator it(TreeView); *it != nullptr; ++it)
    if (TNetDVR* d = DeviceOfNode(*it); d != nullptr && d->Host == host && d->Port == port) return *it;
  return nullptr;
}

std::vector<TNetDVR*> TfrmMain::DevicesInTreeOrder() const {
  std::vector<TNetDVR*> devices;
  if (TreeView == nullptr) return devices;
  for (QTreeWidgetItemIterator it(TreeView); *it != nullptr; ++it)
    if (TNetDVR* d = DeviceOfNode(*it)) devices.push_back(d);
  return devices;
}

void TfrmMain::ConfigureAdapter(TNetDVRBase& a, const TNetDVR& record) {
  // The type code first: it decides whether the host is a P2P UID or a
  // name to resolve.
  a.TypeCode = record.DVRType;
  a.SetHost(record.Host);
  a.Port = record.Port;
  a.DeviceID = record.ID;
  a.User = record.User;
  a.Password = record.Password;
  a.UseDataCallback = true;
  a.SetQuality(record.Quality);
  a.DeviceName = record.DeviceName;
  a.OnAlarm.Set([this](TNetDVRBase* d, int type, int length, const BYTE* flags) { OnDeviceAlarm(d, type, length, flags); });
  a.OnQualityChange.Set([this](TNetDVRBase* d) {
    if (Busy) return;
    QMetaObject::invokeMethod(this, [this, d] { OnQualityChange(d); }, Qt::QueuedConnection);
  });
}

void TfrmMain::MirrorChannels(TNetDVRBase* adapter, int count) {
  TStreamDVR* mirror = nullptr;
  for (TStreamDVR* d : StreamMgr->Devices())
    if (d->DVR == adapter) mirror = d;
  if (mirror == nullptr) mirror = StreamMgr->AddDVR(adapter);
  for (int c = mirror->ChannelCount(); c < count; ++c) mirror->AddChannel(c);
}

TNetDVRBase* TfrmMain::AddAdapter(TNetDVR* record) {
  TNetDVRBase* adapter =
      DVRMgr->AddDVR(record->DVRType, 1, [&](TNetDVRBase& a) { ConfigureAdapter(a, *record); });
  if (adapter != nullptr) MirrorChannels(adapter, record->ChannelCount);
  return adapter;
}

// A log-in or log-out waits for the device, which may not answer: it runs
// on a worker behind the busy window, so that the window goes on painting.
static void RunBesideWindow(QWidget* window, const std::function<void()>& work) {
  const bool ownWait = WaitForm == nullptr;
  if (ownWait) ShowWaitForm(true, window, 0, 0);
  TExecThread::RunAndWait(work, false);
  if (ownWait) ShowWaitForm(false, nullptr, 0, 0);
}

int TfrmMain::OnDeviceChanged(QObject* sender, TNetDVR* record, int kind) {
  if (record == nullptr || !DVRMgr || !StreamMgr) return 0;
  // The search window beside shows the device tree too.
  if (frmDEVDiscovery != nullptr && sender != frmDEVDiscovery) frmDEVDiscovery->DeviceChangedElsewhere(record, kind);
  // So does the device manager page, a device added elsewhere included.
  if (kind == 0 && frmAllSetup != nullptr && frmAllSetup->DeviceSetup != nullptr &&
      sender != frmAllSetup->DeviceSetup)
    frmAllSetup->DeviceSetup->DeviceAddedElsewhere(record);
  switch (kind) {
    case 0: {
      // The log-in waits beside the window, which lets other windows work
      // (and delete the record): its address is taken first.
      const std::string host = record->Host;
      const auto port = record->Port;
      const bool online = ConnectDevice(record);
      // Its node says at once whether it came on line, and why not.
      OnDeviceOnline(host, port, 0, online);
      return online ? 1 : 0;
    }
    case 1:
      ReleaseDevice(record->Host, record->Port, DVRMgr->FindDVR(record->Host, record->Port));
      return 0;
    case 2: {
      TNetDVRBase* adapter = DVRMgr->FindByID(record->ID);
      if (adapter == nullptr) return 0;
      if (!ServesTypeCode(*adapter, record->DVRType)) {
        // Its type is now another family's: that family's adapter logs it
        // in, and the old one goes as a deleted device's does.
        ReleaseDevice(adapter->Host, adapter->Port, adapter);
        return ConnectDevice(record) ? 1 : 0;
      }
      const bool changed = adapter->Host != record->Host || adapter->Port != record->Port ||
                           adapter->TypeCode != record->DVRType || adapter->Password != record->Password ||
                           adapter->User != record->User;
      ConfigureAdapter(*adapter, *record);
      // The log-in again waits beside the window, which lets other windows
      // work (and delete the record): what is needed of it is taken first.
      const int channels = record->ChannelCount;
      const std::string host = record->Host;
      const auto port = record->Port;
      if (changed) {
        RunBesideWindow(this, [adapter] {
          adapter->SetActive(false);
          // A P2P camera's host is its UID: there is nothing to ping.
          if (adapter->TypeCode == P2PTypeCode || PingHost(adapter->Host, 1, 500))
            adapter->SetActive(true);
          else
            adapter->LoginFailure = kLoginNoAnswer;
        });
        OnDeviceOnline(host, port, 0, adapter->Active);
      }
      MirrorChannels(adapter, channels);
      return adapter->Active ? 1 : 0;
    }
    default:
      return 0;
  }
}

bool TfrmMain::ConnectDevice(TNetDVR* record) {
  TNetDVRBase* adapter = DVRMgr->FindRemoved(record->Host, record->Port);
  if (adapter != nullptr && ServesTypeCode(*adapter, record->DVRType)) {
    adapter->Removed = false;
    ConfigureAdapter(*adapter, *record);
    MirrorChannels(adapter, record->ChannelCount);
  } else {
    adapter = AddAdapter(record);
  }
  if (adapter == nullptr) return false;
  RunBesideWindow(this, [adapter] { adapter->SetActive(true); });
  return adapter->Active;
}

void TfrmMain::ReleaseDevice(const std::string& host, WORD port, TNetDVRBase* adapter) {
  if (RecordCore && RecordCore->Thread()) RecordCore->Thread()->StopDVR(host, port);
  if (PreviewFrame && LiveView)
    for (int i = 0; i < PreviewFrame->Splitter() && i < PreviewFrame->ChannelCount(); ++i) {
      TChannel* w = PreviewFrame->GetChannel(i);
      const TNetDVRDirect* reader = TLiveView::ReaderOf(w);
      // Closed through the preview-opening thread, which frees it.
      if (reader != nullptr && reader->Host == host && reader->Port == port) LiveView->CloseWindowVideo(w);
    }
  if (adapter == nullptr) return;
  adapter->Removed = true;
  RunBesideWindow(this, [adapter] { adapter->SetActive(false); });
}

std::string SkippedDevicesNotice(const TDeviceFile& file) {
  if (file.Skipped.empty()) return {};
  // A file of many such records is told by its first few.
  constexpr std::size_t kListed = 10;
  std::string text = FillIn(Translate("These records of %s are not loaded:"),
                            {compat::LocalPath(file.FileName)});
  for (std::size_t i = 0; i < file.Skipped.size() && i < kListed; ++i)
    text += "\n\"" + ShownText(file.Skipped[i].Name) + "\": " + file.Skipped[i].Fault;
  if (file.Skipped.size() > kListed)
    text += "\n" + FillIn(Translate("... and %d more"), {std::to_string(file.Skipped.size() - kListed)});
  return text + "\n" + Translate("A copy of the file as it is now is kept beside it when the devices are next saved.");
}

std::string LogWriteNotice(const TLogWriteState& state) {
  if (!state.Written)
    return FillIn(Translate("The log %s cannot be written (%s). Its entries are kept in memory and written once it "
                            "can be written again."),
                  {state.Path, state.Reason});
  std::string text = FillIn(Translate("The log %s can be written again; the entries kept meanwhile are written (%d)."),
                            {state.Path, std::to_string(state.Held)});
  if (state.Lost > 0)
    text += " " + FillIn(Translate("Entries that came past what memory keeps are lost (%d)."),
                         {std::to_string(state.Lost)});
  return text;
}

std::string RefusedFilesNotice(const std::vector<compat::TDamagedFile>& files) {
  if (files.empty()) return {};
  std::string text = Translate("These data files are damaged and were not read:");
  // One sentence each, saying what became of the file, set apart from the
  // next by an empty line.
  for (const compat::TDamagedFile& file : files) {
    text += (&file == &files.front() ? "\n" : "\n\n") + file.Path + ": " + file.Reason + "; ";
    if (file.KeptAs.empty())
      text += Translate("it stays as it is, and is kept beside it under a name ending in \".bad\" before the "
                        "program writes over it.");
    else if (file.MadeAnew)
      text += FillIn(Translate("it is kept as %s and a new one was made."), {file.KeptAs});
    else
      text += FillIn(Translate("it is kept as %s."), {file.KeptAs});
  }
  return text;
}

void TfrmMain::LoadDeviceTree() {
  TreeView->clear();
  DeviceMgr->DeviceFile()->Load();
  DeviceMgr->CenterLayerName = Translate("Camera List");
  DeviceMgr->BuildCenterTree(TreeView, true);
  int nodes = 0;
  for (QTreeWidgetItemIterator it(TreeView); *it != nullptr; ++it) ++nodes;
  EmptyTree = nodes < 2;
  if (EmptyTree && TreeView->topLevelItemCount() > 0) {
    auto* add = new QTreeWidgetItem(TreeView->topLevelItem(0), QStringList(Tr("Add Camera")));
    SetNodeImage(add, TREE_IMAGE_ADD_CAMERA);
  }

  StreamMgr->SetActive(false);
  DVRMgr->SetActive(false);
  StreamMgr->Clear();
  DVRMgr->Clear();

  std::vector<QTreeWidgetItem*> order;
  for (QTreeWidgetItemIterator it(TreeView); *it != nullptr; ++it) order.push_back(*it);
  int channels = 0;
  for (auto it = order.rbegin(); it != order.rend() && channels <= kAdapterChannelBudget; ++it) {
    TNetDVR* record = DeviceOfNode(*it);
    if (record == nullptr) continue;
    SetNodeImage(*it, TREE_IMAGE_OFFLINE);
    AddAdapter(record);
    channels += record->ChannelCount;
  }
  TreeView->expandAll();
  if (nodes > 1) {
    QTreeWidgetItemIterator it(TreeView);
    ++it;
    if (*it) TreeView->setCurrentItem(*it);
  }
}

void TfrmMain::LoadDesktopHosts() {
  auto& hosts = DVRMgr->HostList;
  hosts.clear();
  // The hosts of the user's saved windows first, in saved order.
  TWorkDesktop desktop(LiveView.get(), TreeView);
  desktop.Name = CurrentUser->NAME;
  desktop.Load(false);
  hosts = desktop.Hosts();
  // Then every other device: the connection manager logs in only the hosts
  // listed here (only P2P cameras are logged in again by its later passes),
  // so a device left out would never come on line.
  for (int i = 0; i < DVRMgr->GetCount(); ++i) {
    const std::string& host = DVRMgr->GetDVR(i)->Host;
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  }
}

void TfrmMain::HookAlarmThread() {
  if (!AlarmMgr) return;
  SetAlarmThread(nullptr);
  if (AlarmMgr->Active()) AlarmMgr->SetActive(false);
  AlarmMgr->LoadFromFile();
  AlarmMgr->SetActive(true);
  TAlarmThread* thread = AlarmMgr->Thread();
  if (thread == nullptr) return;
  thread->OnAlarmEvent.Set([this](int kind, const std::string& host, WORD port, int channel, int sub) {
    if (!Busy) posted_->OnAlarmArrived(kind, host, port, channel, sub);
  });
  thread->OnAction.Set([this](int action, const std::string& host, WORD port, int channel, int kind) {
    if (!Busy) posted_->OnAlarmLinkage(action, host, port, channel, kind);
  });
  SetAlarmThread(thread);
}

void TfrmMain::SetAlarmThread(TAlarmThread* thread) {
  // A device alarm in flight holds the lock: the engine it posts to is
  // freed only once it let go.
  std::lock_guard g(alarmThreadLock_);
  alarmThread_ = thread;
}
