/*
 * Adapter for P2P devices, which forwards each operation to a function table bound at run time,
 * together with the factory that picks an adapter class for a type code. Init must bind the
 * library before a log-in can succeed. Login stores a positive handle that the later calls pass
 * on, and Logout sets it back to -1. Stream data arrives through a static callback whose user
 * pointer is the stream, and lost sessions arrive as messages to a shared notify window. Calls
 * check the binding first, since the table may be absent.
 */
#include "core/IotcNetDVRCore.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "compat/debuglog.h"
#include "compat/strutil.h"
#include "core/DVRNofityWnd.h"
#include "core/HXNetDVRCore.h"
#include "core/HikNetDVRCore.h"
#include "platform/NetLibraryBinding.h"
#include "platform/TUTKDVRsdk.h"

namespace {

// The failure a log-in's P2P error stands for.
int P2PLoginFailure(int error) {
  // Sorts the library's error into the program's log-in failures, so that a wrong password is told
  // apart from a device that did not answer. A code not listed here counts as refused.
  switch (error) {
    case IOTCNET_ERR_WRONG_PASSWORD:
      return kLoginWrongPassword;
    case 0:  // the library could not say
    case IOTCNET_ERR_DEVICE_NOT_FOUND:
    case IOTCNET_ERR_REMOTE_TIMEOUT:
    case IOTCNET_ERR_TIMEOUT:
      return kLoginNoAnswer;
    default:
      return kLoginRefused;
  }
}

constexpr int kChannelNameSize = 260;
constexpr int kRecordStateSize = 65;  // one character per channel and a terminator
constexpr WORD kFirstPresetCode = 30;
constexpr WORD kLastPresetCode = 32;
// Compared as an unsigned value: the library's signed error -2147483644 becomes 0x80000004 after
// the cast in CloseChannel.
constexpr DWORD kStreamClosedError = 0x80000004;
constexpr int kTalkVolume = 0xFFFF;

TfrmDVRNotifyWnd* notifyWindow = nullptr;

const TTUTKApi& Api() { return TUTKDVRsdk(); }

}  // namespace

// ---------------------------------------------------------------- class life

bool TIotcNetDVR::Init(const std::string& fileName) {
  if (!BindAtClassStart([&] { return BindTUTKDVRsdk(fileName); })) return false;
  // Created once and kept, so a repeated Init goes on using the same window.
  if (!notifyWindow) notifyWindow = new TfrmDVRNotifyWnd();
  // Lost sessions reach the connection manager through this window.
  Api().SetExceptMessage(notifyWindow->Handle(), WM_DVR_NOTIFY);
  Api().Startup(0, 0);
  return true;
}

void TIotcNetDVR::Cleanup() {
  if (IsBound()) {
    // The library lets go of the window before it is deleted, or it could still post to a handle
    // that no longer exists.
    Api().SetExceptMessage(nullptr, 0);
    Api().Cleanup();
  }
  delete notifyWindow;
  notifyWindow = nullptr;
}

bool TIotcNetDVR::IsBound() { return TUTKDVRsdkBound(); }

void TIotcNetDVR::SetAlarmCallback(DvrAlarmCallback callback, void* data) {
  if (IsBound()) Api().SetAlarmCallback(callback, data);
}

TfrmDVRNotifyWnd* TIotcNetDVR::NotifyWindow() { return notifyWindow; }

// The choice depends on the type code and on whether the P2P library is bound, so Init should have
// run before adapters are created. Hik is the fallback after the switch.
std::unique_ptr<TNetDVRBase> CreateNetDVR(int typeCode) {
  switch (AdapterClassFor(typeCode, TIotcNetDVR::IsBound())) {
    case TAdapterClass::Iotc:
      return std::make_unique<TIotcNetDVR>();
    case TAdapterClass::HX:
      return std::make_unique<THXNetDVR>();
    case TAdapterClass::Hik:
      break;
  }
  return std::make_unique<THikNetDVR>();
}

