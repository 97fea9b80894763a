// A vendor device library of the prefix calling contract (HXNet.dll,
// TANet.dll, DHNET.DLL, ...), as a thin client of the device emulator: every login is one
// devlink session with the device at the given host and port. Stream data,
// talk audio and alarms come back on the session's reader thread; a lost
// session is posted to the window given with SetExceptMessage, and the
// library reconnects by itself and brings the login's streams and alarm
// channel back under their old handles.
//
// Built once (and once more without the LAN search, VN_NO_SEARCH) and linked
// into every library, each of which keeps its own copy of the state here: the
// entries take no prefix (Exports.cpp names each library's and forwards to
// these), the family profile (FamilyProfile.cpp) sets the rest apart, and
// what the device's replies become for the caller is decoded in Replies.cpp.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/messages.h"
#include "platform/HCNetSDK.h"
#include "platform/VendorNet.h"
#include "libs/shared/LanResultList.h"
#include "standins/devlink/Discovery.h"
#include "standins/devlink/G711.h"
#include "standins/devlink/Link.h"
#include "standins/devlink/Session.h"
#include "standins/devlink/Socket.h"
#include "standins/playengine/PlayEngine.h"
#include "standins/playengine/RemotePlayback.h"
#include "standins/vendornet/FamilyProfile.h"
#include "standins/vendornet/Replies.h"
#include "standins/vendornet/VendorNetBody.h"

#define VN_NAME(op) VendorNetBody_##op
#define VN_ENTRY extern "C" __attribute__((visibility("hidden")))

namespace {

using devlink::Reader;
using devlink::Writer;
using vendornet::Profile;

constexpr int kConnectMs = 3000;
// A device lists its recordings at its own pace.
constexpr int kFindWaitMs = 10000;

thread_local DWORD t_lastError = VENDORNET_NOERROR;

void SetError(DWORD code) { t_lastError = code; }

struct Login;

struct Stream {
  LONG handle = -1;
  std::weak_ptr<Login> login;
  std::uint32_t remoteId = 0;
  std::uint16_t channel = 0;  // device channel number
  std::uint8_t kind = 0;
  // Held while a callback runs, so that clearing the callback or closing the
  // stream waits for a callback in flight. Recursive: a callback may close
  // its own stream.
  std::recursive_mutex cbMutex;
  bool ownCallback = false;  // set on the stream handle (else the login's)
  VENDORNET_DATA_CB callback = nullptr;
  void* user = nullptr;
  std::vector<BYTE> header;
  bool headerDelivered = false;
  bool synced = false;  // data has reached a key frame since the header
};

struct Talk {
  LONG handle = -1;
  std::uint32_t talkId = 0;
  std::uint8_t encoding = 2;  // the device's: 0 G.722, 1 G.711 mu-law, 2 G.711 A-law
  // HX: the caller sends talk blocks, not the family's tagged frames, and so
  // takes the device's sound from the talk callback rather than the stream.
  std::atomic<bool> blocks{false};
  VENDORNET_TALK_CB callback = nullptr;
  void* user = nullptr;
};

struct Login : std::enable_shared_from_this<Login> {
  LONG handle = -1;
  std::string host;
  WORD port = 0;
  devlink::DeviceInfo info;
  std::mutex m;  // guards everything below
  std::map<std::uint32_t, std::shared_ptr<Stream>> streams;  // by remote id
  std::shared_ptr<Talk> talk;
  std::uint32_t alarmId = 0;
  std::map<std::uint32_t, std::shared_ptr<playengine::RemotePlayback>> playbacks;  // by remote id
  std::map<LONG, std::vector<devlink::RecordItem>> found;  // the last search, by channel
  VENDORNET_DATA_CB callback = nullptr;  // the login's own (profiles with callbackOnLogin)
  void* user_ = nullptr;
  std::shared_ptr<devlink::Session> session;

  std::shared_ptr<devlink::Link> Link() { return session->Current(); }
  bool Alive() { return session->Alive(); }
  std::uint32_t Connect(const std::string& user, const std::string& password);
  void OnEvent(const devlink::FrameHeader& h, const std::uint8_t* data, std::size_t n);
  void End() { session->End(); }

 private:
  void DeliverStream(Stream& s, bool header, const std::uint8_t* data, std::size_t n);
  void DeliverTalk(Talk& t, const std::uint8_t* data, std::size_t n);
  void DeliverAlarm(const std::uint8_t* data, std::size_t n);
  // The streams and the alarm channel come back under their old handles.
  bool Restore(devlink::Link& current);
};

// A playback of recordings on the device, shown in the caller's window.
struct Play {
  LONG handle = -1;
  std::weak_ptr<Login> login;
  std::shared_ptr<playengine::RemotePlayback> playback;
};

// Every handle the library gives out. One numbering for logins, streams and
// talks, so that a handle names exactly one thing.
struct Registry {
  std::mutex m;
  // TANet's device playback logs in without starting the library first.
  bool started = Profile().startedByLoading;
  // Start-ups not yet matched by a clean-up (a library started by loading
  // counts one): the program and the probe library share this library in
  // one process, and the probe's clean-up must not end the program's sessions.
  int starts = started ? 1 : 0;
  LONG next = Profile().firstHandle;
  std::map<LONG, std::shared_ptr<Login>> logins;
  std::map<LONG, std::shared_ptr<Stream>> streams;
  std::map<LONG, std::shared_ptr<Talk>> talks;  // talk handle -> its login's talk
  std::map<LONG, LONG> talkLogins;
  std::map<LONG, std::shared_ptr<struct Play>> plays;
  UINT message = 0;
  HWND window = nullptr;
  VENDORNET_ALARM_CB alarmCallback = nullptr;
  void* alarmUser = nullptr;
};

Registry& Reg() {
  static Registry* r = new Registry;  // outlives every session thread at exit
  return *r;
}

template <class T>
std::shared_ptr<T> Find(std::map<LONG, std::shared_ptr<T>> Registry::*map, LONG handle) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.m);
  if (!r.started) {
    SetError(VENDORNET_ERR_NOT_STARTED);
    return nullptr;
  }
  auto it = (r.*map).find(handle);
  if (it == (r.*map).end()) {
    SetError(VENDORNET_ERR_BAD_HANDLE);
    return nullptr;
  }
  return it->second;
}

std::shared_ptr<Login> FindLogin(LONG handle) { return Find(&Registry::logins, handle); }

LONG NextHandle() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.m);
  return r.next++;
}

// Sends a request on a login's session; a device status becomes the last error.
bool Call(Login& login, std::uint16_t type, const Writer& payload,
          std::vector<std::uint8_t>* reply = nullptr) {
  auto link = login.Link();
  const std::uint32_t status =
      link ? link->Request(type, payload, reply) : static_cast<std::uint32_t>(devlink::kRecvFailed);
  if (status != devlink::kOk) {
    SetError(VENDORNET_ERR_DEVICE + status);
    return false;
  }
  SetError(VENDORNET_NOERROR);
  return true;
}

void PostException(WPARAM code, LONG handle) {
  UINT message;
  HWND window;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    message = reg.message;
    window = reg.window;
  }
  if (message != 0 && window != nullptr)
    ::PostMessage(window, message, code, static_cast<LPARAM>(handle));
}

