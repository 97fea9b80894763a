// The P2P session and AV channel layer, played over the device wire: a
// session is one devlink connection with the camera the directory service
// names for a UID; AV channels are IOTC channels on it.
#include "standins/iotc/IOTCAPIs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "standins/devlink/Link.h"
#include "standins/devlink/P2PWire.h"

// C linkage keeps the names unmangled, so callers can bind to them by name, and default visibility
// exports them even from a library built with hidden symbols.
#define IOTC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;
using devlink::Reader;
using devlink::Writer;

constexpr int kMaxSessions = 128;
// Bounds the whole retry loop in IOTC_Connect_ByUID_Parallel. kLinkTimeoutMs bounds each single
// connect or request inside it, so one attempt that began before the deadline may end a few
// seconds after it.
constexpr int kConnectTimeoutMs = 20000;
constexpr int kLinkTimeoutMs = 3000;
// The queue limits act differently: a full control queue refuses the new message, while a full
// video or audio queue gives up its oldest frame. See OnEvent.
constexpr std::size_t kMaxIoCtrlQueued = 256;
constexpr std::size_t kMaxVideoQueued = 100;
constexpr std::size_t kMaxAudioQueued = 200;
constexpr auto kKeepAliveInterval = std::chrono::seconds(1);
// A camera silent this long (not even answering the keep-alive) is lost.
constexpr std::int64_t kKeepAliveTimeoutMs = 5000;

// One media frame as OnEvent splits it from the wire: a 32-bit index, a frame info block of fixed
// size, then the data up to the end of the payload.
struct Frame {
  std::uint32_t index = 0;
  std::uint8_t info[devlink::kP2PFrameInfoSize] = {};
  std::vector<std::uint8_t> data;
};

// Why an AV channel or a session can no longer be used.
enum class Gone { No, Remote, TimedOut, Local };

// Milliseconds on the steady clock, so a change of the wall clock can't make a camera look silent.
// The start point is arbitrary; only differences between two values mean anything.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// One AV channel, addressed by its slot in g_av. OnEvent fills the queues, the receive calls empty
// them, and m guards both sides. Callers hold it through a shared_ptr, so a receive still waiting
// keeps it alive after its slot is freed.
struct AvChannel {
  int sid = -1;
  int channel = 0;
  bool server = false;
  std::mutex m;
  std::condition_variable cv;
  // Control messages, each as its type and the bytes that followed the type on the wire.
  std::deque<std::pair<unsigned, std::vector<std::uint8_t>>> ioctrl;
  std::deque<Frame> video, audio;
  // Set by avClientStop only. Other endings go through gone, which gives receivers a different
  // error.
  bool stopped = false;
  unsigned exits = 0;  // avSendIOCtrlExit calls, to end the receive in progress
  Gone gone = Gone::No;
};

// One connection to a camera. IOTC_Get_SessionID creates it empty, and IOTC_Connect_ByUID_Parallel
// fills in the link and starts the keep-alive thread. The link's handlers and that thread refer
// back to it weakly, as strong references would form a cycle and keep the session from being
// freed.
struct Session {
  int sid = -1;
  std::unique_ptr<devlink::Link> link;
  std::string host;
  std::uint16_t port = 0;
  // Atomic because IOTC_Connect_Stop_BySID sets it without taking m, while the connect loop may be
  // busy in a request.
  std::atomic<bool> abort{false};
  std::mutex m;  // guards the fields below
  std::condition_variable cv;
  bool connected = false;
  Gone gone = Gone::No;
  IotcSessionStatusFn statusFn = nullptr;
  std::set<int> joined;  // talk channels the camera joined
  std::set<int> exits;   // talk channels whose wait was ended
  // Written from the link's event handler and read by the keep-alive thread without m, hence
  // atomic.
  std::atomic<std::int64_t> lastHeardMs{0};
  std::thread keepAlive;

  // Destroying a std::thread that is still joinable ends the process, so the thread must be joined
  // or detached here. A thread can't join itself.
  ~Session() {
    if (!keepAlive.joinable()) return;
    // The keep-alive thread may hold the last reference itself.
    if (keepAlive.get_id() == std::this_thread::get_id())
      keepAlive.detach();
    else
      keepAlive.join();
  }
};

