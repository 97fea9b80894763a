/*
 * Drives a device through the bound HX library, with one login for main streams, control and
 * alarms and a second, opened on demand, for sub streams. Opening a stream records its target in
 * routes_ under the library's handle; the callback looks the target up there and passes headers
 * and data on. Sound from a stream or from the talk channel is decoded and handed to OnTalkData.
 * lock_ covers switching the login and opening streams, routeLock_ just the route map, and where
 * both are held lock_ is taken first. Init has to succeed before a device can log in.
 */
#include "core/HXNetDVRCore.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "compat/debuglog.h"
#include "compat/strutil.h"
#include "core/DVRNofityWnd.h"
#include "core/Utilities.h"
#include "libs/shared/HXStream.h"
#include "platform/NetLibraryBinding.h"
#include "platform/HXDVRsdk.h"

namespace {

constexpr int kChannelNameSize = 260;
constexpr WORD kFirstPresetCode = 30;
constexpr WORD kLastPresetCode = 32;
constexpr LONG kMaxPTZSpeed = 63;
constexpr int kColorDefaultPercent = 50;
// Talk audio from the program: the codec tag goes before the A-law bytes.
constexpr BYTE kTalkTag[4] = {0, 1, 80, 0};

// One window serves all devices: Init makes it once and keeps it when called again, and Cleanup
// frees it.
TfrmDVRNotifyWnd* notifyWindow = nullptr;

const THXNetApi& Api() { return HXNet(); }

}  // namespace

// ---------------------------------------------------------------- class life

bool THXNetDVR::Init() {
  if (!BindAtClassStart(BindHXNet)) return false;
  if (!notifyWindow) notifyWindow = new TfrmDVRNotifyWnd();
  // The window gets no handler: the library's exception messages change nothing.
  Api().SetExceptMessage(notifyWindow->Handle(), WM_DVR_NOTIFY);
  Api().Startup(0, 0);
  return true;
}

void THXNetDVR::Cleanup() {
  if (HXNetBound()) {
    // The library must forget the window before it is deleted below, or it could still send
    // messages to a dead handle.
    Api().SetExceptMessage(nullptr, 0);
    Api().Cleanup();
  }
  delete notifyWindow;
  notifyWindow = nullptr;
}

void THXNetDVR::SetAlarmCallback(VENDORNET_ALARM_CB callback, void* data) {
  if (HXNetBound()) Api().SetAlarmCallback(callback, data);
}

TfrmDVRNotifyWnd* THXNetDVR::NotifyWindow() { return notifyWindow; }

bool THXNetDVR::Bound() const { return HXNetBound(); }

// ---------------------------------------------------------------- device life

THXNetDVR::THXNetDVR() { TypeCode = HXTypeCode; }

THXNetDVR::~THXNetDVR() {
  // Streams and talk end first, while the login handles they depend on still exist;
  // SetActive(false) then gives up the login itself.
  StopCruises();
  CloseOpenStreams();
  SubStreamCount = 0;
  StopTalk();
  // Has to be set before SetActive, which otherwise fires OnActiveChange for an object that is
  // being destroyed.
  Destroying = true;
  SetActive(false);
}

int THXNetDVR::GetLastError() { return Bound() ? static_cast<int>(Api().GetLastError()) : 0; }

int THXNetDVR::GetSDKVersion() { return Bound() ? static_cast<int>(Api().GetSDKVersion()) : 0; }

void THXNetDVR::SetActive(bool value) {
  {
    compat::CsGuard g(lock_);
    SwitchLogin(value);
  }
  // The event fires after lock_ is released, so a slow handler does not hold up a thread that
  // wants to open a stream.
  if (!Destroying) OnActiveChange(this);
}

bool THXNetDVR::IsTimeout() { return TalkTimedOut(LastTalkSent, LastTalkReceived); }

std::optional<std::string> THXNetDVR::ChannelNameAt(int index) {
  if (!Api().GetChannelName) return std::nullopt;
  char name[kChannelNameSize] = {};
  LONG size = kChannelNameSize;
  if (!Api().GetChannelName(LoginHandle, index, name, &size)) return std::nullopt;
  // A name may fill all 260 bytes without a closing zero, so the length is bounded by the buffer.
  return std::string(name, strnlen(name, kChannelNameSize));
}

