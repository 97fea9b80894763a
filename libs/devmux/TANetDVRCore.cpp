#include "libs/devmux/TANetDVRCore.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compat/debuglog.h"
#include "compat/messages.h"
#include "libs/devmux/HikNetDVRCore.h"
#include "libs/devmux/lib/VendorSdk.h"
#include "platform/VendorNet.h"

namespace devmux {

namespace {

constexpr double kTalkTimeoutDays = 15.0 / 86400.0;
constexpr std::uint32_t kColorCommand = 4097;
constexpr int kRecordStateLength = 65;

TVendorLibrary& Library() { return *VendorLibraryFor("TTANetDVR"); }

// A bound entry of TANet.dll by name, typed by the contract; nullptr when
// the library is not bound or lacks an optional entry.
#define TA(name) Library().Get<PFN_VendorNet_##name>(#name)

class NotifySink : public compat::MessageSink {
 public:
  bool Post(UINT, WPARAM, LPARAM) override { return true; }
  LRESULT Send(UINT, WPARAM, LPARAM) override { return 0; }
};
HWND g_notifyWnd = nullptr;
// A class left started (StartMode 100) keeps its window until the probe
// library is unloaded: the window's code goes with it.
struct NotifyUnload {
  ~NotifyUnload() {
    if (g_notifyWnd != nullptr) compat::UnregisterSink(g_notifyWnd);
    g_notifyWnd = nullptr;
  }
} g_notifyUnload;

void DataCallback(LONG, DWORD kind, BYTE* buffer, DWORD length, void* user) {
  auto* sub = static_cast<TSubChannel*>(user);
  if (sub == nullptr) return;
  auto* self = static_cast<TTANetDVR*>(sub->Channel->Owner);
  if (!self->LoggedIn) return;
  if (kind == 0)
    self->DeliverData(sub, buffer, static_cast<int>(length));
  else if (kind == 1)
    self->DeliverHeader(sub, buffer, static_cast<int>(length));
}

void VoiceCallback(LONG, const BYTE* buffer, DWORD length, BYTE kind, void* user) {
  if (auto* self = static_cast<TTANetDVR*>(user)) self->VoiceReceived(buffer, length, kind);
}

void TransparentCallback(LONG, const BYTE* buffer, DWORD length, void* user) {
  if (auto* self = static_cast<TTANetDVR*>(user)) self->TransparentReceived(buffer, length);
}

}  // namespace

TTANetDVR::TTANetDVR() { VendorId = 28; }

TTANetDVR::~TTANetDVR() {
  CloseOpenStreams();
  subStreams_ = 0;
  Destroying = true;
  SetActive(false);
  // A login that SetActive did not know of (Login called directly) ends too.
  Logout();
}

bool TTANetDVR::Init() {
  if (g_notifyWnd == nullptr) g_notifyWnd = compat::RegisterSink(std::make_shared<NotifySink>());
  return Library().Start(g_notifyWnd);
}

void TTANetDVR::Cleanup() {
  Library().Stop();
  if (g_notifyWnd != nullptr) compat::UnregisterSink(g_notifyWnd);
  g_notifyWnd = nullptr;
}

std::uint32_t TTANetDVR::GetLastError() {
  auto fn = TA(GetLastError);
  return fn ? fn() : 0;
}

std::uint32_t TTANetDVR::GetSDKVersion() {
  auto fn = TA(GetSDKVersion);
  return fn ? fn() : 0;
}

void TTANetDVR::SetActive(bool active) {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (active != Active) {
      if (active) {
        Active = Login(Host, User, Password, Port);
        if (Active) LastLoginTime = NowDateTime();
      } else {
        Logout();
        Active = false;
      }
    }
  }
  if (!Destroying && OnActiveChange) OnActiveChange(this);
}

bool TTANetDVR::IsTimeout() {
  const double now = NowDateTime();
  return now - lastSent_ > kTalkTimeoutDays || now - lastReceived_ > kTalkTimeoutDays;
}

std::int32_t TTANetDVR::SetAlarmCallback(void* callback, void* user) {
  auto fn = TA(SetAlarmCallback);
  return fn ? fn(reinterpret_cast<VENDORNET_ALARM_CB>(callback), user) : 0;
}

