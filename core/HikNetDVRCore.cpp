/*
 * Drives a device through the NET_DVR library and searches the LAN through the SADP entries. Init
 * comes before the first device and Cleanup after the last, because the library and the notify
 * window are shared. Login stores the handle that later calls pass on, builds the channels and
 * sets LoggedIn, which many operations check first. Live data returns through StreamCallback and
 * talk audio through TalkCallback. Settings travel as raw byte blocks through GetConfig and
 * SetConfig; the OSD, network, colour and compression setters read a block, patch it and write it
 * back whole.
 */
#include "core/HikNetDVRCore.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "compat/debuglog.h"
#include "compat/encoding.h"
#include "compat/strutil.h"
#include "core/DEVConst.h"
#include "core/DVRNofityWnd.h"
#include "core/RealPlayCore.h"
#include "core/Utilities.h"

namespace {

constexpr int kUserBlockSize = 5252;       // what the device exchanges for 124/125
constexpr int kUserBlockAnswer = 2626;     // what callers of 124 get
constexpr WORD kUserBlockAnswerTag = 2624;
constexpr int kPTZProtocolCommand = 55678;  // ours: the device's PTZ protocol list
constexpr int kShowStringEntry = 52;
constexpr int kShowStringText = 44;
// Device number of the first IP channel: index 0 becomes 33.
constexpr int kIPChannelBase = 33;
constexpr DWORD kDiskEntrySize = 144;
constexpr DWORD kDiskEntryBase = 8;
// Whole disk entries that fit behind the 8-byte head of the block; it bounds the writes in
// ReadDiskConfigFromWorkState.
constexpr int kMaxDiskEntries = (HIK_HDCFG_SIZE - kDiskEntryBase) / kDiskEntrySize;

// One window for all devices, owned here: Init creates it, Cleanup deletes it, and it is null
// outside that span.
TfrmDVRNotifyWnd* notifyWindow = nullptr;

// Copies the bytes instead of casting the pointer, since a field may lie at an offset that is not
// aligned for T. The offset is not checked; the caller keeps offset + sizeof(T) inside the block.
template <typename T>
T Get(const BYTE* block, std::size_t offset) {
  T v;
  std::memcpy(&v, block + offset, sizeof v);
  return v;
}

// Counterpart of Get. Callers name T explicitly because it alone fixes how many bytes of the block
// are overwritten; a plain int argument would otherwise write four bytes into a two-byte field.
template <typename T>
void Put(BYTE* block, std::size_t offset, T v) {
  std::memcpy(block + offset, &v, sizeof v);
}

// A name field of the device: GB18030 bytes up to the first zero, at most 32,
// cut before a character the field splits.
std::string NameField(const BYTE* field) {
  return compat::GetGb18030Field(reinterpret_cast<const char*>(field), HIK_CFG_NAME_BYTES);
}

// A 16-byte address text: written zero-padded, read up to its first zero.
void PutText16(BYTE* block, std::size_t offset, const std::string& text) {
  // Clearing first keeps the tail of a longer old address from surviving behind a shorter new one.
  // A text of 16 bytes or more fills the field with no closing zero, which GetText16 copes with by
  // stopping at 16.
  std::memset(block + offset, 0, 16);
  std::memcpy(block + offset, text.data(), std::min<std::size_t>(text.size(), 16));
}

std::string GetText16(const BYTE* block, std::size_t offset) {
  const char* p = reinterpret_cast<const char*>(block + offset);
  return std::string(p, strnlen(p, 16));
}

// Call this directly after the failed library call: it asks for the library's last error, which a
// further call in between could replace.
void LogConfigError(const char* what, int command) {
  const int error = static_cast<int>(NET_DVR_GetLastError());
  compat::OutputDebugString(
      compat::Format("%s: %d, %d, %s", what, command, error, HikErrorText(error).c_str()));
}

}  // namespace

// ---------------------------------------------------------------- TVoiceCore

TVoiceCore::TVoiceCore()
    : G722Encoder(NET_DVR_InitG722Encoder()), G722Decoder(NET_DVR_InitG722Decoder(16000)) {}

// Either handle may be null when its codec did not start; the encode and decode methods then
// answer false.
TVoiceCore::~TVoiceCore() {
  if (G722Decoder) NET_DVR_ReleaseG722Decoder(G722Decoder);
  if (G722Encoder) NET_DVR_ReleaseG722Encoder(G722Encoder);
}

bool TVoiceCore::EncodeG722(const BYTE* pcm, BYTE* out) {
  // The encoder handle is shared by all callers, so one frame goes through it at a time. Decoding
  // has its own lock, so sending and receiving do not hold each other up.
  std::lock_guard g(encodeLock_);
  return G722Encoder && NET_DVR_EncodeG722Frame(G722Encoder, const_cast<BYTE*>(pcm), out);
}

bool TVoiceCore::DecodeG722(const BYTE* in, BYTE* pcm) {
  std::lock_guard g(decodeLock_);
  return G722Decoder && NET_DVR_DecodeG722Frame(G722Decoder, const_cast<BYTE*>(in), pcm);
}

// G711 needs no lock here: no codec handle of this object is involved, only the law and the two
// buffers the caller supplies. Both must hold a full frame, as no length is passed.
bool TVoiceCore::EncodeG711(UINT law, const BYTE* pcm, BYTE* out) {
  return NET_DVR_EncodeG711Frame(law, const_cast<BYTE*>(pcm), out);
}

bool TVoiceCore::DecodeG711(UINT law, const BYTE* in, BYTE* pcm) {
  return NET_DVR_DecodeG711Frame(law, const_cast<BYTE*>(in), pcm);
}

// ---------------------------------------------------------------- class life

bool THikNetDVR::Init() {
  NET_DVR_Init();
  LoadSadpNet();
  // The window has to exist before its handle is registered on the next line. A repeated Init
  // keeps the window it already has.
  if (!notifyWindow) notifyWindow = new TfrmDVRNotifyWnd();
  NET_DVR_SetDVRMessage(WM_DVR_NOTIFY, notifyWindow->Handle());
  return true;
}