bool THXNetDVR::Login(const std::string& host, const std::string& user, WORD port,
                      const std::string& password) {
  if (!Bound()) return false;
  std::string address = host;
  bool resolved = true;
  if (NeedsDNS) address = ResolveHost(host, &resolved);
  BYTE info[VENDORNET_DEVICEINFO_SIZE] = {};
  // A host that did not resolve skips the library call and counts as a failed login.
  LONG handle = resolved ? Api().Login(address.c_str(), user.c_str(), password.c_str(), port, info)
                         : -1;
  // A handle of 0 is a failure too; success means strictly above 0, here and in Logout.
  if (handle == 0) handle = -1;
  LoginHandle = handle;
  const bool success = handle > 0;
  if (success) {
    LoginFailure = kLoginOk;
  } else {
    // The library's device statuses are Hik-numbered above its device base.
    const DWORD error = resolved ? static_cast<DWORD>(Api().GetLastError()) : 0;
    // Just the part above the base is translated: base + 7 is looked up as 7. Errors up to the
    // base, and a host that did not resolve, count as no answer.
    LoginFailure = error > VENDORNET_ERR_DEVICE ? HikLoginFailure(error - VENDORNET_ERR_DEVICE) : kLoginNoAnswer;
  }
  if (success) {
    AlarmInCount = info[VENDORNET_DEVICEINFO_ALARMIN];
    AlarmOutCount = info[VENDORNET_DEVICEINFO_ALARMOUT];
    DeviceType = info[VENDORNET_DEVICEINFO_TYPE];
    const int count = info[VENDORNET_DEVICEINFO_CHANNELS];
    // The list is built while ChannelCount is still 0, so a later login keeps the channel objects
    // that open streams and callers point to. LoginHandle must be set by now because ChannelNameAt
    // uses it; a name that cannot be read becomes empty and does not fail the login.
    if (ChannelCount == 0) BuildChannels(count, [this](int i) { return ChannelNameAt(i).value_or(std::string()); });
    ChannelCount = static_cast<BYTE>(count);
    OnLogin(this);
  }
  LoggedIn = success;
  Active = success;
  return success;
}

int THXNetDVR::Logout() {
  // With neither login open there is nothing to undo, so a second call returns 0 and does not fire
  // OnLogout again.
  if (LoginHandle <= 0 && SubLoginHandle <= 0) return 0;
  // Must come before LoggedIn is cleared, since StopAlarm does nothing without a login. The flag
  // is then reset even if the library refused.
  StopAlarm();
  AlarmArmed = false;
  CloseOpenStreams();
  ClearStreams();
  {
    std::lock_guard g(routeLock_);
    // Handles end with their login. A route left behind could send a later stream that gets the
    // same number to the wrong target.
    routes_.clear();
  }
  SubStreamCount = 0;
  LoggedIn = false;
  int result = 0;
  if (Bound()) {
    if (SubLoginHandle > 0) Api().Logout(SubLoginHandle);
    if (LoginHandle > 0) result = Api().Logout(LoginHandle);
  }
  LoginHandle = -1;
  // Must be 0, not -1: OpenChannel makes a new sub login just when it finds exactly 0.
  SubLoginHandle = 0;
  OnLogout(this);
  return result;
}

// ---------------------------------------------------------------- streams

TSubChannel* THXNetDVR::StreamFor(LONG handle, TSubChannel* user) {
  std::lock_guard g(routeLock_);
  auto it = routes_.find(handle);
  // OpenChannel records the route after the library has returned the handle, so blocks arriving
  // before that fall back to the user value.
  return it != routes_.end() ? it->second : user;
}

void THXNetDVR::StreamCallback(LONG streamHandle, DWORD type, BYTE* buffer, DWORD length,
                               void* user) {
  auto* given = static_cast<TSubChannel*>(user);
  if (given == nullptr || buffer == nullptr) return;
  auto* self = static_cast<THXNetDVR*>(given->Owner->Device);
  // The consumers take an int, so a length beyond INT_MAX is capped instead of turning negative.
  const int n = length > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<int>(length);
  // Nothing a consumer raises may unwind into the library.
  try {
    // The library keeps one callback per login: the user value is whichever
    // stream of the login was opened last, so the handle decides.
    TSubChannel* stream = self->StreamFor(streamHandle, given);
    if (type == VENDORNET_STREAM_HEADER) {
      DispatchHeader(stream, buffer, n);
    } else if (type == VENDORNET_STREAM_DATA) {
      DispatchData(stream, buffer, n);
      const HXBlock block = HXParseBlock(buffer, length);
      // Sound inside a stream counts as talk only while a talk is open. The block is passed with
      // its header, which OnReceivedTalk strips.
      if (block.Kind == HXBlockKind::Audio && self->TalkReceiving && self->TalkHandle > 0)
        self->OnReceivedTalk(buffer, length);
    }
  } catch (...) {
  }
}