// Runs an export body; an exception becomes the failure answer.
template <class R, class F>
R Guard(R failure, F&& body) {
  try {
    return body();
  } catch (...) {
    SetError(VENDORNET_ERR_PARAMETER);
    return failure;
  }
}

// The library's channels count from 0; the device's from 1.
std::uint16_t DeviceChannel(LONG channel) { return static_cast<std::uint16_t>(channel + 1); }

void Login::DeliverStream(Stream& s, bool header, const std::uint8_t* data, std::size_t n) {
  std::lock_guard<std::recursive_mutex> cb(s.cbMutex);
  if (header && s.header.empty()) s.header.assign(data, data + n);
  VENDORNET_DATA_CB callback;
  void* user;
  if (s.ownCallback) {
    callback = s.callback;
    user = s.user;
  } else {
    std::lock_guard<std::mutex> lock(m);
    callback = this->callback;
    user = user_;
  }
  // Data before anyone listens, or before the header, is not kept.
  if (callback == nullptr || s.header.empty()) return;
  const vendornet::FamilyProfile& p = Profile();
  // The header goes first, once per open, whenever the callback arrives; a
  // family without one delivers none, JB its stream description.
  if (!s.headerDelivered) {
    s.headerDelivered = true;
    if (p.cut == vendornet::StreamCut::kJb) {
      std::uint8_t description[vendornet::kJbDescriptionSize];
      if (vendornet::JbDescription(s.header.data(), s.header.size(), description))
        callback(s.handle, static_cast<DWORD>(p.headerKind), description, sizeof description, user);
    } else if (p.headerKind != vendornet::kNoKind) {
      callback(s.handle, static_cast<DWORD>(p.headerKind), s.header.data(),
               static_cast<DWORD>(s.header.size()), user);
    }
  }
  if (header) return;
  // One callback per frame (JB: per packet): the piece may hold several.
  while (n > 0) {
    const std::size_t block = vendornet::BlockLength(p, data, n);
    if (block == 0) return;  // a piece that does not parse is dropped whole
    // Whatever joined late starts at a key frame, as a device's stream does.
    if (!s.synced) s.synced = vendornet::IsKeyFrame(p, data, block);
    const int kind = vendornet::IsAudio(p, data, block) ? p.audioKind : p.videoKind;
    if (s.synced && kind != vendornet::kNoKind) {
      if (p.cut == vendornet::StreamCut::kJb)
        vendornet::CutTaFrameAsJb(data, block, [&](const std::uint8_t* packet, std::size_t length) {
          callback(s.handle, static_cast<DWORD>(kind), const_cast<BYTE*>(packet),
                   static_cast<DWORD>(length), user);
        });
      else
        callback(s.handle, static_cast<DWORD>(kind), const_cast<BYTE*>(data), static_cast<DWORD>(block),
                 user);
    }
    data += block;
    n -= block;
  }
}

// The device's talk sound as the family's talk callback gives it: A-law for
// the G.711 families (whatever G.711 law the device talks), 16-bit PCM for
// the raw ones, the device's bytes as they came for the others.
void Login::DeliverTalk(Talk& t, const std::uint8_t* data, std::size_t n) {
  if (t.callback == nullptr || n == 0) return;
  const vendornet::TalkMode mode = Profile().talk;
  const bool g711 = t.encoding == 1 || t.encoding == 2;
  if (mode == vendornet::TalkMode::kRaw && g711) {
    std::vector<std::int16_t> pcm(n);
    if (t.encoding == 1)
      devlink::DecodeMuLaw(data, n, pcm.data());
    else
      devlink::DecodeALaw(data, n, pcm.data());
    t.callback(t.handle, reinterpret_cast<const BYTE*>(pcm.data()), static_cast<DWORD>(n * 2),
               VENDORNET_TALK_FROM_DEVICE, t.user);
    return;
  }
  if ((mode == vendornet::TalkMode::kG711 || mode == vendornet::TalkMode::kNone) && t.encoding == 1) {
    std::vector<std::uint8_t> alaw(n);
    for (std::size_t i = 0; i < n; ++i) alaw[i] = devlink::LinearToALaw(devlink::MuLawToLinear(data[i]));
    t.callback(t.handle, alaw.data(), static_cast<DWORD>(n), VENDORNET_TALK_FROM_DEVICE, t.user);
    return;
  }
  t.callback(t.handle, data, static_cast<DWORD>(n), VENDORNET_TALK_FROM_DEVICE, t.user);
}

void Login::DeliverAlarm(const std::uint8_t* data, std::size_t n) {
  {
    std::lock_guard<std::mutex> lock(m);
    if (alarmId == 0) return;
  }
  Reader r(data, n);
  devlink::AlarmEvent e;
  if (!devlink::AlarmEvent::Read(r, &e)) return;
  std::uint32_t mask = 0;
  for (std::uint8_t ch : e.channels)
    if (ch < 32) mask |= 1u << ch;
  if (e.kind == devlink::kAlarmInput && e.number < 32) mask |= 1u << e.number;
  VENDORNET_ALARM_CB callback;
  void* user;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    callback = reg.alarmCallback;
    user = reg.alarmUser;
  }
  if (callback != nullptr)
    callback(static_cast<LONG>(e.kind), reinterpret_cast<const BYTE*>(&mask), sizeof mask,
             host.c_str(), port, user);
}

void Login::OnEvent(const devlink::FrameHeader& h, const std::uint8_t* data, std::size_t n) {
  switch (h.type) {
    case devlink::kStreamHeader:
    case devlink::kStreamData: {
      std::shared_ptr<Stream> s;
      {
        std::lock_guard<std::mutex> lock(m);
        auto it = streams.find(h.tag);
        if (it == streams.end()) return;
        s = it->second;
      }
      DeliverStream(*s, h.type == devlink::kStreamHeader, data, n);
      return;
    }
    case devlink::kTalkData: {
      std::shared_ptr<Talk> t;
      {
        std::lock_guard<std::mutex> lock(m);
        if (!talk || talk->talkId != h.tag) return;
        t = talk;
      }
      // An HX caller that sends the family's tagged frames hears the device in
      // the stream; the device's talk data is not passed on to it.
      if (Profile().hxTaggedTalk && !t->blocks) return;
      DeliverTalk(*t, data, n);
      return;
    }
    case devlink::kAlarmEvent:
      DeliverAlarm(data, n);
      return;
    case devlink::kPlaybackData:
    case devlink::kPlaybackEnd: {
      std::shared_ptr<playengine::RemotePlayback> p;
      {
        std::lock_guard<std::mutex> lock(m);
        auto it = playbacks.find(h.tag);
        if (it == playbacks.end()) return;
        p = it->second;
      }
      p->OnEvent(h.type, data, n);
      return;
    }
    default:
      return;
  }
}