// Repeats the choice of CreateNetDVR and compares it with the adapter's real class. Both switches
// must stay alike, or an adapter just created would be reported as not serving its own code.
bool ServesTypeCode(const TNetDVRBase& adapter, int typeCode) {
  switch (AdapterClassFor(typeCode, TIotcNetDVR::IsBound())) {
    case TAdapterClass::Iotc:
      return dynamic_cast<const TIotcNetDVR*>(&adapter) != nullptr;
    case TAdapterClass::HX:
      return dynamic_cast<const THXNetDVR*>(&adapter) != nullptr;
    case TAdapterClass::Hik:
      break;
  }
  return dynamic_cast<const THikNetDVR*>(&adapter) != nullptr;
}

// ---------------------------------------------------------------- device life

TIotcNetDVR::TIotcNetDVR() {
  TypeCode = P2PTypeCode;
  // The connection manager's main pass logs P2P devices in again.
  NoLoopReconnect = false;
}

// The shutdown runs here because virtual calls made from the base destructor no longer reach this
// class. Destroying is set before SetActive so that OnActiveChange is not raised for an object
// that is going away.
TIotcNetDVR::~TIotcNetDVR() {
  StopCruises();
  CloseOpenStreams();
  Destroying = true;
  SetActive(false);
}

bool TIotcNetDVR::LoggedInAndBound() const { return LoggedIn && LoginHandle > 0 && IsBound(); }

int TIotcNetDVR::GetLastError() { return IsBound() ? Api().GetLastError() : 0; }

int TIotcNetDVR::GetSDKVersion() { return IsBound() ? Api().GetSDKVersion() : 0; }

// The lock covers only the switch itself. The event is raised after its release, so a slow handler
// does not keep other threads waiting for lock_.
void TIotcNetDVR::SetActive(bool value) {
  {
    compat::CsGuard g(lock_);
    SwitchLogin(value);
  }
  if (!Destroying) OnActiveChange(this);
}

bool TIotcNetDVR::IsTimeout() { return TalkTimedOut(LastTalkSent, LastTalkReceived); }

bool TIotcNetDVR::Login(const std::string& host, const std::string& user, WORD port,
                        const std::string& password) {
  if (!IsBound()) return false;
  // The host is the camera's UID: it is never resolved.
  IotcDeviceInfo info{};
  const int handle = Api().Login(host.c_str(), user.c_str(), password.c_str(), port, &info);
  // Zero and negative results are both stored as -1, the value that Logout and StopAlarm test for
  // "not logged in".
  LoginHandle = handle > 0 ? handle : -1;
  const bool success = handle > 0;
  // The error is fetched straight after the log-in, before another library call can replace it.
  LoginFailure = success ? kLoginOk : P2PLoginFailure(Api().GetLastError());
  if (success) {
    AlarmInCount = info.AlarmInCount;
    AlarmOutCount = info.AlarmOutCount;
    DeviceType = info.DeviceType;
    // Channels are built only while the count is still 0, so a later log-in keeps the channel
    // objects, and with them the streams that callbacks point to.
    if (ChannelCount == 0) BuildChannels(info.ChannelCount, {});
    ChannelCount = info.ChannelCount;
    // LoggedIn and Active are set after this event, so a handler still sees their earlier values.
    OnLogin(this);
  }
  LoggedIn = success;
  Active = success;
  return success;
}

// The attempt is named by its host, because a log-in still under way has no handle yet.
void TIotcNetDVR::StopLogin() {
  if (IsBound() && Api().StopLogin) Api().StopLogin(std::string(Host).c_str());
}