// Guards the four globals below. It is never held while a session's or a channel's own mutex is
// taken: the helpers copy a shared_ptr out, release g_m, and only then does the caller lock the
// object. Keep it so, or two threads taking the locks in opposite order can deadlock.
std::mutex g_m;
bool g_iotcStarted = false;
bool g_avStarted = false;
std::map<int, std::shared_ptr<Session>> g_sessions;
// The position in this table is the AV index given to callers; a null entry is a free slot. The
// size is fixed by avInitialize.
std::vector<std::shared_ptr<AvChannel>> g_av;

// Returns a strong reference, so the session stays valid for the caller even if another thread
// closes it meanwhile. Null for an unknown ID.
std::shared_ptr<Session> FindSession(int sid) {
  std::lock_guard<std::mutex> lock(g_m);
  auto it = g_sessions.find(sid);
  return it == g_sessions.end() ? nullptr : it->second;
}

std::shared_ptr<AvChannel> FindAv(int avIndex) {
  std::lock_guard<std::mutex> lock(g_m);
  if (avIndex < 0 || avIndex >= static_cast<int>(g_av.size())) return nullptr;
  return g_av[avIndex];
}

// A snapshot taken under g_m, so callers can lock each channel afterwards without holding g_m.
// Channels added later are not in it.
std::vector<std::shared_ptr<AvChannel>> AvOfSession(int sid) {
  std::lock_guard<std::mutex> lock(g_m);
  std::vector<std::shared_ptr<AvChannel>> out;
  for (auto& av : g_av)
    if (av && av->sid == sid) out.push_back(av);
  return out;
}

// The role is part of the key because a client and a server channel may carry the same number on
// one session.
std::shared_ptr<AvChannel> FindAvByChannel(int sid, int channel, bool server) {
  for (auto& av : AvOfSession(sid))
    if (av->channel == channel && av->server == server) return av;
  return nullptr;
}

// Takes the lowest free slot and returns its index. Before avInitialize, or after avDeInitialize,
// the table is empty and this answers AV_ER_NO_FREE_CHANNEL.
int AddAv(int sid, int channel, bool server) {
  auto av = std::make_shared<AvChannel>();
  av->sid = sid;
  av->channel = channel;
  av->server = server;
  std::lock_guard<std::mutex> lock(g_m);
  for (std::size_t i = 0; i < g_av.size(); ++i)
    if (!g_av[i]) {
      g_av[i] = av;
      return static_cast<int>(i);
    }
  return AV_ER_NO_FREE_CHANNEL;
}

// Moving the pointer out leaves the slot null and so frees it in the same step. Of two threads
// stopping the same index, just one gets the channel and the other gets null.
std::shared_ptr<AvChannel> TakeAv(int avIndex) {
  std::lock_guard<std::mutex> lock(g_m);
  if (avIndex < 0 || avIndex >= static_cast<int>(g_av.size())) return nullptr;
  return std::move(g_av[avIndex]);
}

// The first reason sticks: a channel lost as Remote still reports that after the owner closes the
// session as Local. The notify wakes a receive that is waiting on the channel.
void MarkGone(const std::shared_ptr<AvChannel>& av, Gone why) {
  std::lock_guard<std::mutex> lock(av->m);
  if (av->gone == Gone::No) av->gone = why;
  av->cv.notify_all();
}

// Local ends in the default branch: once the caller has closed the session itself, its ID is no
// longer valid.
int GoneError(Gone why) {
  switch (why) {
    case Gone::Remote: return AV_ER_SESSION_CLOSE_BY_REMOTE;
    case Gone::TimedOut: return AV_ER_REMOTE_TIMEOUT_DISCONNECT;
    default: return IOTC_ER_INVALID_SID;
  }
}