std::uint32_t Login::Connect(const std::string& user, const std::string& password) {
  std::weak_ptr<Login> weak = weak_from_this();
  devlink::Session::Handlers handlers;
  handlers.onEvent = [weak](const devlink::FrameHeader& h, const std::uint8_t* d, std::size_t n) {
    if (auto l = weak.lock()) l->OnEvent(h, d, n);
  };
  handlers.onLost = [weak] {
    if (auto l = weak.lock()) PostException(VENDORNET_EXCEPTION_LOST, l->handle);
  };
  handlers.restore = [weak](devlink::Link& link) {
    auto l = weak.lock();
    if (!l || !l->Restore(link)) return false;
    PostException(VENDORNET_EXCEPTION_RECONNECTED, l->handle);
    return true;
  };
  session = std::make_shared<devlink::Session>(
      devlink::Session::Login{host, port, Profile().family, user, password, kConnectMs},
      std::move(handlers));
  return session->Connect(&info);
}

bool Login::Restore(devlink::Link& current) {
  std::vector<std::shared_ptr<Stream>> old;
  bool armed;
  {
    std::lock_guard<std::mutex> lock(m);
    for (auto& [id, s] : streams) old.push_back(s);
    streams.clear();
    armed = alarmId != 0;
    alarmId = 0;
    talk.reset();  // talk does not come back by itself
  }
  for (auto& s : old) {
    Writer w;
    w.U16(s->channel).U8(s->kind);
    std::vector<std::uint8_t> reply;
    if (current.Request(devlink::kStreamOpen, w, &reply) != devlink::kOk) continue;
    Reader r(reply);
    const std::uint32_t id = r.U32();
    if (!r.ok()) continue;
    {
      std::lock_guard<std::recursive_mutex> cb(s->cbMutex);
      s->synced = false;  // the stream starts over at a key frame
    }
    std::lock_guard<std::mutex> lock(m);
    s->remoteId = id;
    streams[id] = s;
  }
  if (armed) {
    std::vector<std::uint8_t> reply;
    if (current.Request(devlink::kAlarmArm, Writer{}, &reply) == devlink::kOk) {
      Reader r(reply);
      const std::uint32_t id = r.U32();
      std::lock_guard<std::mutex> lock(m);
      if (r.ok()) alarmId = id;
    }
  }
  return current.Alive();
}

// Forgets every handle of a login and ends its session.
void EndLogin(const std::shared_ptr<Login>& login) {
  Registry& r = Reg();
  {
    std::lock_guard<std::mutex> lock(r.m);
    r.logins.erase(login->handle);
    std::lock_guard<std::mutex> llock(login->m);
    for (auto& [id, s] : login->streams) r.streams.erase(s->handle);
    if (login->talk) r.talks.erase(login->talk->handle);
    for (auto it = r.plays.begin(); it != r.plays.end();)
      it = it->second->login.lock() == login ? r.plays.erase(it) : std::next(it);
  }
  login->End();
  std::vector<std::shared_ptr<playengine::RemotePlayback>> playbacks;
  {
    std::lock_guard<std::mutex> llock(login->m);
    for (auto& [id, p] : login->playbacks) playbacks.push_back(p);
    login->playbacks.clear();
  }
  for (auto& p : playbacks) p->Close();
  std::lock_guard<std::mutex> llock(login->m);
  login->streams.clear();
  login->talk.reset();
}

devlink::RecordTime FromSystemTime(const SYSTEMTIME& t) {
  devlink::RecordTime r;
  r.year = t.wYear;
  r.month = static_cast<std::uint8_t>(std::min<WORD>(t.wMonth, 0xFF));
  r.day = static_cast<std::uint8_t>(std::min<WORD>(t.wDay, 0xFF));
  r.hour = static_cast<std::uint8_t>(std::min<WORD>(t.wHour, 0xFF));
  r.minute = static_cast<std::uint8_t>(std::min<WORD>(t.wMinute, 0xFF));
  r.second = static_cast<std::uint8_t>(std::min<WORD>(t.wSecond, 0xFF));
  return r;
}

// The engine that shows playbacks; lives as long as the process, since a
// session's reader thread may still feed it at exit.
playengine::Library& PlayLib() {
  static playengine::Library* lib = new playengine::Library({"device playback", 32});
  return *lib;
}

std::shared_ptr<Play> FindPlay(LONG handle) { return Find(&Registry::plays, handle); }

LONG StartPlay(const std::shared_ptr<Login>& login, const devlink::PlaybackRequest& req,
               HWND window) {
  auto play = std::make_shared<Play>();
  play->login = login;
  std::uint32_t status = devlink::kOk;
  play->playback = playengine::RemotePlayback::Open(PlayLib(), login->Link(), req, window, &status);
  if (!play->playback) {
    SetError(VENDORNET_ERR_DEVICE + status);
    return -1;
  }
  // Filed on the session before the device sends its first picture.
  {
    std::lock_guard<std::mutex> lock(login->m);
    login->playbacks[play->playback->RemoteId()] = play->playback;
  }
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    play->handle = r.next++;
    r.plays[play->handle] = play;
  }
  play->playback->Start();
  SetError(VENDORNET_NOERROR);
  return play->handle;
}

// The talk of a handle and its login.
std::shared_ptr<Login> FindTalk(LONG handle, std::shared_ptr<Talk>* talk) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.m);
  auto it = r.talks.find(handle);
  auto lit = r.talkLogins.find(handle);
  if (!r.started || it == r.talks.end() || lit == r.talkLogins.end()) {
    SetError(VENDORNET_ERR_BAD_HANDLE);
    return nullptr;
  }
  auto login = r.logins.find(lit->second);
  if (login == r.logins.end()) {
    SetError(VENDORNET_ERR_BAD_HANDLE);
    return nullptr;
  }
  *talk = it->second;
  return login->second;
}

// The device's per-channel recording flags, from its work state.
bool ReadRecording(Login& login, std::vector<std::uint8_t>* recording) {
  std::vector<std::uint8_t> reply;
  if (!Call(login, devlink::kWorkState, Writer{}, &reply)) return false;
  if (!vendornet::DecodeRecordingFlags(reply.data(), reply.size(), recording)) {
    SetError(VENDORNET_ERR_DEVICE + devlink::kBadData);
    return false;
  }
  return true;
}

}  // namespace

// --- library life -----------------------------------------------------------

VN_ENTRY BOOL VN_NAME(Startup)(LONG, LONG) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.m);
  r.started = true;
  ++r.starts;
  return TRUE;
}

VN_ENTRY BOOL VN_NAME(Cleanup)() {
  std::vector<std::shared_ptr<Login>> logins;
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    if (!r.started) return FALSE;
    if (--r.starts > 0) return TRUE;
    for (auto& [h, l] : r.logins) logins.push_back(l);
  }
  for (auto& l : logins) EndLogin(l);
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.m);
  r.started = false;
  r.starts = 0;
  return TRUE;
}

VN_ENTRY DWORD VN_NAME(GetLastError)() { return t_lastError; }

VN_ENTRY DWORD VN_NAME(GetSDKVersion)() { return Profile().sdkVersion; }

VN_ENTRY BOOL VN_NAME(SetExceptMessage)(HWND window, UINT message) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.m);
  r.window = window;
  r.message = message;
  return TRUE;
}

VN_ENTRY BOOL VN_NAME(SetAlarmCallback)(VENDORNET_ALARM_CB callback, void* user) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.m);
  r.alarmCallback = callback;
  r.alarmUser = user;
  return TRUE;
}

// --- sessions ---------------------------------------------------------------

