/*
 * Drives a recorder through the HCNetSDK calls and finds devices on the LAN through a second,
 * optional library. Init comes first, then Login, which fills the channel list and the login
 * handle that the device calls use; most of those refuse while LoggedIn is false. Live data and
 * talk arrive through static callbacks that find their object again through the user pointer.
 * Settings travel as raw records with fixed byte offsets: GetConfig and SetConfig carry them, and
 * the typed methods near the end read a record, change a few fields and write it back.
 */
#include "libs/devmux/HikNetDVRCore.h"

#include <netdb.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/debuglog.h"
#include "compat/library.h"
#include "compat/messages.h"
#include "platform/HCNetSDK.h"

namespace devmux {

namespace {

// Fifteen seconds as a fraction of a day, about 0.000174, because IsTimeout compares clock values
// counted in days.
constexpr double kTalkTimeoutDays = 15.0 / 86400.0;

// The class's hidden notify window: a sink the device library posts its
// exception messages to. The probe opens no stream, so nothing reads them.
class NotifySink : public compat::MessageSink {
 public:
  bool Post(UINT, WPARAM, LPARAM) override { return true; }
  LRESULT Send(UINT, WPARAM, LPARAM) override { return 0; }
};
// One window for the whole class, not one per object; null means none is registered, and Init and
// Cleanup both rely on that.
HWND g_notifyWnd = nullptr;
// A class left started (StartMode 100) keeps its window until the probe
// library is unloaded: the window's code goes with it.
struct NotifyUnload {
  ~NotifyUnload() {
    if (g_notifyWnd != nullptr) compat::UnregisterSink(g_notifyWnd);
    g_notifyWnd = nullptr;
  }
} g_notifyUnload;

// The LAN search library, bound once by the class start-up.
struct SadpEntries {
  // Each pointer stays null when the library or the export is absent, so the search methods test a
  // pointer before calling through it.
  int (*SearchSetIPData)(int, int, const char*, const char*, void*) = nullptr;
  int (*SearchInit)() = nullptr;
  int (*SearchDeInit)(int) = nullptr;
  int (*SearchOpen)(int, int) = nullptr;
  int (*SearchClose)(int) = nullptr;
  int (*SearchGetIPData)(int, void*, int*) = nullptr;
};
// Keeps loading and freeing of the search library from overlapping.
std::mutex g_sadpLock;
compat::HMODULE g_sadpModule = nullptr;
SadpEntries g_sadp;

// Runs its body once: a loaded module ends later calls early. When the library is missing the
// pointers stay null and the search methods answer -1, while the rest of the adapter works on.
void LoadSadpNet() {
  std::lock_guard<std::mutex> g(g_sadpLock);
  if (g_sadpModule != nullptr) return;
  compat::HMODULE m = compat::LoadLibrary("SadpNet.dll");
  if (m == nullptr) return;
  g_sadpModule = m;
  compat::Binder b(m, "HikNetDVRCore");
  b.Optional(g_sadp.SearchSetIPData, "SadpNet_SearchSetIPData");
  b.Optional(g_sadp.SearchInit, "SadpNet_SearchInit");
  b.Optional(g_sadp.SearchDeInit, "SadpNet_SearchDeInit");
  b.Optional(g_sadp.SearchOpen, "SadpNet_SearchOpen");
  b.Optional(g_sadp.SearchClose, "SadpNet_SearchClose");
  b.Optional(g_sadp.SearchGetIPData, "SadpNet_SearchGetIPData");
}

// Frees the search library when the probe library is unloaded.
struct SadpUnload {
  ~SadpUnload() {
    std::lock_guard<std::mutex> g(g_sadpLock);
    if (g_sadpModule != nullptr) compat::FreeLibrary(g_sadpModule);
    g_sadpModule = nullptr;
    // Drops the pointers together with the module, since they would otherwise point into unloaded
    // code.
    g_sadp = SadpEntries{};
  }
} g_sadpUnload;

// The library wants the code through a pointer to a signed value, hence the local copy. A null
// text becomes an empty string, which the %s in TraceConfig needs.
std::string HikErrorText(DWORD code) {
  LONG c = static_cast<LONG>(code);
  const char* text = NET_DVR_GetErrorMsg(&c);
  return text != nullptr ? text : "";
}

// Call this straight after the failing call: it reads the library's last error, which another
// library call could replace.
void TraceConfig(const char* what, std::uint32_t command) {
  const DWORD error = NET_DVR_GetLastError();
  char line[256];
  // Longer text is cut to 255 characters and still ends in zero.
  std::snprintf(line, sizeof line, "%s: %u, %u, %s", what, command, error, HikErrorText(error).c_str());
  compat::OutputDebugString(line);
}

}  // namespace

// A dotted IPv4 address comes back unchanged without a lookup; a name gives the first IPv4 address
// found. A failed lookup gives a fixed fallback address instead of an error, so Login goes on and
// fails or succeeds on that.
std::string ResolveHost(const std::string& host) {
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) return host;
  addrinfo hints{};
  // Asking for IPv4 only is what makes the sockaddr_in cast below valid.
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return "1.0.0.1";
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, text, sizeof text);
  // The address has been copied into text by now; the list must not be read after this.
  freeaddrinfo(res);
  return text;
}

TVoiceCore::TVoiceCore() {
  encoder_ = NET_DVR_InitG722Encoder();
  decoder_ = NET_DVR_InitG722Decoder(16000);
}

TVoiceCore::~TVoiceCore() {
  if (decoder_ != nullptr) NET_DVR_ReleaseG722Decoder(decoder_);
  if (encoder_ != nullptr) NET_DVR_ReleaseG722Encoder(encoder_);
}