int THXNetDVR::OpenChannel(BYTE channel, BYTE, BYTE stream, HWND window) {
  if (!LoggedInAndBound()) return -1;
  // There are two streams, main 0 and sub 1; a higher number such as 3 means the sub stream.
  if (stream > 1) stream = 1;
  LONG handle = 0;
  {
    compat::CsGuard g(lock_);
    TDVRChannel* ch = GetChannel(channel);
    // Without a target the callback is null as well and no route is recorded; the library then
    // gets just the window.
    TSubChannel* target = (UseDataCallback && ch) ? &ch->GetStream(stream) : nullptr;
    VENDORNET_DATA_CB callback = target ? &THXNetDVR::StreamCallback : nullptr;
    if (stream == 1) {
      // The first sub stream logs in and later ones share that login. lock_ keeps two threads from
      // both logging in here.
      if (SubLoginHandle == 0) {
        bool resolved = true;
        const std::string address = NeedsDNS ? ResolveHost(Host, &resolved) : Host;
        const LONG sub =
            resolved ? Api().Login(address.c_str(), User.Get().c_str(), Password.Get().c_str(), Port, nullptr) : -1;
        // A failed login is stored as 0, so the next attempt to open a sub stream tries again.
        SubLoginHandle = sub > 0 ? sub : 0;
      }
      if (SubLoginHandle >= 1) {
        // Set before the stream opens, so that its first block, the header, already has a
        // receiver.
        Api().SetDataCallback(SubLoginHandle, callback, target);
        handle = Api().OpenChannel(SubLoginHandle, channel, 0, 1, window, 0);
        if (handle > 0) ++SubStreamCount;
      }
    } else {
      Api().SetDataCallback(LoginHandle, callback, target);
      handle = Api().OpenChannel(LoginHandle, channel, 0, 0, window, 0);
    }
    if (handle > 0 && target) {
      std::lock_guard r(routeLock_);
      routes_[handle] = target;
    }
  }
  if (handle <= 0) return -1;
  AddOpenStream(channel, stream, handle);
  return handle;
}

bool THXNetDVR::CloseChannel(int handle) {
  if (!Active || handle <= 0 || !Bound()) return false;
  Api().SetDataCallback(handle, nullptr, nullptr);
  if (!Api().CloseChannel(handle)) {
    const DWORD error = Api().GetLastError();
    compat::OutputDebugString(compat::Format("KQW CloseChannel:%u", error));
    // A stream the device has closed already is closed: the bookkeeping
    // below still has to run, or its record and the sub login would stay.
    if (error != VENDORNET_ERR_STREAM_CLOSED) return false;
  }
  {
    std::lock_guard g(routeLock_);
    routes_.erase(handle);
  }
  // A result of 1 marks a sub stream. With two open, closing one leaves the count at 1 and the
  // login stays; closing the other brings it to 0 and logs out.
  if (RemoveOpenStream(handle) == 1) {
    int left = --SubStreamCount;
    // The count may already have been reset to 0 elsewhere, so it is kept from going negative.
    if (left < 0) SubStreamCount = left = 0;
    if (left == 0 && SubLoginHandle > 0) {
      Api().Logout(SubLoginHandle);
      SubLoginHandle = 0;
    }
  }
  return true;
}

void THXNetDVR::MakeKeyFrame(BYTE channel, bool subStream) {
  if (LoggedInAndBound()) Api().MakeIFrame(LoginHandle, channel, subStream ? 1 : 0);
}

// ---------------------------------------------------------------- PTZ

LONG THXNetDVR::MapPTZSpeed(WORD command, WORD speed) {
  // For codes 30 to 32 the argument goes through unchanged; scaling would turn 50 into 32.
  if (command >= kFirstPresetCode && command <= kLastPresetCode) return speed;
  // Percent becomes 1 to 63 for inputs up to 100: 100 gives 63, 50 gives 31.5 and so 32, and 0 is
  // raised to 1.
  const std::int64_t s = BankersRound(speed * static_cast<double>(kMaxPTZSpeed) / 100.0);
  return s < 1 ? 1 : static_cast<LONG>(s);
}

int THXNetDVR::PTZControl(BYTE channel, WORD command, WORD speed) {
  if (!LoggedInAndBound()) return 0;
  return Api().PTZControl(LoginHandle, channel, command, MapPTZSpeed(command, speed));
}

int THXNetDVR::PTZStop(BYTE channel, WORD command, WORD speed) {
  if (!LoggedInAndBound()) return 0;
  return Api().PTZStopControl(LoginHandle, channel, command, speed);
}