// The directory service: the setting VISTAMON_IOTC_DIRECTORY ("host:port"),
// loopback by default. The link refuses anything outside loopback.
void DirectoryAddress(std::string* host, std::uint16_t* port) {
  *host = devlink::kP2PDirectoryHost;
  *port = devlink::kP2PDirectoryPort;
  const char* setting = std::getenv("VISTAMON_IOTC_DIRECTORY");
  if (setting == nullptr || *setting == 0) return;
  const std::string text = setting;
  // Splits at the last colon. "localhost:9000" gives that host and port 9000; "localhost" alone
  // keeps the default port, and so does a port that is not a number or lies outside 1 to 65535.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) {
    *host = text;
    return;
  }
  *host = text.substr(0, colon);
  const long p = std::strtol(text.c_str() + colon + 1, nullptr, 10);
  if (p > 0 && p < 65536) *port = static_cast<std::uint16_t>(p);
}

// Asks the directory; answers the link status (kOk with the reply payload).
std::uint32_t AskDirectory(std::uint16_t type, const Writer& request, std::vector<std::uint8_t>* reply,
                           int timeoutMs) {
  std::string host;
  std::uint16_t port;
  DirectoryAddress(&host, &port);
  // A link for this one question, with no handlers because no events are expected on it. Connect
  // and request each get the full timeoutMs, so the call can take about twice that long.
  devlink::Link link(nullptr, nullptr);
  const std::uint32_t status = link.Connect(host, port, devlink::kFamilyP2p, timeoutMs);
  if (status != devlink::kOk) return status;
  return link.Request(type, request, reply, timeoutMs);
}

// Sorts each frame arriving on a session's link. Any frame counts as a sign of life, whatever its
// type, so a camera that is streaming is not lost for want of a keep-alive answer. For the other
// types the frame's tag carries the channel number.
void OnEvent(const std::weak_ptr<Session>& weak, const devlink::FrameHeader& h,
             const std::uint8_t* data, std::size_t n) {
  auto session = weak.lock();
  if (!session) return;
  session->lastHeardMs = NowMs();
  if (h.type == devlink::kAvKeepAlive) return;
  Reader r(data, n);
  const int channel = static_cast<int>(h.tag);
  // Noted on the session, not on a channel, as the server channel does not exist until avServStart
  // sees this join.
  if (h.type == devlink::kAvServJoin) {
    std::lock_guard<std::mutex> lock(session->m);
    session->joined.insert(channel);
    session->cv.notify_all();
    return;
  }
  // Incoming data goes to client channels only. Frames for a channel that was stopped find no
  // entry and are dropped.
  auto av = FindAvByChannel(session->sid, channel, false);
  if (!av) return;
  std::lock_guard<std::mutex> lock(av->m);
  if (h.type == devlink::kAvIoCtrl) {
    const unsigned type = r.U32();
    if (!r.ok() || av->ioctrl.size() >= kMaxIoCtrlQueued) return;
    av->ioctrl.emplace_back(type, std::vector<std::uint8_t>(r.Here(), r.Here() + r.Left()));
  } else if (h.type == devlink::kAvVideo || h.type == devlink::kAvAudio) {
    Frame f;
    f.index = r.U32();
    if (!r.Raw(f.info, sizeof f.info)) return;
    f.data.assign(r.Here(), r.Here() + r.Left());
    // With 100 video frames waiting, the next one pushes out the first, so the queue holds the
    // latest 100.
    auto& queue = h.type == devlink::kAvVideo ? av->video : av->audio;
    // A reader that falls behind loses the oldest frames, as on a slow network.
    if (queue.size() >= (h.type == devlink::kAvVideo ? kMaxVideoQueued : kMaxAudioQueued))
      queue.pop_front();
    queue.push_back(std::move(f));
  } else {
    return;
  }
  av->cv.notify_all();
}

// The camera closed the session or went silent: every AV channel on it fails
// from now on and the owner hears it through its status handler, on a thread
// of this library.
void EndSession(const std::shared_ptr<Session>& session, Gone why) {
  IotcSessionStatusFn fn;
  {
    std::lock_guard<std::mutex> lock(session->m);
    // The closing of the link and the keep-alive time-out may both arrive here. Whoever sets gone
    // first reports it, so the handler runs at most once per session, and not at all after
    // IOTC_Session_Close has set Local.
    if (session->gone != Gone::No) return;
    session->gone = why;
    fn = session->statusFn;
    session->cv.notify_all();
  }
  for (auto& av : AvOfSession(session->sid)) MarkGone(av, why);
  // Called with no lock held, so the handler may itself call into this library, for example to
  // close the session.
  if (fn != nullptr)
    fn(session->sid, why == Gone::TimedOut ? IOTC_ER_REMOTE_TIMEOUT : IOTC_ER_REMOTE_CLOSED);
}

