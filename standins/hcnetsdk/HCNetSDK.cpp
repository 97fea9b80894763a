// The Hik device library, as a thin client of the device emulator: every
// login is one devlink session with the device at the given host and port.
// Stream data, talk audio and alarms come back on the session's own reader
// thread; a lost session is reported to the window registered with
// NET_DVR_SetDVRMessage.
#include "platform/HCNetSDK.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/messages.h"
#include "standins/devlink/G711.h"
#include "standins/devlink/G722Frame.h"
#include "standins/devlink/Link.h"
#include "standins/devlink/Session.h"
#include "standins/playengine/PlayEngine.h"
#include "standins/playengine/RemotePlayback.h"

namespace {

using devlink::Reader;
using devlink::Writer;

// Kept per thread: a caller must ask NET_DVR_GetLastError on the thread whose call failed, and
// errors set on a session's reader thread do not disturb it.
thread_local DWORD t_lastError = NET_DVR_NOERROR;

void SetError(DWORD code) { t_lastError = code; }

// Declared ahead because streams, talks and alarms point back at their login, while Login owns
// maps of all three.
struct Login;

// One open live stream, owned by the registry (by handle) and by its Login (by the device's id).
// The link back to the login is weak, since a strong one would form a cycle and neither would ever
// be freed.
struct RealStream {
  LONG handle = -1;
  std::weak_ptr<Login> login;
  // The device's id for this stream, which arrives as the tag of its frames. Login::Restore
  // replaces it after a reconnection, while handle stays the same.
  std::uint32_t remoteId = 0;
  std::uint16_t channel = 0;
  // 1 for the sub stream, 0 for the main one, as sent in kStreamOpen. Kept with channel so that
  // Restore can open the same stream again.
  std::uint8_t kind = 0;
  // Held while a callback runs, so that clearing the callback or stopping
  // the stream waits for a callback in flight (its user data may be freed
  // right after). Recursive: a callback may stop its own stream.
  std::recursive_mutex cbMutex;
  REALDATACALLBACK callback = nullptr;
  void* user = nullptr;
  DRAWFUN draw = nullptr;
  void* drawUser = nullptr;
  // The first stream header received. Empty means none has come yet, and OnEvent drops data until
  // it is filled.
  std::vector<BYTE> header;
  bool headerDelivered = false;
  bool synced = false;  // data has reached a key frame since the header
};

// The device's program stream carries a stream map right after the pack
// header of every block that starts a key frame: a player joining there can
// decode at once.
bool StartsKeyFrame(const std::uint8_t* data, std::size_t n) {
  // An MPEG program stream pack header is 14 bytes without stuffing, and 00 00 01 BC is the start
  // code of the stream map. So the shortest block that can pass has 14 + 4 = 18 bytes; anything
  // shorter, an empty block included, is answered false before a byte is read.
  constexpr std::size_t kPackHeader = 14;
  return n >= kPackHeader + 4 && data[kPackHeader] == 0 && data[kPackHeader + 1] == 0 &&
         data[kPackHeader + 2] == 1 && data[kPackHeader + 3] == 0xBC;
}

// One open talk with a device. Unlike a RealStream it needs no header and no key frame: OnEvent
// hands over each non-empty block as it comes.
struct Voice {
  LONG handle = -1;
  std::weak_ptr<Login> login;
  // The device's id for the talk: the tag of audio frames in both directions.
  std::uint32_t talkId = 0;
  VOICEDATACALLBACK callback = nullptr;
  void* user = nullptr;
  // Held while the callback runs, as in RealStream, so NET_DVR_StopVoiceCom waits for a callback
  // in flight and a callback may still stop its own talk.
  std::recursive_mutex cbMutex;
};

// One armed alarm channel. It has no callback of its own: events go to the single callback kept in
// the registry, and this handle serves to close the channel and to name it in window messages.
struct Alarm {
  LONG handle = -1;
  std::weak_ptr<Login> login;
  std::uint32_t alarmId = 0;
};

// One logged-in device. It must be owned by a shared_ptr before Connect runs, because Connect
// takes a weak reference to itself for the session's handlers.
struct Login : std::enable_shared_from_this<Login> {
  // Stays -1 until NET_DVR_Login_V30 files the login, which happens after Connect has succeeded.
  LONG handle = -1;
  std::string host;
  WORD port = 0;
  // Not recursive, so it is released before any callback is called: a callback may stop its own
  // stream, and that locks it again. Where both locks are held, Registry::m is taken first.
  std::mutex m;  // guards the maps below
  std::map<std::uint32_t, std::shared_ptr<RealStream>> streams;  // by remote id
  std::map<std::uint32_t, std::shared_ptr<Voice>> voices;        // by talk id
  std::map<std::uint32_t, std::shared_ptr<Alarm>> alarms;        // by alarm id
  std::map<std::uint32_t, std::shared_ptr<playengine::RemotePlayback>> playbacks;  // by remote id
  // Null until Connect creates it. Link() and End() use it unchecked, so neither may be called
  // earlier.
  std::shared_ptr<devlink::Session> session;

  // Callers ask for the link at each request instead of storing it in the login, since a session
  // can be restored on another link.
  std::shared_ptr<devlink::Link> Link() { return session->Current(); }
  // Opens the session with the device; answers a status and the device's
  // description.
  std::uint32_t Connect(const std::string& user, const std::string& password, DWORD connectMs,
                        devlink::DeviceInfo* info);
  void OnEvent(const devlink::FrameHeader& h, const std::uint8_t* data, std::size_t n);
  void OnLost();
  // Ends the session for good: no reconnection after this.
  void End() { session->End(); }

 private:
  // The streams and the alarm channel come back under their old handles.
  bool Restore(devlink::Link& current);
};

// A record search: the device's list, handed out one file a call.
struct Find {
  LONG handle = -1;
  // Filled completely by NET_DVR_FindFile_V30. Later steps need no device, which is why a search
  // holds no login and is not dropped by EndLogin.
  std::vector<devlink::RecordItem> items;
  // Index of the item to hand out next; equal to items.size() once the list is used up.
  std::size_t next = 0;
  bool answeredBusy = false;  // the first ask answers "still searching", as a device does
};

// A playback of recordings on the device.
struct Play {
  LONG handle = -1;
  std::weak_ptr<Login> login;
  // Shared with Login::playbacks, where the reader thread finds it by the device's id.
  std::shared_ptr<playengine::RemotePlayback> playback;
  DWORD seconds = 0;  // of the file, or of the time range played
  // Nothing here changes it; it only turns seconds into a frame total, so 90 seconds are reported
  // as 2250 frames.
  DWORD fps = 25;
};

// Every handle the library gives out, by its number.
struct Registry {
  // Guards all the fields below. Take it before Login::m when both are needed, as File and
  // EndLogin do; the opposite order could deadlock with them. It is not recursive, so no user
  // callback may be called under it.
  std::mutex m;
  bool initialised = false;
  // Starts not yet matched by a clean-up: the program and the probe library
  // share this library in one process, and the probe's clean-up must not
  // end the program's sessions.
  int starts = 0;
  // Handles are positive: 0 never names anything, as a zeroed field would.
  LONG nextLogin = 1, nextStream = 1, nextVoice = 1, nextAlarm = 1;
  // The lasting reference to each login. Once EndLogin has erased it, the Login lives only as long
  // as calls still under way hold it.
  std::map<LONG, std::shared_ptr<Login>> logins;
  std::map<LONG, std::shared_ptr<RealStream>> streams;
  std::map<LONG, std::shared_ptr<Voice>> voices;
  std::map<LONG, std::shared_ptr<Alarm>> alarms;
  std::map<LONG, std::shared_ptr<struct Find>> finds;
  std::map<LONG, std::shared_ptr<struct Play>> plays;
  LONG nextFind = 1, nextPlay = 1;
  // Read once per login, so a change affects later logins and not the open ones.
  DWORD connectMs = 3000;
  // Zero here, or a null window, means that nothing is posted.
  UINT message = 0;
  HWND window = nullptr;
  // One callback for the alarms of every session. OnEvent copies it with msgUser under the lock,
  // so the two always belong together.
  MSGCALLBACK_V30 msgCallback = nullptr;
  void* msgUser = nullptr;
};

// Created by the first caller; C++ makes the initialisation of a local static run once even if
// several threads arrive together.
Registry& Reg() {
  static Registry* r = new Registry;  // outlives every session thread at exit
  return *r;
}

// The session a handle-taking call runs on, or an error.
std::shared_ptr<Login> FindLogin(LONG handle) {
  // Answers a shared_ptr, not a reference, so the login stays valid for the running call even if
  // another thread logs it out meanwhile.
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.m);
  // Tested before the lookup, so after the last clean-up a handle reports a missing initialisation
  // rather than an unknown user.
  if (!r.initialised) {
    SetError(NET_DVR_NOINIT);
    return nullptr;
  }
  auto it = r.logins.find(handle);
  if (it == r.logins.end()) {
    SetError(NET_DVR_USERNOTEXIST);
    return nullptr;
  }
  return it->second;
}