// One frame per call: SendTalkData passes 1280 bytes of PCM and takes 80 coded bytes. Decoding
// goes the other way with the same sizes.
bool TVoiceCore::EncodeG722(const std::uint8_t* pcm, std::uint8_t* out) {
  return NET_DVR_EncodeG722Frame(encoder_, const_cast<BYTE*>(pcm), out);
}
bool TVoiceCore::DecodeG722(const std::uint8_t* in, std::uint8_t* out) {
  return NET_DVR_DecodeG722Frame(decoder_, const_cast<BYTE*>(in), out);
}
// One frame is 320 bytes of PCM against 160 coded bytes, one byte per 16-bit sample. Callers pass
// TalkFormat - 1 as the law, so format 1 is law 0 and format 2 is law 1.
bool TVoiceCore::EncodeG711(unsigned law, const std::uint8_t* pcm, std::uint8_t* out) {
  return NET_DVR_EncodeG711Frame(law, const_cast<BYTE*>(pcm), out);
}
bool TVoiceCore::DecodeG711(unsigned law, const std::uint8_t* in, std::uint8_t* out) {
  return NET_DVR_DecodeG711Frame(law, const_cast<BYTE*>(in), out);
}

THikNetDVR::THikNetDVR() {
  VendorId = 0;
  // -1 means no alarm channel is open; StartAlarm and StopAlarm test for it.
  AlarmHandle = -1;
}

// The order matters: CloseChannel refuses once LoggedIn is false, and talk runs on the login, so
// both end before SetActive logs out.
THikNetDVR::~THikNetDVR() {
  CloseOpenStreams();
  StopTalk();
  SetActive(false);
  // Logout above stopped the alarm; an alarm armed without a login has none
  // to stop.
}

// The device library is the program's own, shared in one process: it keeps
// one exception window, the program's. The probe opens no stream, so it
// neither takes that window over nor clears it; its own stays unregistered.
bool THikNetDVR::Init() {
  NET_DVR_Init();
  LoadSadpNet();
  // A repeated Init keeps the window it already has, so no second one is registered and lost.
  if (g_notifyWnd == nullptr) g_notifyWnd = compat::RegisterSink(std::make_shared<NotifySink>());
  return true;
}

// Leaves the search library loaded; a later Init finds it bound, and it is freed only at unload.
void THikNetDVR::Cleanup() {
  NET_DVR_Cleanup();
  if (g_notifyWnd != nullptr) compat::UnregisterSink(g_notifyWnd);
  g_notifyWnd = nullptr;
}

std::uint32_t THikNetDVR::GetLastError() { return NET_DVR_GetLastError(); }
std::uint32_t THikNetDVR::GetSDKVersion() { return NET_DVR_GetSDKVersion(); }

// Logs in or out only when the state really changes. A failed login leaves Active false and
// LastLoginTime as it was.
void THikNetDVR::SetActive(bool active) {
  if (active != Active) {
    if (active) {
      Active = Login(Host, User, Password, Port);
      if (Active) LastLoginTime = NowDateTime();
    } else {
      // Cleared before Logout so that an OnLogout handler already sees the adapter as inactive.
      Active = false;
      Logout();
    }
  }
  // Fires on each call, even when nothing changed or the login failed, so a handler has to look at
  // Active itself. Destroying keeps it quiet during teardown.
  if (!Destroying && OnActiveChange) OnActiveChange(this);
}

// One connection attempt, waiting up to ms. The call takes no login, so the limit holds for the
// library and not just for this object.
void THikNetDVR::SetConnectTime(std::uint32_t ms) { NET_DVR_SetConnectTime(ms, 1); }

// Either direction being silent for more than 15 seconds is enough; traffic one way does not make
// up for silence the other way.
bool THikNetDVR::IsTimeout() {
  const double now = NowDateTime();
  return now - lastSent_ > kTalkTimeoutDays || now - lastReceived_ > kTalkTimeoutDays;
}

std::int32_t THikNetDVR::SetAlarmCallback(void* callback, void* user) {
  return NET_DVR_SetDVRMessageCallBack_V30(reinterpret_cast<MSGCALLBACK_V30>(callback), user);
}

// Turns a zero-based index into the device's own channel number. Without IP channels index 2 gives
// 3; with IP channels and a first IP channel of 33 it gives 35.
int THikNetDVR::DeviceChannel(int index) const {
  return ipChannelCount_ > 0 ? firstIPChannel_ + index : index + 1;
}

bool THikNetDVR::Login(const std::string& hostIn, const std::string& user, const std::string& password,
                       std::uint16_t port) {
  const std::string host = NeedsDNS ? ResolveHost(hostIn) : hostIn;
  NET_DVR_DEVICEINFO_V30 info{};
  login_ = NET_DVR_Login_V30(host.c_str(), port, user.c_str(), password.c_str(), &info);
  const bool ok = login_ >= 0;
  if (ok) {
    // Channel objects are built only at the first login. A later one keeps them, along with the
    // names and streams they hold.
    const bool first = ChannelCount == 0;
    firstChannel_ = info.startChannel;
    firstIPChannel_ = info.startIPChannel;
    ipChannelCount_ = info.byIPChanNum;
    // A device with no analogue channels is counted by its IP channels: 0 and 8 give 8, while 4
    // and 8 give 4.
    const int count = info.channelCount == 0 && info.byIPChanNum > 0 ? info.byIPChanNum : info.channelCount;
    AlarmOutCount = info.alarmOutCount;
    AlarmInCount = info.alarmInCount;
    DeviceType = info.deviceType;
    if (first) {
      ClearChannels();
      for (int i = 0; i < count; ++i) {
        TDVRChannel* channel = AppendChannel(i);
        std::vector<std::uint8_t> picture(77640);
        DWORD returned = 0;
        // A channel whose name cannot be read is still kept, with an empty name, so list positions
        // go on matching channel indexes.
        if (NET_DVR_GetDVRConfig(login_, 6179, DeviceChannel(i), picture.data(), static_cast<DWORD>(picture.size()),
                                 &returned)) {
          // The name starts after the 4-byte size field and fills up to 32 bytes; strnlen stops
          // there when no zero ends it.
          channel->Name.assign(reinterpret_cast<const char*>(picture.data() + 4),
                               strnlen(reinterpret_cast<const char*>(picture.data() + 4), 32));
        } else {
          channel->Name.clear();
        }
      }
    }
    ChannelCount = static_cast<std::uint8_t>(count);
  }
  if (OnLogin && ok) OnLogin(this);
  LoggedIn = ok;
  Active = ok;
  return ok;
}