void OnClosed(const std::weak_ptr<Session>& weak) {
  if (auto session = weak.lock()) EndSession(session, Gone::Remote);
}

// Asks the camera for a sign of life every second; one that stays silent for
// the time-out is reported as lost.
void KeepAlive(const std::weak_ptr<Session>& weak) {
  for (;;) {
    // The strong reference lasts for one round only. Between rounds the session can be freed, and
    // the next lock() then ends the thread.
    auto s = weak.lock();
    if (!s) return;
    {
      std::unique_lock<std::mutex> lock(s->m);
      // Doubles as the one-second pause and the stop signal: setting gone and notifying cv ends
      // the thread at once instead of after the interval.
      if (s->cv.wait_for(lock, kKeepAliveInterval, [&] { return s->gone != Gone::No; })) return;
    }
    s->link->Post(devlink::kAvKeepAlive, 0, nullptr, 0);
    // Checked once per round, so a camera that falls silent is reported after a little more than
    // five seconds, up to about six.
    if (NowMs() - s->lastHeardMs > kKeepAliveTimeoutMs) {
      EndSession(s, Gone::TimedOut);
      return;
    }
  }
}

// Null unless the session is connected and not gone. The state can change right after the return,
// so callers must still handle a failing link.
std::shared_ptr<Session> UsableSession(int sid) {
  auto s = FindSession(sid);
  if (!s) return nullptr;
  std::lock_guard<std::mutex> lock(s->m);
  return s->connected && s->gone == Gone::No ? s : nullptr;
}

// Shared by video and audio. It never waits: an empty queue answers AV_ER_DATA_NOREADY and the
// caller polls again. The copying is done after the lock is released, so that it doesn't hold up
// OnEvent.
int TakeFrame(int avIndex, bool video, char* buf, int bufSize, char* frameInfo, int frameInfoSize,
              unsigned* frameIndex) {
  auto av = FindAv(avIndex);
  if (!av || buf == nullptr || bufSize < 0) return AV_ER_INVALID_ARG;
  Frame f;
  {
    std::lock_guard<std::mutex> lock(av->m);
    if (av->gone != Gone::No) return GoneError(av->gone);
    auto& queue = video ? av->video : av->audio;
    if (queue.empty()) return AV_ER_DATA_NOREADY;
    f = std::move(queue.front());
    queue.pop_front();
  }
  // Index and info are filled in before the size check, so the caller has them even when the
  // answer is AV_ER_BUFFER_TOO_SMALL.
  if (frameIndex != nullptr) *frameIndex = f.index;
  if (frameInfo != nullptr && frameInfoSize > 0)
    std::memcpy(frameInfo, f.info, std::min<std::size_t>(frameInfoSize, sizeof f.info));
  if (f.data.size() > static_cast<std::size_t>(bufSize)) return AV_ER_BUFFER_TOO_SMALL;
  std::memcpy(buf, f.data.data(), f.data.size());
  return static_cast<int>(f.data.size());
}

}  // namespace

// --- sessions ----------------------------------------------------------------

IOTC_EXPORT int IOTC_Initialize2(unsigned short) {
  std::lock_guard<std::mutex> lock(g_m);
  g_iotcStarted = true;
  return IOTC_OK;
}

IOTC_EXPORT int IOTC_DeInitialize(void) {
  std::vector<int> sids;
  {
    std::lock_guard<std::mutex> lock(g_m);
    // The IDs are copied first because IOTC_Session_Close takes g_m itself and erases from this
    // map.
    for (auto& [sid, s] : g_sessions) sids.push_back(sid);
  }
  for (int sid : sids) IOTC_Session_Close(sid);
  std::lock_guard<std::mutex> lock(g_m);
  g_iotcStarted = false;
  return IOTC_OK;
}