// Finds a handle of any kind. The map must be one of the registry's own, because the lock taken
// here is Registry::m and the caller passes the map in without holding it. The shared_ptr answered
// keeps the item alive if another thread removes it.
template <class T>
std::shared_ptr<T> FindIn(std::map<LONG, std::shared_ptr<T>>& map, LONG handle) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lock(r.m);
  auto it = map.find(handle);
  if (it == map.end()) {
    // Only a miss looks at initialised, to choose the error; a handle that is still filed is
    // answered either way.
    SetError(r.initialised ? NET_DVR_USERNOTEXIST : NET_DVR_NOINIT);
    return nullptr;
  }
  return it->second;
}

// Sends a request on a session; the device's status becomes the last error.
bool Call(Login& login, std::uint16_t type, const Writer& payload,
          std::vector<std::uint8_t>* reply = nullptr) {
  // Waits for the answer, which the session's reader thread brings. So it must not run inside a
  // callback on that thread; Tell is for such places.
  const std::uint32_t status = login.Link()->Request(type, payload, reply);
  if (status != devlink::kOk) {
    // The device's status is stored as it came, so wire statuses and the library's error codes
    // share one range of numbers.
    SetError(status);
    return false;
  }
  // Clears any older error. A caller that then finds the reply malformed must set its own error
  // afterwards.
  SetError(NET_DVR_NOERROR);
  return true;
}

// The exception code travels in WPARAM and the handle in LPARAM. The message is posted, not sent,
// so the session's thread does not wait for the window to handle it.
void Post(UINT message, HWND window, WPARAM code, LONG handle) {
  if (message != 0 && window != nullptr) ::PostMessage(window, message, code, static_cast<LPARAM>(handle));
}

// Runs an export body; an exception becomes the failure answer.
template <class R, class F>
R Guard(R failure, F&& body) {
  // The exports have C linkage and may be called from code that cannot handle C++ exceptions, so
  // none may leave. Whatever was thrown, the caller sees failure and the resource error.
  try {
    return body();
  } catch (...) {
    SetError(NET_DVR_ALLOC_RESOURCE_ERROR);
    return failure;
  }
}

// An open stream, talk or alarm is filed twice: in the registry by its
// handle and on its session by the device's id for it.
template <class T>
using ByHandle = std::map<LONG, std::shared_ptr<T>> Registry::*;
// Pointers to members name the map to use, so one File and one Unfile serve streams, talks and
// alarms. Searches and playbacks are filed by their own code.
template <class T>
using ById = std::map<std::uint32_t, std::shared_ptr<T>> Login::*;

// Gives item the next handle of its kind and files it; answers the handle.
template <class T>
LONG File(const std::shared_ptr<T>& item, Login& login, std::uint32_t id, ByHandle<T> byHandle,
          LONG Registry::*next, ById<T> byId) {
  // The registry lock is held until both maps are filled, so a call that looks the handle up
  // cannot meet an item filed on one side only.
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.m);
  // Set before the item enters the login's map, because from then on the reader thread may pass
  // this handle to a callback. With next at 1 the item gets 1 and next becomes 2; a number is not
  // given out again after a close.
  item->handle = (reg.*next)++;
  (reg.*byHandle)[item->handle] = item;
  std::lock_guard<std::mutex> llock(login.m);
  (login.*byId)[id] = item;
  return item->handle;
}

// Takes item out of both files; answers its session, if that still exists.
template <class T>
std::shared_ptr<Login> Unfile(const T& item, std::uint32_t id, ByHandle<T> byHandle, ById<T> byId) {
  {
    // The two locks are taken one after the other, not nested. Erasing a key that is already gone
    // does nothing, so two stops racing on one handle do no harm here.
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    (reg.*byHandle).erase(item.handle);
  }
  // Null when the login has already been freed; callers then have no device to tell.
  auto login = item.login.lock();
  if (login) {
    std::lock_guard<std::mutex> llock(login->m);
    ((*login).*byId).erase(id);
  }
  return login;
}

// Posts a message that names one of the device's ids.
void Tell(Login& login, std::uint16_t type, std::uint32_t id) {
  // The id goes in the payload and the frame's tag stays 0, unlike talk audio, which carries its
  // id in the tag. No answer is awaited, so this may run inside a stream callback.
  Writer w;
  w.U32(id);
  login.Link()->Post(type, 0, w.Bytes().data(), w.Bytes().size());
}

// Entry point for whatever the device sends unasked. h.tag holds the device's id of a stream,
// playback, talk or alarm. Each case looks the item up under m, lets go of m, and only then calls
// out. A tag that is not filed is dropped, which covers frames still on their way after a close.
void Login::OnEvent(const devlink::FrameHeader& h, const std::uint8_t* data, std::size_t n) {
  switch (h.type) {
    case devlink::kStreamHeader:
    case devlink::kStreamData: {
      std::shared_ptr<RealStream> s;
      {
        std::lock_guard<std::mutex> lock(m);
        auto it = streams.find(h.tag);
        if (it == streams.end()) return;
        // The copied reference keeps the stream alive after m is released, even if it is unfiled
        // at this moment.
        s = it->second;
      }
      std::lock_guard<std::recursive_mutex> cb(s->cbMutex);
      // Only the first header is kept. A header sent again on request leaves the stored bytes
      // alone and merely gives the code below a chance to deliver them.
      if (h.type == devlink::kStreamHeader && s->header.empty()) s->header.assign(data, data + n);
      // Data before anyone listens, or before the header, is not kept.
      if (s->callback == nullptr || s->header.empty()) return;
      // The header goes first, once per open, whenever the callback arrives.
      if (!s->headerDelivered && !s->header.empty()) {
        // Set before the call: if the callback installs a new callback,
        // NET_DVR_SetRealDataCallBack must already see the header as delivered and not ask for it
        // again.
        s->headerDelivered = true;
        s->callback(s->handle, NET_DVR_SYSHEAD, s->header.data(),
                    static_cast<DWORD>(s->header.size()), s->user);
      }
      // A header frame is finished here; only non-empty data goes on.
      if (h.type != devlink::kStreamData || n == 0) return;
      // Whatever joined late starts at a key frame, as a device's stream does.
      if (!s->synced && !StartsKeyFrame(data, n)) return;
      // Stays set from here on, so only the start of the stream is held back. If blocks A, B, K, C
      // arrive and K is the first to start a key frame, the callback gets K and C.
      s->synced = true;
      // Tested again because the header callback just above may have stopped the stream, which
      // clears the pointer.
      if (s->callback != nullptr)
        s->callback(s->handle, NET_DVR_STREAMDATA, const_cast<BYTE*>(data), static_cast<DWORD>(n),
                    s->user);
      return;
    }
    case devlink::kPlaybackData:
    case devlink::kPlaybackEnd: {
      std::shared_ptr<playengine::RemotePlayback> p;
      {
        std::lock_guard<std::mutex> lock(m);
        auto it = playbacks.find(h.tag);
        if (it == playbacks.end()) return;
        // The reference is copied so that m is free while the playback takes the data, and so that
        // a stop on another thread cannot free it meanwhile.
        p = it->second;
      }
      p->OnEvent(h.type, data, n);
      return;
    }
    case devlink::kTalkData: {
      std::shared_ptr<Voice> v;
      {
        std::lock_guard<std::mutex> lock(m);
        auto it = voices.find(h.tag);
        if (it == voices.end()) return;
        v = it->second;
      }
      // Taken after m is released. A talk stopped in between is found here with its callback
      // cleared, and the audio is dropped.
      std::lock_guard<std::recursive_mutex> cb(v->cbMutex);
      if (v->callback != nullptr && n > 0)
        v->callback(v->handle, reinterpret_cast<char*>(const_cast<std::uint8_t*>(data)),
                    static_cast<DWORD>(n), HIK_VOICE_FROM_DEVICE, v->user);
      return;
    }
    case devlink::kAlarmEvent: {
      {
        std::lock_guard<std::mutex> lock(m);
        // The tag only has to name an armed channel; the alarm's own handle is not passed on. The
        // callback learns the source from the login handle, host and port in who.
        if (alarms.find(h.tag) == alarms.end()) return;
      }
      Reader r(data, n);
      devlink::AlarmEvent e;
      if (!devlink::AlarmEvent::Read(r, &e)) return;
      // who and info live on this stack, so a callback that needs them later must copy them before
      // it returns.
      NET_DVR_ALARMER who{};
      who.lUserID = handle;
      who.wLinkPort = port;
      // Holds the host as given at login, cut to fit the field and terminated.
      std::snprintf(who.sDeviceIP, sizeof who.sDeviceIP, "%s", host.c_str());
      NET_DVR_ALARMINFO_V30 info{};
      info.dwAlarmType = e.kind;
      info.dwAlarmInputNumber = e.number;
      // Channel numbers are used directly as indexes: channels 0 and 3 set byChannel[0] and
      // byChannel[3]. A number beyond the array is skipped.
      for (std::uint8_t ch : e.channels)
        if (ch < sizeof info.byChannel) info.byChannel[ch] = 1;
      // Only for these two kinds is the event's number also an index into the disk table.
      if ((e.kind == devlink::kAlarmDiskFull || e.kind == devlink::kAlarmDiskError) &&
          e.number < sizeof info.byDiskNumber)
        info.byDiskNumber[e.number] = 1;
      // Copied under the registry lock and called without it, so the callback may use exports that
      // take the same lock.
      MSGCALLBACK_V30 callback;
      void* user;
      {
        Registry& reg = Reg();
        std::lock_guard<std::mutex> lock(reg.m);
        callback = reg.msgCallback;
        user = reg.msgUser;
      }
      if (callback != nullptr)
        callback(COMM_ALARM_V30, &who, reinterpret_cast<char*>(&info), sizeof info, user);
      return;
    }
    default:
      return;
  }
}