// Alarm and streams are closed while the handle is still valid. LoggedIn then drops before the
// library's log-out, which makes StreamCallback discard late blocks. A second call finds -1 and
// returns 0 without raising OnLogout again.
int TIotcNetDVR::Logout() {
  if (LoginHandle == -1) return 0;
  StopAlarm();
  AlarmArmed = false;
  CloseOpenStreams();
  ClearStreams();
  LoggedIn = false;
  const int result = IsBound() ? Api().Logout(LoginHandle) : 0;
  LoginHandle = -1;
  OnLogout(this);
  return result;
}

// ---------------------------------------------------------------- streams

void TIotcNetDVR::StreamCallback(int, int type, const BYTE* buffer, int length, void* user) {
  // The pointer is the one OpenChannel registered, so the stream must outlive its callback; Owner
  // and Device lead from it to the adapter.
  auto* stream = static_cast<TSubChannel*>(user);
  if (stream == nullptr || buffer == nullptr || length <= 0) return;
  auto* self = static_cast<TIotcNetDVR*>(stream->Owner->Device);
  if (!self->LoggedIn || !self->DataEnabled) return;
  // Nothing a consumer raises may unwind into the library.
  try {
    self->LastReplyTick = GetTickCount();
    // Type 1 is a header and type 0 is data. Other types are dropped, but they still count as a
    // sign of life through LastReplyTick.
    if (type == 1)
      DispatchHeader(stream, buffer, length);
    else if (type == 0)
      DispatchData(stream, buffer, length);
  } catch (...) {
  }
}

int TIotcNetDVR::OpenChannel(BYTE channel, BYTE, BYTE stream, HWND window) {
  if (!LoggedInAndBound()) return -1;
  // Only streams 0 and 1 exist here, so a request for stream 3 opens stream 1.
  if (stream > 1) stream = 1;
  const int quality = Quality;
  const int handle = Api().OpenChannel(LoginHandle, channel, 0, stream, window, &quality);
  if (handle < 0) return handle;
  TDVRChannel* ch = GetChannel(channel);
  // Without a consumer or a known channel the callback is cleared explicitly, and the library only
  // draws into the window.
  if (UseDataCallback && ch)
    Api().SetDataCallback(handle, &TIotcNetDVR::StreamCallback, &ch->GetStream(stream));
  else
    Api().SetDataCallback(handle, nullptr, nullptr);
  // Recorded so that CloseOpenStreams can find the handle at log-out.
  AddOpenStream(channel, stream, handle);
  return handle;
}

bool TIotcNetDVR::CloseChannel(int handle) {
  if (!Active || handle < 0 || !IsBound()) return false;
  // Detached before closing, so that no block is delivered to a stream being shut.
  Api().SetDataCallback(handle, nullptr, nullptr);
  if (Api().CloseChannel(handle)) {
    RemoveOpenStream(handle);
    return true;
  }
  const DWORD error = static_cast<DWORD>(Api().GetLastError());
  compat::OutputDebugString(compat::Format("KQW CloseChannel:%u", error));
  return error == kStreamClosedError;
}

void TIotcNetDVR::MakeKeyFrame(BYTE channel, bool subStream) {
  if (LoggedInAndBound()) Api().MakeIFrame(LoginHandle, channel, subStream ? 1 : 0);
}

// ---------------------------------------------------------------- PTZ

int TIotcNetDVR::PTZControl(BYTE channel, WORD command, WORD speed) {
  if (!LoggedInAndBound()) return 0;
  // Codes 30 to 32 keep a speed of 0, while other commands are raised to at least 1. Command 21
  // with speed 0 is sent with 1, command 31 with speed 0 is sent unchanged.
  const bool preset = command >= kFirstPresetCode && command <= kLastPresetCode;
  if (speed == 0 && !preset) speed = 1;
  return Api().PTZControl(LoginHandle, channel, command, speed);
}

int TIotcNetDVR::PTZStop(BYTE channel, WORD command, WORD speed) {
  if (!LoggedInAndBound()) return 0;
  return Api().PTZStopControl(LoginHandle, channel, command, speed);
}