IOTC_EXPORT int IOTC_Get_SessionID(void) {
  std::lock_guard<std::mutex> lock(g_m);
  if (!g_iotcStarted) return IOTC_ER_NOT_INITIALIZED;
  // Hands out the lowest free ID, so a closed session's ID is soon used again. The entry only
  // reserves the number; the session is not usable until it is connected.
  for (int sid = 0; sid < kMaxSessions; ++sid)
    if (g_sessions.count(sid) == 0) {
      auto s = std::make_shared<Session>();
      s->sid = sid;
      g_sessions[sid] = s;
      return sid;
    }
  return IOTC_ER_NO_FREE_SESSION;
}

// Blocks until connected, refused, aborted or out of time. Each round asks the directory anew, so
// a camera that comes up late or on another port is still found.
IOTC_EXPORT int IOTC_Connect_ByUID_Parallel(const char* uid, int sid) {
  auto s = FindSession(sid);
  if (!s || uid == nullptr) return IOTC_ER_INVALID_SID;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  while (!s->abort) {
    std::vector<std::uint8_t> reply;
    Writer ask;
    ask.Str(uid);
    const std::uint32_t status = AskDirectory(devlink::kP2PLookup, ask, &reply, kLinkTimeoutMs);
    // The directory's answer that it has no such UID is final. Other failures are retried every
    // 200 ms until the deadline.
    if (status == devlink::kNoChannel) return IOTC_ER_DEVICE_NOT_FOUND;
    if (status == devlink::kOk) {
      Reader r(reply);
      const std::string host = r.Str();
      const std::uint16_t port = r.U16();
      if (!r.ok()) return IOTC_ER_DEVICE_NOT_FOUND;
      std::weak_ptr<Session> weak = s;
      auto link = std::make_unique<devlink::Link>(
          [weak](const devlink::FrameHeader& h, const std::uint8_t* d, std::size_t n) {
            OnEvent(weak, h, d, n);
          },
          [weak] { OnClosed(weak); });
      if (link->Connect(host, port, devlink::kFamilyP2p, kLinkTimeoutMs) == devlink::kOk) {
        std::lock_guard<std::mutex> lock(s->m);
        // Checked again because a stop may have come during the connect. Leaving here drops the
        // new link before the session has taken it over.
        if (s->abort) break;
        s->link = std::move(link);
        s->host = host;
        s->port = port;
        s->connected = true;
        // Must be set before the keep-alive thread starts: with the initial 0, its first check
        // could take the clock's whole reading for silence and end the session.
        s->lastHeardMs = NowMs();
        s->keepAlive = std::thread(KeepAlive, std::weak_ptr<Session>(s));
        return sid;
      }
    }
    if (Clock::now() >= deadline) return IOTC_ER_DEVICE_NOT_FOUND;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return IOTC_ER_CONNECT_ABORTED;
}

IOTC_EXPORT int IOTC_Connect_Stop_BySID(int sid) {
  auto s = FindSession(sid);
  if (!s) return IOTC_ER_INVALID_SID;
  // Takes effect at the next check in the connect loop; a request under way is not cut short. The
  // flag is not cleared, so another attempt needs a new session ID.
  s->abort = true;
  return IOTC_OK;
}

IOTC_EXPORT int IOTC_Session_Check(int sid, IotcSessionInfo* info) {
  auto s = FindSession(sid);
  if (!s) return IOTC_ER_INVALID_SID;
  std::lock_guard<std::mutex> lock(s->m);
  if (!s->connected) return IOTC_ER_INVALID_SID;
  if (s->gone == Gone::Remote) return IOTC_ER_REMOTE_CLOSED;
  if (s->gone == Gone::TimedOut) return IOTC_ER_REMOTE_TIMEOUT;
  if (info != nullptr) {
    std::memset(info, 0, sizeof *info);
    info->Mode = IOTC_MODE_LAN;
    // Copies at most one byte less than the field, so the zero from the memset above remains as
    // terminator.
    std::strncpy(info->RemoteIP, s->host.c_str(), sizeof info->RemoteIP - 1);
    info->RemotePort = s->port;
    info->Version = 0x01000000;
  }
  return IOTC_OK;
}

IOTC_EXPORT int IOTC_Session_Check_ByCallBackFn(int sid, IotcSessionStatusFn fn) {
  auto s = FindSession(sid);
  if (!s) return IOTC_ER_INVALID_SID;
  std::lock_guard<std::mutex> lock(s->m);
  // EndSession reads the handler at the moment the session ends; one set after that is not called.
  // Null turns the report off.
  s->statusFn = fn;
  return IOTC_OK;
}

IOTC_EXPORT void IOTC_Session_Close(int sid) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> lock(g_m);
    auto it = g_sessions.find(sid);
    if (it == g_sessions.end()) return;
    s = it->second;
    // Removing the entry first makes new lookups fail. The local reference keeps the session alive
    // for the steps below.
    g_sessions.erase(it);
  }
  {
    std::lock_guard<std::mutex> lock(s->m);
    if (s->gone == Gone::No) s->gone = Gone::Local;
    s->cv.notify_all();
  }
  for (auto& av : AvOfSession(sid)) MarkGone(av, Gone::Local);
  // The thread is joined before the link it posts on is closed. When the status handler calls this
  // on the keep-alive thread itself, joining would deadlock, so the destructor detaches it
  // instead.
  if (s->keepAlive.joinable() && s->keepAlive.get_id() != std::this_thread::get_id()) s->keepAlive.join();
  if (s->link) s->link->Close();  // no status report for a close of our own
}