// The device went away: every handle of this session reports it once.
void Login::OnLost() {
  UINT message;
  HWND window;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    message = reg.message;
    window = reg.window;
  }
  // Handles are collected under m and posted after it is released. A session with one alarm, two
  // streams and no talk posts four messages: the alarm, both streams, then the login itself.
  std::vector<LONG> alarmHandles, streamHandles, voiceHandles;
  {
    std::lock_guard<std::mutex> lock(m);
    for (auto& [id, a] : alarms) alarmHandles.push_back(a->handle);
    for (auto& [id, s] : streams) streamHandles.push_back(s->handle);
    for (auto& [id, v] : voices) voiceHandles.push_back(v->handle);
  }
  for (LONG a : alarmHandles) Post(message, window, HIK_EXCEPTION_ALARM, a);
  for (LONG s : streamHandles) Post(message, window, HIK_EXCEPTION_PREVIEW, s);
  for (LONG v : voiceHandles) Post(message, window, HIK_EXCEPTION_AUDIOEXCHANGE, v);
  Post(message, window, HIK_EXCEPTION_EXCHANGE, handle);
}

std::uint32_t Login::Connect(const std::string& user, const std::string& password, DWORD connectMs,
                             devlink::DeviceInfo* info) {
  // The handlers hold the login weakly: the login owns the session and the session owns the
  // handlers, so a strong reference would keep all of them alive for good. An event that arrives
  // after the login is gone finds nothing to lock and is ignored.
  std::weak_ptr<Login> weak = weak_from_this();
  devlink::Session::Handlers handlers;
  handlers.onEvent = [weak](const devlink::FrameHeader& h, const std::uint8_t* d, std::size_t n) {
    if (auto l = weak.lock()) l->OnEvent(h, d, n);
  };
  handlers.onLost = [weak] {
    if (auto l = weak.lock()) l->OnLost();
  };
  // Answers false when the login no longer exists, since there is nothing left to restore.
  handlers.restore = [weak](devlink::Link& link) {
    auto l = weak.lock();
    return l && l->Restore(link);
  };
  // The session object stays in place even when connecting fails; the caller then discards the
  // whole login.
  session = std::make_shared<devlink::Session>(
      devlink::Session::Login{host, port, devlink::kFamilyHik, user, password, static_cast<int>(connectMs)},
      std::move(handlers));
  return session->Connect(info);
}

// Requests everything again over the link passed in and files it under the ids the device gives
// now. The registry is not touched, so the caller's handles keep working: a stream with handle 5
// and id 12 may come back as id 31 and is still handle 5.
bool Login::Restore(devlink::Link& current) {
  std::vector<std::shared_ptr<RealStream>> oldStreams;
  std::vector<std::shared_ptr<Alarm>> oldAlarms;
  std::vector<LONG> voiceHandles;
  {
    std::lock_guard<std::mutex> lock(m);
    for (auto& [id, s] : streams) oldStreams.push_back(s);
    for (auto& [id, a] : alarms) oldAlarms.push_back(a);
    // The old ids go before any new one is filed. Left in the map, an old id could catch frames
    // meant for another item if the device gave out the same number again.
    streams.clear();
    alarms.clear();
    voices.clear();  // talk does not come back by itself
  }
  // Runs on the copied list without holding m, because each request waits for the device.
  for (auto& s : oldStreams) {
    Writer w;
    w.U16(s->channel).U8(s->kind);
    std::vector<std::uint8_t> reply;
    // A refusal skips this stream only; the remaining ones are still tried.
    if (current.Request(devlink::kStreamOpen, w, &reply) != devlink::kOk) continue;
    Reader r(reply);
    const std::uint32_t id = r.U32();
    if (!r.ok()) continue;
    std::lock_guard<std::mutex> lock(m);
    s->remoteId = id;
    streams[id] = s;
  }
  UINT message;
  HWND window;
  {
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    message = reg.message;
    window = reg.window;
  }
  for (auto& a : oldAlarms) {
    std::vector<std::uint8_t> reply;
    if (current.Request(devlink::kAlarmArm, Writer{}, &reply) != devlink::kOk) continue;
    Reader r(reply);
    const std::uint32_t id = r.U32();
    if (!r.ok()) continue;
    {
      std::lock_guard<std::mutex> lock(m);
      a->alarmId = id;
      alarms[id] = a;
    }
    // Posted after the alarm is filed again, so by the time the window hears of it events are
    // already accepted.
    Post(message, window, HIK_EXCEPTION_ALARMRECONNECT, a->handle);
  }
  // Success means that the link survived, not that each item was taken back.
  return current.Alive();
}

// Values are capped before they are narrowed. A plain cast would turn month 257 into 1, a valid
// month; capped, it becomes 255 and stays visibly out of range. Nothing else is checked.
devlink::RecordTime FromSdkTime(const NET_DVR_TIME& t) {
  devlink::RecordTime r;
  r.year = static_cast<std::uint16_t>(std::min<DWORD>(t.dwYear, 0xFFFF));
  r.month = static_cast<std::uint8_t>(std::min<DWORD>(t.dwMonth, 0xFF));
  r.day = static_cast<std::uint8_t>(std::min<DWORD>(t.dwDay, 0xFF));
  r.hour = static_cast<std::uint8_t>(std::min<DWORD>(t.dwHour, 0xFF));
  r.minute = static_cast<std::uint8_t>(std::min<DWORD>(t.dwMinute, 0xFF));
  r.second = static_cast<std::uint8_t>(std::min<DWORD>(t.dwSecond, 0xFF));
  return r;
}

NET_DVR_TIME ToSdkTime(const devlink::RecordTime& r) {
  // Filled by position, so it relies on the SDK structure listing its fields from year down to
  // second.
  return NET_DVR_TIME{r.year, r.month, r.day, r.hour, r.minute, r.second};
}