VN_ENTRY LONG VN_NAME(Login)(const char* host, const char* user, const char* password, WORD port,
                              BYTE* deviceInfo) {
  return Guard<LONG>(-1, [&]() -> LONG {
    {
      Registry& r = Reg();
      std::lock_guard<std::mutex> lock(r.m);
      if (!r.started) {
        SetError(VENDORNET_ERR_NOT_STARTED);
        return -1;
      }
    }
    if (host == nullptr || user == nullptr || password == nullptr) {
      SetError(VENDORNET_ERR_PARAMETER);
      return -1;
    }
    auto login = std::make_shared<Login>();
    login->host = host;
    login->port = port;
    const std::uint32_t status = login->Connect(user, password);
    if (status != devlink::kOk) {
      SetError(VENDORNET_ERR_DEVICE + status);
      return -1;
    }
    if (deviceInfo != nullptr) vendornet::FillDeviceRecord(login->info, deviceInfo);
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    login->handle = r.next++;
    r.logins[login->handle] = login;
    SetError(VENDORNET_NOERROR);
    return login->handle;
  });
}

VN_ENTRY BOOL VN_NAME(Logout)(LONG handle) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(handle);
    if (!login) return FALSE;
    if (auto link = login->Link()) link->Post(devlink::kLogout, 0, nullptr, 0);
    EndLogin(login);
    return TRUE;
  });
}

VN_ENTRY LONG VN_NAME(GetChannelCount)(LONG handle) {
  auto login = FindLogin(handle);
  if (!login) return -1;
  return login->info.channelCount + login->info.ipChannelCount;
}

// --- live streams -----------------------------------------------------------

VN_ENTRY LONG VN_NAME(OpenChannel)(LONG handle, LONG channel, LONG, LONG stream, HWND, LONG) {
  return Guard<LONG>(-1, [&]() -> LONG {
    auto login = FindLogin(handle);
    if (!login) return -1;
    auto s = std::make_shared<Stream>();
    s->login = login;
    s->channel = DeviceChannel(channel);
    s->kind = stream > 0 ? 1 : 0;
    s->handle = NextHandle();
    Writer w;
    w.U16(s->channel).U8(s->kind);
    std::vector<std::uint8_t> reply;
    if (!Call(*login, devlink::kStreamOpen, w, &reply)) return -1;
    Reader r(reply);
    s->remoteId = r.U32();
    if (!r.ok()) {
      SetError(VENDORNET_ERR_DEVICE + devlink::kBadData);
      return -1;
    }
    {
      Registry& reg = Reg();
      std::lock_guard<std::mutex> lock(reg.m);
      reg.streams[s->handle] = s;
      std::lock_guard<std::mutex> llock(login->m);
      login->streams[s->remoteId] = s;
    }
    // The header may have come before the stream was filed here; ask for it
    // again (it is delivered once whatever arrives).
    Writer again;
    again.U32(s->remoteId);
    if (auto link = login->Link()) link->Post(devlink::kStreamHeader, 0, again.Bytes().data(), again.Bytes().size());
    SetError(VENDORNET_NOERROR);
    return s->handle;
  });
}

VN_ENTRY BOOL VN_NAME(SetDataCallback)(LONG handle, VENDORNET_DATA_CB callback, void* user) {
  if (auto s = Find(&Registry::streams, handle)) {
    std::lock_guard<std::recursive_mutex> cb(s->cbMutex);
    s->ownCallback = true;
    s->callback = callback;
    s->user = user;
    return TRUE;
  }
  if (!Profile().callbackOnLogin) return FALSE;
  auto login = FindLogin(handle);
  if (!login) return FALSE;
  std::vector<std::shared_ptr<Stream>> streams;
  {
    std::lock_guard<std::mutex> lock(login->m);
    login->callback = callback;
    login->user_ = user;
    for (auto& [id, s] : login->streams) streams.push_back(s);
  }
  // A callback in flight with the old user value ends before this returns.
  for (auto& s : streams) std::lock_guard<std::recursive_mutex> cb(s->cbMutex);
  return TRUE;
}

VN_ENTRY BOOL VN_NAME(CloseChannel)(LONG handle) {
  return Guard<BOOL>(FALSE, [&] {
    auto s = Find(&Registry::streams, handle);
    if (!s) return FALSE;
    {
      Registry& reg = Reg();
      std::lock_guard<std::mutex> lock(reg.m);
      reg.streams.erase(handle);
    }
    auto login = s->login.lock();
    std::uint32_t remoteId = 0;
    bool filed = false;
    if (login) {
      std::lock_guard<std::mutex> lock(login->m);
      remoteId = s->remoteId;
      filed = login->streams.erase(remoteId) > 0;
    }
    {
      std::lock_guard<std::recursive_mutex> cb(s->cbMutex);  // no callback in flight after this
      s->callback = nullptr;
      s->ownCallback = true;
    }
    // A stream the device no longer has (its session was lost and not
    // restored) is gone already: say so, the handle is free all the same.
    if (!login || !filed || !login->Alive()) {
      SetError(VENDORNET_ERR_STREAM_CLOSED);
      return FALSE;
    }
    Writer w;
    w.U32(remoteId);
    if (!Call(*login, devlink::kStreamClose, w)) {
      SetError(VENDORNET_ERR_STREAM_CLOSED);
      return FALSE;
    }
    return TRUE;
  });
}

VN_ENTRY BOOL VN_NAME(MakeIFrame)(LONG handle, LONG channel, LONG subStream) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(handle);
    if (!login) return FALSE;
    Writer w;
    w.U16(DeviceChannel(channel)).U8(subStream ? 1 : 0);
    return Call(*login, devlink::kKeyFrame, w) ? TRUE : FALSE;
  });
}

// --- PTZ, device control, time ----------------------------------------------

namespace {
BOOL Ptz(LONG handle, LONG channel, LONG command, LONG speed, std::uint32_t stop) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(handle);
    if (!login) return FALSE;
    Writer w;
    w.U16(DeviceChannel(channel)).U32(static_cast<std::uint32_t>(command)).U32(stop);
    w.U32(static_cast<std::uint32_t>(speed));
    return Call(*login, devlink::kPtz, w) ? TRUE : FALSE;
  });
}
}  // namespace

VN_ENTRY BOOL VN_NAME(PTZControl)(LONG handle, LONG channel, LONG command, LONG speed) {
  return Ptz(handle, channel, command, speed, 0);
}

VN_ENTRY BOOL VN_NAME(PTZStopControl)(LONG handle, LONG channel, LONG command, LONG speed) {
  return Ptz(handle, channel, command, speed, 1);
}

VN_ENTRY BOOL VN_NAME(DeviceControl)(LONG handle, LONG action, LONG value) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(handle);
    if (!login) return FALSE;
    if (action != 0 && action != 1) {
      SetError(VENDORNET_ERR_PARAMETER);
      return FALSE;
    }
    Writer w;
    w.U32(action == 0 ? devlink::kReboot : devlink::kShutdown).I32(0).I32(value);
    return Call(*login, devlink::kControl, w) ? TRUE : FALSE;
  });
}