// Only suggests a number and reserves nothing: two calls with no start between them return the
// same one. With 31 and 30 in use it answers 29; channel 0 is not offered.
IOTC_EXPORT int IOTC_Session_Get_Free_Channel(int sid) {
  if (!UsableSession(sid)) return IOTC_ER_INVALID_SID;
  std::set<int> used;
  for (auto& av : AvOfSession(sid)) used.insert(av->channel);
  // From the top, so that camera channels (from 0 up) stay free for their clients.
  for (int channel = 31; channel > 0; --channel)
    if (used.count(channel) == 0) return channel;
  return IOTC_ER_NO_FREE_CHANNEL;
}

IOTC_EXPORT int IOTC_Lan_Search(IotcLanSearchEntry* result, int max, int timeoutMs) {
  if (result == nullptr || max <= 0) return 0;
  std::vector<std::uint8_t> reply;
  if (AskDirectory(devlink::kP2PList, Writer(), &reply, std::max(100, timeoutMs)) != devlink::kOk)
    return 0;
  Reader r(reply);
  const std::uint32_t count = r.U32();
  int found = 0;
  // The count comes from the wire, so the loop also stops at the caller's max and at the first
  // entry cut short. The entries read before that still count.
  for (std::uint32_t i = 0; i < count && found < max; ++i) {
    const std::string uid = r.Str();
    const std::string ip = r.Str();
    const std::uint16_t port = r.U16();
    if (!r.ok()) break;
    IotcLanSearchEntry& e = result[found++];
    std::memset(&e, 0, sizeof e);
    std::strncpy(e.UID, uid.c_str(), sizeof e.UID - 1);
    std::strncpy(e.IP, ip.c_str(), sizeof e.IP - 1);
    e.Port = port;
  }
  return found;
}

// --- AV channels -------------------------------------------------------------

IOTC_EXPORT int avInitialize(int maxChannels) {
  std::lock_guard<std::mutex> lock(g_m);
  // The size is limited to 1 to 1024 and fixed by the first call: after avInitialize(0) there is
  // one slot, and a later avInitialize(64) still returns 1 until avDeInitialize.
  if (!g_avStarted) g_av.assign(std::clamp(maxChannels, 1, 1024), nullptr);
  g_avStarted = true;
  return static_cast<int>(g_av.size());
}

IOTC_EXPORT int avDeInitialize(void) {
  std::vector<std::shared_ptr<AvChannel>> all;
  {
    std::lock_guard<std::mutex> lock(g_m);
    // The swap empties the table under the lock, so every index is invalid at once. The channels
    // are then marked outside it, which wakes any receive still waiting.
    all.swap(g_av);
    g_avStarted = false;
  }
  for (auto& av : all)
    if (av) MarkGone(av, Gone::Local);
  return 0;
}