// Reads the time as local time of this host and is used for differences. Years count from 1900 and
// months from 0, so June 2024 becomes 124 and 5. The -1 lets mktime decide whether summer time
// applies; mktime also carries over fields that are out of range.
std::int64_t SecondsOf(const devlink::RecordTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

// The engine that shows playbacks; lives as long as the process, since a
// session's reader thread may still feed it at exit.
playengine::Library& PlayLib() {
  static playengine::Library* lib = new playengine::Library({"HCNetSDK playback", 40});
  return *lib;
}

// Common end of both playback exports: works out the length, opens the playback, files it on the
// session and in the registry, then starts it. Answers the handle, or -1 with the last error set.
// The caller has already checked its arguments.
LONG StartPlay(const std::shared_ptr<Login>& login, const devlink::PlaybackRequest& req,
               HWND window) {
  auto link = login->Link();
  auto play = std::make_shared<Play>();
  play->login = login;
  if (req.byTime) {
    // Held at 0 or above, because a negative difference would become a huge unsigned number.
    // 08:00:00 to 08:01:30 gives 90; an end before the start gives 0.
    play->seconds = static_cast<DWORD>(std::max<std::int64_t>(0, SecondsOf(req.end) - SecondsOf(req.start)));
  } else {
    // The file's length, from its listing on the same channel.
    std::vector<devlink::RecordItem> items;
    // The channel is read from the third and fourth characters of the name: "xx07abc" gives "07",
    // so 7. A shorter name, or one without digits there, gives 0; the listing is then skipped, the
    // length stays 0 and the playback is still tried.
    const std::size_t at = req.name.size() >= 4 ? 2 : 0;
    const int channel = at ? std::atoi(req.name.substr(at, 2).c_str()) : 0;
    // Wide limits, so the listing is not narrowed by date; the exact name picks the file from it.
    devlink::RecordTime from{1970, 1, 2, 0, 0, 0}, to{2100, 1, 1, 0, 0, 0};
    if (channel > 0 && playengine::FindRecords(*link, static_cast<std::uint16_t>(channel),
                                               devlink::kRecordAny, from, to, &items) == devlink::kOk)
      for (const auto& item : items)
        if (item.name == req.name)
          play->seconds = static_cast<DWORD>(std::max<std::int64_t>(0, SecondsOf(item.end) - SecondsOf(item.start)));
  }
  std::uint32_t status = devlink::kOk;
  // On failure nothing has been filed yet, so there is nothing to undo and the status becomes the
  // last error.
  play->playback = playengine::RemotePlayback::Open(PlayLib(), link, req, window, &status);
  if (!play->playback) {
    SetError(status);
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
    play->handle = r.nextPlay++;
    r.plays[play->handle] = play;
  }
  // Must stay after the filing: OnEvent drops playback frames whose id it cannot find, so the
  // beginning would be lost.
  play->playback->Start();
  SetError(NET_DVR_NOERROR);
  return play->handle;
}

// Answers string literals, valid for the life of the process. Codes not listed, unknown device
// statuses included, get the default text.
const char* ErrorText(DWORD code) {
  switch (code) {
    case NET_DVR_NOERROR: return "No error";
    case NET_DVR_PASSWORD_ERROR: return "User name or password error";
    case NET_DVR_NOINIT: return "The library is not initialised";
    case NET_DVR_CHANNEL_ERROR: return "Channel number error";
    case NET_DVR_OVER_MAXLINK: return "Too many connections to the device";
    case NET_DVR_NETWORK_FAIL_CONNECT: return "Connecting to the device failed";
    case NET_DVR_NETWORK_SEND_ERROR: return "Sending to the device failed";
    case NET_DVR_NETWORK_RECV_ERROR: return "Receiving from the device failed";
    case NET_DVR_NETWORK_RECV_TIMEOUT: return "The device did not answer in time";
    case NET_DVR_NETWORK_ERRORDATA: return "The device sent malformed data";
    case NET_DVR_ORDER_ERROR: return "Call order error";
    case NET_DVR_PARAMETER_ERROR: return "Parameter error";
    case NET_DVR_NOSUPPORT: return "The device does not support this function";
    case NET_DVR_CREATEFILE_ERROR: return "Creating the file failed";
    case NET_DVR_ALLOC_RESOURCE_ERROR: return "Resource allocation error";
    case NET_DVR_BUFFER_TOO_SMALL: return "Buffer too small";
    case NET_DVR_USERNOTEXIST: return "The handle does not exist";
    default: return "Unknown error";
  }
}

// Forgets the handles of a session and ends it.
void EndLogin(const std::shared_ptr<Login>& login) {
  // The order matters. The handles leave the registry first, so new calls cannot find them; then
  // the session ends, the playbacks are closed and the login's maps are emptied. Those maps are
  // kept until after the first step because they tell which handles to erase.
  Registry& r = Reg();
  {
    std::lock_guard<std::mutex> lock(r.m);
    r.logins.erase(login->handle);
    std::lock_guard<std::mutex> llock(login->m);
    for (auto& [id, s] : login->streams) r.streams.erase(s->handle);
    for (auto& [id, v] : login->voices) r.voices.erase(v->handle);
    for (auto& [id, a] : login->alarms) r.alarms.erase(a->handle);
    // Login::playbacks does not hold the Play objects or their handles, so the registry is
    // searched for plays that point back at this login.
    for (auto it = r.plays.begin(); it != r.plays.end();)
      it = it->second->login.lock() == login ? r.plays.erase(it) : std::next(it);
  }
  // Called with neither lock held, since the reader thread may need either one in OnEvent or
  // OnLost while the session is ending.
  login->End();
  std::vector<std::shared_ptr<playengine::RemotePlayback>> playbacks;
  {
    std::lock_guard<std::mutex> llock(login->m);
    // Moved to a local list so that Close runs without m.
    for (auto& [id, p] : login->playbacks) playbacks.push_back(p);
    login->playbacks.clear();
  }
  for (auto& p : playbacks) p->Close();
  std::lock_guard<std::mutex> llock(login->m);
  login->streams.clear();
  login->voices.clear();
  login->alarms.clear();
}

// Tests the pointer only. Channel numbers are checked by the exports themselves or left to the
// device.
bool CheckChannelArgs(const void* p) {
  if (p == nullptr) {
    SetError(NET_DVR_PARAMETER_ERROR);
    return false;
  }
  return true;
}

// Asks the device for a key frame; the last byte picks the sub stream (1) or the main one (0), as
// in kStreamOpen.
BOOL KeyFrame(LONG lUserID, LONG lChannel, bool sub) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(lUserID);
    if (!login) return FALSE;
    Writer w;
    w.U16(static_cast<std::uint16_t>(lChannel)).U8(sub ? 1 : 0);
    return Call(*login, devlink::kKeyFrame, w) ? TRUE : FALSE;
  });
}

// One request type serves reboot, configuration and recording commands. Actions without a channel
// or value send 0 for both. Starting a recording of type 0 on channel 3 sends kRecordStart, 3, 0.
BOOL Control(LONG lUserID, devlink::ControlAction action, LONG channel = 0, LONG value = 0) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(lUserID);
    if (!login) return FALSE;
    Writer w;
    w.U32(action).I32(channel).I32(value);
    return Call(*login, devlink::kControl, w) ? TRUE : FALSE;
  });
}
}  // namespace

#pragma GCC visibility push(default)
extern "C" {

// Each successful call needs its own clean-up: after two starts, the first NET_DVR_Cleanup leaves
// one start and all sessions running.
BOOL NET_DVR_Init() {
  return Guard<BOOL>(FALSE, [] {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    r.initialised = true;
    ++r.starts;
    SetError(NET_DVR_NOERROR);
    return TRUE;
  });
}

BOOL NET_DVR_Cleanup() {
  return Guard<BOOL>(FALSE, [] {
    std::vector<std::shared_ptr<Login>> logins;
    {
      Registry& r = Reg();
      std::lock_guard<std::mutex> lock(r.m);
      if (!r.initialised) {
        SetError(NET_DVR_NOINIT);
        return FALSE;
      }
      if (--r.starts > 0) {
        SetError(NET_DVR_NOERROR);
        return TRUE;
      }
      // The logins are only collected here. EndLogin takes the registry lock itself and would
      // block forever if called under it.
      for (auto& [h, l] : r.logins) logins.push_back(l);
    }
    for (auto& l : logins) EndLogin(l);
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    // Cleared once the sessions have ended. The handle counters are left alone, so a handle from
    // before the clean-up does not come to name something new after the next start.
    r.initialised = false;
    r.starts = 0;
    r.msgCallback = nullptr;
    r.msgUser = nullptr;
    SetError(NET_DVR_NOERROR);
    return TRUE;
  });
}

// Meaningful right after a failure. Reading does not reset it, and some exports, such as
// NET_DVR_SetConnectTime, leave an older value in place when they succeed.
DWORD NET_DVR_GetLastError() { return t_lastError; }

// Without a pointer, it describes this thread's last error. The text is a literal: the caller must
// neither change nor free it, in spite of the non-const type.
char* NET_DVR_GetErrorMsg(LONG* pErrorNo) {
  const DWORD code = pErrorNo != nullptr ? static_cast<DWORD>(*pErrorNo) : t_lastError;
  return const_cast<char*>(ErrorText(code));
}

DWORD NET_DVR_GetSDKVersion() { return 0x00010000; }  // 1.0

BOOL NET_DVR_SetConnectTime(DWORD dwWaitTime, DWORD /*dwTryTimes*/) {
  return Guard<BOOL>(FALSE, [&] {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    // Kept between 300 and 75000: 0 and 100 both become 300, and 100000 becomes 75000.
    r.connectMs = std::clamp<DWORD>(dwWaitTime, 300, 75000);
    return TRUE;
  });
}

// Replaces the window and message for all sessions; a zero message or a null window turns the
// reports off.
BOOL NET_DVR_SetDVRMessage(UINT nMessage, HWND hWnd) {
  return Guard<BOOL>(FALSE, [&] {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    r.message = nMessage;
    r.window = hWnd;
    return TRUE;
  });
}

// A null callback stops alarm delivery without disarming any channel.
BOOL NET_DVR_SetDVRMessageCallBack_V30(MSGCALLBACK_V30 fMessageCallBack, void* pUser) {
  return Guard<BOOL>(FALSE, [&] {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    r.msgCallback = fMessageCallBack;
    r.msgUser = pUser;
    return TRUE;
  });
}

LONG NET_DVR_Login_V30(const char* sDVRIP, WORD wDVRPort, const char* sUserName,
                       const char* sPassword, NET_DVR_DEVICEINFO_V30* lpDeviceInfo) {
  return Guard<LONG>(-1, [&]() -> LONG {
    DWORD connectMs;
    {
      // The lock covers only this look at the settings. Holding it while connecting would stall
      // the calls on other devices for as long as this one takes to answer.
      Registry& r = Reg();
      std::lock_guard<std::mutex> lock(r.m);
      if (!r.initialised) {
        SetError(NET_DVR_NOINIT);
        return -1;
      }
      connectMs = r.connectMs;
    }
    if (sDVRIP == nullptr || sUserName == nullptr || sPassword == nullptr) {
      SetError(NET_DVR_PARAMETER_ERROR);
      return -1;
    }
    auto login = std::make_shared<Login>();
    login->host = sDVRIP;
    login->port = wDVRPort;
    devlink::DeviceInfo info;
    const std::uint32_t status = login->Connect(sUserName, sPassword, connectMs, &info);
    // Nothing has been filed at this point, so returning frees the login and its session.
    if (status != devlink::kOk) {
      SetError(status);
      return -1;
    }
    if (lpDeviceInfo != nullptr) {
      NET_DVR_DEVICEINFO_V30 d{};
      // The copy is limited to the field. A shorter serial number leaves zeros behind it; one that
      // fills the field has no terminator.
      std::memcpy(d.serialNumber, info.serial.data(), std::min(info.serial.size(), sizeof d.serialNumber));
      d.alarmInCount = info.alarmInCount;
      d.alarmOutCount = info.alarmOutCount;
      d.diskCount = info.diskCount;
      d.deviceType = info.deviceType;
      d.channelCount = info.channelCount;
      d.startChannel = info.startChannel;
      d.audioChannelCount = info.audioChannelCount;
      d.byIPChanNum = info.ipChannelCount;
      d.startIPChannel = info.startIPChannel;
      *lpDeviceInfo = d;
    }
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.m);
    login->handle = reg.nextLogin++;
    reg.logins[login->handle] = login;
    SetError(NET_DVR_NOERROR);
    return login->handle;
  });
}