VN_ENTRY BOOL VN_NAME(SetTimer)(LONG handle, const SYSTEMTIME* time, LONG size) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(handle);
    if (!login) return FALSE;
    if (time == nullptr || size < static_cast<LONG>(sizeof(SYSTEMTIME))) {
      SetError(VENDORNET_ERR_PARAMETER);
      return FALSE;
    }
    // The device's clock block: year, month, day, hour, minute, second.
    const std::uint32_t v[6] = {time->wYear, time->wMonth, time->wDay,
                                time->wHour, time->wMinute, time->wSecond};
    Writer w;
    w.U32(HIK_SET_TIMECFG).I32(0).Blob(v, sizeof v);
    return Call(*login, devlink::kConfigSet, w) ? TRUE : FALSE;
  });
}

// --- device recording -------------------------------------------------------

VN_ENTRY BOOL VN_NAME(QueryRecord)(LONG handle, char* state, LONG* size) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(handle);
    if (!login) return FALSE;
    if (state == nullptr || size == nullptr || *size < 1) {
      SetError(VENDORNET_ERR_PARAMETER);
      return FALSE;
    }
    std::vector<std::uint8_t> recording;
    if (!ReadRecording(*login, &recording)) return FALSE;
    const std::size_t n = std::min<std::size_t>(recording.size(), static_cast<std::size_t>(*size - 1));
    std::memset(state, 0, static_cast<std::size_t>(*size));
    for (std::size_t i = 0; i < n; ++i) state[i] = recording[i] ? '1' : '0';
    *size = static_cast<LONG>(n);
    return TRUE;
  });
}

VN_ENTRY BOOL VN_NAME(SetupRecord)(LONG handle, const char* state, LONG size) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(handle);
    if (!login) return FALSE;
    if (state == nullptr || size < 1) {
      SetError(VENDORNET_ERR_PARAMETER);
      return FALSE;
    }
    std::vector<std::uint8_t> recording;
    if (!ReadRecording(*login, &recording)) return FALSE;
    // One character per channel: '0' stops, a digit starts with that record type.
    for (std::size_t i = 0; i < recording.size() && i < static_cast<std::size_t>(size); ++i) {
      const char c = state[i];
      if (c == 0) break;
      if (c < '0' || c > '9' || (c == '0') == (recording[i] == 0)) continue;
      Writer w;
      w.U32(c == '0' ? devlink::kRecordStop : devlink::kRecordStart);
      w.I32(DeviceChannel(static_cast<LONG>(i))).I32(c - '0');
      if (!Call(*login, devlink::kControl, w)) return FALSE;
    }
    return TRUE;
  });
}

// --- configuration ----------------------------------------------------------

VN_ENTRY BOOL VN_NAME(SetDVRConfig)(LONG handle, LONG command, LONG channel, const void* buffer,
                                     LONG size) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(handle);
    if (!login) return FALSE;
    if (buffer == nullptr || size < 0) {
      SetError(VENDORNET_ERR_PARAMETER);
      return FALSE;
    }
    Writer w;
    w.U32(static_cast<std::uint32_t>(command)).I32(DeviceChannel(channel));
    w.Blob(buffer, static_cast<std::size_t>(size));
    return Call(*login, devlink::kConfigSet, w) ? TRUE : FALSE;
  });
}

VN_ENTRY BOOL VN_NAME(GetDVRConfig)(LONG handle, LONG command, LONG channel, void* buffer,
                                     LONG* size) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(handle);
    if (!login) return FALSE;
    if (buffer == nullptr || size == nullptr || *size < 0) {
      SetError(VENDORNET_ERR_PARAMETER);
      return FALSE;
    }
    Writer w;
    w.U32(static_cast<std::uint32_t>(command)).I32(DeviceChannel(channel));
    std::vector<std::uint8_t> reply;
    if (!Call(*login, devlink::kConfigGet, w, &reply)) return FALSE;
    // The whole block or nothing; the size comes back as the device's either way.
    const std::uint32_t status = vendornet::DecodeConfigBlock(reply.data(), reply.size(), buffer, size);
    if (status != devlink::kOk) {
      SetError(VENDORNET_ERR_DEVICE + status);
      return FALSE;
    }
    return TRUE;
  });
}

VN_ENTRY BOOL VN_NAME(GetChannelName)(LONG handle, LONG channel, char* buffer, LONG* size) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(handle);
    if (!login) return FALSE;
    if (buffer == nullptr || size == nullptr || *size < 1) {
      SetError(VENDORNET_ERR_PARAMETER);
      return FALSE;
    }
    Writer w;
    w.U16(DeviceChannel(channel));
    std::vector<std::uint8_t> reply;
    if (!Call(*login, devlink::kChannelName, w, &reply)) return FALSE;
    if (!vendornet::DecodeChannelName(reply.data(), reply.size(), buffer, size)) {
      SetError(VENDORNET_ERR_DEVICE + devlink::kBadData);
      return FALSE;
    }
    return TRUE;
  });
}

// --- talk -------------------------------------------------------------------

VN_ENTRY LONG VN_NAME(VoiceComStart)(LONG handle, VENDORNET_TALK_CB callback, void* user) {
  return Guard<LONG>(-1, [&]() -> LONG {
    auto login = FindLogin(handle);
    if (!login) return -1;
    {
      std::lock_guard<std::mutex> lock(login->m);
      if (login->talk) {
        SetError(VENDORNET_ERR_PARAMETER);  // one talk per login
        return -1;
      }
    }
    Writer w;
    w.U32(1);
    std::vector<std::uint8_t> reply;
    if (!Call(*login, devlink::kTalkStart, w, &reply)) return -1;
    Reader r(reply);
    auto t = std::make_shared<Talk>();
    t->talkId = r.U32();
    const std::uint8_t encoding = r.U8();
    if (r.ok()) t->encoding = encoding;
    t->callback = callback;
    t->user = user;
    t->handle = NextHandle();
    {
      std::lock_guard<std::mutex> lock(login->m);
      login->talk = t;
    }
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    reg.talks[t->handle] = t;
    reg.talkLogins[t->handle] = login->handle;
    return t->handle;
  });
}

VN_ENTRY BOOL VN_NAME(VoiceComStop)(LONG handle) {
  return Guard<BOOL>(FALSE, [&] {
    std::shared_ptr<Talk> t;
    auto login = FindTalk(handle, &t);
    if (!login) return FALSE;
    {
      Registry& reg = Reg();
      std::lock_guard<std::mutex> lock(reg.m);
      reg.talks.erase(handle);
      reg.talkLogins.erase(handle);
    }
    {
      std::lock_guard<std::mutex> lock(login->m);
      if (login->talk == t) login->talk.reset();
    }
    Writer w;
    w.U32(t->talkId);
    Call(*login, devlink::kTalkStop, w);
    return TRUE;
  });
}

VN_ENTRY BOOL VN_NAME(SetVoiceComVolume)(LONG handle, LONG) {
  std::shared_ptr<Talk> t;
  return FindTalk(handle, &t) ? TRUE : FALSE;
}