IOTC_EXPORT int avClientStart2(int sid, const char* user, const char* password, unsigned timeoutSec,
                               unsigned char channel) {
  {
    std::lock_guard<std::mutex> lock(g_m);
    if (!g_avStarted) return AV_ER_NOT_INITIALIZED;
  }
  auto s = UsableSession(sid);
  if (!s) return IOTC_ER_INVALID_SID;
  Writer w;
  w.U8(channel).Str(user != nullptr ? user : "").Str(password != nullptr ? password : "");
  // The clamp keeps the wait between 1 and 60 seconds: 0 becomes 1000 ms and 90 becomes 60000 ms.
  const int timeoutMs = static_cast<int>(std::clamp(timeoutSec, 1u, 60u) * 1000);
  const std::uint32_t status = s->link->Request(devlink::kAvStart, w, nullptr, timeoutMs);
  if (status == devlink::kBadPassword) return AV_ER_WRONG_PASSWORD;
  if (status == devlink::kTimedOut) return AV_ER_TIMEOUT;
  if (status != devlink::kOk) return AV_ER_SESSION_CLOSE_BY_REMOTE;
  return AddAv(sid, channel, false);
}

IOTC_EXPORT void avClientStop(int avIndex) {
  // Freeing the slot first means no new call can find the channel. A receive already waiting holds
  // its own reference and is woken below with AV_ER_INVALID_AV_INDEX.
  auto av = TakeAv(avIndex);
  if (!av) return;
  if (auto s = FindSession(av->sid); s && s->link) s->link->Post(devlink::kAvStop, av->channel, nullptr, 0);
  std::lock_guard<std::mutex> lock(av->m);
  av->stopped = true;
  av->cv.notify_all();
}

// A client start is answered at once by the camera, so there is no wait to end.
IOTC_EXPORT int avClientExit(int, unsigned char) { return 0; }

IOTC_EXPORT int avSendIOCtrl(int avIndex, unsigned type, const char* data, int size) {
  auto av = FindAv(avIndex);
  if (!av || av->server || size < 0 || (size > 0 && data == nullptr)) return AV_ER_INVALID_ARG;
  {
    std::lock_guard<std::mutex> lock(av->m);
    if (av->gone != Gone::No) return GoneError(av->gone);
  }
  auto s = FindSession(av->sid);
  if (!s || !s->link) return IOTC_ER_INVALID_SID;
  Writer w;
  // The type goes first and the data after it, the same layout OnEvent reads for incoming control
  // messages.
  w.U32(type).Raw(data, static_cast<std::size_t>(size));
  return s->link->Post(devlink::kAvIoCtrl, av->channel, w.Bytes().data(), w.Bytes().size())
             ? 0
             : AV_ER_SESSION_CLOSE_BY_REMOTE;
}

// Sends never block here; the receive in progress on the channel ends.
IOTC_EXPORT int avSendIOCtrlExit(int avIndex) {
  auto av = FindAv(avIndex);
  if (!av) return AV_ER_INVALID_AV_INDEX;
  std::lock_guard<std::mutex> lock(av->m);
  // A counter rather than a flag: each receive compares it with the value it saw on entry, so only
  // receives in progress end and nothing has to be reset.
  ++av->exits;
  av->cv.notify_all();
  return 0;
}

// Waits for one control message. A queued one is returned at once, even with a time-out of 0.
IOTC_EXPORT int avRecvIOCtrl(int avIndex, unsigned* type, char* buf, int maxSize, unsigned timeoutMs) {
  auto av = FindAv(avIndex);
  if (!av || buf == nullptr || maxSize < 0) return AV_ER_INVALID_ARG;
  std::unique_lock<std::mutex> lock(av->m);
  const unsigned exits = av->exits;
  const bool ready = av->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return !av->ioctrl.empty() || av->stopped || av->gone != Gone::No || av->exits != exits;
  });
  // The order of these checks decides the answer when several things hold together: a lost session
  // wins over messages still queued, and an exit leaves the queued message for the next receive.
  if (av->gone != Gone::No) return GoneError(av->gone);
  if (av->stopped) return AV_ER_INVALID_AV_INDEX;
  if (av->exits != exits) return AV_ER_EXIT;
  if (!ready) return AV_ER_TIMEOUT;
  auto msg = std::move(av->ioctrl.front());
  av->ioctrl.pop_front();
  lock.unlock();
  if (type != nullptr) *type = msg.first;
  // A message longer than the buffer is cut: 100 bytes into a buffer of 64 returns 64, and the
  // rest is dropped.
  const std::size_t n = std::min<std::size_t>(msg.second.size(), static_cast<std::size_t>(maxSize));
  if (n > 0) std::memcpy(buf, msg.second.data(), n);
  return static_cast<int>(n);
}