BOOL NET_DVR_Logout_V30(LONG lUserID) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(lUserID);
    if (!login) return FALSE;
    // The answer is not looked at: the login is ended on this side even if the device has gone
    // away.
    login->Link()->Request(devlink::kLogout, Writer{}, nullptr, 1000);
    EndLogin(login);
    SetError(NET_DVR_NOERROR);
    return TRUE;
  });
}

LONG NET_DVR_RealPlay_V30(LONG lUserID, NET_DVR_CLIENTINFO* lpClientInfo,
                          REALDATACALLBACK fRealDataCallBack, void* pUser, BOOL /*bBlocked*/) {
  return Guard<LONG>(-1, [&]() -> LONG {
    auto login = FindLogin(lUserID);
    if (!login || !CheckChannelArgs(lpClientInfo)) return -1;
    // The top bit of lLinkMode selects the sub stream and the other bits are ignored: 0x80000000
    // opens the sub stream, 0 the main one.
    const bool sub = (static_cast<DWORD>(lpClientInfo->lLinkMode) & 0x80000000u) != 0;
    // The wire carries 16 bits. Without this test, channel -1 would be sent as 65535.
    if (lpClientInfo->lChannel < 0 || lpClientInfo->lChannel > 0xFFFF) {
      SetError(NET_DVR_CHANNEL_ERROR);
      return -1;
    }
    // Filled in completely before File makes it visible to the reader thread; afterwards the
    // callback fields may be changed only under cbMutex.
    auto s = std::make_shared<RealStream>();
    s->login = login;
    s->channel = static_cast<std::uint16_t>(lpClientInfo->lChannel);
    s->kind = sub ? 1 : 0;
    s->callback = fRealDataCallBack;
    s->user = pUser;
    Writer w;
    w.U16(static_cast<std::uint16_t>(lpClientInfo->lChannel)).U8(sub ? 1 : 0);
    std::vector<std::uint8_t> reply;
    if (!Call(*login, devlink::kStreamOpen, w, &reply)) return -1;
    Reader r(reply);
    s->remoteId = r.U32();
    // The id is used only after this check, since a reply that is too short does not yield a valid
    // one.
    if (!r.ok()) {
      SetError(NET_DVR_NETWORK_ERRORDATA);
      return -1;
    }
    // From here the reader thread can find the stream, so the callback may run, with the new
    // handle, before this function has returned that handle to the caller.
    File(s, *login, s->remoteId, &Registry::streams, &Registry::nextStream, &Login::streams);
    // The header may have come before the stream was known here; ask for
    // it again (it is delivered once whatever arrives).
    Tell(*login, devlink::kStreamHeader, s->remoteId);
    SetError(NET_DVR_NOERROR);
    return s->handle;
  });
}

BOOL NET_DVR_SetRealDataCallBack(LONG lRealHandle, REALDATACALLBACK fRealDataCallBack, void* pUser) {
  return Guard<BOOL>(FALSE, [&] {
    auto s = FindIn(Reg().streams, lRealHandle);
    if (!s) return FALSE;
    bool resend = false;
    {
      // Waits for a callback running on another thread, so once this returns the old callback and
      // its user data are no longer in use. A callback calling this for its own stream passes, as
      // the mutex is recursive.
      std::lock_guard<std::recursive_mutex> cb(s->cbMutex);
      s->callback = fRealDataCallBack;
      s->user = pUser;
      // The header is delivered once per stream, so a callback that replaces one which already had
      // it receives data only. A null callback detaches, and data is then dropped.
      resend = fRealDataCallBack != nullptr && !s->headerDelivered;
    }
    // A header that came before the callback is delivered on the session's
    // thread: ask the device to send it again.
    auto login = s->login.lock();
    if (resend && login) Tell(*login, devlink::kStreamHeader, s->remoteId);
    SetError(NET_DVR_NOERROR);
    return TRUE;
  });
}

BOOL NET_DVR_RigisterDrawFun(LONG lRealHandle, DRAWFUN fDrawFun, void* pUser) {
  return Guard<BOOL>(FALSE, [&] {
    auto s = FindIn(Reg().streams, lRealHandle);
    if (!s) return FALSE;
    // Nothing is drawn here (the stand-in plays into no window); the
    // registration is kept so that a later player could call it.
    std::lock_guard<std::recursive_mutex> cb(s->cbMutex);
    s->draw = fDrawFun;
    s->drawUser = pUser;
    return TRUE;
  });
}

BOOL NET_DVR_StopRealPlay(LONG lRealHandle) {
  return Guard<BOOL>(FALSE, [&] {
    auto s = FindIn(Reg().streams, lRealHandle);
    if (!s) return FALSE;
    // Unfiled first, so later frames no longer find the stream; only a frame already past the
    // lookup can still reach it.
    auto login = Unfile(*s, s->remoteId, &Registry::streams, &Login::streams);
    {
      // Waits for a callback in flight; none starts after this.
      std::lock_guard<std::recursive_mutex> cb(s->cbMutex);
      // A reader thread that had already picked up the stream takes this mutex next, finds no
      // callback and returns. The caller must not hold a lock that its own callback also takes, or
      // the two would wait for each other.
      s->callback = nullptr;
      s->user = nullptr;
    }
    // Told, not asked: a stream callback may stop its own stream, and the
    // reply would have to come through the thread that is waiting.
    if (login) Tell(*login, devlink::kStreamClose, s->remoteId);
    SetError(NET_DVR_NOERROR);
    return TRUE;
  });
}


BOOL NET_DVR_MakeKeyFrame(LONG lUserID, LONG lChannel) { return KeyFrame(lUserID, lChannel, false); }
BOOL NET_DVR_MakeKeyFrameSub(LONG lUserID, LONG lChannel) { return KeyFrame(lUserID, lChannel, true); }

// Command, stop flag and speed go to the device as given. Nothing is checked here, so a bad
// command shows up as the status the device answers.
BOOL NET_DVR_PTZControlWithSpeed_Other(LONG lUserID, LONG lChannel, DWORD dwPTZCommand,
                                       DWORD dwStop, DWORD dwSpeed) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(lUserID);
    if (!login) return FALSE;
    Writer w;
    w.U16(static_cast<std::uint16_t>(lChannel)).U32(dwPTZCommand).U32(dwStop).U32(dwSpeed);
    return Call(*login, devlink::kPtz, w) ? TRUE : FALSE;
  });
}

BOOL NET_DVR_PTZPreset_Other(LONG lUserID, LONG lChannel, DWORD dwPTZPresetCmd, DWORD dwPresetIndex) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(lUserID);
    if (!login) return FALSE;
    Writer w;
    w.U16(static_cast<std::uint16_t>(lChannel)).U32(dwPTZPresetCmd).U32(dwPresetIndex);
    return Call(*login, devlink::kPtzPreset, w) ? TRUE : FALSE;
  });
}

BOOL NET_DVR_PTZSelZoomIn_EX(LONG lUserID, LONG lChannel, NET_DVR_POINT_FRAME* pStruPointFrame) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(lUserID);
    if (!login || !CheckChannelArgs(pStruPointFrame)) return FALSE;
    Writer w;
    w.U16(static_cast<std::uint16_t>(lChannel));
    w.I32(pStruPointFrame->xTop).I32(pStruPointFrame->yTop);
    w.I32(pStruPointFrame->xBottom).I32(pStruPointFrame->yBottom).I32(pStruPointFrame->bCounter);
    return Call(*login, devlink::kPtzSelZoom, w) ? TRUE : FALSE;
  });
}

