// The exported entry points: every handle is checked in its registry before
// anything is touched, and no exception leaves an entry point.
#include "libs/iotcnet/IotcNet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "compat/debuglog.h"
#include "compat/messages.h"
#include "libs/iotcnet/TUTKIPC.h"
#include "libs/shared/HXStream.h"
#include "libs/shared/LanDeviceRecord.h"
#include "standins/iotc/IOTCAPIs.h"

using iotcnet::CIPCamStream;
using iotcnet::CTUTKIPC;

namespace {

using iotcnet::Log;

// Handles are positive ids, never reused in a run, so a stale handle finds
// nothing; 0 and -1 are never handles.
template <typename T>
class CHandleRegistry {
 public:
  // Ids count up from 1. At INT_MAX the registry refuses with -1 rather than wrap round, and
  // callers must then undo what they started for the item.
  int Add(std::shared_ptr<T> item) {
    std::lock_guard<std::mutex> lock(m_);
    if (next_ == INT_MAX) return -1;
    const int id = next_++;
    items_[id] = std::move(item);
    return id;
  }
  // Hands out a shared reference, so the item stays alive for the caller even if another thread
  // removes the id right after.
  std::shared_ptr<T> Find(int id) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
  }
  // The registry's reference moves to the caller, so if it was the last one the item is destroyed
  // after the lock is released. Of two threads removing the same id, one gets the item and the
  // other null.
  std::shared_ptr<T> Remove(int id) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = items_.find(id);
    if (it == items_.end()) return nullptr;
    auto item = std::move(it->second);
    items_.erase(it);
    return item;
  }
  // The ids whose item passes pred, in order.
  template <typename Pred>
  std::vector<int> Select(Pred pred) {
    // pred runs with the lock held and must not call this registry, as the mutex is not recursive.
    // An id may be gone by the time the caller uses it, so each has to be looked up again.
    std::lock_guard<std::mutex> lock(m_);
    std::vector<int> out;
    for (auto& [id, item] : items_)
      if (pred(*item)) out.push_back(id);
    return out;
  }
  // Runs fn on the first (id, item) for which it answers true, under the lock.
  template <typename Fn>
  void FirstWhere(Fn fn) {
    // The lock keeps the item registered while fn uses it, but fn must not call back into this
    // registry.
    std::lock_guard<std::mutex> lock(m_);
    for (auto& [id, item] : items_)
      if (fn(id, *item)) return;
  }
  bool Contains(const T* item) {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& [id, it] : items_)
      if (it.get() == item) return true;
    return false;
  }
  std::shared_ptr<T> FindItem(const void* item) {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& [id, it] : items_)
      if (it.get() == item) return it;
    return nullptr;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_);
    // next_ is left as it is, so handles given out before stay invalid afterwards.
    items_.clear();
  }

 private:
  std::mutex m_;
  std::map<int, std::shared_ptr<T>> items_;
  int next_ = 1;
};

// One open channel handle. Several of them can hang on the same CChannelShare, each with its own
// callback and its own stream header.
struct CChannelEntry {
  std::mutex m;  // guards the callback, user value and header flags
  int Login = 0;
  int Channel = 0;
  int AudioCodec = 0;
  DvrDataCallback Callback = nullptr;
  void* User = nullptr;
  // Built is set with the first frame, Delivered once a callback has received the header. Built
  // without Delivered means that frames came before a callback was set; IotcNet_SetDataCallback
  // then hands the header over itself.
  bool HeaderBuilt = false;
  bool HeaderDelivered = false;
  HXStreamHeader Header{};
  // Open and Busy are read and written without m. Deliver raises Busy before it reads Open, and
  // StopDeliveries clears Open before it reads Busy; swapping either order would let a callback
  // run after the close.
  std::atomic<bool> Open{false};
  std::atomic<int> Busy{0};
};

using ChannelFeeds = std::vector<std::shared_ptr<CChannelEntry>>;

// The one live stream of a camera channel and the channel handles it feeds.
// The camera sends one stream per channel: every open of the channel (main
// and sub stream, a view and a recording) shares it, each handle gets every
// frame, and the stream stops with its last handle.
struct CChannelShare {
  // Not guarded by m: the entry points that read or replace it hold the login's ChannelLock.
  std::shared_ptr<CIPCamStream> Stream;
  // Replaced whole on every change, so that a delivery reads it without
  // copying the list.
  std::shared_ptr<const ChannelFeeds> Feeds() {
    std::lock_guard<std::mutex> lock(m);
    return feeds;
  }
  void Join(const std::shared_ptr<CChannelEntry>& entry) {
    std::lock_guard<std::mutex> lock(m);
    // The published list is never changed in place, since a stream thread may be walking it. The
    // copy takes its place, and the old list lives until its last reader lets go.
    auto next = std::make_shared<ChannelFeeds>(*feeds);
    next->push_back(entry);
    feeds = std::move(next);
  }
  // Answers how many handles it still feeds.
  std::size_t Leave(const CChannelEntry* entry) {
    std::lock_guard<std::mutex> lock(m);
    // A delivery that took the old list can still reach the entry after this. That is why
    // IotcNet_CloseChannel calls StopDeliveries before it leaves the share.
    auto next = std::make_shared<ChannelFeeds>();
    for (auto& e : *feeds)
      if (e.get() != entry) next->push_back(e);
    feeds = std::move(next);
    return feeds->size();
  }

 private:
  std::mutex m;
  // Starts as an empty list rather than null, so Feeds, Join and Leave can dereference it without
  // a check.
  std::shared_ptr<const ChannelFeeds> feeds = std::make_shared<const ChannelFeeds>();
};

// One running playback. Login is kept as an id, not as a reference, so a playback handle does not
// keep its session alive; each use looks the login up again.
struct CPlaybackEntry {
  int Login = 0;
  std::shared_ptr<CIPCamStream> Stream;
};

