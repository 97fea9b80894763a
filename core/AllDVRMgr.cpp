#include "core/AllDVRMgr.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "core/DVRNofityWnd.h"
#include "core/HXNetDVRCore.h"
#include "core/HikNetDVRCore.h"
#include "core/IotcNetDVRCore.h"
#include "core/Utilities.h"
#include "libs/pingkit/Pingkit.h"
#include "platform/HCNetSDK.h"

namespace {

constexpr int kAlarmFlagCount = 64;

const DWORD* DiskNumbers(const NET_DVR_ALARMINFO& r) { return r.dwDiskNumber; }
const BYTE* DiskNumbers(const NET_DVR_ALARMINFO_V30& r) { return r.byDiskNumber; }
const DWORD* Channels(const NET_DVR_ALARMINFO& r) { return r.dwChannel; }
const BYTE* Channels(const NET_DVR_ALARMINFO_V30& r) { return r.byChannel; }

// The flags one Hik alarm record gives, by alarm type; false for a type
// the program does not handle. Both record forms list channels and disks
// the same way, only in entries of different widths and counts.
template <typename Record>
bool FillHikFlags(const Record& r, int maxChannels, int diskErrorCount, int channelCount,
                  BYTE (&flags)[kAlarmFlagCount]) {
  auto low = [](auto v) { return static_cast<BYTE>(v & 0xFF); };
  auto fill = [&](const auto& entries, int count) {
    for (int i = 0; i < count && i < kAlarmFlagCount; ++i) flags[i] = low(entries[i]);
  };
  switch (r.dwAlarmType) {
    case HIK_ALARM_INPUT:
      // An input the flag array cannot hold is dropped: wrapping it round
      // would raise another input's alarm.
      if (r.dwAlarmInputNumber >= kAlarmFlagCount) return false;
      flags[r.dwAlarmInputNumber] = 1;
      return true;
    case HIK_ALARM_DISKFULL:
      fill(DiskNumbers(r), 16);
      return true;
    case HIK_ALARM_VIDEOLOST:
    case HIK_ALARM_MOTION:
      fill(Channels(r), std::min(channelCount, maxChannels));
      return true;
    case HIK_ALARM_DISKERROR:
      fill(DiskNumbers(r), diskErrorCount);
      return true;
    default:
      return false;
  }
}

// Copies a record of the library only when it is whole.
template <typename Record>
bool CopyRecord(const char* data, DWORD length, Record& out) {
  if (data == nullptr || length < sizeof(Record)) return false;
  std::memcpy(&out, data, sizeof(Record));
  return true;
}

// Hik library exception codes that mean the alarm channel broke or came back.
constexpr DWORD kAlarmChannelCodes[] = {HIK_EXCEPTION_ALARM, HIK_EXCEPTION_ALARMRECONNECT};

}  // namespace

// ---------------------------------------------------------------- reconnect thread

TReConnThread::TReConnThread(TDVRMgr* mgr) : mgr_(mgr) {}

TReConnThread::~TReConnThread() { Stop(); }

void TReConnThread::Stop() {
  Terminate();
  wake_.SetEvent();
  // A P2P camera that does not answer would hold a log-in (and so whoever
  // switches the manager off) for tens of seconds: stop it, again and again
  // until the thread is out, as the pass may reach the next camera meanwhile.
  while (Running() && !finished_.WaitFor(50)) mgr_->StopLogins();
  WaitFor();
}

bool TReConnThread::Wait(unsigned ms) {
  wake_.WaitFor(ms);
  return !Terminated();
}

void TReConnThread::Execute() {
  struct Finished {
    compat::TEvent& event;
    ~Finished() { event.SetEvent(); }
  } finished{finished_};
  FirstPass();
  bool first = true;
  DWORD passStart = 0;
  while (!Terminated()) {
    while (!first && GetTickCount() - passStart < Interval)
      if (!Wait(1000)) return;
    first = false;
    passStart = GetTickCount();
    Pass();
  }
}

// The saved desktop's devices are logged in first and each one's state is
// reported, changed or not, so the device tree shows them at once.
void TReConnThread::FirstPass() {
  const auto& hosts = mgr_->HostList;
  if (hosts.empty()) return;
  for (TNetDVRBase* d : mgr_->Snapshot()) {
    if (Terminated()) return;
    if (d->Removed || d->AlarmOnly != 0) continue;
    if (std::find(hosts.begin(), hosts.end(), d->Host) == hosts.end()) continue;
    d->SetActive(true);
    d->LastReplyTick = 0;
    if (mgr_->OnDeviceStatus.Assigned()) {
      d->LastReportedOnline = d->Active.load();
      mgr_->OnDeviceStatus(d->Host, d->Port, 0, d->Active.load());
    }
  }
}