// Walks a copy, newest stream first, because CloseChannel removes entries from the real list. The
// lock is recursive, so this thread can take it again further down.
void THikNetDVR::CloseOpenStreams() {
  std::lock_guard<std::recursive_mutex> lock(StreamLock());
  const std::vector<TStreamEntry> open = StreamsCopy();
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if (it->Handle != -1) CloseChannel(it->Handle);
}

// Without a login there is nothing to undo and the answer is 0. The alarm and the streams go first
// because their methods refuse once LoggedIn is false.
std::int32_t THikNetDVR::Logout() {
  if (login_ == -1) return 0;
  StopAlarm();
  CloseOpenStreams();
  // Drops entries whose close failed, since their handles mean nothing after the logout.
  ClearStreams();
  LoggedIn = false;
  const std::int32_t result = NET_DVR_Logout_V30(login_);
  // Reset before the event, so a Logout called from the handler returns at once instead of logging
  // out twice.
  login_ = -1;
  if (OnLogout) OnLogout(this);
  return result;
}

// The user pointer is the stream object OpenChannel registered; its channel's owner leads back to
// the adapter. Blocks that arrive after LoggedIn is cleared are dropped, and types other than
// header and data are ignored.
void THikNetDVR::DataCallback(std::int32_t, std::uint32_t type, std::uint8_t* buffer, std::uint32_t length,
                              void* user) {
  auto* sub = static_cast<TSubChannel*>(user);
  if (sub == nullptr) return;
  auto* self = static_cast<THikNetDVR*>(sub->Channel->Owner);
  if (!self->LoggedIn) return;
  if (type == NET_DVR_SYSHEAD)
    self->DeliverHeader(sub, buffer, static_cast<int>(length));
  else if (type == NET_DVR_STREAMDATA)
    self->DeliverData(sub, buffer, static_cast<int>(length));
}

std::int32_t THikNetDVR::OpenChannel(std::uint8_t channel, std::uint8_t linkMode, std::uint8_t streamIn, HWND window) {
  if (!LoggedIn) return -1;
  // Only the main stream (0) and the sub stream (1) exist here; higher numbers are taken as 1.
  const int stream = streamIn > 1 ? 1 : streamIn;
  NET_DVR_CLIENTINFO client{};
  client.lChannel = DeviceChannel(channel);
  // The top bit selects the sub stream and the low bits hold the link mode: mode 1 on the sub
  // stream gives 0x80000001.
  client.lLinkMode = static_cast<LONG>(static_cast<std::uint32_t>(linkMode) | (stream == 1 ? 0x80000000u : 0u));
  client.hPlayWnd = window;
  char multicast[1] = {0};
  client.sMultiCastIP = multicast;
  // Started without a data callback; it is set below, once the handle is known.
  const LONG handle = NET_DVR_RealPlay_V30(login_, &client, nullptr, nullptr, TRUE);
  if (handle < 0) return handle;
  TDVRChannel* ch = GetChannel(channel);
  // Data is delivered only when it is wanted and the channel is in the list. Otherwise the
  // callback is cleared and the picture goes to the window alone.
  if (WantData && ch != nullptr)
    NET_DVR_SetRealDataCallBack(handle, reinterpret_cast<REALDATACALLBACK>(&THikNetDVR::DataCallback),
                                ch->GetStream(stream));
  else
    NET_DVR_SetRealDataCallBack(handle, nullptr, this);
  if (drawProc_ != nullptr) NET_DVR_RigisterDrawFun(handle, reinterpret_cast<DRAWFUN>(drawProc_), drawUser_);
  // Without this entry CloseOpenStreams would not find the handle at logout.
  AddStream(channel, stream, handle);
  return handle;
}

// Only stores the pair. OpenChannel applies it to each stream it opens, so streams already open do
// not change.
bool THikNetDVR::SetDrawCallback(void* procedure, void* user) {
  drawProc_ = procedure;
  drawUser_ = user;
  return true;
}

bool THikNetDVR::CloseChannel(std::int32_t handle) {
  if (!LoggedIn || handle < 0) return false;
  const bool ok = NET_DVR_StopRealPlay(handle);
  // The entry goes only when the library really stopped the stream; after a failure it stays
  // listed, so CloseOpenStreams can try again.
  if (ok) {
    NET_DVR_SetRealDataCallBack(handle, nullptr, nullptr);
    RemoveStream(handle);
  }
  return ok;
}

void THikNetDVR::MakeKeyFrame(std::uint8_t channel, bool sub) {
  if (!Active) return;
  if (sub)
    NET_DVR_MakeKeyFrameSub(login_, DeviceChannel(channel));
  else
    NET_DVR_MakeKeyFrame(login_, DeviceChannel(channel));
}