bool TTANetDVR::Login(const std::string& hostIn, const std::string& user, const std::string& password,
                      std::uint16_t port) {
  auto login = TA(Login);
  if (login == nullptr) {
    LoggedIn = Active = false;
    return false;
  }
  const std::string host = NeedsDNS ? ResolveHost(hostIn) : hostIn;
  BYTE device[53] = {};
  login_ = login(host.c_str(), user.c_str(), password.c_str(), port, device);
  const bool ok = login_ >= 0;
  if (ok) {
    const bool first = ChannelCount == 0;
    AlarmInCount = device[48];
    AlarmOutCount = device[49];
    DeviceType = device[51];
    const int count = device[52];
    if (first) {
      ClearChannels();
      auto getName = TA(GetChannelName);
      for (int i = 0; i < count; ++i) {
        TDVRChannel* channel = AppendChannel(i);
        char name[261] = {};
        LONG length = 260;
        if (getName != nullptr && getName(login_, i, name, &length)) {
          const std::size_t n = std::clamp<LONG>(length, 0, 260);
          channel->Name.assign(name, strnlen(name, n));
        } else {
          channel->Name.clear();
        }
      }
    }
    ChannelCount = static_cast<std::uint8_t>(count);
    if (OnLogin) OnLogin(this);
  } else {
    login_ = -1;
  }
  LoggedIn = ok;
  Active = ok;
  return ok;
}

void TTANetDVR::CloseOpenStreams() {
  std::lock_guard<std::recursive_mutex> lock(StreamLock());
  const std::vector<TStreamEntry> open = StreamsCopy();
  for (auto it = open.rbegin(); it != open.rend(); ++it) CloseChannel(it->Handle);
}

std::int32_t TTANetDVR::Logout() {
  if (login_ == -1) return 0;
  StopAlarm();
  AlarmArmed = false;
  CloseOpenStreams();
  TransparentClose(0);
  ClearStreams();
  subStreams_ = 0;
  LoggedIn = false;
  auto logout = TA(Logout);
  const std::int32_t result = logout ? logout(login_) : 0;
  login_ = -1;
  if (OnLogout) OnLogout(this);
  return result;
}

std::int32_t TTANetDVR::OpenChannel(std::uint8_t channel, std::uint8_t, std::uint8_t streamIn, HWND window) {
  if (!LoggedIn) return -1;
  auto open = TA(OpenChannel);
  auto setData = TA(SetDataCallback);
  if (open == nullptr || setData == nullptr) return -1;
  const int stream = streamIn > 1 ? 1 : streamIn;
  const LONG handle = open(login_, channel, 0, stream, window, 0);
  if (handle >= 0) {
    TDVRChannel* ch = GetChannel(channel);
    if (WantData && ch != nullptr)
      setData(handle, &DataCallback, ch->GetStream(stream));
    else
      setData(handle, nullptr, nullptr);
    AddStream(channel, stream, handle);
  }
  return handle;
}

bool TTANetDVR::SetDrawCallback(void* procedure, void* user) {
  drawProc_ = procedure;
  drawUser_ = user;
  return true;
}

bool TTANetDVR::CloseChannel(std::int32_t handle) {
  if (!Active || handle < 0) return false;
  auto setData = TA(SetDataCallback);
  auto close = TA(CloseChannel);
  if (close == nullptr) return false;
  if (setData) setData(handle, nullptr, nullptr);
  if (close(handle)) {
    RemoveStream(handle);
    return true;
  }
  const std::uint32_t error = GetLastError();
  compat::OutputDebugString("KQW CloseChannel:" + std::to_string(error));
  return error == 0x80000004u;
}

void TTANetDVR::MakeKeyFrame(std::uint8_t channel, bool sub) {
  if (!LoggedIn) return;
  if (auto fn = TA(MakeIFrame)) fn(login_, channel, sub ? 1 : 0);
}