// The records of one search, held between IotcNet_FindFile and the IotcNet_FindGetData that
// fetches them. A new search for the same login and channel replaces them.
struct FindResult {
  int Login = 0;
  int Channel = 0;
  std::vector<iotcnet::RecordEventItem> Items;
};

std::atomic<bool> g_started{false};
// Serializes start-up and clean-up. The other entry points read g_started without it.
std::mutex g_startLock;
CHandleRegistry<CTUTKIPC> g_logins;
// The log-ins in progress, so that a closing program can stop them.
std::mutex g_connectingLock;
std::vector<std::shared_ptr<CTUTKIPC>> g_connecting;
CHandleRegistry<CChannelEntry> g_channels;
// The running live streams by (login, camera channel). A share outlives its
// stream's threads: they hand it every frame.
std::mutex g_shareLock;
std::map<std::pair<int, int>, std::shared_ptr<CChannelShare>> g_shares;
CHandleRegistry<CPlaybackEntry> g_playbacks;
// Atomic because notices are posted from other threads while the program may be setting a new
// window.
std::atomic<HWND> g_noticeWindow{nullptr};
std::atomic<UINT> g_noticeMessage{0};
// Callback and user value belong together. The lock keeps an alarm from seeing the new callback
// with the old user value.
std::mutex g_alarmLock;
DvrAlarmCallback g_alarmCallback = nullptr;
void* g_alarmUser = nullptr;
std::mutex g_findLock;
std::vector<FindResult> g_findCache;
// Guards the results of the last LAN search, which are shared by all callers whatever search
// handle they pass.
std::mutex g_searchLock;
std::vector<IotcLanSearchEntry> g_searchResults;

constexpr int kMaxLanEntries = 255;
constexpr int kPtzStopCommand = 0;

// Runs an entry point's body; an exception answers the failure value.
template <typename Fn>
int Guard(int failure, Fn fn) {
  // The entry points have C linkage and callers that may not know C++ exceptions, so the body's
  // result and its failure both come back as an int.
  try {
    return fn();
  } catch (...) {
    return failure;
  }
}

std::shared_ptr<CTUTKIPC> FindLogin(int login) { return login == 0 ? nullptr : g_logins.Find(login); }

// The IOTC layer reports a session that ended: one notice to the window the
// program gave, naming the UID and the login.
void OnSessionStatus(int sid, int error) {
  Log("OnsessionStatusCB id=%d, err=%d", sid, error);
  // Other errors are logged but raise no notice.
  if (error != IOTC_ER_REMOTE_CLOSED && error != IOTC_ER_REMOTE_TIMEOUT) return;
  g_logins.FirstWhere([&](int id, CTUTKIPC& ipc) {
    // Answering false lets FirstWhere go on to the next login.
    if (ipc.SessionID != sid || ipc.UID.empty()) return false;
    Log("DVRDisConnect %s, id=%d", ipc.UID.c_str(), sid);
    // The message carries a pointer to the login's own UID text, not a copy, so it is good only as
    // long as that login object exists. The login handle travels in the last argument.
    PostMessage(g_noticeWindow, g_noticeMessage, reinterpret_cast<WPARAM>(ipc.UID.c_str()), id);
    return true;
  });
}

// The lock covers the map alone. What keeps the share from being dropped between this lookup and
// its use is the login's ChannelLock, which the callers hold.
std::shared_ptr<CChannelShare> FindShare(int login, int channel) {
  std::lock_guard<std::mutex> lock(g_shareLock);
  auto it = g_shares.find({login, channel});
  return it == g_shares.end() ? nullptr : it->second;
}

void DropShare(int login, int channel) {
  std::lock_guard<std::mutex> lock(g_shareLock);
  g_shares.erase({login, channel});
}

void DropSharesOf(int login) {
  std::lock_guard<std::mutex> lock(g_shareLock);
  // The key is the pair (login, channel), and only its first half is compared, so every channel of
  // the login goes.
  std::erase_if(g_shares, [&](const auto& item) { return item.first.first == login; });
}

// Hands one frame of the channel's stream to one handle: its stream header
// first, then the frame.
void Deliver(CChannelEntry& entry, int handle, int type, const BYTE* buffer, int length) {
  // Counted before the open flag is read: a close clears the flag and then
  // waits for the count, so it never misses a delivery that saw it set.
  ++entry.Busy;
  if (!entry.Open) {
    --entry.Busy;
    return;
  }
  DvrDataCallback callback;
  void* callerUser;
  {
    std::lock_guard<std::mutex> lock(entry.m);
    // The first frame triggers the header, whatever its type. The header callback runs with
    // entry.m held, so that IotcNet_SetDataCallback cannot send a second header in between. It
    // must therefore not call IotcNet_SetDataCallback on the same handle, which would wait for
    // this very lock.
    if (!entry.HeaderBuilt) {
      entry.Header = HXMakeStreamHeader(entry.AudioCodec);
      if (entry.Callback != nullptr) {
        entry.HeaderDelivered = true;
        entry.Callback(handle, 1, reinterpret_cast<const BYTE*>(&entry.Header), sizeof entry.Header,
                       entry.User);
        Log("hd StreamSize: %d", static_cast<int>(sizeof entry.Header));
      }
      // Set even when no callback was there to take the header; the flag left open in
      // HeaderDelivered makes up for it later.
      entry.HeaderBuilt = true;
    }
    // Copied under the lock and called outside it, so a slow frame callback does not block a
    // caller that sets a new one. Frames go out for type 0 and a non-null user value; with a null
    // user value the callback gets the header alone.
    callback = entry.Callback;
    callerUser = entry.User;
  }
  if (callback != nullptr && callerUser != nullptr && type == 0)
    callback(handle, 0, buffer, length, callerUser);
  --entry.Busy;
}