// Maps commands 10 to 32 by position: 10 gives 23, 26 gives 2 and 32 gives 39. The table has 23
// entries, so the range test must change along with it. Commands outside the range give 0.
std::uint32_t THikNetDVR::HikPTZCode(std::uint16_t command) {
  static const std::uint8_t map[] = {23, 24, 21, 22, 25, 27, 26, 28, 37, 38, 15, 16,
                                     13, 14, 11, 12, 2,  3,  4,  6,  8,  9,  39};
  if (command < 10 || command > 32) return 0;
  return map[command - 10];
}

// Scales a percentage to the device's steps 1 to 7: 100 gives 7, 50 gives 3.5 and rounds to 4, and
// 5 rounds to 0 and is lifted to 1.
std::uint32_t THikNetDVR::HikPTZSpeed(std::uint16_t value) {
  const long speed = std::lround(value * 7.0 / 100.0);
  return static_cast<std::uint32_t>(speed < 1 ? 1 : speed);
}

// Commands 30 to 32 become the preset codes 8, 9 and 39. For these value is a zero-based preset
// number, sent one higher; for the others it is a speed. The 0 before the speed starts the
// movement.
std::int32_t THikNetDVR::PTZControl(std::uint8_t channel, std::uint16_t command, std::uint16_t value) {
  if (!LoggedIn) return 0;
  const std::uint32_t code = HikPTZCode(command);
  if (code == 8 || code == 9 || code == 39)
    return NET_DVR_PTZPreset_Other(login_, DeviceChannel(channel), code, value + 1u);
  return NET_DVR_PTZControlWithSpeed_Other(login_, DeviceChannel(channel), code, 0, HikPTZSpeed(value));
}

// Sends the same code as the start, with 1 in the stop position, so command must be the one that
// began the movement.
std::int32_t THikNetDVR::PTZStop(std::uint8_t channel, std::uint16_t command, std::uint16_t speed) {
  if (!LoggedIn) return 0;
  return NET_DVR_PTZControlWithSpeed_Other(login_, DeviceChannel(channel), HikPTZCode(command), 1,
                                           HikPTZSpeed(speed));
}

bool THikNetDVR::CaptureJPEG(std::uint8_t channel, std::uint16_t size, const std::string& file) {
  if (!LoggedIn) return false;
  NET_DVR_JPEGPARA para{size, 0};
  return NET_DVR_CaptureJPEGPicture(login_, channel + 1, &para, file.c_str());
}

// Static because the library takes a plain function; StartTalk passed the adapter as user.
void THikNetDVR::TalkCallback(std::int32_t, char* buffer, std::uint32_t length, std::uint8_t kind, void* user) {
  if (auto* self = static_cast<THikNetDVR*>(user))
    self->TalkReceived(reinterpret_cast<const std::uint8_t*>(buffer), length, kind);
}

void THikNetDVR::TalkReceived(const std::uint8_t* in, std::uint32_t length, std::uint8_t kind) {
  if (kind != 1 || !OnTalkData || in == nullptr) return;
  // Noted before decoding, so a block too short to decode still counts as a sign of life for
  // IsTimeout.
  lastReceived_ = NowDateTime();
  if (TalkFormat == 0) {
    // One G.722 frame is 80 bytes; a shorter block is not a frame.
    if (length < 80) return;
    // 80 coded bytes become 640 samples of 16 bits, 1280 bytes.
    std::uint8_t pcm[1280];
    if (voice_.DecodeG722(in, pcm)) OnTalkData(this, pcm, sizeof pcm);
    return;
  }
  compat::OutputDebugString(std::to_string(length));
  // Whole 160-byte pieces only: a tail shorter than a piece is not decoded
  // past the block's end.
  for (std::uint32_t offset = 0; offset + 160 <= length; offset += 160) {
    // A 400-byte block gives two pieces, two OnTalkData calls of 320 bytes, and leaves 80 bytes
    // undecoded.
    std::uint8_t pcm[320];
    if (voice_.DecodeG711(static_cast<unsigned>(TalkFormat - 1), in + offset, pcm)) OnTalkData(this, pcm, sizeof pcm);
  }
}

bool THikNetDVR::StartTalk() {
  if (!LoggedIn) {
    talkHandle_ = -1;
    return false;
  }
  // A session already running is kept and counts as success.
  if (talkHandle_ != -1) return true;
  std::uint8_t audio[8] = {};
  DWORD returned = 0;
  // The first byte of the answer is the device's talk format. It has to be known before the
  // session starts, because TalkReceived and SendTalkData choose codec and frame size by it.
  if (NET_DVR_GetDVRConfig(login_, 1058, 0, audio, sizeof audio, &returned)) {
    TalkFormat = audio[0];
  } else {
    // A device that does not know the query is taken as G.722. Type 112 gets format 1 after any
    // failed query, so this test must come second. After other errors the former format stays.
    if (NET_DVR_GetLastError() == NET_DVR_NOSUPPORT) TalkFormat = 0;
    if (DeviceType == 112) TalkFormat = 1;
  }
  talkHandle_ = NET_DVR_StartVoiceCom_MR_V30(login_, 1, reinterpret_cast<VOICEDATACALLBACK>(&THikNetDVR::TalkCallback),
                                             this);
  if (talkHandle_ != -1) {
    NET_DVR_SetVoiceComClientVolume(talkHandle_, 0xFFFF);
    // Zero stands for nothing sent yet in this session.
    lastSent_ = 0;
  }
  return talkHandle_ != -1;
}

// Can be called with no session open; only a valid handle reaches the library.
void THikNetDVR::StopTalk() {
  if (talkHandle_ >= 0) NET_DVR_StopVoiceCom(talkHandle_);
  talkHandle_ = -1;
  lastSent_ = 0;
}