namespace {

// G.711 in the device's own law (A-law kept as it is).
void ToDeviceLaw(const Talk& t, const std::uint8_t* alaw, std::size_t n, std::vector<std::uint8_t>* out) {
  out->assign(alaw, alaw + n);
  if (t.encoding == 1)
    for (auto& c : *out) c = devlink::LinearToMuLaw(devlink::ALawToLinear(c));
}

// What a caller's talk data becomes on the wire, by the family's talk mode;
// false for data the family does not take (nothing is sent then).
bool TalkToDevice(Talk& t, const BYTE* buffer, std::size_t n, std::vector<std::uint8_t>* coded) {
  coded->clear();
  const vendornet::FamilyProfile& p = Profile();
  switch (p.talk) {
    case vendornet::TalkMode::kPass:
      coded->assign(buffer, buffer + n);
      return true;
    case vendornet::TalkMode::kRaw: {
      const std::size_t samples = n / 2;
      if (samples == 0) return false;
      std::vector<std::int16_t> pcm(samples);
      std::memcpy(pcm.data(), buffer, samples * 2);
      coded->resize(samples);
      if (t.encoding == 1)
        devlink::EncodeMuLaw(pcm.data(), samples, coded->data());
      else
        devlink::EncodeALaw(pcm.data(), samples, coded->data());
      return true;
    }
    case vendornet::TalkMode::kG711:
    case vendornet::TalkMode::kNone: {
      // The HX family's own tagged frames travel as they are.
      static constexpr BYTE kHxTag[4] = {0, 1, 80, 0};
      if (p.hxTaggedTalk && n >= sizeof kHxTag && std::memcmp(buffer, kHxTag, sizeof kHxTag) == 0) {
        coded->assign(buffer, buffer + n);
        return true;
      }
      const std::uint8_t* payload = nullptr;
      std::size_t size = 0;
      if (!vendornet::TalkBlockPayload(buffer, n, &payload, &size)) return false;
      // A family without talk sound takes the empty block only.
      if (p.talk == vendornet::TalkMode::kNone) return size == 0;
      t.blocks = true;
      ToDeviceLaw(t, payload, size, coded);
      return true;
    }
  }
  return false;
}

}  // namespace

VN_ENTRY BOOL VN_NAME(SetVoiceComData)(LONG handle, const BYTE* buffer, LONG length) {
  return Guard<BOOL>(FALSE, [&] {
    std::shared_ptr<Talk> t;
    auto login = FindTalk(handle, &t);
    if (!login) return FALSE;
    if (buffer == nullptr || length <= 0) {
      SetError(VENDORNET_ERR_PARAMETER);
      return FALSE;
    }
    std::vector<std::uint8_t> coded;
    if (!TalkToDevice(*t, buffer, static_cast<std::size_t>(length), &coded)) {
      SetError(VENDORNET_ERR_PARAMETER);
      return FALSE;
    }
    SetError(VENDORNET_NOERROR);
    if (coded.empty()) return TRUE;  // an empty talk block: nothing to send
    auto link = login->Link();
    return link && link->Post(devlink::kTalkData, t->talkId, coded.data(), coded.size()) ? TRUE : FALSE;
  });
}

// --- alarms -----------------------------------------------------------------

VN_ENTRY LONG VN_NAME(StartAlarm)(LONG handle, LONG, void*) {
  return Guard<LONG>(0, [&]() -> LONG {
    auto login = FindLogin(handle);
    if (!login) return 0;
    std::vector<std::uint8_t> reply;
    if (!Call(*login, devlink::kAlarmArm, Writer{}, &reply)) return 0;
    Reader r(reply);
    const std::uint32_t id = r.U32();
    if (!r.ok()) return 0;
    std::lock_guard<std::mutex> lock(login->m);
    login->alarmId = id;
    return 1;
  });
}

VN_ENTRY BOOL VN_NAME(StopAlarm)(LONG handle) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(handle);
    if (!login) return FALSE;
    std::uint32_t id;
    {
      std::lock_guard<std::mutex> lock(login->m);
      id = login->alarmId;
      login->alarmId = 0;
    }
    if (id == 0) return TRUE;  // nothing armed: nothing to stop
    Writer w;
    w.U32(id);
    return Call(*login, devlink::kAlarmDisarm, w) ? TRUE : FALSE;
  });
}

// --- LAN search: the devices of this library's family that answer discovery

// (A library without LAN search links the body built with VN_NO_SEARCH,
// which lacks these.)
#if !defined(VN_NO_SEARCH)

namespace {

constexpr int kSetIpWaitMs = 2000;

struct Search {
  std::mutex m;  // guards fd and nextTag
  int fd = -1;
  std::uint32_t nextTag = 1;
  LanResultList found;
};

Search& Searching() {
  static Search* s = new Search;
  return *s;
}

// Sends one request to the discovery responder; answers its tag, 0 when it
// did not go out.
std::uint32_t SendDiscovery(int fd, std::uint16_t type, const Writer& payload) {
  sockaddr_in to{};
  if (fd < 0 || !devlink::DiscoveryResponder(&to)) return 0;
  devlink::FrameHeader h;
  h.type = type;
  {
    std::lock_guard<std::mutex> lock(Searching().m);
    h.tag = Searching().nextTag++;
  }
  h.size = static_cast<std::uint32_t>(payload.Bytes().size());
  return devlink::SendDatagram(fd, to, h, payload.Bytes().data()) ? h.tag : 0;
}

// Reads datagrams until deadline; hands each reply with the tag to take,
// which answers true when it was the last one wanted.
template <class Take>
void ReadReplies(int fd, std::uint16_t type, std::uint32_t tag,
                 std::chrono::steady_clock::time_point deadline, Take&& take) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    sockaddr_in from{};
    devlink::FrameHeader h;
    std::vector<std::uint8_t> payload;
    if (!devlink::ReadDatagram(fd, static_cast<int>(left.count()), &from, &h, &payload)) continue;
    if (!(h.flags & devlink::kFlagReply) || h.type != type || h.tag != tag) continue;
    Reader r(payload);
    if (take(r)) return;
  }
}

int SearchSocket() {
  std::lock_guard<std::mutex> lock(Searching().m);
  return Searching().fd;
}

}  // namespace

VN_ENTRY LONG VN_NAME(SearchInit)() {
  return Guard<LONG>(0, [] {
    Search& s = Searching();
    s.found.Clear();
    std::lock_guard<std::mutex> lock(s.m);
    if (s.fd >= 0) return 1;
    sockaddr_in any{};
    if (!devlink::ResolveLoopback("127.0.0.1", 0, &any)) return 0;
    s.fd = devlink::BindDatagram(any);
    return s.fd >= 0 ? 1 : 0;
  });
}

VN_ENTRY LONG VN_NAME(SearchDeInit)(LONG) {
  Search& s = Searching();
  s.found.Clear();
  std::lock_guard<std::mutex> lock(s.m);
  devlink::CloseSocket(s.fd);
  s.fd = -1;
  return 1;
}

VN_ENTRY LONG VN_NAME(SearchOpen)(LONG, LONG timeoutMs) {
  return Guard<LONG>(0, [&] {
    const int fd = SearchSocket();
    const std::uint32_t tag = SendDiscovery(fd, devlink::kDiscoveryInquiry, Writer{});
    if (tag == 0) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    ReadReplies(fd, devlink::kDiscoveryInquiry, tag, deadline, [](Reader& r) {
      LanDeviceRecord found;
      if (vendornet::DecodeDiscoveryAnswer(r.Here(), r.Left(), Profile().family, &found))
        Searching().found.Add(found);
      return false;  // answers come until the time is up
    });
    return Searching().found.Count();
  });
}

VN_ENTRY LONG VN_NAME(SearchClose)(LONG) {
  Searching().found.Clear();
  return 0;
}