IOTC_EXPORT int avRecvFrameData2(int avIndex, char* buf, int bufSize, char* frameInfo,
                                 int frameInfoSize, unsigned* frameIndex) {
  return TakeFrame(avIndex, true, buf, bufSize, frameInfo, frameInfoSize, frameIndex);
}

IOTC_EXPORT int avCheckAudioBuf(int avIndex) {
  auto av = FindAv(avIndex);
  if (!av) return AV_ER_INVALID_AV_INDEX;
  std::lock_guard<std::mutex> lock(av->m);
  if (av->gone != Gone::No) return GoneError(av->gone);
  // Counts frames, not bytes.
  return static_cast<int>(av->audio.size());
}

IOTC_EXPORT int avRecvAudioData(int avIndex, char* buf, int bufSize, char* frameInfo,
                                int frameInfoSize, unsigned* frameIndex) {
  return TakeFrame(avIndex, false, buf, bufSize, frameInfo, frameInfoSize, frameIndex);
}

// Waits for the camera to join a talk channel, then opens the server side of it. A join that came
// before this call is remembered in joined and satisfies it at once.
IOTC_EXPORT int avServStart(int sid, const char*, const char*, unsigned timeoutSec, unsigned,
                            unsigned char channel) {
  auto s = UsableSession(sid);
  if (!s) return IOTC_ER_INVALID_SID;
  std::unique_lock<std::mutex> lock(s->m);
  // Forgets an avServExit from before this call, so only one made during the wait ends it.
  s->exits.erase(channel);
  const bool joined = s->cv.wait_for(lock, std::chrono::seconds(timeoutSec), [&] {
    return s->joined.count(channel) > 0 || s->exits.count(channel) > 0 || s->gone != Gone::No;
  });
  if (s->gone != Gone::No) return GoneError(s->gone);
  if (s->exits.count(channel) > 0) return AV_ER_EXIT;
  if (!joined) return AV_ER_TIMEOUT;
  // Uses up the join, so the next start on this channel waits for a new one. The session's lock is
  // then released before AddAv takes g_m.
  s->joined.erase(channel);
  lock.unlock();
  return AddAv(sid, channel, true);
}

IOTC_EXPORT void avServStop(int avIndex) {
  // Nothing is sent to the camera; the channel is only taken out of the table and marked as ended
  // locally.
  if (auto av = TakeAv(avIndex)) MarkGone(av, Gone::Local);
}

IOTC_EXPORT int avServExit(int sid, unsigned char channel) {
  auto s = FindSession(sid);
  if (!s) return IOTC_ER_INVALID_SID;
  std::lock_guard<std::mutex> lock(s->m);
  s->exits.insert(channel);
  s->cv.notify_all();
  return 0;
}

IOTC_EXPORT int avSendAudioData(int avIndex, const char* data, int size, const void* frameInfo,
                                int infoSize) {
  auto av = FindAv(avIndex);
  if (!av || !av->server || data == nullptr || size <= 0) return AV_ER_INVALID_ARG;
  {
    std::lock_guard<std::mutex> lock(av->m);
    if (av->gone != Gone::No) return GoneError(av->gone);
  }
  auto s = FindSession(av->sid);
  if (!s || !s->link) return IOTC_ER_INVALID_SID;
  // The info block goes out at its full fixed size, padded with zeros when the caller gives less
  // and cut when it gives more, so the audio always starts at the same offset.
  std::uint8_t info[devlink::kP2PFrameInfoSize] = {};
  if (frameInfo != nullptr && infoSize > 0)
    std::memcpy(info, frameInfo, std::min<std::size_t>(infoSize, sizeof info));
  Writer w;
  w.Raw(info, sizeof info).Raw(data, static_cast<std::size_t>(size));
  return s->link->Post(devlink::kAvTalkAudio, av->channel, w.Bytes().data(), w.Bytes().size())
             ? 0
             : AV_ER_SESSION_CLOSE_BY_REMOTE;
}