// Codes and sends exactly one frame, the first in the block: 1280 bytes of PCM for G.722, 320 for
// G.711. A caller with more has to call once per frame. Answers 0 when nothing was sent.
std::int32_t THikNetDVR::SendTalkData(const void* pcm, int length) {
  if (talkHandle_ == -1 || pcm == nullptr) return 0;
  const int frame = TalkFormat == 0 ? 1280 : 320;
  // A block shorter than one frame would be read past its end.
  if (length < frame) return 0;
  // Room for the larger of the two coded frames, 160 bytes against 80.
  std::uint8_t encoded[160];
  int size;
  if (TalkFormat == 0) {
    voice_.EncodeG722(static_cast<const std::uint8_t*>(pcm), encoded);
    size = 80;
  } else {
    voice_.EncodeG711(static_cast<unsigned>(TalkFormat - 1), static_cast<const std::uint8_t*>(pcm), encoded);
    size = 160;
  }
  const std::int32_t result = NET_DVR_VoiceComSendData(talkHandle_, reinterpret_cast<char*>(encoded), size);
  lastSent_ = NowDateTime();
  return result;
}

std::int32_t THikNetDVR::RestoreConfig() { return LoggedIn ? NET_DVR_RestoreConfig(login_) : 0; }
std::int32_t THikNetDVR::SaveConfig() { return LoggedIn ? NET_DVR_SaveConfig(login_) : 0; }

// Only kind 0 is supported; other kinds are refused without reaching the device.
bool THikNetDVR::Reboot(std::uint8_t kind) {
  if (!LoggedIn || kind != 0) return false;
  return NET_DVR_RebootDVR(login_);
}

bool THikNetDVR::StartDVRRecord(std::uint8_t channel, std::int32_t kind) {
  return LoggedIn && NET_DVR_StartDVRRecord(login_, DeviceChannel(channel), kind);
}

bool THikNetDVR::StopDVRRecord(std::uint8_t channel) {
  if (!LoggedIn) return false;
  const bool ok = NET_DVR_StopDVRRecord(login_, DeviceChannel(channel));
  if (ok) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return ok;
}

bool THikNetDVR::StartAlarm() {
  if (!LoggedIn) return false;
  // Closes the former channel before opening another, so the object never holds two.
  if (AlarmHandle != -1) NET_DVR_CloseAlarmChan_V30(AlarmHandle);
  AlarmHandle = -1;
  if (Active && login_ != -1) AlarmHandle = NET_DVR_SetupAlarmChan_V30(login_);
  AlarmArmed = AlarmHandle != -1;
  return AlarmArmed;
}

bool THikNetDVR::StopAlarm() {
  if (!LoggedIn) return false;
  // Nothing armed counts as success. If the close below fails, the handle is kept so a later call
  // can try again.
  if (AlarmHandle == -1) return true;
  const bool ok = NET_DVR_CloseAlarmChan_V30(AlarmHandle);
  if (ok) {
    AlarmArmed = false;
    AlarmHandle = -1;
  }
  return ok;
}

// Answers 1 when the device took the record and 0 otherwise. The channel is passed on as given, so
// callers add the 1 themselves.
std::int32_t THikNetDVR::SetConfig(std::int32_t channel, std::uint32_t command, const void* buffer, int size) {
  if (!LoggedIn || buffer == nullptr || size < 0) return 0;
  bool ok;
  if (command == 125) {
    constexpr int kPadded = 5252;
    // The padded buffer holds 5252 bytes: a larger record cannot be sent.
    if (size > kPadded) return 0;
    // This command is sent at a fixed size. A 2626-byte record, as GetConfig returns for command
    // 124, goes out with 2626 zero bytes after it.
    std::vector<std::uint8_t> padded(kPadded, 0);
    std::memcpy(padded.data(), buffer, static_cast<std::size_t>(size));
    ok = NET_DVR_SetDVRConfig(login_, command, channel, padded.data(), kPadded);
  } else {
    ok = NET_DVR_SetDVRConfig(login_, command, channel, const_cast<void*>(buffer), static_cast<DWORD>(size));
  }
  // The record of command 201 carries the channel name after its 4-byte head, so the local name is
  // kept in step. The channel number counts from 1 here, the list from 0.
  if (ok && command == 201 && size > 4) {
    const auto* text = static_cast<const char*>(buffer) + 4;
    const std::string name(text, strnlen(text, static_cast<std::size_t>(size - 4)));
    if (TDVRChannel* c = GetChannel(channel - 1)) c->Name = name;
    if (OnChannelName) OnChannelName(this, channel - 1, name);
  } else if (!ok) {
    TraceConfig("SETCFG ERROR", command);
  }
  return ok ? 1 : 0;
}