std::int32_t TTANetDVR::PTZControl(std::uint8_t channel, std::uint16_t command, std::uint16_t value) {
  if (!LoggedIn) return 0;
  auto fn = TA(PTZControl);
  if (fn == nullptr) return 0;
  const LONG speed = (command >= 30 && command <= 32) || value != 0 ? value : 1;
  return fn(login_, channel, command, speed);
}

std::int32_t TTANetDVR::PTZStop(std::uint8_t channel, std::uint16_t command, std::uint16_t speed) {
  if (!LoggedIn) return 0;
  auto fn = TA(PTZStopControl);
  return fn ? fn(login_, channel, command, speed) : 0;
}

void TTANetDVR::VoiceReceived(const std::uint8_t* buffer, std::uint32_t length, std::uint8_t kind) {
  if (kind != 1 || !OnTalkData) return;
  lastReceived_ = NowDateTime();
  // No codec here: the received bytes go on as they came.
  OnTalkData(this, buffer, static_cast<int>(length));
}

bool TTANetDVR::StartTalk() {
  if (!LoggedIn) {
    talkHandle_ = 0;
    return false;
  }
  if (talkHandle_ > 0) return true;
  auto start = TA(VoiceComStart);
  if (start == nullptr) return false;
  talkHandle_ = start(login_, &VoiceCallback, this);
  if (talkHandle_ > 0) {
    if (auto volume = TA(SetVoiceComVolume)) volume(talkHandle_, 0xFFFF);
    lastSent_ = 0;
  }
  return talkHandle_ > 0;
}

void TTANetDVR::StopTalk() {
  if (talkHandle_ > 0)
    if (auto stop = TA(VoiceComStop)) stop(talkHandle_);
  talkHandle_ = 0;
  lastSent_ = 0;
}

std::int32_t TTANetDVR::SendTalkData(const void*, int) { return talkHandle_ > 0 ? 1 : 0; }

bool TTANetDVR::Reboot(std::uint8_t kind) {
  if (!LoggedIn || kind > 1) return false;
  auto fn = TA(DeviceControl);
  return fn && fn(login_, kind, 0);
}

bool TTANetDVR::SetRecordState(std::uint8_t channel, char state) {
  // The state text holds one character per channel: a channel beyond it
  // has no place to write.
  if (!LoggedIn || channel >= kRecordStateLength) return false;
  auto query = TA(QueryRecord);
  auto setup = TA(SetupRecord);
  if (query == nullptr || setup == nullptr) return false;
  char text[kRecordStateLength + 1] = {};
  LONG length = kRecordStateLength;
  if (!query(login_, text, &length)) return false;
  text[channel] = state;
  return setup(login_, text, length);
}

bool TTANetDVR::StartDVRRecord(std::uint8_t channel, std::int32_t kind) {
  const std::string digits = std::to_string(kind < 0 ? -kind : kind);
  return SetRecordState(channel, digits[0]);
}

bool TTANetDVR::StopDVRRecord(std::uint8_t channel) { return SetRecordState(channel, '0'); }

bool TTANetDVR::StartAlarm() {
  if (!LoggedIn) return false;
  AlarmHandle = -1;
  auto stop = TA(StopAlarm);
  auto start = TA(StartAlarm);
  if (stop) stop(login_);
  if (start == nullptr) return false;
  AlarmArmed = (start(login_, 0, this) & 0xFF) != 0;
  return AlarmArmed;
}

bool TTANetDVR::StopAlarm() {
  if (login_ == -1) return true;
  auto stop = TA(StopAlarm);
  const bool ok = stop && stop(login_);
  if (ok) AlarmArmed = false;
  return ok;
}

std::int32_t TTANetDVR::SetConfig(std::int32_t channel, std::uint32_t command, const void* buffer, int size) {
  if (!LoggedIn || command == 0) return 0;
  auto fn = TA(SetDVRConfig);
  return fn ? fn(login_, static_cast<LONG>(command), channel, buffer, size) : 0;
}

std::int32_t TTANetDVR::GetConfig(std::int32_t channel, std::uint32_t command, void* buffer, int size) {
  if (!LoggedIn || command == 0) return -1;
  auto fn = TA(GetDVRConfig);
  LONG length = size;
  if (fn == nullptr || !fn(login_, static_cast<LONG>(command), channel, buffer, &length)) return -1;
  return length;
}