void THikNetDVR::Cleanup() {
  // Unregister first, so that the library no longer posts to the window when it is deleted below.
  NET_DVR_SetDVRMessage(0, nullptr);
  NET_DVR_Cleanup();
  delete notifyWindow;
  // Back to null, so that a later Init builds a new window and NotifyWindow does not hand out a
  // deleted one.
  notifyWindow = nullptr;
  FreeSadpNet();
}

void THikNetDVR::SetAlarmCallback(MSGCALLBACK_V30 callback, void* data) {
  NET_DVR_SetDVRMessageCallBack_V30(callback, data);
}

TfrmDVRNotifyWnd* THikNetDVR::NotifyWindow() { return notifyWindow; }

// ---------------------------------------------------------------- device life

THikNetDVR::THikNetDVR() : VoiceCore(std::make_unique<TVoiceCore>()) {
  TypeCode = HikTypeCode;
  // -1 stands for no alarm channel; StartAlarm and StopAlarm both test for it.
  AlarmHandle = -1;
}

THikNetDVR::~THikNetDVR() {
  // Everything that runs over the login is ended first; the login itself goes last, in
  // SetActive(false) below.
  StopCruises();
  CloseOpenStreams();
  // The talk callback decodes with the codecs and the sound thread encodes
  // with them: end the talk, then wait for an encode in flight, before they go.
  StopTalk();
  {
    std::lock_guard g(TalkLock);
    VoiceCore.reset();
  }
  SetActive(false);
}

int THikNetDVR::GetLastError() { return static_cast<int>(NET_DVR_GetLastError()); }

int THikNetDVR::GetSDKVersion() { return static_cast<int>(NET_DVR_GetSDKVersion()); }

void THikNetDVR::SetActive(bool value) {
  // Setting the current state again neither repeats the login nor raises OnActiveChange.
  if (value == Active) return;
  SwitchLogin(value);
  // No event while the object is being destroyed: a handler would receive a device that is already
  // partly torn down.
  if (!Destroying) OnActiveChange(this);
}

void THikNetDVR::SetConnectTime(int waitMs) {
  // The second argument allows one connection attempt. No login handle is passed, so the wait
  // holds for the library as a whole and not just for this device.
  NET_DVR_SetConnectTime(static_cast<DWORD>(waitMs), 1);
}

// Judged from two times: SendTalkData stamps the last block sent, OnTalkBlock the last one
// received. StartTalk and StopTalk set the sent time back to 0.
bool THikNetDVR::IsTimeout() { return TalkTimedOut(LastTalkSent, LastTalkReceived); }

// Turns the program's zero-based index into the device's channel number. Index 3 becomes 4, or 36
// when the login reported IP channels. Login must have stored IPChannelCount before this is used.
LONG THikNetDVR::DeviceChannel(int index) const {
  return IPChannelCount > 0 ? index + kIPChannelBase : index + 1;
}

// Takes a device channel number, not an index, and answers an empty string on failure or when the
// reply ends before the name field does. It calls the library directly because GetConfig refuses
// while LoggedIn is false, and Login sets that flag only at its end.
std::string THikNetDVR::ReadChannelName(LONG deviceChannel) {
  BYTE block[HIK_PICCFG_SIZE] = {};
  DWORD returned = 0;
  if (!NET_DVR_GetDVRConfig(LoginHandle, HIK_GET_PICCFG, deviceChannel, block, sizeof block,
                            &returned) ||
      returned < HIK_CFG_CHANNEL_NAME + HIK_CFG_NAME_BYTES)
    return {};
  return NameField(block + HIK_CFG_CHANNEL_NAME);
}

// Resolves the host if asked, logs in and, on success, copies the device's counts and builds the
// channels. LoginFailure, LoggedIn and Active are set on success and failure alike, so they
// describe the latest attempt.
bool THikNetDVR::Login(const std::string& host, const std::string& user, WORD port,
                       const std::string& password) {
  std::string address = host;
  bool ok = true;
  if (NeedsDNS) address = ResolveHost(host, &ok);
  NET_DVR_DEVICEINFO_V30 info{};
  // An unresolved name never becomes a connection to the resolver's placeholder.
  LoginHandle = ok ? NET_DVR_Login_V30(address.c_str(), port, user.c_str(), password.c_str(),
                                       &info)
                   : -1;
  const bool success = LoginHandle >= 0;
  int failure = kLoginOk;
  if (!success) {
    // A name that did not resolve reached nobody.
    failure = ok ? HikLoginFailure(NET_DVR_GetLastError()) : kLoginNoAnswer;
    // The library's error may translate to kLoginOk even though the login failed; callers must not
    // see success in LoginFailure then.
    if (failure == kLoginOk) failure = kLoginNoAnswer;
  }
  LoginFailure = failure;
  if (success) {
    // Read before ChannelCount is overwritten below. A later login of the same object finds a
    // count above 0 and keeps the channels and names it has.
    const bool firstLogin = (ChannelCount == 0);
    AlarmInCount = info.alarmInCount;
    AlarmOutCount = info.alarmOutCount;
    DeviceType = info.deviceType;
    StartChannel = info.startChannel;
    // Must be stored before BuildChannels runs, as DeviceChannel in its lambda depends on it.
    IPChannelCount = info.byIPChanNum;
    BYTE count = info.channelCount;
    // A device with IP channels only reports 0 ordinary ones; with 0 and 16 the count becomes 16.
    if (count == 0 && IPChannelCount != 0) count = IPChannelCount;
    if (firstLogin) {
      BuildChannels(count, [this](int i) {
        std::string name = ReadChannelName(DeviceChannel(i));
        // Spaces the name requests out. For 16 channels the pauses add about half a second (16 x
        // 30 ms = 480 ms) to the first login.
        compat::Sleep(30);
        return name;
      });
    }
    ChannelCount = count;
    OnLogin(this);
  } else {
    LoginHandle = -1;
  }
  LoggedIn = success;
  Active = success;
  return success;
}

// Answers 0 without a library call or an event when there is no login, so it may be called twice.
int THikNetDVR::Logout() {
  if (LoginHandle == -1) return 0;
  // The alarm channel and the streams are closed while the login handle is still valid. LoggedIn
  // is cleared only after that, because StopAlarm does nothing once it is false.
  StopAlarm();
  CloseOpenStreams();
  ClearStreams();
  LoggedIn = false;
  const int result = NET_DVR_Logout_V30(LoginHandle);
  LoginHandle = -1;
  OnLogout(this);
  return result;
}