BOOL NET_DVR_GetPTZProtocol(LONG lUserID, NET_DVR_PTZCFG* pPtzcfg) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(lUserID);
    if (!login || !CheckChannelArgs(pPtzcfg)) return FALSE;
    std::vector<std::uint8_t> reply;
    if (!Call(*login, devlink::kPtzProtocols, Writer{}, &reply)) return FALSE;
    // Built in a local copy and handed over at the end, so a malformed reply leaves the caller's
    // structure untouched.
    NET_DVR_PTZCFG cfg{};
    cfg.dwSize = sizeof cfg;
    Reader r(reply);
    const std::uint32_t count = r.U32();
    // At most 200 entries are stored, whatever count the device claims, and a reply that runs out
    // ends the loop early.
    for (std::uint32_t i = 0; i < count && i < 200 && r.ok(); ++i) {
      cfg.struPtz[i].dwType = r.U32();
      const std::string name = r.Str();
      // One byte less than the field is copied, so the zero left by the initialisation always ends
      // the text.
      std::memcpy(cfg.struPtz[i].description, name.data(),
                  std::min(name.size(), sizeof cfg.struPtz[i].description - 1));
      if (r.ok()) cfg.dwPtzNum = i + 1;
    }
    if (!r.ok()) {
      SetError(NET_DVR_NETWORK_ERRORDATA);
      return FALSE;
    }
    *pPtzcfg = cfg;
    return TRUE;
  });
}

BOOL NET_DVR_CaptureJPEGPicture(LONG lUserID, LONG lChannel, NET_DVR_JPEGPARA* lpJpegPara,
                                const char* sPicFileName) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(lUserID);
    if (!login || !CheckChannelArgs(lpJpegPara) || !CheckChannelArgs(sPicFileName)) return FALSE;
    Writer w;
    w.U16(static_cast<std::uint16_t>(lChannel)).U16(lpJpegPara->wPicSize);
    std::vector<std::uint8_t> reply;
    if (!Call(*login, devlink::kSnapshot, w, &reply)) return FALSE;
    Reader r(reply);
    auto jpeg = r.Blob();
    // An empty picture is treated as malformed, before the file is opened, so a failed snapshot
    // does not wipe an existing file of that name.
    if (!r.ok() || jpeg.second == 0) {
      SetError(NET_DVR_NETWORK_ERRORDATA);
      return FALSE;
    }
    FILE* f = std::fopen(sPicFileName, "wb");
    if (f == nullptr) {
      SetError(NET_DVR_CREATEFILE_ERROR);
      return FALSE;
    }
    const bool ok = std::fwrite(jpeg.first, 1, jpeg.second, f) == jpeg.second;
    // Closing can fail too, as buffered bytes may reach the disk only then. fclose stands first in
    // the test so that the file is closed even after a short write.
    if (std::fclose(f) != 0 || !ok) {
      SetError(NET_DVR_CREATEFILE_ERROR);
      return FALSE;
    }
    return TRUE;
  });
}

LONG NET_DVR_StartVoiceCom_MR_V30(LONG lUserID, DWORD dwVoiceChan,
                                  VOICEDATACALLBACK fVoiceDataCallBack, void* pUser) {
  return Guard<LONG>(-1, [&]() -> LONG {
    auto login = FindLogin(lUserID);
    if (!login) return -1;
    auto v = std::make_shared<Voice>();
    v->login = login;
    v->callback = fVoiceDataCallBack;
    v->user = pUser;
    Writer w;
    w.U32(dwVoiceChan);
    std::vector<std::uint8_t> reply;
    if (!Call(*login, devlink::kTalkStart, w, &reply)) return -1;
    Reader r(reply);
    v->talkId = r.U32();
    // Read although its value is dropped, so that a reply cut short before this byte is refused by
    // the check below.
    r.U8();  // the encoding; the caller reads it from configuration 1058
    if (!r.ok()) {
      SetError(NET_DVR_NETWORK_ERRORDATA);
      return -1;
    }
    // The last error was already cleared by Call. As with streams, the callback may run before the
    // caller has the handle.
    return File(v, *login, v->talkId, &Registry::voices, &Registry::nextVoice, &Login::voices);
  });
}

BOOL NET_DVR_SetVoiceComClientVolume(LONG lVoiceComHandle, WORD /*wVolume*/) {
  return Guard<BOOL>(FALSE, [&] { return FindIn(Reg().voices, lVoiceComHandle) ? TRUE : FALSE; });
}

BOOL NET_DVR_VoiceComSendData(LONG lVoiceComHandle, char* pSendBuf, DWORD dwBufSize) {
  return Guard<BOOL>(FALSE, [&] {
    auto v = FindIn(Reg().voices, lVoiceComHandle);
    if (!v) return FALSE;
    // One call makes one frame and larger buffers are not split, so the payload limit is the limit
    // here.
    if (pSendBuf == nullptr || dwBufSize == 0 || dwBufSize > devlink::kMaxPayload) {
      SetError(NET_DVR_PARAMETER_ERROR);
      return FALSE;
    }
    auto login = v->login.lock();
    // Posted under the talk's id without waiting for an answer: success means that the link
    // accepted the audio, not that the device played it.
    if (!login || !login->Link()->Post(devlink::kTalkData, v->talkId, pSendBuf, dwBufSize)) {
      SetError(NET_DVR_NETWORK_SEND_ERROR);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL NET_DVR_StopVoiceCom(LONG lVoiceComHandle) {
  return Guard<BOOL>(FALSE, [&] {
    auto v = FindIn(Reg().voices, lVoiceComHandle);
    if (!v) return FALSE;
    // Same order as NET_DVR_StopRealPlay: unfile, wait for a running callback and clear it, then
    // tell the device without waiting, so that a talk callback may stop its own talk.
    auto login = Unfile(*v, v->talkId, &Registry::voices, &Login::voices);
    {
      std::lock_guard<std::recursive_mutex> cb(v->cbMutex);
      v->callback = nullptr;
    }
    if (login) Tell(*login, devlink::kTalkStop, v->talkId);
    return TRUE;
  });
}

void* NET_DVR_InitG722Encoder() {
  // release() passes ownership to the caller, who must give the pointer back through
  // NET_DVR_ReleaseG722Encoder.
  return Guard<void*>(nullptr, [] { return static_cast<void*>(devlink::G722FrameCodec::CreateEncoder().release()); });
}

BOOL NET_DVR_EncodeG722Frame(void* pEncodeHandle, BYTE* pInBuffer, BYTE* pOutBuffer) {
  if (pEncodeHandle == nullptr || pInBuffer == nullptr || pOutBuffer == nullptr) return FALSE;
  std::int16_t pcm[devlink::kG722FrameSamples];
  // Copied into real samples because a byte buffer need not be aligned for 16-bit access. The
  // input must hold kG722FrameSamples samples, two bytes each.
  std::memcpy(pcm, pInBuffer, sizeof pcm);
  return Guard<BOOL>(FALSE, [&] {
    return static_cast<devlink::G722FrameCodec*>(pEncodeHandle)->Encode(pcm, pOutBuffer) ? TRUE : FALSE;
  });
}

void NET_DVR_ReleaseG722Encoder(void* pEncodeHandle) {
  // Accepts null, on which delete does nothing. Any other pointer must come from
  // NET_DVR_InitG722Encoder and be released once.
  delete static_cast<devlink::G722FrameCodec*>(pEncodeHandle);
}

void* NET_DVR_InitG722Decoder(int /*nBitrate*/) {
  // Owned by the caller from here, to be returned through NET_DVR_ReleaseG722Decoder.
  return Guard<void*>(nullptr, [] { return static_cast<void*>(devlink::G722FrameCodec::CreateDecoder().release()); });
}

BOOL NET_DVR_DecodeG722Frame(void* pDecHandle, BYTE* pInBuffer, BYTE* pOutBuffer) {
  if (pDecHandle == nullptr || pInBuffer == nullptr || pOutBuffer == nullptr) return FALSE;
  std::int16_t pcm[devlink::kG722FrameSamples];
  return Guard<BOOL>(FALSE, [&] {
    // The output buffer is written only after a successful decode, and must have room for
    // kG722FrameSamples 16-bit samples.
    if (!static_cast<devlink::G722FrameCodec*>(pDecHandle)->Decode(pInBuffer, pcm)) return FALSE;
    std::memcpy(pOutBuffer, pcm, sizeof pcm);
    return TRUE;
  });
}

void NET_DVR_ReleaseG722Decoder(void* pDecHandle) {
  delete static_cast<devlink::G722FrameCodec*>(pDecHandle);
}

BOOL NET_DVR_EncodeG711Frame(UINT iType, BYTE* pInBuffer, BYTE* pOutBuffer) {
  // Types above HIK_G711_ALAW are refused; of the accepted ones, only that value means A-law and
  // the rest mean mu-law. The last error is not set.
  if (pInBuffer == nullptr || pOutBuffer == nullptr || iType > HIK_G711_ALAW) return FALSE;
  // One frame: n samples in, so 2 * n bytes to read, and n code bytes out. The caller's buffers
  // must have these sizes, as no lengths are passed.
  constexpr std::size_t n = HIK_G711_CODE_BYTES;
  std::int16_t pcm[n];
  std::memcpy(pcm, pInBuffer, sizeof pcm);
  if (iType == HIK_G711_ALAW)
    devlink::EncodeALaw(pcm, n, pOutBuffer);
  else
    devlink::EncodeMuLaw(pcm, n, pOutBuffer);
  return TRUE;
}

BOOL NET_DVR_DecodeG711Frame(UINT iType, BYTE* pInBuffer, BYTE* pOutBuffer) {
  if (pInBuffer == nullptr || pOutBuffer == nullptr || iType > HIK_G711_ALAW) return FALSE;
  // The reverse of encoding: n code bytes in and 2 * n bytes of PCM out.
  constexpr std::size_t n = HIK_G711_CODE_BYTES;
  std::int16_t pcm[n];
  if (iType == HIK_G711_ALAW)
    devlink::DecodeALaw(pInBuffer, n, pcm);
  else
    devlink::DecodeMuLaw(pInBuffer, n, pcm);
  std::memcpy(pOutBuffer, pcm, sizeof pcm);
  return TRUE;
}

BOOL NET_DVR_GetDVRConfig(LONG lUserID, DWORD dwCommand, LONG lChannel, void* lpOutBuffer,
                          DWORD dwOutBufferSize, DWORD* lpBytesReturned) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(lUserID);
    if (!login || !CheckChannelArgs(lpOutBuffer)) return FALSE;
    Writer w;
    w.U32(dwCommand).I32(lChannel);
    std::vector<std::uint8_t> reply;
    if (!Call(*login, devlink::kConfigGet, w, &reply)) return FALSE;
    Reader r(reply);
    auto block = r.Blob();
    if (!r.ok()) {
      SetError(NET_DVR_NETWORK_ERRORDATA);
      return FALSE;
    }
    // A block that does not fit is refused whole, not cut, and *lpBytesReturned keeps its old
    // value. A smaller block fills only the front of the buffer.
    if (block.second > dwOutBufferSize) {
      SetError(NET_DVR_BUFFER_TOO_SMALL);
      return FALSE;
    }
    std::memcpy(lpOutBuffer, block.first, block.second);
    if (lpBytesReturned != nullptr) *lpBytesReturned = static_cast<DWORD>(block.second);
    return TRUE;
  });
}

BOOL NET_DVR_SetDVRConfig(LONG lUserID, DWORD dwCommand, LONG lChannel, void* lpInBuffer,
                          DWORD dwInBufferSize) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(lUserID);
    if (!login || !CheckChannelArgs(lpInBuffer)) return FALSE;
    // Leaves room in the payload for the command and channel that travel with the block.
    if (dwInBufferSize > devlink::kMaxPayload - 64) {
      SetError(NET_DVR_PARAMETER_ERROR);
      return FALSE;
    }
    Writer w;
    w.U32(dwCommand).I32(lChannel).Blob(lpInBuffer, dwInBufferSize);
    return Call(*login, devlink::kConfigSet, w) ? TRUE : FALSE;
  });
}