// ---------------------------------------------------------------- talk

bool THXNetDVR::StartTalk() {
  if (!LoggedInAndBound()) {
    TalkHandle = 0;
    return false;
  }
  // A talk already running is kept, so repeated calls do not open a second one.
  if (IsTalking()) return true;
  const LONG talk = Api().VoiceComStart(LoginHandle, &THXNetDVR::TalkCallback, this);
  TalkHandle = talk > 0 ? talk : 0;
  if (TalkHandle > 0) {
    TalkReceiving = true;
    Api().SetVoiceComVolume(TalkHandle, 0xFFFF);
    LastTalkSent = 0;
  }
  return TalkHandle > 0;
}

void THXNetDVR::StopTalk() {
  // Cleared before the library call, so stream sound stops being treated as talk while the channel
  // closes.
  TalkReceiving = false;
  if (TalkHandle > 0 && Bound()) Api().VoiceComStop(TalkHandle);
  TalkHandle = 0;
  LastTalkSent = 0;
}

int THXNetDVR::SendTalkData(const BYTE* buffer, int length) {
  if (TalkHandle < 1 || !Bound()) return 0;
  const std::vector<BYTE> alaw = VoiceCore.Encode(buffer, length);
  // The tag leads each packet: 320 bytes of PCM become 160 codes and 164 bytes sent.
  std::vector<BYTE> out(kTalkTag, kTalkTag + sizeof kTalkTag);
  out.insert(out.end(), alaw.begin(), alaw.end());
  const int sent = Api().SetVoiceComData(TalkHandle, out.data(), static_cast<LONG>(out.size()));
  LastTalkSent = Now();
  return sent;
}

void THXNetDVR::TalkCallback(LONG, const BYTE* buffer, DWORD length, BYTE kind, void* user) {
  auto* self = static_cast<THXNetDVR*>(user);
  // The library reports more than one kind of sound here; just what comes from the device is
  // played.
  if (self == nullptr || kind != VENDORNET_TALK_FROM_DEVICE) return;
  try {
    self->OnReceivedTalk(buffer, length);
  } catch (...) {
  }
}

void THXNetDVR::OnReceivedTalk(const BYTE* buffer, DWORD length) {
  if (!OnTalkData.Assigned()) return;
  // Stamped before the length check, so even a frame without sound shows that the device is still
  // answering.
  LastTalkReceived = Now();
  // A frame too short for its own header carries no sound.
  if (buffer == nullptr || length < sizeof(HXAudioFrameHeader)) return;
  const std::vector<BYTE> pcm =
      VoiceCore.Decode(buffer + sizeof(HXAudioFrameHeader),
                       static_cast<int>(length - sizeof(HXAudioFrameHeader)));
  // A frame that is all header passes the check above but decodes to nothing, and raises no event.
  if (!pcm.empty()) OnTalkData(this, pcm.data(), static_cast<int>(pcm.size()));
}

// ---------------------------------------------------------------- control

bool THXNetDVR::Reboot(BYTE action) {
  if (!LoggedInAndBound() || action > 1) return false;
  return Api().DeviceControl(LoginHandle, action, 0);
}

bool THXNetDVR::SetRecordState(BYTE channel, char state) {
  if (!LoggedInAndBound()) return false;
  // One character per channel in a 65-byte text: channels from 64 on have none.
  if (channel >= VENDORNET_RECORD_STATE_SIZE - 1) return false;
  char text[VENDORNET_RECORD_STATE_SIZE] = {};
  LONG size = VENDORNET_RECORD_STATE_SIZE;
  // The library takes the states of all channels at once, so the present ones are read first and
  // one character is changed. If the read fails nothing is written, or the other channels would be
  // overwritten with zeros.
  if (!Api().QueryRecord(LoginHandle, text, &size)) return false;
  text[channel] = state;
  return Api().SetupRecord(LoginHandle, text, VENDORNET_RECORD_STATE_SIZE);
}

bool THXNetDVR::StartDVRRecord(BYTE channel, int recordType) {
  // The sign is dropped and the first digit is used: 3 and -3 both give '3'.
  const std::string digits = std::to_string(recordType < 0 ? -recordType : recordType);
  return SetRecordState(channel, digits[0]);
}

bool THXNetDVR::StopDVRRecord(BYTE channel) { return SetRecordState(channel, '0'); }

bool THXNetDVR::StartAlarm() {
  if (!LoggedInAndBound()) return false;
  AlarmHandle = -1;
  // An earlier arming is ended first, so calling this again does not arm twice. Its result does
  // not matter, as there may be nothing to stop.
  Api().StopAlarm(LoginHandle);
  AlarmArmed = Api().StartAlarm(LoginHandle, 0, this) != 0;
  return AlarmArmed;
}