VN_ENTRY LONG VN_NAME(SearchGetIPData)(LONG, void* buffer, LONG* size) {
  return Guard<LONG>(0, [&] { return Searching().found.CopyTo(buffer, size); });
}

VN_ENTRY LONG VN_NAME(SearchSetIPData)(LONG, LONG index, const char*, const char* password,
                                        void* request) {
  return Guard<LONG>(-1, [&]() -> LONG {
    LanDeviceRecord found;
    if (request == nullptr || !Searching().found.At(index, &found)) return -1;
    LanDeviceRecord asked;
    std::memcpy(&asked, request, sizeof asked);
    const LanChange change = LanChangeFor(found, asked);
    char* end = nullptr;
    const long port = std::strtol(change.port.c_str(), &end, 10);
    Writer w;
    w.Str(LanGetText(found.HardwareAddress)).Str(change.address).Str(change.mask);
    w.Str(password ? password : "").U16(static_cast<std::uint16_t>(port));
    const int fd = SearchSocket();
    const std::uint32_t tag = SendDiscovery(fd, devlink::kDiscoverySetIp, w);
    if (tag == 0) return 0;
    LONG result = 0;
    ReadReplies(fd, devlink::kDiscoverySetIp, tag,
                std::chrono::steady_clock::now() + std::chrono::milliseconds(kSetIpWaitMs),
                [&](Reader& r) {
                  result = r.U32() == devlink::kOk && r.ok() ? 1 : 0;
                  return true;
                });
    return result;
  });
}


#endif  // !VN_NO_SEARCH

// --- recordings on the device ---------------------------------------------

// Type codes: 1 every recording, 2 plan, 3 manual, 4 motion, 5 alarm.
VN_ENTRY LONG VN_NAME(FindFile)(LONG handle, LONG channel, LONG type, LONG,
                                 const SYSTEMTIME* start, const SYSTEMTIME* end) {
  return Guard<LONG>(-1, [&]() -> LONG {
    auto login = FindLogin(handle);
    if (!login) return -1;
    if (start == nullptr || end == nullptr || channel < 0 || channel > 0xFFFE) {
      SetError(VENDORNET_ERR_PARAMETER);
      return -1;
    }
    const std::uint8_t kind = type >= 2 && type <= 5 ? static_cast<std::uint8_t>(type - 1)
                                                     : std::uint8_t{devlink::kRecordAny};
    Writer w;
    w.U16(DeviceChannel(channel)).U8(kind);
    FromSystemTime(*start).Write(w);
    FromSystemTime(*end).Write(w);
    std::vector<std::uint8_t> reply;
    auto link = login->Link();
    const std::uint32_t status = link ? link->Request(devlink::kRecordFind, w, &reply, kFindWaitMs)
                                      : static_cast<std::uint32_t>(devlink::kRecvFailed);
    if (status != devlink::kOk) {
      SetError(VENDORNET_ERR_DEVICE + status);
      return -1;
    }
    std::vector<devlink::RecordItem> items;
    if (!vendornet::DecodeRecordList(reply.data(), reply.size(), &items)) {
      SetError(VENDORNET_ERR_DEVICE + devlink::kBadData);
      return -1;
    }
    const LONG count = static_cast<LONG>(items.size());
    std::lock_guard<std::mutex> lock(login->m);
    login->found[channel] = std::move(items);
    SetError(VENDORNET_NOERROR);
    return count;
  });
}

// Fills as many 292-byte records as fit: name (256 bytes), start and end
// (16 bytes each), the record kind (32 bits).
VN_ENTRY LONG VN_NAME(FindGetData)(LONG handle, LONG channel, void* buffer, LONG size) {
  return Guard<LONG>(0, [&]() -> LONG {
    auto login = FindLogin(handle);
    if (!login) return 0;
    if (buffer == nullptr || size < 0) {
      SetError(VENDORNET_ERR_PARAMETER);
      return 0;
    }
    std::lock_guard<std::mutex> lock(login->m);
    auto it = login->found.find(channel);
    if (it == login->found.end()) return 0;
    SetError(VENDORNET_NOERROR);
    return vendornet::FillFileRecords(it->second, buffer, size);
  });
}

VN_ENTRY BOOL VN_NAME(FindClose)(LONG handle) {
  auto login = FindLogin(handle);
  if (!login) return FALSE;
  std::lock_guard<std::mutex> lock(login->m);
  login->found.clear();
  return TRUE;
}

VN_ENTRY LONG VN_NAME(FilePlay)(LONG handle, const char* fileName, HWND window, LONG, void*) {
  return Guard<LONG>(-1, [&]() -> LONG {
    auto login = FindLogin(handle);
    if (!login) return -1;
    if (fileName == nullptr || fileName[0] == 0) {
      SetError(VENDORNET_ERR_PARAMETER);
      return -1;
    }
    devlink::PlaybackRequest req;
    req.name.assign(fileName, strnlen(fileName, 256));
    return StartPlay(login, req, window);
  });
}

VN_ENTRY BOOL VN_NAME(FilePlayStop)(LONG handle) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    std::shared_ptr<Play> play;
    {
      Registry& r = Reg();
      std::lock_guard<std::mutex> lock(r.m);
      auto it = r.plays.find(handle);
      if (it == r.plays.end()) {
        SetError(VENDORNET_ERR_BAD_HANDLE);
        return FALSE;
      }
      play = it->second;
      r.plays.erase(it);
    }
    if (auto login = play->login.lock()) {
      std::lock_guard<std::mutex> lock(login->m);
      login->playbacks.erase(play->playback->RemoteId());
    }
    play->playback->Close();
    return TRUE;
  });
}

// --- entries the program's bindings look up and never call: fixed answers ---

VN_ENTRY BOOL VN_NAME(FilePlaySeek)(LONG, LONG) { return FALSE; }
VN_ENTRY LONG VN_NAME(FilePlayGetTotalFrame)(LONG) { return 0; }
VN_ENTRY LONG VN_NAME(FilePlayGetTotalTime)(LONG) { return 0; }
VN_ENTRY BOOL VN_NAME(SetVolume)(LONG, LONG) { return FALSE; }
VN_ENTRY BOOL VN_NAME(CaptureImage)(LONG, const char*) { return FALSE; }
VN_ENTRY BOOL VN_NAME(OpenSound)(LONG) { return FALSE; }
VN_ENTRY BOOL VN_NAME(CloseSound)(LONG) { return FALSE; }

// HXNet's own (only it exports them).
VN_ENTRY LONG VN_NAME(AENC_Init)(LONG) { return -1; }
VN_ENTRY LONG VN_NAME(AENC_DeInit)(LONG) { return -1; }
VN_ENTRY LONG VN_NAME(AENC_Encoder)(LONG, const BYTE*, LONG, BYTE*, LONG*) { return -1; }

// --- playback by time and its control, as TANet has them: every library
// built here carries them ---------------------------------------------------