// ---------------------------------------------------------------- talk

bool TIotcNetDVR::StartTalk() {
  if (!LoggedInAndBound()) {
    TalkHandle = 0;
    return false;
  }
  // A running talk counts as success, so a repeated call opens no second session.
  if (IsTalking()) return true;
  const int talk = Api().VoiceComStart(LoginHandle, nullptr, this);
  TalkHandle = talk > 0 ? talk : 0;
  if (TalkHandle > 0) {
    Api().SetVoiceComVolume(TalkHandle, kTalkVolume);
    // Clears the time left from an earlier talk, so that IsTimeout does not judge the new one by
    // it.
    LastTalkSent = 0;
  }
  return TalkHandle > 0;
}

void TIotcNetDVR::StopTalk() {
  // The library stops talk by the log-in handle, although the volume is set by the talk handle.
  if (TalkHandle > 0 && IsBound()) Api().VoiceComStop(LoginHandle);
  TalkHandle = 0;
  LastTalkSent = 0;
}

int TIotcNetDVR::SendTalkData(const BYTE* buffer, int length) {
  if (LoginHandle < 0 || !IsBound()) return 0;
  // The size sent is that of the encoded block, not the PCM length passed in.
  const std::vector<BYTE> alaw = VoiceCore.Encode(buffer, length);
  const int sent = Api().SetVoiceComData(LoginHandle, alaw.data(), static_cast<int>(alaw.size()));
  LastTalkSent = Now();
  return sent;
}

// ---------------------------------------------------------------- control

bool TIotcNetDVR::Reboot(BYTE action) {
  if (!LoggedInAndBound() || action > 1) return false;
  return Api().DeviceControl(LoginHandle, action, 0) != 0;
}

bool TIotcNetDVR::SetRecordState(BYTE channel, char state) {
  if (!LoggedInAndBound()) return false;
  // One character per channel in a 65-byte text: channels from 64 on have none.
  if (channel >= kRecordStateSize - 1) return false;
  char text[kRecordStateSize] = {};
  // The library takes the states of all channels at once, so the present text is read first and
  // one character changed. With "1111", channel 2 and state '0' the text sent is "1101"; without
  // the read the other channels would be overwritten.
  if (!Api().QueryRecord(LoginHandle, text, kRecordStateSize)) return false;
  text[channel] = state;
  return Api().SetupRecord(LoginHandle, text, kRecordStateSize) != 0;
}

bool TIotcNetDVR::StartDVRRecord(BYTE channel, int recordType) {
  // The sign is dropped and the first decimal digit becomes the state character: 3 and -3 both
  // give '3'.
  const std::string digits = std::to_string(recordType < 0 ? -recordType : recordType);
  return SetRecordState(channel, digits[0]);
}

bool TIotcNetDVR::StopDVRRecord(BYTE channel) { return SetRecordState(channel, '0'); }

bool TIotcNetDVR::StartAlarm() {
  if (!LoggedInAndBound()) return false;
  AlarmHandle = -1;
  // An earlier arming is ended first, so that calling this again does not arm the device twice.
  // The result is ignored, as there may be nothing to stop.
  Api().StopAlarm(LoginHandle);
  AlarmArmed = Api().StartAlarm(LoginHandle, 0, this) != 0;
  return AlarmArmed;
}

bool TIotcNetDVR::StopAlarm() {
  // Without a log-in there is nothing armed, which counts as success.
  if (LoginHandle == -1) return true;
  if (!IsBound()) return false;
  const bool ok = Api().StopAlarm(LoginHandle) != 0;
  if (ok) AlarmArmed = false;
  return ok;
}

bool TIotcNetDVR::SetTime(const SYSTEMTIME& time) {
  if (!LoggedInAndBound()) return false;
  // The library gets a copy, so the call cannot alter the caller's time.
  SYSTEMTIME copy = time;
  return Api().SetTimer(LoginHandle, &copy, sizeof copy) != 0;
}