// Answers the number of bytes in the caller's buffer, or -1 on failure. Three commands get special
// handling; the rest go to the library unchanged.
std::int32_t THikNetDVR::GetConfig(std::int32_t channel, std::uint32_t command, void* buffer, int size) {
  if (!LoggedIn) return -1;
  if (buffer == nullptr || size < 0) return -1;
  DWORD returned = 0;
  if (command == 124) {
    // The library fills a full 5252-byte record of its own; the caller gets only the front part.
    std::vector<std::uint8_t> own(5252, 0);
    if (!NET_DVR_GetDVRConfig(login_, command, channel, own.data(), static_cast<DWORD>(own.size()), &returned))
      return -1;
    // The size field is rewritten to suit the shortened record: 2626 bytes less the two of the
    // field itself.
    const std::uint16_t size16 = 2624;
    std::memcpy(own.data(), &size16, 2);
    // The record is 2626 bytes; no more than the caller's buffer holds.
    const int n = std::min(size, 2626);
    std::memcpy(buffer, own.data(), static_cast<std::size_t>(n));
    return n;
  }
  if (command == 1054) {
    if (NET_DVR_GetDVRConfig(login_, command, channel, buffer, static_cast<DWORD>(size), &returned))
      return static_cast<std::int32_t>(returned);
    // Only a plain "not supported" leads to the substitute record; other errors are reported as
    // failures.
    if (NET_DVR_GetLastError() != NET_DVR_NOSUPPORT) return -1;
    // A device without the disk record: build it from the device record
    // and the work state.
    constexpr int kRecord = 4760;
    std::vector<std::uint8_t> record(kRecord, 0);
    std::uint8_t device[132] = {};
    NET_DVR_WORKSTATE_V30 state{};
    // When either query fails, or there are no disks, the record stays zero and is still handed
    // over.
    if (NET_DVR_GetDVRConfig(login_, 100, 0, device, sizeof device, &returned) &&
        NET_DVR_GetDVRWorkState(login_, &state)) {
      // 33 entries of 144 bytes fit after the 8-byte head; the work state
      // knows 16 disks.
      const std::uint32_t disks = std::min<std::uint32_t>(device[122], 33);
      if (disks > 0) {
        const std::uint32_t size32 = kRecord;
        std::memcpy(record.data(), &size32, 4);
        std::memcpy(record.data() + 4, &disks, 4);
        for (std::uint32_t i = 0; i < disks; ++i) {
          // Number, volume, free space and state of one disk; the other 128 bytes of its entry
          // stay zero. Disks from 16 on carry only their number.
          std::uint32_t entry[4] = {i, 0, 0, 0};
          if (i < 16) {
            entry[1] = state.struHardDiskStatic[i].dwVolume;
            entry[2] = state.struHardDiskStatic[i].dwFreeSpace;
            entry[3] = state.struHardDiskStatic[i].dwHardDiskStatic;
          }
          // Disk 2 lands at 8 + 288 = 296. With 33 disks the last entry ends at 8 + 33 * 144 =
          // 4760, exactly the record's size.
          std::memcpy(record.data() + 8 + 144 * i, entry, sizeof entry);
        }
      }
    }
    const int n = std::min(size, kRecord);
    std::memcpy(buffer, record.data(), static_cast<std::size_t>(n));
    return n;
  }
  // This number is not passed on as a config command; it selects the separate PTZ protocol query.
  if (command == 55678) {
    NET_DVR_PTZCFG cfg{};
    if (!NET_DVR_GetPTZProtocol(login_, &cfg)) return -1;
    const int n = std::min<int>(size, sizeof cfg);
    std::memcpy(buffer, &cfg, static_cast<std::size_t>(n));
    return n;
  }
  if (NET_DVR_GetDVRConfig(login_, command, channel, buffer, static_cast<DWORD>(size), &returned))
    return static_cast<std::int32_t>(returned);
  TraceConfig("GETCFG ERROR", command);
  return -1;
}

// Sets bit i when channel i's byte in the raw state is 1, so channels 0 and 3 give a mask of 9.
// The mask is cleared first and is 0 on failure.
bool THikNetDVR::GetWorkState(std::uint32_t& mask) {
  mask = 0;
  if (!LoggedIn) return false;
  NET_DVR_WORKSTATE_V30 state{};
  if (!NET_DVR_GetDVRWorkState(login_, &state)) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&state);
  for (int i = 0; i < 16; ++i)
    if (bytes[196 + 36 * i] == 1) mask |= 1u << i;
  return true;
}

bool THikNetDVR::GetTalkAudioFormat(TWaveFormat& format) {
  format.Channels = 1;
  format.BitsPerSample = 16;
  // Matches the codecs: a 320-byte G.711 frame lasts 20 ms at 8000 samples a second, a 1280-byte
  // G.722 frame 40 ms at 16000.
  format.SamplesPerSec = TalkFormat == 1 || TalkFormat == 2 ? 8000 : 16000;
  return true;
}

// Starts the library, opens the search and fetches the results, in that order. The search stays
// open afterwards; SearchClose ends it.
std::int32_t THikNetDVR::SearchDevices(std::int32_t timeout, void* buffer, std::int32_t* count) {
  if (g_sadp.SearchInit == nullptr || g_sadp.SearchInit() <= 0) return -1;
  if (g_sadp.SearchOpen == nullptr || g_sadp.SearchGetIPData == nullptr) return -1;
  g_sadp.SearchOpen(0, timeout);
  return g_sadp.SearchGetIPData(0, buffer, count);
}

// Undoes SearchDevices in reverse: first the search is closed, then the library is shut down.
std::int32_t THikNetDVR::SearchClose() {
  if (g_sadp.SearchClose == nullptr) return -1;
  g_sadp.SearchClose(0);
  return g_sadp.SearchDeInit != nullptr ? g_sadp.SearchDeInit(0) : -1;
}

std::int32_t THikNetDVR::SearchSetDevice(std::int32_t index, const std::string& user, const std::string& password,
                                         const void* record) {
  if (g_sadp.SearchSetIPData == nullptr) return -1;
  return g_sadp.SearchSetIPData(0, index, user.c_str(), password.c_str(), const_cast<void*>(record));
}