std::int32_t TTANetDVR::SetVideoColor(std::uint8_t channel, int brightness, int contrast, int saturation, int hue) {
  auto scale = [](int v) -> std::int32_t { return v == 50 ? -1 : std::clamp(v * 255 / 100, 0, 255); };
  const std::int32_t record[4] = {scale(brightness), scale(saturation), scale(contrast), scale(hue)};
  return SetConfig(channel, kColorCommand, record, sizeof record);
}

bool TTANetDVR::GetVideoColor(std::uint8_t channel, int& brightness, int& contrast, int& saturation, int& hue) {
  std::int32_t record[4] = {};
  if (GetConfig(channel, kColorCommand, record, sizeof record) < 0) return false;
  auto percent = [](std::int32_t v) { return v == -1 ? 50 : std::clamp(v, 0, 255) * 100 / 255; };
  brightness = percent(record[0]);
  saturation = percent(record[1]);
  contrast = percent(record[2]);
  hue = percent(record[3]);
  return true;
}

std::int32_t TTANetDVR::SetTime(const SYSTEMTIME& time) {
  if (!LoggedIn) return 0;
  auto fn = TA(SetTimer);
  SYSTEMTIME copy = time;
  return fn ? fn(login_, &copy, sizeof copy) : 0;
}

bool TTANetDVR::GetChannelNames() {
  auto getName = TA(GetChannelName);
  if (!LoggedIn || getName == nullptr) return false;
  bool all = true;
  for (int i = 0; i < ChannelCount; ++i) {
    TDVRChannel* channel = GetChannel(i);
    if (channel == nullptr) continue;
    char name[261] = {};
    LONG length = 260;
    if (getName(login_, i, name, &length))
      channel->Name.assign(name, strnlen(name, static_cast<std::size_t>(std::clamp<LONG>(length, 0, 260))));
    else
      all = false;
  }
  return all;
}

std::int32_t TTANetDVR::TransparentOpen() {
  if (!LoggedIn) return -1;
  if (transparent_ != -1) TransparentClose(0);
  auto open = TA(TransparentChannelOpen);
  if (open == nullptr) return -1;
  transparent_ = open(login_, 0, 0, &TransparentCallback, this);
  return transparent_;
}

std::int32_t TTANetDVR::TransparentClose(std::int32_t) {
  if (transparent_ == -1) return 0;
  auto close = TA(TransparentChannelClose);
  if (close == nullptr) return 0;
  const std::int32_t result = close(transparent_);
  transparent_ = -1;
  return result;
}

std::int32_t TTANetDVR::TransparentWrite(std::int32_t, const void* buffer, int length) {
  if (!LoggedIn || transparent_ == -1) return 0;
  auto write = TA(TransparentChannelWrite);
  return write ? write(transparent_, static_cast<const BYTE*>(buffer), length) : 0;
}

void TTANetDVR::TransparentReceived(const std::uint8_t* buffer, std::uint32_t length) {
  if (OnTransparentData) OnTransparentData(this, buffer, static_cast<int>(length));
}

std::int32_t TTANetDVR::SearchDevices(std::int32_t timeout, void* buffer, std::int32_t* count) {
  auto init = TA(SearchInit);
  auto open = TA(SearchOpen);
  auto get = TA(SearchGetIPData);
  if (init == nullptr || init() <= 0 || open == nullptr || get == nullptr) return -1;
  open(0, timeout);
  LONG size = count ? *count : 0;
  const std::int32_t n = get(0, buffer, &size);
  return n;
}

std::int32_t TTANetDVR::SearchClose() {
  auto close = TA(SearchClose);
  auto deinit = TA(SearchDeInit);
  if (close == nullptr) return -1;
  close(0);
  return deinit ? deinit(0) : -1;
}

std::int32_t TTANetDVR::SearchSetDevice(std::int32_t index, const std::string& user, const std::string& password,
                                        const void* record) {
  auto fn = TA(SearchSetIPData);
  return fn ? fn(0, index, user.c_str(), password.c_str(), const_cast<void*>(record)) : -1;
}

}  // namespace devmux