// ---------------------------------------------------------------- streams

void THikNetDVR::StreamCallback(LONG, DWORD dataType, BYTE* buffer, DWORD size, void* user) {
  // The user value is the TSubChannel that OpenChannel registered, so that object has to outlive
  // the stream handle.
  auto* stream = static_cast<TSubChannel*>(user);
  // A size above INT_MAX would turn negative as an int, so it is capped.
  const int length = size > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<int>(size);
  // Nothing a consumer raises may unwind into the library.
  try {
    // The system header and the stream data take separate routes to the consumers; blocks of other
    // types are dropped.
    if (dataType == NET_DVR_SYSHEAD)
      DispatchHeader(stream, buffer, length);
    else if (dataType == NET_DVR_STREAMDATA)
      DispatchData(stream, buffer, length);
  } catch (...) {
  }
}

// Opens a live stream and answers the library's handle, or a negative value on failure. The handle
// is the key for CloseChannel.
int THikNetDVR::OpenChannel(BYTE channel, BYTE linkMode, BYTE stream, HWND window) {
  if (!LoggedIn) return -1;
  // Only main (0) and sub (1) exist here; a request for stream 2 or higher gets the sub stream.
  if (stream > 1) stream = 1;
  char noMulticast[1] = {0};
  NET_DVR_CLIENTINFO client{};
  client.lChannel = DeviceChannel(channel);
  // The sub stream is chosen by a flag bit on top of the transport mode, so the caller's link mode
  // is kept.
  client.lLinkMode = stream ? (linkMode | HIK_LINKMODE_SUBSTREAM) : linkMode;
  client.hPlayWnd = window;
  client.sMultiCastIP = noMulticast;
  // Opened without a callback; it is attached below, once there is a handle to attach it to.
  const LONG handle = NET_DVR_RealPlay_V30(LoginHandle, &client, nullptr, nullptr, 1);
  if (handle < 0) return handle;
  if (UseDataCallback) {
    if (TDVRChannel* ch = GetChannel(channel))
      NET_DVR_SetRealDataCallBack(handle, &THikNetDVR::StreamCallback, &ch->GetStream(stream));
  } else {
    NET_DVR_SetRealDataCallBack(handle, nullptr, this);
  }
  if (DrawFunc) NET_DVR_RigisterDrawFun(handle, DrawFunc, DrawData);
  // Filed only after a successful open, so the list of open streams holds no failed handles.
  AddOpenStream(channel, stream, handle);
  return handle;
}

bool THikNetDVR::CloseChannel(int handle) {
  if (handle < 0) return false;
  // When the library cannot stop the stream, the handle stays filed as open and the call can be
  // repeated.
  if (!NET_DVR_StopRealPlay(handle)) return false;
  NET_DVR_SetRealDataCallBack(handle, nullptr, nullptr);
  RemoveOpenStream(handle);
  return true;
}

void THikNetDVR::MakeKeyFrame(BYTE channel, bool subStream) {
  if (!Active) return;
  if (subStream)
    NET_DVR_MakeKeyFrameSub(LoginHandle, DeviceChannel(channel));
  else
    NET_DVR_MakeKeyFrame(LoginHandle, DeviceChannel(channel));
}

// ---------------------------------------------------------------- PTZ

DWORD THikNetDVR::MapPTZCommand(WORD command) {
  // The position in the table is the mapping: entry 0 serves command 10 (pan left), entry 8
  // command 18 (run cruise), entry 22 command 32 (go to preset). An entry inserted in the middle
  // would shift all commands after it.
  static constexpr DWORD map[] = {
      HIK_PTZ_PAN_LEFT,   HIK_PTZ_PAN_RIGHT,   HIK_PTZ_TILT_UP,     HIK_PTZ_TILT_DOWN,
      HIK_PTZ_UP_LEFT,    HIK_PTZ_DOWN_LEFT,   HIK_PTZ_UP_RIGHT,    HIK_PTZ_DOWN_RIGHT,
      HIK_PTZ_RUN_CRUISE, HIK_PTZ_STOP_CRUISE, HIK_PTZ_IRIS_OPEN,   HIK_PTZ_IRIS_CLOSE,
      HIK_PTZ_FOCUS_NEAR, HIK_PTZ_FOCUS_FAR,   HIK_PTZ_ZOOM_IN,     HIK_PTZ_ZOOM_OUT,
      HIK_PTZ_LIGHT_PWRON, HIK_PTZ_WIPER_PWRON, HIK_PTZ_FAN_PWRON,  HIK_PTZ_AUX_PWRON,
      HIK_PTZ_SET_PRESET, HIK_PTZ_CLE_PRESET,  HIK_PTZ_GOTO_PRESET};
  // Keeps the index within the 23 entries; other commands map to 0.
  if (command < 10 || command > 32) return 0;
  return map[command - 10];
}

// Scales 0..100 to the device's 1..7. Speed 100 gives 7, 50 gives 3.5 and rounds to 4, and 5 gives
// 0.35, which rounds to 0 and is raised to 1, the slowest step.
DWORD THikNetDVR::MapPTZSpeed(WORD speed) {
  const std::int64_t s = BankersRound(speed * 7 / 100.0);
  return s < 1 ? 1 : static_cast<DWORD>(s);
}

// Starts a movement or carries out a preset command. A movement goes on until PTZStop is sent with
// the same command.
int THikNetDVR::PTZControl(BYTE channel, WORD command, WORD speed) {
  if (!LoggedIn) return 0;
  const DWORD cmd = MapPTZCommand(command);
  // For the preset commands the speed argument carries the zero-based preset number, while the
  // device counts from 1: 0 addresses preset 1. It must therefore bypass MapPTZSpeed.
  if (cmd == HIK_PTZ_SET_PRESET || cmd == HIK_PTZ_CLE_PRESET || cmd == HIK_PTZ_GOTO_PRESET)
    return NET_DVR_PTZPreset_Other(LoginHandle, DeviceChannel(channel), cmd,
                                   static_cast<DWORD>(speed) + 1);
  return NET_DVR_PTZControlWithSpeed_Other(LoginHandle, DeviceChannel(channel), cmd, 0,
                                           MapPTZSpeed(speed));
}