bool THXNetDVR::StopAlarm() {
  if (!LoggedInAndBound()) return false;
  const bool ok = Api().StopAlarm(LoginHandle);
  if (ok) AlarmArmed = false;
  return ok;
}

bool THXNetDVR::SetTime(const SYSTEMTIME& time) {
  if (!LoggedInAndBound()) return false;
  // The library gets a copy, so the caller's const value cannot be changed through the pointer.
  SYSTEMTIME copy = time;
  return Api().SetTimer(LoginHandle, &copy, sizeof copy);
}

bool THXNetDVR::GetChannelNames() {
  if (!LoggedInAndBound() || !Api().GetChannelName) return false;
  bool all = true;
  for (int i = 0; i < ChannelListCount(); ++i) {
    TDVRChannel* ch = GetChannel(i);
    if (!ch) continue;
    if (const auto name = ChannelNameAt(i))
      ch->Name = *name;
    else
      all = false;
  }
  return all;
}

int THXNetDVR::SetConfig(int channel, int command, int size, void* buffer) {
  if (!LoggedInAndBound() || command == 0) return 0;
  return Api().SetDVRConfig(LoginHandle, command, channel, buffer, size);
}

int THXNetDVR::GetConfig(int channel, int command, int size, void* buffer) {
  if (!LoggedInAndBound() || command == 0) return -1;
  // Goes in as the room in buffer and comes back as the bytes filled. Failure is -1 here, so that
  // it differs from an empty answer of 0.
  LONG got = size;
  if (!Api().GetDVRConfig(LoginHandle, command, channel, buffer, &got)) return -1;
  return got;
}

// ---------------------------------------------------------------- LAN search

int THXNetDVR::SearchDevices(int timeoutMs, void* buffer, int& byteCount) {
  // The search functions are optional in the library, so each is checked before use.
  if (!Bound() || !Api().SearchInit || !Api().SearchOpen || !Api().SearchGetIPData) return -1;
  if (Api().SearchInit() <= 0) return -1;
  Api().SearchOpen(0, timeoutMs);
  LONG size = byteCount;
  return Api().SearchGetIPData(0, buffer, &size);
}

int THXNetDVR::SearchClose() {
  if (!Bound() || !Api().SearchClose) return -1;
  Api().SearchClose(0);
  return Api().SearchDeInit ? Api().SearchDeInit(0) : 0;
}

int THXNetDVR::SearchSetDevice(int index, const std::string& user, const std::string& password,
                               const void* record) {
  if (!Bound() || !Api().SearchSetIPData) return -1;
  return Api().SearchSetIPData(0, index, user.c_str(), password.c_str(), const_cast<void*>(record));
}

// ---------------------------------------------------------------- colour

std::int32_t THXNetDVR::ColorToDevice(int percent) {
  // 50 is sent as -1, the device's own default, not as 127. Other values scale to 0..255 and round
  // down: 60 gives 153, 100 gives 255.
  return percent == kColorDefaultPercent ? -1 : percent * 255 / 100;
}

int THXNetDVR::ColorFromDevice(std::int32_t value) {
  // The camera's "default" is the middle of the scale the program shows.
  return value == -1 ? kColorDefaultPercent : value * 100 / 255;
}

bool THXNetDVR::SetVideoColor(int channel, int brightness, int contrast, int saturation, int hue) {
  if (!LoggedInAndBound()) return false;
  // The device's order is brightness, saturation, contrast, hue, which differs from the parameter
  // order; GetVideoColor reads it back the same way.
  const std::int32_t block[4] = {ColorToDevice(brightness), ColorToDevice(saturation),
                                 ColorToDevice(contrast), ColorToDevice(hue)};
  return Api().SetDVRConfig(LoginHandle, VENDORNET_CONFIG_COLOR, channel, block, sizeof block);
}

bool THXNetDVR::GetVideoColor(int channel, int& brightness, int& contrast, int& saturation,
                              int& hue) {
  if (!LoggedInAndBound()) return false;
  std::int32_t block[4] = {};
  LONG size = sizeof block;
  // On failure the caller's four values stay as they were.
  if (!Api().GetDVRConfig(LoginHandle, VENDORNET_CONFIG_COLOR, channel, block, &size)) return false;
  brightness = ColorFromDevice(block[0]);
  saturation = ColorFromDevice(block[1]);
  contrast = ColorFromDevice(block[2]);
  hue = ColorFromDevice(block[3]);
  return true;
}