bool TIotcNetDVR::GetChannelNames() {
  if (!LoggedInAndBound() || !Api().GetChannelName) return false;
  bool all = true;
  // A channel whose name cannot be read keeps its old one and turns the answer to false, but the
  // remaining channels are still asked.
  for (int i = 0; i < ChannelListCount(); ++i) {
    TDVRChannel* ch = GetChannel(i);
    if (!ch) continue;
    char name[kChannelNameSize] = {};
    // Set afresh for each channel, since the call receives its address and may change it. The name
    // is later measured with strnlen, so a text filling all 260 bytes without a terminator is not
    // overrun.
    int size = kChannelNameSize;
    if (Api().GetChannelName(LoginHandle, i, name, &size))
      ch->Name = std::string(name, strnlen(name, kChannelNameSize));
    else
      all = false;
  }
  return all;
}

int TIotcNetDVR::SetConfig(int channel, int command, int size, void* buffer) {
  if (!LoggedInAndBound() || command == 0) return 0;
  return Api().SetDVRConfig(LoginHandle, static_cast<unsigned>(command), channel, buffer, size);
}

int TIotcNetDVR::GetConfig(int channel, int command, int size, void* buffer) {
  if (!LoggedInAndBound() || command == 0) return -1;
  // Goes in as the buffer's capacity and comes back as the answer. Failure is -1 here but 0 in
  // SetConfig, so callers must not test both alike.
  int got = size;
  if (!Api().GetDVRConfig(LoginHandle, static_cast<unsigned>(command), channel, buffer, &got)) return -1;
  LastReplyTick = GetTickCount();
  return got;
}

int TIotcNetDVR::SetCommandTimeout(int timeoutMs) {
  // Some functions of the table are optional, so the pointer is tested as well as the binding.
  if (!IsBound() || !Api().SetCommandTimeout) return 0;
  return Api().SetCommandTimeout(LoginHandle, timeoutMs);
}

// ---------------------------------------------------------------- LAN search

int TIotcNetDVR::SearchDevices(int timeoutMs, void* buffer, int& byteCount) {
  // All three functions are checked before the first call, so a search is not begun that could not
  // be read out. byteCount serves only as the buffer's size and is not changed.
  if (!IsBound() || !Api().SearchInit || !Api().SearchOpen || !Api().SearchGetIPData) return -1;
  if (Api().SearchInit() <= 0) return -1;
  Api().SearchOpen(0, timeoutMs);
  const int size = byteCount;
  return Api().SearchGetIPData(0, buffer, &size);
}

int TIotcNetDVR::SearchClose() {
  if (!IsBound() || !Api().SearchClose) return -1;
  // Closing comes before the de-initialisation, the reverse of the order in SearchDevices. A
  // library without SearchDeInit answers 0.
  Api().SearchClose(0);
  return Api().SearchDeInit ? Api().SearchDeInit(0) : 0;
}

int TIotcNetDVR::SearchSetDevice(int index, const std::string& user, const std::string& password,
                                 const void* record) {
  if (!IsBound() || !Api().SearchSetIPData) return -1;
  return Api().SearchSetIPData(0, index, user.c_str(), password.c_str(), record);
}

// ---------------------------------------------------------------- colour

bool TIotcNetDVR::SetVideoColor(int channel, int brightness, int contrast, int saturation, int hue) {
  if (!IsBound() || !Api().SetColor) return false;
  return Api().SetColor(LoginHandle, channel, brightness, contrast, saturation, hue) != 0;
}

bool TIotcNetDVR::GetVideoColor(int channel, int& brightness, int& contrast, int& saturation,
                                int& hue) {
  // When the function is absent the caller's four values stay as they were.
  if (!IsBound() || !Api().GetColor) return false;
  return Api().GetColor(LoginHandle, channel, &brightness, &contrast, &saturation, &hue) != 0;
}