namespace {

// Copies bytes because a field may lie at an offset its type is not aligned for. There is no
// bounds check here or in Write: offset plus the size of T must stay within the record.
template <class T>
T Read(const std::vector<std::uint8_t>& r, std::size_t offset) {
  T v{};
  std::memcpy(&v, r.data() + offset, sizeof v);
  return v;
}
template <class T>
void Write(std::vector<std::uint8_t>& r, std::size_t offset, T v) {
  std::memcpy(r.data() + offset, &v, sizeof v);
}
// Stops at the first zero or at the field's end, so a completely filled field without a zero is
// read correctly.
std::string Text(const std::vector<std::uint8_t>& r, std::size_t offset, std::size_t size) {
  const auto* p = reinterpret_cast<const char*>(r.data() + offset);
  return std::string(p, strnlen(p, size));
}
// A text field of its size, cut to fit and always ending in zero.
void PutText(std::vector<std::uint8_t>& r, std::size_t offset, std::size_t size, const std::string& text) {
  // Clearing the whole field first removes the tail of a longer former value. A 16-byte field
  // holds at most 15 characters.
  std::memset(r.data() + offset, 0, size);
  std::memcpy(r.data() + offset, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// Builds the whole record from nothing: a 4-byte size and 8 entries of 52 bytes, 420 in all.
// Nothing is read first, so lines left out are not preserved.
std::int32_t THikNetDVR::SetShowString(std::uint8_t channel, const std::vector<TShowText>& lines, int count) {
  if (!LoggedIn) return 0;
  std::vector<std::uint8_t> record(420, 0);
  Write<std::uint32_t>(record, 0, 420);
  int entry = 0;
  // The smallest of the three limits wins: a count of 10 with 3 lines looks at 3.
  const int looked = std::min<int>({count, 8, static_cast<int>(lines.size())});
  for (int i = 0; i < looked; ++i) {
    const TShowText& line = lines[static_cast<std::size_t>(i)];
    if (line.Show == 0) continue;
    const std::size_t at = 4 + 52 * static_cast<std::size_t>(entry++);
    // 44 bytes are what remains of an entry after its 8-byte head. A full text has no closing
    // zero; its length is stored separately.
    const std::string text = line.Text.substr(0, 44);
    Write<std::uint16_t>(record, at, static_cast<std::uint16_t>(line.Show & 0x7F));
    Write<std::uint16_t>(record, at + 2, static_cast<std::uint16_t>(text.size()));
    Write<std::uint16_t>(record, at + 4, static_cast<std::uint16_t>(line.X));
    Write<std::uint16_t>(record, at + 6, static_cast<std::uint16_t>(line.Y));
    std::memcpy(record.data() + at + 8, text.data(), text.size());
  }
  const bool ok = NET_DVR_SetDVRConfig(login_, 1031, channel + 1, record.data(), 420);
  if (!ok) compat::OutputDebugString("NET_DVR_SET_SHOWSTRING_V30: " + std::to_string(NET_DVR_GetLastError()));
  return ok ? 1 : 0;
}

// Six 32-bit fields in this order, 24 bytes; the weekday and milliseconds are not sent.
std::int32_t THikNetDVR::SetTime(const SYSTEMTIME& time) {
  const std::uint32_t record[6] = {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
  return SetConfig(0, 119, record, sizeof record);
}

// Goes on after a failed read, keeping that channel's former name, and answers false at the end.
// Indexes without a channel object are skipped and do not count as failures.
bool THikNetDVR::GetChannelNames() {
  bool all = true;
  for (int i = 0; i < ChannelCount; ++i) {
    TDVRChannel* channel = GetChannel(i);
    if (channel == nullptr) continue;
    std::vector<std::uint8_t> record(868, 0);
    if (GetConfig(i + 1, 104, record.data(), 868) > 0)
      channel->Name = Text(record, 4, 32);
    else
      all = false;
  }
  return all;
}

// The caller sizes the record beforehand, and only a complete answer counts. This keeps the
// setters below from writing back a half-filled record.
bool THikNetDVR::ReadRecord(std::uint8_t channel, std::uint32_t command, std::vector<std::uint8_t>& record) {
  const int size = static_cast<int>(record.size());
  return GetConfig(channel + 1, command, record.data(), size) == size;
}

// Needs a record of at least 4 bytes. One of 892 bytes that claims 1000 is sent as 892.
std::int32_t THikNetDVR::WriteRecord(std::uint8_t channel, std::uint32_t command,
                                     const std::vector<std::uint8_t>& record) {
  // The record says its own size; never more than was read.
  const int size = static_cast<int>(std::min<std::size_t>(Read<std::uint32_t>(record, 0), record.size()));
  return SetConfig(channel + 1, command, record.data(), size);
}

// The counterpart of SetShowString with 4 entries: 4 + 4 * 52 = 212 bytes. Empty entries are left
// out, so a position in lines need not be the device's entry number.
bool THikNetDVR::GetShowStrings(std::uint8_t channel, std::vector<TShowText>& lines, int& count) {
  lines.clear();
  count = 0;
  std::vector<std::uint8_t> record(212, 0);
  if (GetConfig(channel + 1, 130, record.data(), 212) <= 0) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t at = 4 + 52 * i;
    const std::uint16_t show = Read<std::uint16_t>(record, at);
    if (show == 0) continue;
    TShowText line;
    line.Show = static_cast<std::uint8_t>(show);
    line.Text = Text(record, at + 8, 44);
    line.X = Read<std::uint16_t>(record, at + 4);
    line.Y = Read<std::uint16_t>(record, at + 6);
    lines.push_back(line);
  }
  count = static_cast<int>(lines.size());
  return true;
}

// Reads the channel's picture record, changes the display fields and writes it all back, so the
// other settings survive. The unnamed parameter is ignored in favour of a fixed value. Writing
// command 201 also makes SetConfig refresh the channel name and fire OnChannelName.
std::int32_t THikNetDVR::SetOsdConfig(std::uint8_t channel, std::int32_t show, std::int32_t x, std::int32_t y,
                                      std::int32_t type, std::int32_t, std::int32_t week) {
  std::vector<std::uint8_t> record(892, 0);
  if (!ReadRecord(channel, 200, record)) return 0;
  Write<std::uint32_t>(record, 880, static_cast<std::uint32_t>(show));
  Write<std::uint16_t>(record, 884, static_cast<std::uint16_t>(x));
  Write<std::uint16_t>(record, 886, static_cast<std::uint16_t>(y));
  record[888] = static_cast<std::uint8_t>(type);
  record[889] = static_cast<std::uint8_t>(week);
  record[890] = 2;  // the attribute the devices take
  return WriteRecord(channel, 201, record);
}

// Reads the offsets SetOsdConfig writes, so the two must change together. On failure the outputs
// are left as they were.
bool THikNetDVR::GetOsdConfig(std::uint8_t channel, std::int32_t& show, std::int32_t& x, std::int32_t& y,
                              std::int32_t& type, std::int32_t& attribute, std::int32_t& week) {
  std::vector<std::uint8_t> record(892, 0);
  if (!ReadRecord(channel, 200, record)) return false;
  show = static_cast<std::int32_t>(Read<std::uint32_t>(record, 880));
  x = Read<std::uint16_t>(record, 884);
  y = Read<std::uint16_t>(record, 886);
  type = record[888];
  week = record[889];
  attribute = record[890];
  return true;
}

// Changes the addresses and the port inside the record just read, leaving its other bytes alone.
// The record goes back at its full 376 bytes, whatever size it states, unlike in WriteRecord.
std::int32_t THikNetDVR::SetNetConfig(std::uint8_t channel, const std::string& ip, std::int32_t port,
                                      const std::string& mask, const std::string& dns, const std::string& gateway) {
  std::vector<std::uint8_t> record(376, 0);
  if (!ReadRecord(channel, 102, record)) return 0;
  PutText(record, 4, 16, ip);
  PutText(record, 20, 16, mask);
  Write<std::uint16_t>(record, 40, static_cast<std::uint16_t>(port));
  PutText(record, 110, 16, dns);
  PutText(record, 142, 16, gateway);
  return SetConfig(channel + 1, 103, record.data(), 376);
}

// Each field is read as up to 16 bytes of text, and the outputs change only after a complete read.
bool THikNetDVR::GetNetConfig(std::uint8_t channel, std::string& ip, std::int32_t& port, std::string& mask,
                              std::string& dns, std::string& gateway) {
  std::vector<std::uint8_t> record(376, 0);
  if (!ReadRecord(channel, 102, record)) return false;
  ip = Text(record, 4, 16);
  mask = Text(record, 20, 16);
  port = Read<std::uint16_t>(record, 40);
  dns = Text(record, 110, 16);
  gateway = Text(record, 142, 16);
  return true;
}

// Shares the picture record with SetOsdConfig, so the read must come first or the display settings
// would be lost. Values are limited to a byte before narrowing: 300 becomes 255 and -5 becomes 0
// instead of wrapping.
std::int32_t THikNetDVR::SetVideoColor(std::uint8_t channel, int brightness, int contrast, int saturation, int hue) {
  std::vector<std::uint8_t> record(892, 0);
  if (!ReadRecord(channel, 200, record)) return 0;
  record[40] = static_cast<std::uint8_t>(std::clamp(brightness, 0, 255));
  record[41] = static_cast<std::uint8_t>(std::clamp(contrast, 0, 255));
  record[42] = static_cast<std::uint8_t>(std::clamp(saturation, 0, 255));
  record[43] = static_cast<std::uint8_t>(std::clamp(hue, 0, 255));
  return WriteRecord(channel, 201, record);
}

// Returns the four stored bytes, each 0 to 255; on failure the outputs stay unchanged.
bool THikNetDVR::GetVideoColor(std::uint8_t channel, int& brightness, int& contrast, int& saturation, int& hue) {
  std::vector<std::uint8_t> record(892, 0);
  if (!ReadRecord(channel, 200, record)) return false;
  brightness = record[40];
  contrast = record[41];
  saturation = record[42];
  hue = record[43];
  return true;
}

// The record's order differs from the parameters': stream type comes first and quality fourth. The
// first four are stored as single bytes, bit rate and frame rate as 32-bit values.
std::int32_t THikNetDVR::SetCompressConfig(std::uint8_t channel, std::int32_t quality, std::int32_t streamType,
                                           std::int32_t resolution, std::int32_t frameRate, std::int32_t bitRateType,
                                           std::int32_t bitRate) {
  std::vector<std::uint8_t> record(28, 0);
  if (!ReadRecord(channel, 106, record)) return 0;
  record[4] = static_cast<std::uint8_t>(streamType);
  record[5] = static_cast<std::uint8_t>(resolution);
  record[6] = static_cast<std::uint8_t>(bitRateType);
  record[7] = static_cast<std::uint8_t>(quality);
  Write<std::uint32_t>(record, 8, static_cast<std::uint32_t>(bitRate));
  Write<std::uint32_t>(record, 12, static_cast<std::uint32_t>(frameRate));
  return SetConfig(channel + 1, 107, record.data(), 28);
}

// Uses the same offsets as SetCompressConfig, so a change to one needs the same change in the
// other.
bool THikNetDVR::GetCompressConfig(std::uint8_t channel, std::int32_t& quality, std::int32_t& streamType,
                                   std::int32_t& resolution, std::int32_t& frameRate, std::int32_t& bitRateType,
                                   std::int32_t& bitRate) {
  std::vector<std::uint8_t> record(28, 0);
  if (!ReadRecord(channel, 106, record)) return false;
  streamType = record[4];
  resolution = record[5];
  bitRateType = record[6];
  quality = record[7];
  bitRate = static_cast<std::int32_t>(Read<std::uint32_t>(record, 8));
  frameRate = static_cast<std::int32_t>(Read<std::uint32_t>(record, 12));
  return true;
}

}  // namespace devmux