int THikNetDVR::PTZStop(BYTE channel, WORD command, WORD speed) {
  if (!LoggedIn) return 0;
  // The 1 before the speed means stop, where PTZControl passes 0 for start.
  return NET_DVR_PTZControlWithSpeed_Other(LoginHandle, DeviceChannel(channel),
                                           MapPTZCommand(command), 1, MapPTZSpeed(speed));
}

// Zooms into a rectangle. Only command 51 is accepted, with at least five values in the order
// left, top, right, bottom, counter; further values are ignored.
bool THikNetDVR::PTZSelZoom(BYTE channel, WORD command, std::span<const int> values) {
  if (!LoggedIn || command != 51 || values.size() < 5) return false;
  NET_DVR_POINT_FRAME frame{};
  frame.xTop = static_cast<std::int16_t>(values[0]);
  frame.yTop = static_cast<std::int16_t>(values[1]);
  frame.xBottom = static_cast<std::int16_t>(values[2]);
  frame.yBottom = static_cast<std::int16_t>(values[3]);
  frame.bCounter = static_cast<std::int16_t>(values[4]);
  return NET_DVR_PTZSelZoomIn_EX(LoginHandle, DeviceChannel(channel), &frame);
}

bool THikNetDVR::CaptureJPEG(BYTE channel, WORD pictureSize, const std::string& fileName) {
  NET_DVR_JPEGPARA para{pictureSize, 0};
  // the library writes the file itself: it gets the path on disk
  return NET_DVR_CaptureJPEGPicture(LoginHandle, channel + 1, &para,
                                    PlayerLocalPath(fileName).c_str());
}

// ---------------------------------------------------------------- talk

bool THikNetDVR::StartTalk() {
  if (!LoggedIn) {
    VoiceHandle = -1;
    return false;
  }
  // A talk already running is kept, and its codec is not asked for again.
  if (VoiceHandle != -1) return true;
  BYTE audio[HIK_AUDIOCFG_SIZE] = {};
  DWORD returned = 0;
  // The codec is settled before the talk starts, since TalkCallback may deliver a block at once
  // and OnTalkBlock picks its decoder by TalkEncoding.
  if (NET_DVR_GetDVRConfig(LoginHandle, HIK_GET_AUDIOCFG, 0, audio, sizeof audio, &returned)) {
    TalkEncoding = audio[0];
  } else {
    // Without an answer from the device the codec is assumed: G722 when the query is not
    // supported, but G711 mu-law for device type 112, whatever the error. In other cases the
    // earlier value stays.
    if (NET_DVR_GetLastError() == NET_DVR_NOSUPPORT) TalkEncoding = HIK_TALK_G722;
    if (DeviceType == 112) TalkEncoding = HIK_TALK_G711_MU;
  }
  const LONG handle =
      NET_DVR_StartVoiceCom_MR_V30(LoginHandle, 1, &THikNetDVR::TalkCallback, this);
  // All negative answers become -1, because the check at the top of this method compares with
  // exactly that value.
  VoiceHandle = handle < 0 ? -1 : handle;
  if (VoiceHandle != -1) {
    NET_DVR_SetVoiceComClientVolume(VoiceHandle, 0xFFFF);
    // 0 means nothing has been sent in this talk yet; a time left from an earlier talk would
    // mislead IsTimeout.
    LastTalkSent = 0;
  }
  return VoiceHandle != -1;
}

// Does not ask for LoggedIn, so the destructor can call it in any state. A second call finds -1
// and leaves the library alone.
void THikNetDVR::StopTalk() {
  if (VoiceHandle >= 0) NET_DVR_StopVoiceCom(VoiceHandle);
  VoiceHandle = -1;
  LastTalkSent = 0;
}

// Encodes one codec block of PCM and sends it. Bytes beyond that block are not used, so the caller
// has to deliver the sound block by block. Answers 0 when nothing was sent, otherwise the
// library's result.
int THikNetDVR::SendTalkData(const BYTE* buffer, int length) {
  // Held through encoding and sending: the destructor takes the same lock before it drops
  // VoiceCore, so the codec cannot vanish in the middle of a block.
  std::lock_guard g(TalkLock);
  if (VoiceHandle < 0 || !buffer || !VoiceCore) return 0;
  BYTE out[HIK_G722_PCM_BYTES];
  DWORD outLength;
  bool encoded;
  // 0 stands for G722; a positive value is a G711 law plus one, so encoding 1 passes law 0 and
  // encoding 2 passes law 1.
  if (TalkEncoding > 0) {
    // A short block would make the encoder read past its end.
    if (length < static_cast<int>(HIK_G711_PCM_BYTES)) return 0;
    encoded = VoiceCore->EncodeG711(static_cast<UINT>(TalkEncoding - 1), buffer, out);
    outLength = HIK_G711_CODE_BYTES;
  } else {
    if (length < static_cast<int>(HIK_G722_PCM_BYTES)) return 0;
    encoded = VoiceCore->EncodeG722(buffer, out);
    outLength = HIK_G722_CODE_BYTES;
  }
  // a codec the device asked for that we lack, or an encoder that never
  // started, leaves nothing worth sending
  if (!encoded) return 0;
  const int result =
      NET_DVR_VoiceComSendData(VoiceHandle, reinterpret_cast<char*>(out), outLength);
  LastTalkSent = Now();
  return result;
}

void THikNetDVR::TalkCallback(LONG, char* buffer, DWORD size, BYTE audioFlag, void* user) {
  auto* self = static_cast<THikNetDVR*>(user);
  // Only sound that comes from the device is passed on; blocks with another flag are ignored.
  if (audioFlag != HIK_VOICE_FROM_DEVICE || !self || !buffer) return;
  // As in StreamCallback, an exception from an OnTalkData handler must not reach the library.
  try {
    self->OnTalkBlock(reinterpret_cast<const BYTE*>(buffer), size);
  } catch (...) {
  }
}