BOOL NET_DVR_GetDVRWorkState(LONG lUserID, NET_DVR_WORKSTATE_V30* lpWorkState) {
  return Guard<BOOL>(FALSE, [&] {
    auto login = FindLogin(lUserID);
    if (!login || !CheckChannelArgs(lpWorkState)) return FALSE;
    std::vector<std::uint8_t> reply;
    if (!Call(*login, devlink::kWorkState, Writer{}, &reply)) return FALSE;
    Reader r(reply);
    devlink::WorkState ws;
    if (!devlink::WorkState::Read(r, &ws)) {
      SetError(NET_DVR_NETWORK_ERRORDATA);
      return FALSE;
    }
    // Starts as all zeros, so disks, channels and alarm lines that the device did not report read
    // as 0.
    NET_DVR_WORKSTATE_V30 out{};
    out.dwDeviceStatic = ws.deviceStatus;
    // The caller's structure has fixed tables, so each list is cut to its size: of 70 channels
    // only the first 64 are reported.
    for (std::size_t i = 0; i < ws.disks.size() && i < 16; ++i)
      out.struHardDiskStatic[i] = {ws.disks[i].volumeMB, ws.disks[i].freeMB, ws.disks[i].status};
    for (std::size_t i = 0; i < ws.channels.size() && i < 64; ++i) {
      out.struChanStatic[i].byRecordStatic = ws.channels[i].recording;
      out.struChanStatic[i].bySignalStatic = ws.channels[i].signalLost;
      out.struChanStatic[i].dwBitRate = ws.channels[i].bitRate;
      out.struChanStatic[i].dwLinkNum = ws.channels[i].links;
    }
    std::copy_n(ws.alarmIn.begin(), std::min<std::size_t>(ws.alarmIn.size(), 64), out.byAlarmInStatic);
    std::copy_n(ws.alarmOut.begin(), std::min<std::size_t>(ws.alarmOut.size(), 64), out.byAlarmOutStatic);
    *lpWorkState = out;
    return TRUE;
  });
}


BOOL NET_DVR_RestoreConfig(LONG lUserID) { return Control(lUserID, devlink::kRestoreConfig); }
BOOL NET_DVR_SaveConfig(LONG lUserID) { return Control(lUserID, devlink::kSaveConfig); }
BOOL NET_DVR_RebootDVR(LONG lUserID) { return Control(lUserID, devlink::kReboot); }
BOOL NET_DVR_StartDVRRecord(LONG lUserID, LONG lChannel, LONG lRecordType) {
  return Control(lUserID, devlink::kRecordStart, lChannel, lRecordType);
}
BOOL NET_DVR_StopDVRRecord(LONG lUserID, LONG lChannel) {
  return Control(lUserID, devlink::kRecordStop, lChannel);
}

// Arms the device's alarm channel. There is no callback argument: events go to the one set with
// NET_DVR_SetDVRMessageCallBack_V30, and without one they are dropped.
LONG NET_DVR_SetupAlarmChan_V30(LONG lUserID) {
  return Guard<LONG>(-1, [&]() -> LONG {
    auto login = FindLogin(lUserID);
    if (!login) return -1;
    std::vector<std::uint8_t> reply;
    if (!Call(*login, devlink::kAlarmArm, Writer{}, &reply)) return -1;
    Reader r(reply);
    auto a = std::make_shared<Alarm>();
    a->login = login;
    a->alarmId = r.U32();
    if (!r.ok()) {
      SetError(NET_DVR_NETWORK_ERRORDATA);
      return -1;
    }
    return File(a, *login, a->alarmId, &Registry::alarms, &Registry::nextAlarm, &Login::alarms);
  });
}

BOOL NET_DVR_CloseAlarmChan_V30(LONG lAlarmHandle) {
  return Guard<BOOL>(FALSE, [&] {
    auto a = FindIn(Reg().alarms, lAlarmHandle);
    if (!a) return FALSE;
    auto login = Unfile(*a, a->alarmId, &Registry::alarms, &Login::alarms);
    if (login) {
      Writer w;
      w.U32(a->alarmId);
      // Waits for an answer, unlike the stream and talk stops, so it should not be called from the
      // alarm callback: that would hold up the very thread that brings the reply. The result is
      // ignored, as the handle is already gone on this side.
      login->Link()->Request(devlink::kAlarmDisarm, w, nullptr, 1000);
    }
    return TRUE;
  });
}

// Recordings kept on the device: searched and played over the device wire;
// the library's own decoding engine shows a playback in the caller's window.
LONG NET_DVR_FindFile_V30(LONG lUserID, NET_DVR_FILECOND* pFindCond) {
  return Guard<LONG>(-1, [&]() -> LONG {
    auto login = FindLogin(lUserID);
    if (!login) return -1;
    if (pFindCond == nullptr || pFindCond->lChannel < 0 || pFindCond->lChannel > 0xFFFF) {
      SetError(NET_DVR_PARAMETER_ERROR);
      return -1;
    }
    // Maps the caller's file types to the wire's kinds; any number not listed searches all kinds.
    std::uint8_t kind;
    switch (pFindCond->dwFileType) {
      case 0: kind = devlink::kRecordPlan; break;
      case 1: kind = devlink::kRecordMotion; break;
      case 2: kind = devlink::kRecordAlarm; break;
      case 6: kind = devlink::kRecordHandle; break;
      default: kind = devlink::kRecordAny; break;
    }
    auto find = std::make_shared<Find>();
    // Fetches the complete list before a handle exists, so this call does the waiting and the
    // stepping calls do none.
    const std::uint32_t status = playengine::FindRecords(
        *login->Link(), static_cast<std::uint16_t>(pFindCond->lChannel), kind,
        FromSdkTime(pFindCond->struStartTime), FromSdkTime(pFindCond->struStopTime), &find->items);
    if (status != devlink::kOk) {
      SetError(status);
      return -1;
    }
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    find->handle = r.nextFind++;
    r.finds[find->handle] = find;
    SetError(NET_DVR_NOERROR);
    return find->handle;
  });
}