void TReConnThread::Pass() {
  for (TNetDVRBase* d : mgr_->Snapshot()) {
    if (Terminated()) return;
    if (d->Removed) continue;
    // A UID is no host name: P2P devices are never resolved.
    if (d->TypeCode != P2PTypeCode) d->RefreshAddress();
    // Only the P2P adapter is logged in again here; the other libraries
    // reconnect by themselves.
    if (!d->Active && !d->NoLoopReconnect) {
      d->SetActive(false);
      d->SetActive(true);
      d->LastReplyTick = 0;
      if (d->Active)
        d->RetryCount = 0;
      else
        ++d->RetryCount;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // An alarm-only adapter is a second login to a device that has its own
    // entry: its state is not the device's.
    if (d->AlarmOnly != 0) continue;
    const bool online = d->Active && Answers(*d);
    if (online != d->LastReportedOnline && mgr_->OnDeviceStatus.Assigned()) {
      mgr_->OnDeviceStatus(d->Host, d->Port, 0, online);
      d->LastReportedOnline = online;
    }
  }
  mgr_->OnPassDone(mgr_);
}

// A Hik or HX library that lost its device keeps the login and brings it
// back by itself, so the adapter stays logged in meanwhile: whether the
// device is there is asked of its port. A P2P session ends with its camera.
bool TReConnThread::Answers(const TNetDVRBase& d) {
  if (d.TypeCode == P2PTypeCode) return true;
  const std::string address =
      d.NeedsDNS ? (d.IPValue != 0 ? IntToIP(static_cast<std::uint32_t>(d.IPValue.load()), false) : std::string())
                 : d.Host;
  if (address.empty()) return true;  // nothing resolved yet: its login says it all
  return NetSDK_TestPort(address.c_str(), d.Port, kPortProbeMs) == 0;
}

// ---------------------------------------------------------------- disconnect thread

TDisConnThread::TDisConnThread() { Start(); }

TDisConnThread::~TDisConnThread() {
  Stop();
  TerminateAndWait();
}

void TDisConnThread::PostDisconnect(TNetDVRBase* device, int value) {
  {
    std::lock_guard g(queueLock_);
    queue_.push_back({device, value});
  }
  wake_.SetEvent();
}

void TDisConnThread::PostConnect(TNetDVRBase* device) {
  {
    std::lock_guard g(queueLock_);
    for (const Entry& e : queue_)
      if (e.Device == device && e.LogIn) return;
    queue_.push_back({device, 0, true});
  }
  wake_.SetEvent();
}

void TDisConnThread::Forget() {
  std::lock_guard p(processLock_);
  std::lock_guard g(queueLock_);
  queue_.clear();
}

void TDisConnThread::Stop() {
  stopping_ = true;
  wake_.SetEvent();
}

void TDisConnThread::Execute() {
  for (;;) {
    wake_.WaitFor(UINT32_MAX);
    if (stopping_ || Terminated()) return;
    wake_.ResetEvent();
    ProcessQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void TDisConnThread::ProcessQueue() {
  while (!Terminated()) {
    std::lock_guard p(processLock_);
    Entry e;
    {
      std::lock_guard g(queueLock_);
      if (queue_.empty()) return;
      e = queue_.front();
      queue_.erase(queue_.begin());
    }
    if (e.Device) e.Device->SetActive(e.LogIn);
  }
}

// ---------------------------------------------------------------- manager

TDVRMgr::TDVRMgr() {
  THikNetDVR::Init();
  if (auto* w = THikNetDVR::NotifyWindow())
    w->OnNotify = [this](const TNotifyMessage& m) {
      OnHikNotify(static_cast<DWORD>(m.WParam), static_cast<LONG>(m.LParam));
    };
  THikNetDVR::SetAlarmCallback(&TDVRMgr::HikAlarmCallback, this);
  THXNetDVR::Init();
  THXNetDVR::SetAlarmCallback(&TDVRMgr::DeviceAlarmCallback, this);
  iotcInit_ = TIotcNetDVR::Init();
  if (iotcInit_) {
    if (auto* w = TIotcNetDVR::NotifyWindow())
      w->OnNotify = [this](const TNotifyMessage& m) {
        OnP2PNotify(static_cast<DWORD>(m.WParam), static_cast<LONG>(m.LParam));
      };
    TIotcNetDVR::SetAlarmCallback(&TDVRMgr::IotcAlarmCallback, this);
  }
  disconnect_ = std::make_unique<TDisConnThread>();
}

TDVRMgr::~TDVRMgr() {
  SetActive(false);
  Clear();
  THikNetDVR::SetAlarmCallback(nullptr, nullptr);
  THXNetDVR::SetAlarmCallback(nullptr, nullptr);
  if (iotcInit_) TIotcNetDVR::SetAlarmCallback(nullptr, nullptr);
  for (TfrmDVRNotifyWnd* w : {THikNetDVR::NotifyWindow(), TIotcNetDVR::NotifyWindow()})
    if (w) w->OnNotify = nullptr;
  THikNetDVR::Cleanup();
  THXNetDVR::Cleanup();
  TIotcNetDVR::Cleanup();
  disconnect_.reset();
}

TNetDVRBase* TDVRMgr::AddDVR(int typeCode, int reserved) { return AddDVR(typeCode, reserved, {}); }

TNetDVRBase* TDVRMgr::AddDVR(int typeCode, int /*reserved*/,
                             const std::function<void(TNetDVRBase&)>& setup) {
  std::unique_ptr<TNetDVRBase> d = CreateNetDVR(typeCode);
  if (!d) d = std::make_unique<THikNetDVR>();
  d->DataEnabled = active_.load();
  if (setup) setup(*d);
  std::lock_guard g(listLock_);
  devices_.push_back(std::move(d));
  return devices_.back().get();
}

void TDVRMgr::Clear() {
  std::vector<std::unique_ptr<TNetDVRBase>> freed;
  {
    std::lock_guard g(listLock_);
    freed.swap(devices_);
  }
  disconnect_->Forget();
  for (auto& d : freed) {
    d->SetActive(false);
    d.reset();
  }
}

int TDVRMgr::GetCount() const {
  std::lock_guard g(listLock_);
  return static_cast<int>(devices_.size());
}

TNetDVRBase* TDVRMgr::GetDVR(int index) const {
  std::lock_guard g(listLock_);
  if (index < 0 || index >= static_cast<int>(devices_.size())) return nullptr;
  return devices_[static_cast<std::size_t>(index)].get();
}

std::vector<TNetDVRBase*> TDVRMgr::Snapshot() const {
  std::lock_guard g(listLock_);
  std::vector<TNetDVRBase*> out;
  out.reserve(devices_.size());
  for (auto& d : devices_) out.push_back(d.get());
  return out;
}

template <typename Pred>
TNetDVRBase* TDVRMgr::FindFirst(Pred pred) const {
  std::lock_guard g(listLock_);
  for (auto& d : devices_)
    if (pred(*d)) return d.get();
  return nullptr;
}

TNetDVRBase* TDVRMgr::FindDVR(const std::string& host, WORD port) const {
  return FindFirst([&](const TNetDVRBase& d) {
    return !d.Removed && d.Host == host && (port == 0 || d.Port == port);
  });
}

TNetDVRBase* TDVRMgr::FindByID(const std::string& id) const {
  return FindFirst([&](const TNetDVRBase& d) { return !d.Removed && d.DeviceID == id; });
}

TNetDVRBase* TDVRMgr::FindRemoved(const std::string& host, WORD port) const {
  return FindFirst([&](const TNetDVRBase& d) {
    return d.Removed && d.Host == host && d.Port == port;
  });
}

TNetDVRBase* TDVRMgr::FindByIP(std::uint32_t ip, WORD port) const {
  const std::string dotted = IntToIP(ip, false);
  return FindFirst([&](const TNetDVRBase& d) {
    if (d.Removed || (port != 0 && d.Port != port)) return false;
    return d.NeedsDNS ? static_cast<std::uint32_t>(d.IPValue.load()) == ip : d.Host == dotted;
  });
}

TNetDVRBase* TDVRMgr::FindAlarmAdapter(const TNetDVRBase* device) const {
  if (!device) return nullptr;
  return FindFirst([&](const TNetDVRBase& d) {
    return d.TypeCode == HXTypeCode && d.AlarmOnly == 1 && d.Host == device->Host &&
           d.Port == device->Port;
  });
}

void TDVRMgr::SetActive(bool value) {
  std::lock_guard a(activeLock_);
  if (value == active_.load()) return;
  if (value) {
    active_ = true;
    reconnect_ = std::make_unique<TReConnThread>(this);
    reconnect_->Start();
  } else {
    // Waits for the device the pass is logging in.
    if (reconnect_) reconnect_->Stop();
    reconnect_.reset();
    active_ = false;
  }
  for (TNetDVRBase* d : Snapshot()) d->DataEnabled = value;
}

void TDVRMgr::StopLogins() const {
  for (TNetDVRBase* d : Snapshot())
    if (auto* p2p = dynamic_cast<TIotcNetDVR*>(d)) p2p->StopLogin();
}

void TDVRMgr::SetSyncTimeInterval(int value) {
  std::lock_guard a(activeLock_);
  if (reconnect_) reconnect_->SyncTimeInterval = value;
}

void TDVRMgr::WakeReconnect() {
  std::lock_guard a(activeLock_);
  if (reconnect_) reconnect_->Wake();
}

BOOL TDVRMgr::HikAlarmCallback(LONG command, NET_DVR_ALARMER* alarmer, char* alarmInfo,
                               DWORD infoLength, void* data) {
  auto* mgr = static_cast<TDVRMgr*>(data);
  if (!mgr || !alarmer || (command != COMM_ALARM && command != COMM_ALARM_V30)) return TRUE;
  // The address field need not end inside its 128 bytes.
  const std::string ip(alarmer->sDeviceIP, strnlen(alarmer->sDeviceIP, sizeof alarmer->sDeviceIP));
  std::lock_guard g(mgr->listLock_);
  TNetDVRBase* device = mgr->FindByIP(IPToInt(ip, false), alarmer->wLinkPort);
  if (!device) return TRUE;
  BYTE flags[kAlarmFlagCount] = {};
  bool handled = false;
  int type = 0;
  const int channels = device->ChannelCount;
  if (command == COMM_ALARM) {
    NET_DVR_ALARMINFO r;
    if (!CopyRecord(alarmInfo, infoLength, r)) return TRUE;
    type = static_cast<int>(r.dwAlarmType);
    handled = FillHikFlags(r, 16, 16, channels, flags);
  } else {
    NET_DVR_ALARMINFO_V30 r;
    if (!CopyRecord(alarmInfo, infoLength, r)) return TRUE;
    type = static_cast<int>(r.dwAlarmType);
    handled = FillHikFlags(r, 64, 33, channels, flags);
  }
  if (handled) device->OnAlarm(device, type, kAlarmFlagCount, flags);
  return TRUE;
}

LONG TDVRMgr::DeviceAlarmCallback(LONG type, const BYTE* buffer, LONG length, const char* host,
                                  LONG port, void* data) {
  auto* mgr = static_cast<TDVRMgr*>(data);
  if (!mgr || !mgr->Active() || !host) return 1;
  std::lock_guard g(mgr->listLock_);
  if (TNetDVRBase* device = mgr->FindDVR(host, static_cast<WORD>(port)))
    device->OnAlarm(device, type, length, buffer);
  return 1;
}

void TDVRMgr::IotcAlarmCallback(int type, const void* buffer, int length, const char* host,
                                int port, void* data) {
  DeviceAlarmCallback(type, static_cast<const BYTE*>(buffer), length, host, port, data);
}

void TDVRMgr::OnHikNotify(DWORD code, LONG handle) {
  if (std::find(std::begin(kAlarmChannelCodes), std::end(kAlarmChannelCodes), code) ==
      std::end(kAlarmChannelCodes))
    return;
  // The alarm engine arms it again on its next loop.
  if (TNetDVRBase* d = FindFirst([&](const TNetDVRBase& d) {
        return d.AlarmArmed && d.AlarmHandle == handle;
      }))
    d->StopAlarm();
}

void TDVRMgr::OnP2PNotify(DWORD /*code*/, LONG handle) {
  TNetDVRBase* d = FindFirst([&](const TNetDVRBase& d) {
    auto* p2p = dynamic_cast<const TIotcNetDVR*>(&d);
    return d.TypeCode == P2PTypeCode && p2p && p2p->LoginHandle == handle;
  });
  if (!d) return;
  if (d->AlarmArmed) d->StopAlarm();
  // Logged out in the background; the reconnect pass logs it in again.
  disconnect_->PostDisconnect(d, 0);
  d->RetryCount = 0;
}

bool PingHost(const std::string& host, int tries, int timeoutMs) {
  bool ok = false;
  for (int i = 0; i < tries && !ok; ++i) ok = NetSDK_PingFast(host.c_str(), timeoutMs) != 0;
  return ok;
}