// Decodes a device block piece by piece and raises OnTalkData once per piece. It runs inside the
// library's callback, so a slow handler delays the sound that follows.
void THikNetDVR::OnTalkBlock(const BYTE* buffer, DWORD size) {
  if (!OnTalkData.Assigned() || !VoiceCore) return;
  LastTalkReceived = Now();
  // Shared by both codecs, so it has the size of the G722 block, which must stay the larger one.
  // It is reused for the next piece; a handler that keeps the sound has to copy it.
  BYTE pcm[HIK_G722_PCM_BYTES];
  // Only whole codec pieces are decoded: a short tail would be read past
  // the end of the device's block.
  if (TalkEncoding > 0) {
    compat::OutputDebugString(compat::Format("TALK DATA: %u", size));
    const UINT law = static_cast<UINT>(TalkEncoding - 1);
    // The bound is tested on the end of the piece: a block of two and a half pieces gives two
    // events, and the half is dropped.
    for (DWORD at = 0; at + HIK_G711_CODE_BYTES <= size; at += HIK_G711_CODE_BYTES)
      if (VoiceCore->DecodeG711(law, buffer + at, pcm))
        OnTalkData(this, pcm, static_cast<int>(HIK_G711_PCM_BYTES));
  } else {
    for (DWORD at = 0; at + HIK_G722_CODE_BYTES <= size; at += HIK_G722_CODE_BYTES)
      if (VoiceCore->DecodeG722(buffer + at, pcm))
        OnTalkData(this, pcm, static_cast<int>(HIK_G722_PCM_BYTES));
  }
}

// Fills in channels, sample size and rate only; the other fields stay as the caller left them. The
// rate follows TalkEncoding, so ask after StartTalk has settled the codec: 8000 for encodings 1
// and 2, otherwise 16000.
bool THikNetDVR::GetTalkAudioFormat(WAVEFORMATEX& format) {
  format.nChannels = 1;
  format.wBitsPerSample = 16;
  format.nSamplesPerSec = (TalkEncoding == 1 || TalkEncoding == 2) ? 8000 : 16000;
  return true;
}

// ---------------------------------------------------------------- device control

bool THikNetDVR::RestoreConfig() { return NET_DVR_RestoreConfig(LoginHandle); }

bool THikNetDVR::SaveConfig() { return NET_DVR_SaveConfig(LoginHandle); }

bool THikNetDVR::Reboot(BYTE action) {
  // Only a reboot is sent; a shutdown (1) or anything else is answered false.
  if (action != 0) return false;
  return NET_DVR_RebootDVR(LoginHandle);
}

bool THikNetDVR::StartDVRRecord(BYTE channel, int recordType) {
  if (!LoggedIn) return false;
  return NET_DVR_StartDVRRecord(LoginHandle, DeviceChannel(channel), recordType);
}

bool THikNetDVR::StopDVRRecord(BYTE channel) {
  if (!LoggedIn) return false;
  if (!NET_DVR_StopDVRRecord(LoginHandle, DeviceChannel(channel))) return false;
  // A successful stop holds the caller for another 50 ms; a refused one returns at once.
  compat::Sleep(50);
  return true;
}

bool THikNetDVR::StartAlarm() {
  // A channel from an earlier call is closed first, so calling again re-arms the device and does
  // not leave two channels open.
  if (AlarmHandle != -1) NET_DVR_CloseAlarmChan_V30(AlarmHandle);
  AlarmHandle = -1;
  if (Active && LoginHandle >= 0) AlarmHandle = NET_DVR_SetupAlarmChan_V30(LoginHandle);
  if (AlarmHandle < 0) AlarmHandle = -1;
  AlarmArmed = (AlarmHandle != -1);
  return AlarmArmed;
}

// Answers true when no alarm channel is open. If the library refuses to close it, the handle and
// AlarmArmed stay as they were, so a later call can try again.
bool THikNetDVR::StopAlarm() {
  if (!LoggedIn) return false;
  if (AlarmHandle == -1) return true;
  if (!NET_DVR_CloseAlarmChan_V30(AlarmHandle)) return false;
  AlarmArmed = false;
  AlarmHandle = -1;
  return true;
}