LONG NET_DVR_FindNextFile_V30(LONG lFindHandle, NET_DVR_FINDDATA_V30* lpFindData) {
  return Guard<LONG>(NET_DVR_FILE_EXCEPTION, [&]() -> LONG {
    auto find = FindIn(Reg().finds, lFindHandle);
    if (!find) return -1;
    if (lpFindData == nullptr) {
      SetError(NET_DVR_PARAMETER_ERROR);
      return -1;
    }
    // A search with two files answers NET_DVR_ISFINDING, then success twice, then
    // NET_DVR_NOMOREFILE; an empty one answers NET_DVR_ISFINDING and then NET_DVR_FILE_NOFIND. The
    // caller's structure is written only on success.
    if (!find->answeredBusy) {
      find->answeredBusy = true;
      return NET_DVR_ISFINDING;
    }
    if (find->items.empty()) return NET_DVR_FILE_NOFIND;
    if (find->next >= find->items.size()) return NET_DVR_NOMOREFILE;
    // The position moves on without a lock, so one search handle should be stepped by one thread
    // at a time.
    const devlink::RecordItem& item = find->items[find->next++];
    *lpFindData = NET_DVR_FINDDATA_V30{};
    std::snprintf(lpFindData->sFileName, sizeof lpFindData->sFileName, "%s", item.name.c_str());
    lpFindData->struStartTime = ToSdkTime(item.start);
    lpFindData->struStopTime = ToSdkTime(item.end);
    lpFindData->dwFileSize = item.size;
    // The reverse of the mapping in NET_DVR_FindFile_V30; planned recordings and kinds without a
    // number of their own are reported as 0.
    switch (item.kind) {
      case devlink::kRecordMotion: lpFindData->byFileType = 1; break;
      case devlink::kRecordAlarm: lpFindData->byFileType = 2; break;
      case devlink::kRecordHandle: lpFindData->byFileType = 6; break;
      default: lpFindData->byFileType = 0; break;
    }
    return NET_DVR_FILE_SUCCESS;
  });
}

BOOL NET_DVR_FindClose_V30(LONG lFindHandle) {
  return Guard<BOOL>(FALSE, [&] {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.m);
    // A step running on another thread holds its own reference, so the list is freed only after
    // that call is done.
    if (r.finds.erase(lFindHandle) == 0) {
      SetError(NET_DVR_USERNOTEXIST);
      return FALSE;
    }
    SetError(NET_DVR_NOERROR);
    return TRUE;
  });
}

LONG NET_DVR_PlayBackByName(LONG lUserID, const char* sPlayBackFileName, HWND hWnd) {
  return Guard<LONG>(-1, [&]() -> LONG {
    auto login = FindLogin(lUserID);
    if (!login) return -1;
    if (sPlayBackFileName == nullptr || sPlayBackFileName[0] == 0) {
      SetError(NET_DVR_PARAMETER_ERROR);
      return -1;
    }
    devlink::PlaybackRequest req;
    // Reads at most 100 characters, so a name buffer without a terminator is not read past that
    // point.
    req.name.assign(sPlayBackFileName, strnlen(sPlayBackFileName, 100));
    return StartPlay(login, req, hWnd);
  });
}

LONG NET_DVR_PlayBackByTime(LONG lUserID, LONG lChannel, NET_DVR_TIME* lpStartTime,
                            NET_DVR_TIME* lpStopTime, HWND hWnd) {
  return Guard<LONG>(-1, [&]() -> LONG {
    auto login = FindLogin(lUserID);
    if (!login) return -1;
    if (lpStartTime == nullptr || lpStopTime == nullptr || lChannel < 0 || lChannel > 0xFFFF) {
      SetError(NET_DVR_PARAMETER_ERROR);
      return -1;
    }
    devlink::PlaybackRequest req;
    // Makes StartPlay take the length from the two times instead of looking up a file. The times
    // are not compared here; a reversed range merely gives a length of 0 on this side.
    req.byTime = 1;
    req.channel = static_cast<std::uint16_t>(lChannel);
    req.start = FromSdkTime(*lpStartTime);
    req.end = FromSdkTime(*lpStopTime);
    return StartPlay(login, req, hWnd);
  });
}

BOOL NET_DVR_PlayBackControl_V40(LONG lPlayHandle, DWORD dwControlCode, void* lpInBuffer,
                                 DWORD dwInLen, void* lpOutBuffer, DWORD* lpOutLen) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto play = FindIn(Reg().plays, lPlayHandle);
    if (!play) return FALSE;
    auto& p = *play->playback;
    // Writes a 32-bit answer. If the caller gives a length, it must be at least 4 and is set to 4;
    // without one, the caller has to make sure the buffer is large enough.
    auto out32 = [&](DWORD v) {
      if (lpOutBuffer == nullptr || (lpOutLen != nullptr && *lpOutLen < sizeof v)) return false;
      std::memcpy(lpOutBuffer, &v, sizeof v);
      if (lpOutLen != nullptr) *lpOutLen = sizeof v;
      return true;
    };
    bool ok;
    switch (dwControlCode) {
      case HIK_PLAYSTART:
      // Both codes only resume, because StartPlay has already set the playback going.
      case HIK_PLAYRESTART: ok = p.Pause(false); break;
      case HIK_PLAYSTOP:
      // Stop also just pauses: the playback and its handle last until NET_DVR_StopPlayBack.
      case HIK_PLAYPAUSE: ok = p.Pause(true); break;
      // Speed moves one step from its current value; SetSpeed decides whether the new one is
      // accepted.
      case HIK_PLAYFAST: ok = p.SetSpeed(p.Speed() + 1); break;
      case HIK_PLAYSLOW: ok = p.SetSpeed(p.Speed() - 1); break;
      case HIK_PLAYFRAME: ok = true; break;
      case HIK_PLAYSTARTAUDIO: ok = p.Sound(true); break;
      case HIK_PLAYSTOPAUDIO: ok = p.Sound(false); break;
      case HIK_PLAYAUDIOVOLUME: {
        DWORD v = 0;
        ok = lpInBuffer != nullptr && dwInLen >= sizeof v;
        if (ok) std::memcpy(&v, lpInBuffer, sizeof v);
        // The size test comes first, so v is read from the buffer only if it is really there;
        // volumes above 0xFFFF are refused.
        ok = ok && v <= 0xFFFF && p.SetVolume(v);
        break;
      }
      case HIK_PLAYGETAUDIOVOLUME: ok = out32(p.Volume()); break;
      case HIK_PLAYGETTOTALFRAMES: ok = out32(play->seconds * play->fps); break;
      case HIK_PLAYGETTOTALLEN: ok = out32(play->seconds); break;
      case HIK_PLAYSETTIME: {
        NET_DVR_TIME t{};
        ok = lpInBuffer != nullptr && dwInLen >= sizeof t;
        if (ok) std::memcpy(&t, lpInBuffer, sizeof t);
        ok = ok && p.Seek(FromSdkTime(t));
        break;
      }
      default:
        // Returns at once, since the common ending below would replace this error with a parameter
        // error.
        SetError(NET_DVR_NOSUPPORT);
        return FALSE;
    }
    // Any refusal, whether from bad input or from the playback itself, is reported as a parameter
    // error.
    SetError(ok ? NET_DVR_NOERROR : NET_DVR_PARAMETER_ERROR);
    return ok ? TRUE : FALSE;
  });
}

BOOL NET_DVR_GetPlayBackOsdTime(LONG lPlayHandle, NET_DVR_TIME* lpOsdTime) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto play = FindIn(Reg().plays, lPlayHandle);
    if (!play) return FALSE;
    devlink::RecordTime at;
    if (lpOsdTime == nullptr || !play->playback->PlayTime(&at)) {
      // Tells a missing argument from a playback that has no time to report at this moment.
      SetError(lpOsdTime == nullptr ? NET_DVR_PARAMETER_ERROR : NET_DVR_ORDER_ERROR);
      return FALSE;
    }
    *lpOsdTime = ToSdkTime(at);
    return TRUE;
  });
}

BOOL NET_DVR_PlayBackCaptureFile(LONG lPlayHandle, const char* sFileName) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    auto play = FindIn(Reg().plays, lPlayHandle);
    if (!play) return FALSE;
    // A missing name and a failed snapshot give the same error.
    if (sFileName == nullptr || !play->playback->SnapshotJpeg(sFileName)) {
      SetError(NET_DVR_CREATEFILE_ERROR);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL NET_DVR_StopPlayBack(LONG lPlayHandle) {
  return Guard<BOOL>(FALSE, [&]() -> BOOL {
    std::shared_ptr<Play> play;
    {
      Registry& r = Reg();
      std::lock_guard<std::mutex> lock(r.m);
      auto it = r.plays.find(lPlayHandle);
      if (it == r.plays.end()) {
        SetError(NET_DVR_USERNOTEXIST);
        return FALSE;
      }
      // Found and erased under one lock, so of two threads stopping the same handle only one gets
      // the playback and the other is told that it does not exist.
      play = it->second;
      r.plays.erase(it);
    }
    if (auto login = play->login.lock()) {
      std::lock_guard<std::mutex> lock(login->m);
      // Taken off the session before closing, so frames that arrive later are dropped in OnEvent
      // instead of reaching a closed playback.
      login->playbacks.erase(play->playback->RemoteId());
    }
    play->playback->Close();
    SetError(NET_DVR_NOERROR);
    return TRUE;
  });
}

}  // extern "C"
#pragma GCC visibility pop