// The frame callback of every live stream (user: its CChannelShare).
void ChannelCallback(int handle, int type, const BYTE* buffer, int length, void* user) {
  // A snapshot: handles that join or leave during the loop do not disturb it, and the held
  // references keep its entries alive. The handle passed on is the stream's argument, the same for
  // every entry, and not the entry's own id.
  auto feeds = static_cast<CChannelShare*>(user)->Feeds();
  for (const auto& entry : *feeds) Deliver(*entry, handle, type, buffer, length);
}

// Ends a handle's deliveries: none runs once this returns, none starts after.
void StopDeliveries(CChannelEntry& entry) {
  // Cleared before the wait, or new deliveries could keep the count up. A frame callback must not
  // close its own handle: its delivery is still counted, so the loop would wait for itself.
  entry.Open = false;
  while (entry.Busy > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Builds the 8-byte move message: byte 0 is the command, byte 1 its speed or number, byte 5 the
// channel. Code 12 with speed 50 on channel 0 gives 1, 31, 0, 0, 0, 0, 0, 10.
void FillPtz(BYTE msg[8], int channel, int code, int speed) {
  std::memset(msg, 0, 8);
  // Maps 0 to 100 onto 0 to 63, rounding down: 50 gives 3150 / 100 = 31. Speeds above 100 are not
  // capped here.
  const BYTE scaled = static_cast<BYTE>(static_cast<std::uint16_t>(speed) * 63 / 100);
  // For codes 30 to 32 the speed argument carries a number counted from 0, while the message
  // counts from 1: 0 is sent as 1.
  const BYTE preset = static_cast<BYTE>(speed + 1);
  msg[5] = static_cast<BYTE>(channel);
  msg[7] = 10;
  // From the program's move codes to the command byte. Code 19 is absent because it is handled
  // below, with its speed byte left at 0.
  static const std::map<int, BYTE> kMoves = {
      {10, 3}, {11, 6}, {12, 1}, {13, 2}, {14, 4}, {15, 5}, {16, 7}, {17, 8}, {18, 9},
      {20, 21}, {21, 22}, {22, 26}, {23, 25}, {24, 23}, {25, 24}};
  if (auto it = kMoves.find(code); it != kMoves.end()) {
    msg[0] = it->second;
    msg[1] = scaled;
  } else if (code == 19) {
    msg[0] = 0;
  } else if (code >= 26 && code <= 29) {
    // The number 1 to 4 goes into bytes 1 and 4: code 28 gives 33 in byte 0 and 3 in both.
    msg[0] = 33;
    msg[1] = msg[4] = static_cast<BYTE>(code - 25);
    msg[7] = 0;
  } else if (code == 30 || code == 31) {
    msg[0] = code == 30 ? 10 : 11;
    msg[1] = msg[2] = preset;
    msg[7] = 0;
  } else if (code == 32) {
    msg[0] = 12;
    msg[1] = preset;
  } else {
    // An unknown code is not refused: it goes out as command 0 with the speed unscaled.
    msg[0] = 0;
    msg[1] = static_cast<BYTE>(speed);
  }
}

// The counterpart of FillPtz. Codes 26 to 29 name the same number 1 to 4 in byte 4 and leave byte
// 7 at 0, as FillPtz does; every other code puts 10 in byte 7.
void FillPtzStop(BYTE msg[8], int channel, int code) {
  std::memset(msg, 0, 8);
  msg[0] = kPtzStopCommand;
  msg[5] = static_cast<BYTE>(channel);
  if (code >= 26 && code <= 29)
    msg[4] = static_cast<BYTE>(code - 25);
  else
    msg[7] = 10;
}

void DropFindResult(int login, int channel) {
  // Removes the first match. IotcNet_FindFile calls this ahead of each search, so results do not
  // pile up for a channel.
  std::lock_guard<std::mutex> lock(g_findLock);
  auto it = std::find_if(g_findCache.begin(), g_findCache.end(),
                         [&](auto& r) { return r.Login == login && r.Channel == channel; });
  if (it != g_findCache.end()) g_findCache.erase(it);
}

// Answers a positive handle, 0 when the playback did not start and -2 for an unknown login, so
// callers have to test for a value above 0 rather than for non-zero.
int StartPlay(int login, const SYSTEMTIME* start, int channel, DvrDataCallback callback, int extra,
              void* user) {
  auto ipc = FindLogin(login);
  if (!ipc) return -2;
  auto s = ipc->PlayFile(channel, start, callback, extra, user);
  if (s == nullptr) return 0;
  auto entry = std::make_shared<CPlaybackEntry>();
  entry->Login = login;
  entry->Stream = s;
  const int id = g_playbacks.Add(entry);
  // Without a handle nobody could stop the playback, so it is stopped here, and the registry's -1
  // becomes 0 on return.
  if (id < 0) ipc->StopPlay(s.get());
  return std::max(id, 0);
}

}  // namespace

#define IOTCNET_ENTRY extern "C" IOTCNET_API

// --- start-up, session --------------------------------------------------------

IOTCNET_ENTRY int IotcNet_Startup(int, int) {
  return Guard(0, [] {
    std::lock_guard<std::mutex> lock(g_startLock);
    if (g_started) return 1;
    // In place before the library starts, so that no session report finds it unset. A repeated
    // start answers 1 and initializes nothing; the first one answers what IOTC_Initialize2 gave.
    CTUTKIPC::StatusHandler = OnSessionStatus;
    const int r = IOTC_Initialize2(0);
    avInitialize(128);
    g_started = true;
    return r;
  });
}

IOTCNET_ENTRY int IotcNet_Cleanup() {
  return Guard(1, [] {
    std::lock_guard<std::mutex> lock(g_startLock);
    if (!g_started) return 1;
    // Taken down in the reverse order of start-up.
    avDeInitialize();
    IOTC_DeInitialize();
    g_started = false;
    g_logins.Clear();
    return 1;
  });
}

IOTCNET_ENTRY int IotcNet_SetExceptMessage(HWND window, UINT message) {
  g_noticeWindow = window;
  g_noticeMessage = message;
  return 1;
}

// IotcNet_GetLastError hands out the library's codes unchanged, so the public constants must have
// the same values. A mismatch stops the build here instead of giving callers a wrong reason.
static_assert(IOTCNET_ERR_DEVICE_NOT_FOUND == IOTC_ER_DEVICE_NOT_FOUND);
static_assert(IOTCNET_ERR_REMOTE_TIMEOUT == IOTC_ER_REMOTE_TIMEOUT);
static_assert(IOTCNET_ERR_WRONG_PASSWORD == AV_ER_WRONG_PASSWORD);
static_assert(IOTCNET_ERR_TIMEOUT == AV_ER_TIMEOUT);

namespace {
// The result of the calling thread's last log-in: 0, or the P2P library's
// error that ended it.
thread_local int t_lastError = 0;
}  // namespace

// Has to be called on the thread that ran IotcNet_Login; another thread sees its own value.
IOTCNET_ENTRY int IotcNet_GetLastError() { return t_lastError; }
IOTCNET_ENTRY int IotcNet_GetSDKVersion() { return 0; }

IOTCNET_ENTRY int IotcNet_Login(const char* uid, const char* user, const char* password, WORD,
                                IotcDeviceInfo* info) {
  // Reset first, so an old error does not outlive a new attempt. A result of -1 with a last error
  // of 0 means that the failure did not come from connecting: a null UID, an exception or a full
  // registry.
  t_lastError = 0;
  return Guard(-1, [&] {
    if (uid == nullptr) return -1;
    auto ipc = std::make_shared<CTUTKIPC>();
    // The handlers may fire from the login's threads as soon as they run;
    // they learn the handle once it exists.
    auto handle = std::make_shared<std::atomic<int>>(0);
    // The handlers are stored in the object itself. A shared_ptr captured there would make the
    // object keep itself alive for good, so they hold a plain pointer.
    CTUTKIPC* raw = ipc.get();
    ipc->DisconnectHandler = [raw, handle] {
      Log("DVRDisConnect %s, id=%d", raw->UID.c_str(), raw->SessionID.load());
      // Posted, never sent: the caller may be a thread the window thread
      // waits for.
      PostMessage(g_noticeWindow, g_noticeMessage, reinterpret_cast<WPARAM>(raw->UID.c_str()), *handle);
    };
    ipc->AlarmEventHandler = [raw](const BYTE* event) {
      // Tested on each event, so IotcNet_StartAlarm and IotcNet_StopAlarm take effect at once
      // without touching the session.
      if (!raw->AlarmEnabled) return;
      DvrAlarmCallback callback;
      void* user;
      {
        std::lock_guard<std::mutex> lock(g_alarmLock);
        // Read as a pair under the lock and called after it is released, so the callback may
        // itself call IotcNet_SetAlarmCallback.
        callback = g_alarmCallback;
        user = g_alarmUser;
      }
      if (callback == nullptr) return;
      std::uint32_t channel, type;
      // memcpy because the event bytes need not be aligned for a 32-bit read. The event has to be
      // at least 20 bytes long for these two fields.
      std::memcpy(&channel, event + 12, 4);
      std::memcpy(&type, event + 16, 4);
      // One bit per channel: channel 3 gives 8. Shifting a 32-bit value by 32 or more is
      // undefined, so higher channels give an empty mask.
      const std::uint32_t mask = channel < 32 ? 1u << channel : 0;
      // The camera's event types 1, 2 and 3 become the callback's 3, 2 and 0; events of other
      // types are dropped.
      static const std::map<std::uint32_t, int> kTypes = {{1, 3}, {2, 2}, {3, 0}};
      auto it = kTypes.find(type);
      if (it == kTypes.end()) return;
      // The mask is a local variable, so the callback has to copy it if it needs the value after
      // it returns.
      callback(it->second, &mask, 4, raw->UID.c_str(), 0, user);
    };
    // Set before the object is listed, because IotcNet_StopLogin compares it from another thread.
    ipc->UID = uid;
    // Listed while it connects and asks, so that IotcNet_StopLogin finds it.
    struct Connecting {
      std::shared_ptr<CTUTKIPC> ipc;
      explicit Connecting(std::shared_ptr<CTUTKIPC> p) : ipc(std::move(p)) {
        std::lock_guard<std::mutex> lock(g_connectingLock);
        g_connecting.push_back(ipc);
      }
      ~Connecting() {
        std::lock_guard<std::mutex> lock(g_connectingLock);
        // Compares the pointers, not the UIDs, so two log-ins to the same camera do not remove
        // each other.
        std::erase(g_connecting, ipc);
      }
    };
    int sid;
    {
      // The inner scope takes the log-in off the list as soon as Login returns or throws. From
      // then on IotcNet_StopLogin no longer counts it.
      Connecting connecting(ipc);
      sid = ipc->Login(uid, user != nullptr ? user : "", password != nullptr ? password : "");
    }
    if (sid < 0) {
      // If Login gave no reason of its own, the failure is reported as an aborted connection.
      t_lastError = ipc->LoginError != 0 ? ipc->LoginError.load() : IOTC_ER_CONNECT_ABORTED;
      return -1;
    }
    if (info != nullptr) {
      // Of the device details only the channel count comes from the camera, cut to one byte; the
      // rest are fixed values and an empty serial number.
      std::memset(info->SerialNumber, 0, sizeof info->SerialNumber);
      info->AlarmInCount = info->AlarmOutCount = info->DiskCount = 1;
      info->DeviceType = 0;
      info->ChannelCount = static_cast<BYTE>(ipc->ChannelCount);
    }
    // Registered only after a successful log-in, so a handle stands for a session that was
    // connected. A disconnect notice posted before the handle is stored below carries 0.
    const int id = g_logins.Add(ipc);
    if (id < 0) return -1;
    *handle = id;
    Log("IotcNet_Login %s result=%d, chan=%d", uid, sid, 0);
    return id;
  });
}

// Stops every log-in in progress to the camera of that UID (every one for a
// null or empty UID): each fails at once. Answers how many were stopped.
IOTCNET_ENTRY int IotcNet_StopLogin(const char* uid) {
  return Guard(0, [&] {
    const std::string wanted = uid != nullptr ? uid : "";
    // Held for the whole loop, so no listed log-in can leave meanwhile. A log-in needs the same
    // lock to take itself off the list, so StopLogin must not wait for it to finish.
    std::lock_guard<std::mutex> lock(g_connectingLock);
    int stopped = 0;
    for (auto& ipc : g_connecting)
      if (wanted.empty() || ipc->UID == wanted) {
        ipc->StopLogin();
        ++stopped;
      }
    return stopped;
  });
}

IOTCNET_ENTRY int IotcNet_Logout(int login) {
  return Guard(1, [&] {
    if (login == 0) return 0;
    // Removed first, so that later calls with this handle find nothing and a second log-out does
    // no work. An unknown login answers 1 like a finished one; the value 0 alone is refused.
    auto ipc = g_logins.Remove(login);
    if (!ipc) return 1;
    // Waits for an open or close of a channel that is under way on this login.
    std::lock_guard<std::mutex> channels(ipc->ChannelLock);
    // The login's channels and playbacks go with it: a handle of theirs must
    // not reach the session afterwards. Their deliveries end, the stream
    // threads stop with the log-out, and only then go the records the
    // threads were handed.
    const auto ids = g_channels.Select([&](CChannelEntry& e) { return e.Login == login; });
    for (int id : ids)
      if (auto entry = g_channels.Find(id)) StopDeliveries(*entry);
    ipc->Logout();
    for (int id : ids) g_channels.Remove(id);
    DropSharesOf(login);
    for (int id : g_playbacks.Select([&](CPlaybackEntry& e) { return e.Login == login; }))
      g_playbacks.Remove(id);
    return 1;
  });
}

// --- live streams ---------------------------------------------------------------

IOTCNET_ENTRY int IotcNet_OpenChannel(int login, int channel, int, int subStream, HWND,
                                      const int* quality) {
  return Guard(-1, [&] {
    auto ipc = FindLogin(login);
    if (!ipc || !g_started) return -1;
    // Held from the search for a share until the new one is listed. Otherwise two opens of the
    // same channel could both find none and start two streams.
    std::lock_guard<std::mutex> channels(ipc->ChannelLock);
    auto entry = std::make_shared<CChannelEntry>();
    // Set before the entry joins a share, since Deliver discards frames for an entry that is not
    // open.
    entry->Open = true;
    entry->Login = login;
    entry->Channel = channel;
    // Kept per handle, because the stream header is made from it later, at the first frame.
    entry->AudioCodec = ipc->AudioCodec;
    Log("IotcNet_OpenChannel %d, chan=%d, sub=%d, uid=%s", login, channel, subStream, ipc->UID.c_str());
    // A channel already streaming feeds the new handle too: a second reader
    // on its AV channel would take half of the frames.
    auto share = FindShare(login, channel);
    const bool started = share == nullptr;
    if (started) share = std::make_shared<CChannelShare>();
    if (started || share->Stream->Ended) {
      // A stream whose threads left (its session broke) is started afresh
      // for every handle it fed.
      if (!started) ipc->CloseStream(share->Stream.get());
      // The stream gets the share as a plain pointer, so the share must live until the stream is
      // closed. Without a quality setting -1 is passed. If restarting fails, the share and its
      // older handles stay listed, and the next open tries again.
      auto stream = ipc->OpenChannel(channel, ChannelCallback, share.get(), quality ? *quality : -1);
      if (stream == nullptr) {
        Log("IotcNet_OpenChannel %d, chan=%d, result=%d", login, channel, -1);
        return -1;
      }
      share->Stream = std::move(stream);
    }
    const int id = g_channels.Add(entry);
    Log("IotcNet_OpenChannel %d, chan=%d, result=%d", login, channel, id);
    if (id < 0) {
      // Only a stream started by this call is closed. One that was running or restarted still
      // feeds earlier handles.
      if (started) ipc->CloseStream(share->Stream.get());
      return -1;
    }
    // Frames that arrive before this line do not reach the new handle; its header goes out with
    // the first frame after it.
    share->Join(entry);
    if (started) {
      std::lock_guard<std::mutex> lock(g_shareLock);
      // Listed last, so that a failed open leaves no share behind for others to find.
      g_shares[{login, channel}] = share;
    }
    return id;
  });
}

IOTCNET_ENTRY int IotcNet_SetDataCallback(int handle, DvrDataCallback callback, void* user) {
  return Guard(1, [&] {
    if (callback == nullptr) return 0;
    auto entry = g_channels.Find(handle);
    // An unknown handle answers 1 as well; 0 is kept for a null callback.
    if (!entry) return 1;
    std::lock_guard<std::mutex> lock(entry->m);
    entry->Callback = callback;
    entry->User = user;
    // Frames came before there was a callback, so the header is handed over here, still under the
    // entry's lock and with 0 in place of the handle. The callback must not set a callback on this
    // handle from within. The header goes out once per handle: replacing the callback later does
    // not repeat it.
    if (entry->HeaderBuilt && !entry->HeaderDelivered) {
      entry->HeaderDelivered = true;
      callback(0, 1, reinterpret_cast<const BYTE*>(&entry->Header), sizeof entry->Header, user);
    }
    return 1;
  });
}

IOTCNET_ENTRY int IotcNet_CloseChannel(int handle) {
  return Guard(0, [&] {
    if (handle <= 0 || !g_started) return 0;
    // Only looked up, not removed: until the close is done, a log-out must still find the handle
    // among the login's channels.
    auto entry = g_channels.Find(handle);
    if (!entry || entry->Login == 0) return 0;
    auto ipc = FindLogin(entry->Login);
    if (!ipc) {
      g_channels.Remove(handle);  // its login is gone, and with it the stream
      return 0;
    }
    std::lock_guard<std::mutex> channels(ipc->ChannelLock);
    // Looked up again under ChannelLock, because a second close or a log-out may have finished
    // while this call waited for it.
    if (!g_channels.Find(handle)) return 0;  // closed meanwhile
    // Before leaving the share, since a stream thread may still be walking a list that holds this
    // entry.
    StopDeliveries(*entry);
    // The channel's stream goes on for the other handles it feeds; the last
    // one stops it.
    if (auto share = FindShare(entry->Login, entry->Channel); share && share->Leave(entry.get()) == 0) {
      Log("IotcNet_CloseChannel start uid=%s, %d result=%d", ipc->UID.c_str(), handle, 1);
      ipc->CloseStream(share->Stream.get());
      Log("IotcNet_CloseChannel end  uid=%s,  %d result=%d", ipc->UID.c_str(), handle, 1);
      // After the stream has been closed, so the next open of the channel finds no share and
      // starts a new stream.
      DropShare(entry->Login, entry->Channel);
    }
    g_channels.Remove(handle);
    return 1;
  });
}

IOTCNET_ENTRY int IotcNet_GetChannelName(int login, int, char* buffer, int* length) {
  static const char kName[] = "Camera 01";
  if (!FindLogin(login) || buffer == nullptr || length == nullptr) return 0;
  // length is the buffer's capacity on the way in and the size needed, 10 with the ending zero, on
  // the way out. A buffer of 4 bytes gets nothing, but the caller learns the size to try again
  // with.
  const int capacity = *length;
  *length = sizeof kName;
  if (capacity < static_cast<int>(sizeof kName)) return 0;  // the name does not fit
  std::memcpy(buffer, kName, sizeof kName);
  return 1;
}

IOTCNET_ENTRY int IotcNet_SetCommandTimeout(int login, int ms) {
  auto ipc = FindLogin(login);
  if (!ipc) return 0;
  ipc->CommandTimeout = ms;
  return 1;
}

IOTCNET_ENTRY int IotcNet_GetAudioEncodeType(int login) {
  auto ipc = FindLogin(login);
  return ipc ? ipc->AudioCodec.load() : 0;
}

// --- configuration pass-through ---------------------------------------------------

IOTCNET_ENTRY int IotcNet_SetDVRConfig(int login, unsigned type, int slot, const void* data, int length) {
  return Guard(0, [&] {
    // The slot is checked here before it is passed down. Null data is accepted when the length is
    // 0.
    auto ipc = FindLogin(login);
    if (!ipc || slot < 0 || slot >= iotcnet::kSlotCount || length < 0 || (length > 0 && data == nullptr))
      return 0;
    return ipc->SendIOCtrl(slot, type, data, length) >= 0 ? 1 : 0;
  });
}

IOTCNET_ENTRY int IotcNet_GetDVRConfig(int login, unsigned type, int slot, void* buffer, int* size) {
  return Guard(0, [&] {
    auto ipc = FindLogin(login);
    if (!ipc || slot < 0 || slot >= iotcnet::kSlotCount || size == nullptr || *size < 0 ||
        (*size > 0 && buffer == nullptr))
      return 0;
    int copied = 0;
    // size gives the capacity on the way in and the bytes copied on the way out; on failure it
    // keeps the caller's value.
    if (ipc->WaitIOCtrlReply(slot, type, buffer, *size, &copied) < 0) return 0;
    *size = copied;
    return 1;
  });
}

// --- alarms, PTZ, talk ------------------------------------------------------------

IOTCNET_ENTRY int IotcNet_SetAlarmCallback(DvrAlarmCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(g_alarmLock);
  // A null callback turns alarm reports off for every login, whatever their AlarmEnabled flags
  // say.
  g_alarmCallback = callback;
  g_alarmUser = user;
  Log("IotcNet_SetAlarmCallback %d user=%d", callback != nullptr, user != nullptr);
  return 1;
}

IOTCNET_ENTRY int IotcNet_StartAlarm(int login, int, void*) {
  auto ipc = FindLogin(login);
  if (!ipc) return 0;
  // Nothing is sent to the camera here: the flag opens the gate in the handler that IotcNet_Login
  // installed.
  ipc->AlarmEnabled = true;
  return 1;
}

IOTCNET_ENTRY int IotcNet_StopAlarm(int login) {
  auto ipc = FindLogin(login);
  if (!ipc) return 0;
  ipc->AlarmEnabled = false;
  return 1;
}

IOTCNET_ENTRY int IotcNet_PTZControl(int login, int channel, int command, int speed) {
  return Guard(0, [&] {
    auto ipc = FindLogin(login);
    if (!ipc) return 0;
    BYTE msg[8];
    // Fills all 8 bytes, so the uninitialized array is complete before it goes out.
    FillPtz(msg, channel, command, speed);
    return ipc->PTZControl(channel, msg);
  });
}

IOTCNET_ENTRY int IotcNet_PTZStopControl(int login, int channel, int command, int) {
  return Guard(0, [&] {
    auto ipc = FindLogin(login);
    if (!ipc) return 0;
    // Commands 30 to 32 count as stopped without a message. The login is checked first, so an
    // unknown one still answers 0.
    if (command >= 30 && command <= 32) return 1;
    BYTE msg[8];
    FillPtzStop(msg, channel, command);
    return ipc->PTZControl(channel, msg);
  });
}

IOTCNET_ENTRY int IotcNet_VoiceComStart(int login, void*, void*) {
  return Guard(-1, [&] {
    auto ipc = FindLogin(login);
    // The three voice calls share this test and answer -1 if the login is unknown or the library
    // is not started.
    if (!ipc || !g_started) return -1;
    return ipc->VoiceStart();
  });
}

IOTCNET_ENTRY int IotcNet_SetVoiceComData(int login, const BYTE* data, int length) {
  return Guard(-1, [&] {
    auto ipc = FindLogin(login);
    if (!ipc || !g_started) return -1;
    return ipc->VoiceSendData(data, length);
  });
}

IOTCNET_ENTRY int IotcNet_VoiceComStop(int login) {
  return Guard(-1, [&] {
    auto ipc = FindLogin(login);
    if (!ipc || !g_started) return -1;
    return ipc->VoiceStop();
  });
}

IOTCNET_ENTRY int IotcNet_SetVoiceComVolume(int, int) { return 0; }

// --- record search and playback ------------------------------------------------------

IOTCNET_ENTRY int IotcNet_FindFile(int login, int channel, int eventType, const void* variant,
                                   const SYSTEMTIME* start, const SYSTEMTIME* end) {
  return Guard(0, [&] {
    auto ipc = FindLogin(login);
    if (!ipc) return -1;
    // Dropped before searching, so that a failed search does not leave the previous records for
    // IotcNet_FindGetData to return.
    DropFindResult(login, channel);
    // -1 stands for no variant given. Otherwise variant must point to at least four readable
    // bytes.
    std::int32_t kind = -1;
    if (variant != nullptr) std::memcpy(&kind, variant, sizeof kind);
    if (ipc->FindFile(channel, start, end, eventType, kind) == 0) return 0;
    FindResult result;
    result.Login = login;
    result.Channel = channel;
    result.Items = ipc->CopyFindResults(iotcnet::kMaxFoundItems);
    const int count = static_cast<int>(result.Items.size());
    // Taken only to store the result. The search itself runs without it, so fetching another
    // channel's records does not have to wait for the camera.
    std::lock_guard<std::mutex> lock(g_findLock);
    g_findCache.push_back(std::move(result));
    return count;
  });
}

IOTCNET_ENTRY int IotcNet_FindGetData(int login, int channel, void* buffer, int size) {
  return Guard(0, [&] {
    Log("TUTK Findfile %d, %d", login, channel);
    std::lock_guard<std::mutex> lock(g_findLock);
    auto it = std::find_if(g_findCache.begin(), g_findCache.end(),
                           [&](auto& r) { return r.Login == login && r.Channel == channel; });
    if (it == g_findCache.end()) return 0;
    // size is in bytes and only whole records are written: room for two and a half records gives
    // two.
    const std::size_t fit = buffer != nullptr && size > 0 ? size / sizeof(IotcRemoteFileRecord) : 0;
    auto* out = static_cast<BYTE*>(buffer);
    for (std::size_t i = 0; i < std::min(fit, it->Items.size()); ++i) {
      IotcRemoteFileRecord rec;
      // Clears padding and the fields not set below, so no stray stack bytes reach the caller.
      std::memset(&rec, 0, sizeof rec);
      // A found item has one time, which serves as both start and end after conversion to local
      // time.
      rec.StartTime = rec.EndTime = iotcnet::DeviceToLocal(it->Items[i].Time);
      rec.Type = it->Items[i].EventType;
      // Copied bytewise, as the caller's buffer may not be aligned for the record type.
      std::memcpy(out + i * sizeof rec, &rec, sizeof rec);
    }
    // Says that a search result exists, not how many records were written; the count came from
    // IotcNet_FindFile.
    return 1;
  });
}

IOTCNET_ENTRY int IotcNet_FindClose(int login, int channel) {
  DropFindResult(login, channel);
  return 1;
}

IOTCNET_ENTRY int IotcNet_FilePlay(int login, const SYSTEMTIME* start, int channel,
                                   DvrDataCallback callback, void* user) {
  // The same as IotcNet_FilePlayEx with an extra value of 0.
  return Guard(0, [&] { return StartPlay(login, start, channel, callback, 0, user); });
}

IOTCNET_ENTRY int IotcNet_FilePlayEx(int login, const SYSTEMTIME* start, int channel,
                                     DvrDataCallback callback, int extra, void* user) {
  return Guard(0, [&] { return StartPlay(login, start, channel, callback, extra, user); });
}

IOTCNET_ENTRY int IotcNet_FilePlayStop(int handle) {
  return Guard(0, [&] {
    if (handle <= 0) return 0;
    // Removing the handle first lets one of two simultaneous stops win. The entry still holds the
    // stream, so the pointer given to StopPlay stays valid. If the login is already gone, the
    // handle is simply dropped and the answer is 1.
    auto entry = g_playbacks.Remove(handle);
    if (!entry) return 0;
    if (auto ipc = FindLogin(entry->Login)) ipc->StopPlay(entry->Stream.get());
    return 1;
  });
}

IOTCNET_ENTRY int IotcNet_FilePlayControl(int handle, int code, int, int, int, int* out) {
  return Guard(0, [&] {
    if (handle <= 0) return 0;
    // Holding the entry keeps the stream alive during the call even if another thread stops the
    // playback.
    auto entry = g_playbacks.Find(handle);
    auto ipc = entry ? FindLogin(entry->Login) : nullptr;
    if (!ipc) return 0;
    return ipc->PlayControl(entry->Stream.get(), code, out);
  });
}

// --- LAN search --------------------------------------------------------------------

IOTCNET_ENTRY int IotcNet_SearchInit() { return 1; }

IOTCNET_ENTRY int IotcNet_SearchDeInit(int) {
  std::lock_guard<std::mutex> lock(g_searchLock);
  // Forgets the results, so IotcNet_SearchGetIPData answers 0 until the next search.
  g_searchResults.clear();
  return 1;
}

IOTCNET_ENTRY int IotcNet_SearchOpen(int, int ms) {
  return Guard(0, [&] {
    std::vector<IotcLanSearchEntry> found(kMaxLanEntries);
    // A negative result is an error code and becomes 0 devices; the upper limit keeps the loop
    // inside the vector. The search runs before the lock is taken, so readers of the old results
    // need not wait for it.
    const int n = std::clamp(IOTC_Lan_Search(found.data(), kMaxLanEntries, ms), 0, kMaxLanEntries);
    std::lock_guard<std::mutex> lock(g_searchLock);
    g_searchResults.clear();
    for (int i = 0; i < n; ++i) {
      IotcLanSearchEntry e = found[i];
      // Makes sure both texts end within their arrays before they are logged or handed on.
      e.UID[sizeof e.UID - 1] = 0;
      e.IP[sizeof e.IP - 1] = 0;
      // An entry with neither UID nor address identifies no device, so the answer can be lower
      // than the number the library found.
      if (e.UID[0] == 0 && e.IP[0] == 0) continue;
      Log("IotcNet_SearchOpen %s, %u", e.UID, e.Port);
      g_searchResults.push_back(e);
    }
    return static_cast<int>(g_searchResults.size());
  });
}

IOTCNET_ENTRY int IotcNet_SearchGetIPData(int, void* buffer, const int* size) {
  std::lock_guard<std::mutex> lock(g_searchLock);
  // All or nothing: with three devices the buffer must hold three records, or nothing is written
  // and the answer is 0. The result counts records, not bytes.
  const std::size_t need = g_searchResults.size() * sizeof(LanDeviceRecord);
  if (buffer == nullptr || size == nullptr || *size < 0 || static_cast<std::size_t>(*size) < need)
    return 0;
  auto* out = static_cast<BYTE*>(buffer);
  for (std::size_t i = 0; i < g_searchResults.size(); ++i) {
    const auto& e = g_searchResults[i];
    const LanDeviceRecord rec = LanMakeP2PRecord(e.UID, e.IP, e.Port);
    std::memcpy(out + i * sizeof rec, &rec, sizeof rec);
  }
  return static_cast<int>(g_searchResults.size());
}

IOTCNET_ENTRY int IotcNet_SearchSetIPData(int, int, const char*, const char*, const void*) { return -1; }

IOTCNET_ENTRY int IotcNet_SearchClose(int) {
  std::lock_guard<std::mutex> lock(g_searchLock);
  // Clears the same shared list as IotcNet_SearchDeInit, but answers 0 where that one answers 1.
  g_searchResults.clear();
  return 0;
}

// --- entries that answer a constant ------------------------------------------------------

IOTCNET_ENTRY int IotcNet_SetVolume(int, int) { return 0; }
IOTCNET_ENTRY int IotcNet_MakeIFrame(int, int, int) { return 1; }
IOTCNET_ENTRY int IotcNet_GetChannelCount() { return 0; }
IOTCNET_ENTRY int IotcNet_CaptureImage(int, int, const char*) { return 0; }
IOTCNET_ENTRY int IotcNet_OpenSound(int) { return 0; }
IOTCNET_ENTRY int IotcNet_CloseSound(int) { return 0; }
IOTCNET_ENTRY int IotcNet_SetupRecord(int, char*, int) { return 0; }
IOTCNET_ENTRY int IotcNet_QueryRecord(int, char*, int) { return 0; }
IOTCNET_ENTRY int IotcNet_DeviceControl(int, int, int) { return 0; }
IOTCNET_ENTRY int IotcNet_SetTimer(int, const void*, int) { return 0; }
// Answers success without sending anything to the camera; moves go through IotcNet_PTZControl.
IOTCNET_ENTRY int IotcNet_PTZControlEx(int, int, int, int, int, int, int) { return 1; }
IOTCNET_ENTRY int IotcNet_PTZStopControlEx(int, int, int, int, int, int, int) { return 1; }
IOTCNET_ENTRY int IotcNet_FilePlayCapturePicture(int, int, const char*) { return 0; }
IOTCNET_ENTRY int IotcNet_FilePlayStart(int) { return 1; }
// Pausing has no effect here; IotcNet_FilePlayControl is the call that reaches the stream.
IOTCNET_ENTRY int IotcNet_FilePlayPause(int, int) { return 1; }
IOTCNET_ENTRY int IotcNet_FilePlaySeek(int, int, int) { return 0; }
IOTCNET_ENTRY int IotcNet_FilePlayGetTotalFrame(int) { return 1; }
IOTCNET_ENTRY int IotcNet_FilePlayGetTotalTime(int) { return 1; }
IOTCNET_ENTRY int IotcNet_FilePlayByTime(int, int, const SYSTEMTIME*, const SYSTEMTIME*, DvrDataCallback,
                                         void*, int, int) {
  return 0;
}
IOTCNET_ENTRY int IotcNet_DecoderSetConfig(int, int, int, int) { return 0; }
IOTCNET_ENTRY int IotcNet_DecoderOpen(int, int, int, int, int, int, int, int) { return 0; }
IOTCNET_ENTRY int IotcNet_DecoderClose(int) { return 1; }
IOTCNET_ENTRY int IotcNet_DecoderInputData(int, const BYTE*, int) { return 1; }
IOTCNET_ENTRY int IotcNet_SetVideoParam(int, int, int, int) { return 0; }
// The width and height pointers are not written, so the caller's variables keep their values.
IOTCNET_ENTRY int IotcNet_GetVideoSize(int, int, int*, int*, int) { return 0; }
IOTCNET_ENTRY int IotcNet_NetConfig(int, int, int, void*, int, int*) { return 1; }

long IotcNet_AENC_Init() { return 0; }
long IotcNet_AENC_DeInit(long) { return 0; }
// Writes neither the output buffer nor its length, so a caller must not read an encoded size from
// it.
long IotcNet_AENC_Encoder(long, const BYTE*, int, BYTE*, int*) { return 0; }