bool THikNetDVR::SetTime(const SYSTEMTIME& time) {
  if (!LoggedIn) return false;
  // Whole seconds only: the weekday and the milliseconds of the given time are not sent.
  NET_DVR_TIME t{time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
  return SetConfig(0, HIK_SET_TIMECFG, sizeof t, &t) != 0;
}

// Bit i of the mask is set while channel i records: channels 0 and 2 give 1 + 4 = 5. The mask
// covers the first 16 channels and is 0 when the query fails.
int THikNetDVR::GetWorkState(int& recordingMask) {
  recordingMask = 0;
  auto state = std::make_unique<NET_DVR_WORKSTATE_V30>();
  const BOOL result = NET_DVR_GetDVRWorkState(LoginHandle, state.get());
  if (result)
    for (int i = 0; i < 16; ++i)
      if (state->struChanStatic[i].byRecordStatic == 1) recordingMask |= 1 << i;
  return result;
}

// ---------------------------------------------------------------- configuration

bool THikNetDVR::GetChannelNames() {
  if (!LoggedIn) return false;
  bool all = true;
  // There is no count to rely on; the loop ends at the first index for which GetChannel has no
  // channel.
  for (int i = 0;; ++i) {
    TDVRChannel* ch = GetChannel(i);
    if (!ch) break;
    BYTE block[HIK_PICCFG_SIZE] = {};
    // The limit is cast to int so that GetConfig's -1 compares as smaller; as an unsigned value it
    // would pass. A channel that fails keeps its old name and makes the result false, but the
    // others are still read.
    if (GetConfig(i + 1, HIK_GET_PICCFG, sizeof block, block) >=
        static_cast<int>(HIK_CFG_CHANNEL_NAME + HIK_CFG_NAME_BYTES))
      ch->Name = NameField(block + HIK_CFG_CHANNEL_NAME);
    else
      all = false;
  }
  return all;
}

int THikNetDVR::ReadDiskConfigFromWorkState(int size, void* buffer) {
  BYTE device[HIK_DEVICECFG_SIZE] = {};
  DWORD returned = 0;
  auto state = std::make_unique<NET_DVR_WORKSTATE_V30>();
  if (!NET_DVR_GetDVRConfig(LoginHandle, HIK_GET_DEVICECFG, 0, device, sizeof device,
                            &returned) ||
      !NET_DVR_GetDVRWorkState(LoginHandle, state.get()))
    return -1;
  // Zeroed, so that entries without a known disk read as empty.
  std::vector<BYTE> block(HIK_HDCFG_SIZE, 0);
  Put<DWORD>(block.data(), 0, HIK_HDCFG_SIZE);
  const DWORD disks = device[HIK_DEVICECFG_DISKNUM];
  Put<DWORD>(block.data(), 4, disks);
  // The work state knows 16 disks and the block holds 33 entries.
  const DWORD known = std::min<DWORD>({disks, 16, kMaxDiskEntries});
  for (DWORD i = 0; i < known; ++i) {
    // Entry 2 starts at 8 + 2 x 144 = 296. Its number, volume, free space and status follow as
    // four DWORDs; the rest of the entry stays 0.
    const std::size_t at = kDiskEntryBase + i * kDiskEntrySize;
    Put<DWORD>(block.data(), at, i);
    Put<DWORD>(block.data(), at + 4, state->struHardDiskStatic[i].dwVolume);
    Put<DWORD>(block.data(), at + 8, state->struHardDiskStatic[i].dwFreeSpace);
    Put<DWORD>(block.data(), at + 12, state->struHardDiskStatic[i].dwHardDiskStatic);
  }
  // A smaller buffer gets the front part of the block. GetConfig has already ruled out a negative
  // size.
  const int n = std::min<int>(size, HIK_HDCFG_SIZE);
  std::memcpy(buffer, block.data(), static_cast<std::size_t>(n));
  return n;
}

// Answers the number of bytes delivered, or -1 on failure. Callers should compare that number with
// what they need, as a device may send less than the buffer holds.
int THikNetDVR::GetConfig(int channel, int command, int size, void* buffer) {
  // A negative size would reach the library as a huge DWORD. A null buffer is accepted only
  // together with size 0.
  if (!LoggedIn || size < 0 || (!buffer && size > 0)) return -1;
  DWORD returned = 0;
  switch (command) {
    case HIK_GET_USERCFG: {
      // The callers' record is the first part of what the device sends.
      if (size < kUserBlockAnswer) return -1;
      std::vector<BYTE> block(kUserBlockSize, 0);
      if (!NET_DVR_GetDVRConfig(LoginHandle, HIK_GET_USERCFG, channel, block.data(),
                                kUserBlockSize, &returned))
        return -1;
      Put<WORD>(block.data(), 0, kUserBlockAnswerTag);
      // Exactly 2626 bytes are copied and reported, however large the caller's buffer is; the
      // check above guarantees the room.
      std::memcpy(buffer, block.data(), kUserBlockAnswer);
      return kUserBlockAnswer;
    }
    case HIK_GET_HDCFG:
      if (NET_DVR_GetDVRConfig(LoginHandle, HIK_GET_HDCFG, channel, buffer,
                               static_cast<DWORD>(size), &returned))
        return static_cast<int>(returned);
      // Only a device that does not know the query gets the substitute; any other error is a real
      // failure. The error is read before further library calls can change it.
      if (NET_DVR_GetLastError() != NET_DVR_NOSUPPORT) return -1;
      return ReadDiskConfigFromWorkState(size, buffer);
    // Never goes out as a configuration command: it has a library call of its own. The number must
    // stay clear of the device's own commands, which share this switch.
    case kPTZProtocolCommand: {
      auto protocols = std::make_unique<NET_DVR_PTZCFG>();
      if (!NET_DVR_GetPTZProtocol(LoginHandle, protocols.get())) return -1;
      const int n = std::min<int>(size, sizeof(NET_DVR_PTZCFG));
      std::memcpy(buffer, protocols.get(), static_cast<std::size_t>(n));
      return n;
    }
    default:
      if (!NET_DVR_GetDVRConfig(LoginHandle, static_cast<DWORD>(command), channel, buffer,
                                static_cast<DWORD>(size), &returned)) {
        LogConfigError("GETCFG ERROR", command);
        return -1;
      }
      return static_cast<int>(returned);
  }
}

// Answers 0 on failure, unlike GetConfig with its -1, so callers test against 0.
int THikNetDVR::SetConfig(int channel, int command, int size, void* buffer) {
  if (!LoggedIn || size < 0 || (!buffer && size > 0)) return 0;
  if (command == HIK_SET_USERCFG) {
    // The device takes the whole block; a larger record does not fit it.
    if (size > kUserBlockSize) return 0;
    // A shorter record is padded with zeros to the full 5252 bytes.
    std::vector<BYTE> block(kUserBlockSize, 0);
    if (size > 0) std::memcpy(block.data(), buffer, static_cast<std::size_t>(size));
    return NET_DVR_SetDVRConfig(LoginHandle, HIK_SET_USERCFG, channel, block.data(),
                                kUserBlockSize);
  }
  const BOOL result = NET_DVR_SetDVRConfig(LoginHandle, static_cast<DWORD>(command), channel,
                                           buffer, static_cast<DWORD>(size));
  if (!result) {
    LogConfigError("SETCFG ERROR", command);
    return result;
  }
  // Once the device has accepted a picture block that includes the name, the cached name follows
  // and listeners are told. SetOSDConfig and SetVideoColor write this block too, so they can also
  // raise OnChannelName.
  if (command == static_cast<int>(HIK_SET_PICCFG_EX) &&
      size >= static_cast<int>(HIK_CFG_CHANNEL_NAME + HIK_CFG_NAME_BYTES)) {
    // The channel is one-based here: device channel 1 is index 0.
    if (TDVRChannel* ch = GetChannel(channel - 1)) {
      ch->Name = NameField(static_cast<const BYTE*>(buffer) + HIK_CFG_CHANNEL_NAME);
      OnChannelName(this, channel - 1, ch->Name);
    }
  }
  return result;
}

// True only when the device filled the whole block. The setters send the block back in full, so
// after a short answer they would overwrite the missing part with zeros.
bool THikNetDVR::ReadBlock(int channel, DWORD command, BYTE* block, int size) {
  return GetConfig(channel, static_cast<int>(command), size, block) == size;
}

// Replaces the whole set of text lines: entries not filled here go out as zeros. The channel is a
// zero-based index, as in the getters and setters below.
bool THikNetDVR::SetShowString(int channel, std::span<const TShowString> lines, int count) {
  if (!LoggedIn) return false;
  BYTE block[HIK_SHOWSTRING_V30_SIZE] = {};
  Put<DWORD>(block, 0, HIK_SHOWSTRING_V30_SIZE);
  // The count may be negative or larger than the span; neither may lead past the lines that exist.
  const int considered = std::clamp<int>(count, 0, static_cast<int>(lines.size()));
  int entry = 0;
  for (int i = 0; i < considered && entry < 8; ++i) {
    const TShowString& line = lines[static_cast<std::size_t>(i)];
    if (line.Show == 0) continue;
    const std::string text = compat::Gb18030Cut(line.Text, kShowStringText);
    // Entry 1 starts at 4 + 52 = 56: four WORDs for show, length, X and Y, then its text at 64, at
    // most 44 bytes.
    const std::size_t at = 4 + static_cast<std::size_t>(entry) * kShowStringEntry;
    Put<WORD>(block, at, line.Show & 0x7F);
    Put<WORD>(block, at + 2, static_cast<WORD>(text.size()));
    Put<WORD>(block, at + 4, static_cast<WORD>(line.X));
    Put<WORD>(block, at + 6, static_cast<WORD>(line.Y));
    std::memcpy(block + at + 8, text.data(), text.size());
    ++entry;
  }
  const int result = SetConfig(channel + 1, HIK_SET_SHOWSTRING_V30, sizeof block, block);
  if (!result)
    compat::OutputDebugString(
        compat::Format("NET_DVR_SET_SHOWSTRING_V30: %u", NET_DVR_GetLastError()));
  return result != 0;
}

// Reads the smaller block of four entries and returns just the lines that are shown. On failure
// the list is empty and the count 0.
bool THikNetDVR::GetShowStrings(int channel, std::vector<TShowString>& lines, int& count) {
  lines.clear();
  count = 0;
  if (!LoggedIn) return false;
  BYTE block[HIK_SHOWSTRING_SIZE] = {};
  const int got = GetConfig(channel + 1, HIK_GET_SHOWSTRING, sizeof block, block);
  if (got <= 0) return false;
  for (int e = 0; e < 4; ++e) {
    const std::size_t at = 4 + static_cast<std::size_t>(e) * kShowStringEntry;
    // An entry counts only if it arrived completely: 108 bytes hold entries 0 (up to 56) and 1 (up
    // to 108), while entry 2 would need 160.
    if (at + kShowStringEntry > static_cast<std::size_t>(got)) break;
    if (Get<WORD>(block, at) == 0) continue;
    // The length comes from the device; capped at 44, it cannot lead the read out of this entry.
    const WORD length = std::min<WORD>(Get<WORD>(block, at + 2), kShowStringText);
    TShowString line;
    line.Show = 1;
    line.Text = compat::GetGb18030Field(reinterpret_cast<const char*>(block + at + 8), length);
    line.X = Get<WORD>(block, at + 4);
    line.Y = Get<WORD>(block, at + 6);
    lines.push_back(line);
  }
  count = static_cast<int>(lines.size());
  return true;
}

bool THikNetDVR::SetOSDConfig(int channel, int show, int x, int y, int osdType, int,
                              int week) {
  BYTE block[HIK_PICCFG_EX_SIZE] = {};
  // Reads the current block first, so that the fields not set below, such as the channel name, go
  // back unchanged.
  if (!ReadBlock(channel + 1, HIK_GET_PICCFG_EX, block, sizeof block)) return false;
  Put<DWORD>(block, HIK_PICCFG_EX_OSD_SHOW, static_cast<DWORD>(show));
  Put<WORD>(block, HIK_PICCFG_EX_OSD_X, static_cast<WORD>(x));
  Put<WORD>(block, HIK_PICCFG_EX_OSD_Y, static_cast<WORD>(y));
  block[HIK_PICCFG_EX_OSD_TYPE] = static_cast<BYTE>(osdType);
  block[HIK_PICCFG_EX_OSD_WEEK] = static_cast<BYTE>(week);
  block[HIK_PICCFG_EX_OSD_ATTRIB] = 2;
  return SetConfig(channel + 1, HIK_SET_PICCFG_EX, sizeof block, block) != 0;
}

bool THikNetDVR::GetOSDConfig(int channel, int& show, int& x, int& y, int& osdType,
                              int& attribute, int& week) {
  BYTE block[HIK_PICCFG_EX_SIZE] = {};
  // On failure the output arguments keep the caller's values; the other block getters below do the
  // same.
  if (!ReadBlock(channel + 1, HIK_GET_PICCFG_EX, block, sizeof block)) return false;
  show = static_cast<int>(Get<DWORD>(block, HIK_PICCFG_EX_OSD_SHOW));
  x = Get<WORD>(block, HIK_PICCFG_EX_OSD_X);
  y = Get<WORD>(block, HIK_PICCFG_EX_OSD_Y);
  osdType = block[HIK_PICCFG_EX_OSD_TYPE];
  attribute = block[HIK_PICCFG_EX_OSD_ATTRIB];
  week = block[HIK_PICCFG_EX_OSD_WEEK];
  return true;
}

namespace {
// Byte offsets in the network block. The four addresses take 16 bytes each, for example the IP at
// 4..19 and the mask at 20..35; the port is a WORD.
constexpr std::size_t kNetIP = 4, kNetMask = 20, kNetPort = 40, kNetServerIP = 110,
                      kNetGateway = 142;
// Offsets in the compression block: four single bytes from 4 to 7, then bitrate and frame rate as
// DWORDs at 8 and 12.
constexpr std::size_t kCompStreamType = 4, kCompResolution = 5, kCompBitrateType = 6,
                      kCompPicQuality = 7, kCompBitrate = 8, kCompFrameRate = 12;
}  // namespace

bool THikNetDVR::SetNetConfig(int channel, const std::string& ip, int port,
                              const std::string& mask, const std::string& serverIP,
                              const std::string& gateway) {
  BYTE block[HIK_NETCFG_SIZE] = {};
  if (!ReadBlock(channel + 1, HIK_GET_NETCFG, block, sizeof block)) return false;
  // All five values are written, and an empty text clears its field. To change just one, pass the
  // others as GetNetConfig returned them.
  PutText16(block, kNetIP, ip);
  Put<WORD>(block, kNetPort, static_cast<WORD>(port));
  PutText16(block, kNetMask, mask);
  PutText16(block, kNetServerIP, serverIP);
  PutText16(block, kNetGateway, gateway);
  return SetConfig(channel + 1, HIK_SET_NETCFG, sizeof block, block) != 0;
}

bool THikNetDVR::GetNetConfig(int channel, std::string& ip, WORD& port, std::string& mask,
                              std::string& serverIP, std::string& gateway) {
  BYTE block[HIK_NETCFG_SIZE] = {};
  if (!ReadBlock(channel + 1, HIK_GET_NETCFG, block, sizeof block)) return false;
  ip = GetText16(block, kNetIP);
  port = Get<WORD>(block, kNetPort);
  mask = GetText16(block, kNetMask);
  serverIP = GetText16(block, kNetServerIP);
  gateway = GetText16(block, kNetGateway);
  return true;
}

bool THikNetDVR::SetVideoColor(int channel, int brightness, int contrast, int saturation,
                               int hue) {
  BYTE block[HIK_PICCFG_EX_SIZE] = {};
  if (!ReadBlock(channel + 1, HIK_GET_PICCFG_EX, block, sizeof block)) return false;
  // Four neighbouring bytes hold brightness, contrast, saturation and hue. The values go in
  // unscaled, so the caller has to stay within 0..255.
  block[HIK_PICCFG_EX_BRIGHTNESS] = static_cast<BYTE>(brightness);
  block[HIK_PICCFG_EX_BRIGHTNESS + 1] = static_cast<BYTE>(contrast);
  block[HIK_PICCFG_EX_BRIGHTNESS + 2] = static_cast<BYTE>(saturation);
  block[HIK_PICCFG_EX_BRIGHTNESS + 3] = static_cast<BYTE>(hue);
  return SetConfig(channel + 1, HIK_SET_PICCFG_EX, sizeof block, block) != 0;
}

bool THikNetDVR::GetVideoColor(int channel, int& brightness, int& contrast, int& saturation,
                               int& hue) {
  BYTE block[HIK_PICCFG_EX_SIZE] = {};
  if (!ReadBlock(channel + 1, HIK_GET_PICCFG_EX, block, sizeof block)) return false;
  brightness = block[HIK_PICCFG_EX_BRIGHTNESS];
  contrast = block[HIK_PICCFG_EX_BRIGHTNESS + 1];
  saturation = block[HIK_PICCFG_EX_BRIGHTNESS + 2];
  hue = block[HIK_PICCFG_EX_BRIGHTNESS + 3];
  return true;
}

bool THikNetDVR::SetCompressConfig(int channel, int picQuality, int streamType, int resolution,
                                   int frameRate, int bitrateType, int videoBitrate) {
  BYTE block[HIK_COMPRESSCFG_SIZE] = {};
  if (!ReadBlock(channel + 1, HIK_GET_COMPRESSCFG, block, sizeof block)) return false;
  // The argument order differs from the order in the block; each value is placed by its offset.
  block[kCompStreamType] = static_cast<BYTE>(streamType);
  block[kCompResolution] = static_cast<BYTE>(resolution);
  block[kCompBitrateType] = static_cast<BYTE>(bitrateType);
  block[kCompPicQuality] = static_cast<BYTE>(picQuality);
  Put<DWORD>(block, kCompBitrate, static_cast<DWORD>(videoBitrate));
  Put<DWORD>(block, kCompFrameRate, static_cast<DWORD>(frameRate));
  return SetConfig(channel + 1, HIK_SET_COMPRESSCFG, sizeof block, block) != 0;
}

bool THikNetDVR::GetCompressConfig(int channel, int& picQuality, int& streamType,
                                   int& resolution, int& frameRate, int& bitrateType,
                                   int& videoBitrate) {
  BYTE block[HIK_COMPRESSCFG_SIZE] = {};
  if (!ReadBlock(channel + 1, HIK_GET_COMPRESSCFG, block, sizeof block)) return false;
  streamType = block[kCompStreamType];
  resolution = block[kCompResolution];
  bitrateType = block[kCompBitrateType];
  picQuality = block[kCompPicQuality];
  videoBitrate = static_cast<int>(Get<DWORD>(block, kCompBitrate));
  frameRate = static_cast<int>(Get<DWORD>(block, kCompFrameRate));
  return true;
}

// ---------------------------------------------------------------- LAN search

int THikNetDVR::SearchDevices(int timeoutMs, void* buffer, int& byteCount) {
  const TSadpNetEntries& sadp = SadpNet();
  // The entries are null when the search library does not offer them, hence a check before each
  // call. -1 means the search could not start.
  if (!sadp.SearchInit || sadp.SearchInit() <= 0) return -1;
  if (sadp.SearchOpen) sadp.SearchOpen(0, timeoutMs);
  return sadp.SearchGetIPData ? sadp.SearchGetIPData(0, buffer, &byteCount) : 0;
}

int THikNetDVR::SearchClose() {
  const TSadpNetEntries& sadp = SadpNet();
  if (!sadp.SearchClose) return -1;
  const int result = sadp.SearchClose(0);
  // Shut down in the reverse order of SearchDevices: the search is closed first, then the library
  // is released.
  if (sadp.SearchDeInit) sadp.SearchDeInit(0);
  return result;
}

int THikNetDVR::SearchSetDevice(int index, const std::string& user, const std::string& password,
                                const void* record) {
  const TSadpNetEntries& sadp = SadpNet();
  // Without this entry the answer is -1 and nothing is sent to the device.
  if (!sadp.SearchSetIPData) return -1;
  return sadp.SearchSetIPData(0, index, user.c_str(), password.c_str(),
                              const_cast<void*>(record));
}