VN_ENTRY LONG VN_NAME(FilePlayByTime)(LONG handle, LONG channel, LONG, const SYSTEMTIME* start,
                                       LONG, HWND window, LONG, LONG) {
  return Guard<LONG>(-1, [&]() -> LONG {
    auto login = FindLogin(handle);
    if (!login) return -1;
    if (start == nullptr || channel < 0 || channel > 0xFFFE) {
      SetError(VENDORNET_ERR_PARAMETER);
      return -1;
    }
    devlink::PlaybackRequest req;
    req.byTime = 1;
    req.channel = DeviceChannel(channel);
    req.start = FromSystemTime(*start);
    req.end = req.start;  // to the end of that day
    req.end.hour = 23;
    req.end.minute = 59;
    req.end.second = 59;
    return StartPlay(login, req, window);
  });
}

// Codes: 4096 play, 4097 pause (in: 1 byte, 1 pause, 0 resume), 4098 / 4099
// faster / slower, 4100 one frame, 4102 stop, 4103 play time (out: 4 bytes,
// seconds since midnight; *outLength: the date as YYYYMMDD), 4104 set the
// play time (in: 16-byte date and time), 4105 volume (in: 2 bytes, 0..100),
// 4112 volume (out: 2 bytes), 4113 / 4114 sound on / off.
VN_ENTRY BOOL VN_NAME(FilePlayControl)(LONG handle, LONG code, const void* in, LONG inLength,
                                        void* out, LONG* outLength) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto play = FindPlay(handle);
    if (!play) return FALSE;
    auto& p = *play->playback;
    bool ok = false;
    switch (code) {
      case 4096: ok = p.Pause(false); break;
      case 4097: {
        ok = in != nullptr && inLength >= 1;
        if (ok) ok = p.Pause(*static_cast<const std::uint8_t*>(in) != 0);
        break;
      }
      case 4098: ok = p.SetSpeed(p.Speed() + 1); break;
      case 4099: ok = p.SetSpeed(p.Speed() - 1); break;
      case 4100: ok = true; break;
      case 4102: ok = p.Pause(true); break;
      case 4103: {
        devlink::RecordTime at;
        ok = out != nullptr && outLength != nullptr && *outLength >= 4 && p.PlayTime(&at);
        if (ok) {
          const std::uint32_t seconds = at.hour * 3600u + at.minute * 60u + at.second;
          std::memcpy(out, &seconds, sizeof seconds);
          *outLength = static_cast<LONG>(at.year * 10000 + at.month * 100 + at.day);
        }
        break;
      }
      case 4104: {
        SYSTEMTIME t{};
        ok = in != nullptr && inLength >= static_cast<LONG>(sizeof t);
        if (ok) std::memcpy(&t, in, sizeof t);
        ok = ok && p.Seek(FromSystemTime(t));
        break;
      }
      case 4105: {
        std::uint16_t v = 0;
        ok = in != nullptr && inLength >= 2;
        if (ok) std::memcpy(&v, in, sizeof v);
        ok = ok && v <= 100 && p.SetVolume(static_cast<DWORD>(v) * 0xFFFF / 100);
        break;
      }
      case 4112: {
        ok = out != nullptr && (outLength == nullptr || *outLength >= 2);
        if (ok) {
          const std::uint16_t v = static_cast<std::uint16_t>((p.Volume() * 100 + 0x7FFF) / 0xFFFF);
          std::memcpy(out, &v, sizeof v);
          if (outLength != nullptr) *outLength = 2;
        }
        break;
      }
      case 4113: ok = p.Sound(true); break;
      case 4114: ok = p.Sound(false); break;
      default: break;
    }
    SetError(ok ? VENDORNET_NOERROR : VENDORNET_ERR_PARAMETER);
    return ok ? TRUE : FALSE;
  });
}

VN_ENTRY BOOL VN_NAME(FilePlayCapturePicture)(LONG handle, const char* fileName, LONG) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto play = FindPlay(handle);
    if (!play) return FALSE;
    if (fileName == nullptr || !play->playback->SnapshotJpeg(fileName)) {
      SetError(VENDORNET_ERR_PARAMETER);
      return FALSE;
    }
    return TRUE;
  });
}
VN_ENTRY LONG VN_NAME(GetFileByTime)(LONG, LONG, const SYSTEMTIME*, const SYSTEMTIME*, const char*) {
  return -1;
}
VN_ENTRY LONG VN_NAME(GetFileDownloadPos)(LONG) { return -1; }
VN_ENTRY BOOL VN_NAME(StopDownload)(LONG) { return FALSE; }
VN_ENTRY BOOL VN_NAME(SetColor)(LONG, LONG, LONG, LONG, LONG) { return FALSE; }
VN_ENTRY BOOL VN_NAME(GetColor)(LONG, LONG*, LONG*, LONG*, LONG*) { return FALSE; }
VN_ENTRY LONG VN_NAME(DecoderOpen)(LONG) { return -1; }
VN_ENTRY BOOL VN_NAME(DecoderClose)(LONG) { return FALSE; }
VN_ENTRY BOOL VN_NAME(DecoderInputData)(LONG, const BYTE*, LONG) { return FALSE; }
VN_ENTRY BOOL VN_NAME(DecoderSetConfig)(LONG, LONG, const void*, LONG) { return FALSE; }
VN_ENTRY BOOL VN_NAME(TransparentChannelClose)(LONG) { return FALSE; }
VN_ENTRY LONG VN_NAME(TransparentChannelWrite)(LONG, const BYTE*, LONG) { return 0; }
VN_ENTRY LONG VN_NAME(TransparentChannelOpen)(LONG, LONG, LONG, VENDORNET_TRANSPARENT_CB, void*) {
  return -1;
}

// --- entries some families have: PTZ with four values (the first is the
// speed), the decoder's log-in, video parameters ---------------------------

VN_ENTRY BOOL VN_NAME(PTZControlEx)(LONG handle, LONG channel, LONG command, LONG v1, LONG, LONG, LONG) {
  return Ptz(handle, channel, command, v1, 0);
}
VN_ENTRY BOOL VN_NAME(PTZStopControlEx)(LONG handle, LONG channel, LONG command, LONG v1, LONG, LONG,
                                         LONG) {
  return Ptz(handle, channel, command, v1, 1);
}
VN_ENTRY BOOL VN_NAME(DecoderCleanup)() { return TRUE; }
VN_ENTRY BOOL VN_NAME(DecoderLogout)(LONG) { return FALSE; }
VN_ENTRY LONG VN_NAME(DecoderLogin)(const char*, const char*, const char*, WORD) { return -1; }
VN_ENTRY BOOL VN_NAME(DecoderStartup)() { return TRUE; }
// The device keeps no video parameters of its own: taken for a known login.
VN_ENTRY LONG VN_NAME(SetVideoParam)(LONG handle, LONG, LONG, LONG) { return FindLogin(handle) ? 1 : 0; }

// Every entry has the contract's signature.
#define VN_CHECK_SIGNATURE(name, result, params) \
  static_assert(std::is_same_v<decltype(&VN_NAME(name)), PFN_VendorNet_##name>, #name);
VENDORNET_CORE(VN_CHECK_SIGNATURE)
#if !defined(VN_NO_SEARCH)
VENDORNET_SEARCH(VN_CHECK_SIGNATURE)
#endif
VENDORNET_HX_OWN(VN_CHECK_SIGNATURE)
VENDORNET_TA_OWN(VN_CHECK_SIGNATURE)
VENDORNET_EXTRA(VN_CHECK_SIGNATURE)
