/*
 * Drives one camera login over the P2P library: it connects by UID, opens AV clients in a table of
 * slots, and runs threads that pull control replies, video and audio. Commands go out through
 * SendIOCtrl; the single receive thread takes what comes back and sorts it into stored replies,
 * search results or alarms, while callers poll for their part. Streams are owned by a shared list
 * and closed by joining their threads. Login has to succeed before the rest is of use, and Logout
 * undoes it in reverse: talk, receive thread, streams, slots, session.
 */
#include "libs/iotcnet/TUTKIPC.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "compat/messages.h"
#include "libs/shared/HXStream.h"
#include "standins/iotc/IOTCAPIs.h"

namespace iotcnet {

// Formats into a fixed buffer, so a longer message is cut to 511 characters and its terminating
// zero rather than overrunning.
void Log(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  compat::OutputDebugString(text);
}

namespace {

// Largest video frame in bytes, not counting the header that ReceiveVideo places in front of it.
constexpr int kVideoBuffer = 204800;
constexpr int kAudioBuffer = 2048;
constexpr int kIoCtrlBuffer = 2048;
constexpr unsigned kReceiveTimeoutMs = 3000;
// Audio is read only while at least this many frames are buffered, which keeps a cushion against
// uneven arrival.
constexpr int kAudioBacklog = 30;
// A channel closed less than this long ago is not reopened at once; OpenChannel waits out the
// rest, and kReopenWaitMs caps that wait.
constexpr DWORD kReopenGapMs = 1000;
constexpr DWORD kReopenWaitMs = 3000;
constexpr DWORD kSearchWindowMs = 10000;
// Seconds, unlike the millisecond constants above, because avServStart takes its time-out in
// seconds.
constexpr unsigned kTalkWaitSec = 50;
constexpr std::uint16_t kTalkCodecSpeex = 141;
constexpr std::uint32_t kPlayStart = 16;
constexpr std::uint32_t kPlayPause = 0;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads little-endian whatever the host's byte order: 90 01 00 00 (hex) gives 0x190, 400. The top
// byte is widened to unsigned first, since shifting a value of 128 or more by 24 would not fit a
// signed int.
std::uint32_t Le32(const BYTE* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
// Writes exactly four bytes, lowest first, so channel 3 becomes 03 00 00 00; the caller's buffer
// must have room for them.
void Put32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The system time zone's bias in seconds (UTC = local + bias).
long BiasSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_gmtoff counts seconds east of UTC, so the sign is turned: at UTC+2 it is 7200 and the bias
  // is -7200.
  return -tm.tm_gmtoff;
}

// The fields are taken as they stand, without any zone, because timegm reads them as UTC. The
// callers add or subtract the bias themselves; mktime here would apply the zone a second time.
std::time_t FieldsToSeconds(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return timegm(&tm);
}

const char* AudioCodecName(int codec) {
  switch (codec) {
    case 139: return "ADPCM";
    case 140: return "PCM";
    case 141: return "SPEEX";
    case 142: return "MP3";
    case 143: return "G726";
    default: return "UNKNOWN";
  }
}

}  // namespace

// Goes through seconds so that a shift across midnight carries into day, month and year. At UTC+2,
// 1 March 2023 01:30 plus a bias of -7200 becomes 28 February 23:30.
DeviceTime LocalToDevice(const SYSTEMTIME& local) {
  std::time_t t = FieldsToSeconds(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
                                  local.wSecond) + BiasSeconds();
  std::tm tm{};
  gmtime_r(&t, &tm);
  DeviceTime d{};
  d.Year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  d.Month = static_cast<BYTE>(tm.tm_mon + 1);
  d.Day = static_cast<BYTE>(tm.tm_mday);
  // The weekday is not worked out; it goes out as zero within the eight bytes that the search
  // request copies.
  d.Weekday = 0;
  d.Hour = static_cast<BYTE>(tm.tm_hour);
  d.Minute = static_cast<BYTE>(tm.tm_min);
  d.Second = static_cast<BYTE>(tm.tm_sec);
  return d;
}

// Reverses LocalToDevice by subtracting the bias. FindFile filters by the result and PlayFile
// looks recordings up by it, so both have to use this same conversion.
SYSTEMTIME DeviceToLocal(const DeviceTime& utc) {
  std::time_t t = FieldsToSeconds(utc.Year, utc.Month, utc.Day, utc.Hour, utc.Minute, utc.Second) -
                  BiasSeconds();
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Weekday and milliseconds stay zero from this initialisation, so a comparison with another
  // SYSTEMTIME has to go field by field, as PlayFile does.
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  return st;
}

CIPCamStream::~CIPCamStream() {
  // Both flags are raised before either join so the two threads wind down at the same time. The
  // joins are needed because destroying a std::thread that is still joinable ends the program. The
  // last reference must not be dropped on one of these threads, as a thread can't join itself.
  VideoStop = AudioStop = true;
  if (VideoThread.joinable()) VideoThread.join();
  if (AudioThread.joinable()) AudioThread.join();
}

// Shared by all logins and handed to the library during Login, so it has to be set before the
// first login that should report its status.
void (*CTUTKIPC::StatusHandler)(int, int) = nullptr;

CTUTKIPC::CTUTKIPC() {
  // In the slot table -1 means no AV client; in closeTick_ zero means the channel has not been
  // closed yet.
  for (auto& a : avIndex_) a = -1;
  for (auto& t : closeTick_) t = 0;
}

CTUTKIPC::~CTUTKIPC() {
  // Logout returns at once when nobody is logged in, so the steps after it end whatever streams
  // and threads are left. They must be gone before the members they use are destroyed.
  Logout();
  {
    std::lock_guard<std::mutex> lock(streamLock_);
    streams_.clear();
  }
  if (receiveThread_.joinable()) receiveThread_.join();
  if (talkThread_.joinable()) talkThread_.join();
}

// An index outside the table reads like an unopened slot, so callers need only one test for a
// negative value.
int CTUTKIPC::Slot(int slot) const {
  return slot >= 0 && slot < kSlotCount ? avIndex_[slot].load() : -1;
}

// The slot is the place in this object's table, the IOTC channel is what the camera serves. For
// live channels the two are equal; for playback the camera names the channel and the slot is
// kPlaybackSlot. OpenChannel, FindFile and PlayFile hold avIndexLock_ around the call so that two
// threads don't fill one slot twice.
bool CTUTKIPC::StartClient(int slot, int iotcChannel, unsigned timeoutSec, const char* what) {
  Log("[TUTK]avClientStart2%s begin %s, %d, chan=%d", what, UID.c_str(), SessionID.load(), iotcChannel);
  const int index = avClientStart2(SessionID, user_.c_str(), password_.c_str(), timeoutSec,
                                   static_cast<unsigned char>(iotcChannel));
  Log("[TUTK]avClientStart2%s end %s, %d, id=%d", what, UID.c_str(), SessionID.load(), index);
  if (index < 0) {
    // The library's negative result is kept as the error, which is how a wrong password can be
    // told from a time-out.
    LoginError = index;
    return false;
  }
  avIndex_[slot] = index;
  return true;
}

// --- log-in and log-out ------------------------------------------------------

int CTUTKIPC::Login(const std::string& uid, const std::string& user, const std::string& password) {
  Log("[TUTK]IOTC_Connect_ByUID %s", uid.c_str());
  if (UID != uid) UID = uid;  // the library names it before a stop may read it
  LoginError = 0;
  const int sid = IOTC_Get_SessionID();
  if (sid < 0) {
    Log("[TUTK]IOTC_Get_SessionID failed[%d]\n", sid);
    LoginError = sid;
    return -1;
  }
  // Known before the stop flag is looked at: a stop from now on reaches the
  // connect through the session id.
  SetConnecting(sid);
  const int result = loginStopped_ ? IOTC_ER_CONNECT_ABORTED : IOTC_Connect_ByUID_Parallel(uid.c_str(), sid);
  if (result < 0) {
    Log("[TUTK]Step 2: call IOTC_Connect_ByUID(%s) ret(%d).......\n", uid.c_str(), result);
    LoginError = result;
    // StopLogin must lose sight of the id before it is closed, because a closed id may be given to
    // another login.
    SetConnecting(-1);
    IOTC_Connect_Stop_BySID(sid);
    IOTC_Session_Close(sid);  // the id goes back to the pool
    return -1;
  }
  SessionID = result;
  // Registered as soon as the session exists, so a break during the remaining log-in steps is
  // already reported.
  IOTC_Session_Check_ByCallBackFn(result, StatusHandler);
  IotcSessionInfo info{};
  if (IOTC_Session_Check(result, &info) == IOTC_OK) {
    static const char* const kModes[] = {"P2P", "RLY", "LAN"};
    std::printf("Device is from %s:%d[%s] Mode=%s\n", info.RemoteIP, info.RemotePort, uid.c_str(),
                kModes[std::min<int>(info.Mode, 2)]);
    std::printf("Device info VER[%X] NAT[%d]\n", info.Version, info.NatType);
  }
  user_ = user;
  password_ = password;
  Log("[TUTK]IOTC_Connect_ByUID %s ok, session id=%d", uid.c_str(), result);
  // Slot 0 on channel 0 carries the general commands and answers, so a login without it is
  // worthless and is undone below. The limit is 20 seconds.
  const bool opened = !loginStopped_ && StartClient(0, 0, 20, "");
  Log("[TUTK]Open %s 1 Channel result=%d", uid.c_str(), avIndex_[0].load());
  // An earlier Logout leaves this flag set; without the reset the new receive thread would leave
  // its loop at once.
  receiveStop_ = false;
  if (!opened) {
    // StartClient records its own error. Zero here means it was skipped because of a stop, so the
    // abort code is filled in.
    if (LoginError == 0) LoginError = IOTC_ER_CONNECT_ABORTED;
    SetConnecting(-1);
    IOTC_Session_Close(result);
    SessionID = -1;
    return -1;
  }
  // The thread has to run before the first query, because WaitIOCtrlReply only looks at replies
  // that ReceiveData has stored.
  receiveThread_ = std::thread([this] { ReceiveData(); });
  Sleep(300);
  // The two queries below get 8 seconds each; normal commands fall back to 5 once they are
  // through.
  CommandTimeout = 8000;
  BYTE ask[8] = {};
  BYTE reply[kIoCtrlBuffer];
  int copied = 0;
  SendIOCtrl(0, IOTYPE_CHANNEL_COUNT, ask, sizeof ask);
  // Four bytes must have arrived before Le32 may read the count. Without an answer ChannelCount
  // keeps the value it had, and the login goes on.
  if (WaitIOCtrlReply(0, IOTYPE_CHANNEL_COUNT_RESP, reply, 12, &copied) >= 0 && copied >= 4) {
    // The table has one slot per camera channel and the last for playback.
    ChannelCount = std::clamp<int>(static_cast<std::int32_t>(Le32(reply)), 1, kChannelSlots);
    Log("[TUTK]IPC %s channel count is %d", uid.c_str(), ChannelCount.load());
  }
  SendIOCtrl(0, IOTYPE_AUDIO_FORMAT, ask, sizeof ask);
  // The codec is the second 32-bit word, bytes 4 to 7, hence at least eight bytes.
  if (WaitIOCtrlReply(0, IOTYPE_AUDIO_FORMAT_RESP, reply, 12, &copied) >= 0 && copied >= 8) {
    AudioCodec = static_cast<int>(Le32(reply + 4));
    Log("[TUTK]IPC %s audio format is %2X", uid.c_str(), AudioCodec.load());
  } else {
    Log("[TUTK]IPC %s Get audio format Fail.", uid.c_str());
  }
  // Set before the final check on purpose: Logout does nothing while this is false, so the
  // clean-up of a session lost below depends on it.
  LoggedIn = true;
  CommandTimeout = 5000;
  SetConnecting(-1);
  // A session that broke while the queries waited (or a stopped log-in) is
  // no log-in: its owner would see the camera online with nobody to tell it
  // otherwise, the notice having gone out before there was a handle.
  if (LoginAbandoned() || IOTC_Session_Check(result, &info) != IOTC_OK) {
    Log("[TUTK]IPC %s session lost while logging in", uid.c_str());
    Logout();
    LoginError = IOTC_ER_REMOTE_CLOSED;
    return -1;
  }
  return result;
}

void CTUTKIPC::StopLogin() {
  // The flag comes before the lock. If Login has not published its session id yet, it will find
  // the flag set and skip the connect; if it has, the calls below break off the wait in progress.
  loginStopped_ = true;
  // Under the lock: once the log-in let go of its session id, which may then
  // serve another log-in, nothing here reaches it.
  std::lock_guard<std::mutex> lock(connectingLock_);
  if (connectingSid_ < 0) return;
  IOTC_Connect_Stop_BySID(connectingSid_);
  avClientExit(connectingSid_, 0);
}

void CTUTKIPC::SetConnecting(int sid) {
  std::lock_guard<std::mutex> lock(connectingLock_);
  connectingSid_ = sid;
}

int CTUTKIPC::Logout() {
  // The exchange lets a single caller do the teardown when two arrive together; the other one
  // returns 1 straight away.
  if (!LoggedIn.exchange(false)) return 1;
  Log("[TUTK]Logout %s", UID.c_str());
  if (SessionID < 0) return 1;
  // The talk goes first because its stop message travels through slot 0, which is closed further
  // down.
  VoiceStop();
  // Raised before the receives are cut short; otherwise the thread would simply begin the next
  // one.
  receiveStop_ = true;
  Log("[TUTK]start stop data thread %s", UID.c_str());
  // End the receive in progress so the thread need not sit out its time-out.
  for (int slot = 0; slot < kChannelSlots; ++slot)
    if (Slot(slot) >= 0) avSendIOCtrlExit(Slot(slot));
  // The thread uses the AV indexes in the slot table, so it has to be finished before those
  // clients are stopped.
  if (receiveThread_.joinable()) receiveThread_.join();
  Log("[TUTK]end stop data thread %s", UID.c_str());
  // Pointers are collected first because CloseStream takes streamLock_ itself and erases from the
  // list, which would deadlock or break a loop running over it.
  std::vector<CIPCamStream*> all;
  {
    std::lock_guard<std::mutex> lock(streamLock_);
    for (auto& s : streams_) all.push_back(s.get());
  }
  for (auto* s : all) CloseStream(s);
  {
    std::lock_guard<std::mutex> lock(streamLock_);
    streams_.clear();
  }
  playback_ = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(avIndexLock_);
    // This loop covers the playback slot as well, which lies beyond the camera channels.
    for (int slot = 0; slot < kSlotCount; ++slot) StopClient(slot);
  }
  Log("[TUTK]close session %d", SessionID.load());
  IOTC_Connect_Stop_BySID(SessionID);
  IOTC_Session_Close(SessionID);
  // Cleared only now, since CloseStream and VoiceStop act only while the session id is valid.
  SessionID = -1;
  Sleep(500);
  return 1;
}

void CTUTKIPC::StopClient(int slot) {
  const int index = Slot(slot);
  // A slot without a client is left alone, so PlayFile and Logout may call this without asking
  // first.
  if (index < 0) return;
  Log("[TUTK]start stop client %s, %d", UID.c_str(), slot);
  avSendIOCtrlExit(index);
  avClientExit(SessionID, static_cast<unsigned char>(slot == kPlaybackSlot ? 0 : slot));
  avClientStop(index);
  Log("[TUTK]end stop client %s, %d", UID.c_str(), slot);
  // The slot is marked free last, after the library has let go of the index.
  avIndex_[slot] = -1;
}

// --- IO-control exchange -----------------------------------------------------

int CTUTKIPC::SendIOCtrl(int slot, unsigned type, const void* data, int length) {
  // Only sends; an answer, if one is expected, is fetched by WaitIOCtrlReply with the same slot
  // and the answer's own type.
  const int index = Slot(slot);
  if (index < 0) return -1;
  return avSendIOCtrl(index, type, static_cast<const char*>(data), length);
}

void CTUTKIPC::StoreReply(int avIndex, unsigned type, const BYTE* data, int length) {
  CIOCtrlReply reply;
  reply.AVIndex = avIndex;
  reply.Type = type;
  reply.Tick = GetTickCount();
  // A reply longer than kMaxReplyBytes is cut, and the length a waiter later gets back is that of
  // the kept part.
  const int kept = std::clamp(length, 0, kMaxReplyBytes);
  // The bytes are copied because ReceiveData reuses its buffer for the next message.
  reply.Data.assign(data, data + kept);
  std::lock_guard<std::mutex> lock(replyLock_);
  // Replies nobody waits for would pile up for the whole login: drop the old
  // ones here as well as in a wait.
  while (!replies_.empty() && reply.Tick - replies_.front().Tick > kReplyKeepMs) replies_.pop_front();
  replies_.push_back(std::move(reply));
}

std::size_t CTUTKIPC::StoredReplies() {
  std::lock_guard<std::mutex> lock(replyLock_);
  return replies_.size();
}

// Polls the stored replies for one with the slot's AV index and the wanted type, and removes it.
// The result is the stored length, while copied tells what fitted: a 40-byte reply into a 12-byte
// buffer returns 40 and sets copied to 12. It returns -1 on a time-out, an abandoned login, an
// unopened slot or a closing program.
int CTUTKIPC::WaitIOCtrlReply(int slot, unsigned type, void* buffer, int capacity, int* copied) {
  const int index = Slot(slot);
  if (index < 0) return -1;
  const DWORD start = GetTickCount();
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms.
  while (GetTickCount() - start < static_cast<DWORD>(CommandTimeout.load())) {
    // Nothing will answer a session that broke; a stopped log-in waits no more.
    if (LoginAbandoned()) return -1;
    {
      std::lock_guard<std::mutex> lock(replyLock_);
      const DWORD now = GetTickCount();
      replies_.erase(std::remove_if(replies_.begin(), replies_.end(),
                                    [&](auto& r) { return now - r.Tick > kReplyKeepMs; }),
                     replies_.end());
      auto it = std::find_if(replies_.begin(), replies_.end(),
                             [&](auto& r) { return r.AVIndex == index && r.Type == type; });
      if (it != replies_.end()) {
        const int n = std::min(static_cast<int>(it->Data.size()), std::max(capacity, 0));
        if (n > 0) std::memcpy(buffer, it->Data.data(), n);
        if (copied != nullptr) *copied = n;
        // Read before the erase, which invalidates the iterator.
        const int full = static_cast<int>(it->Data.size());
        replies_.erase(it);
        return full;
      }
    }
    // A wait on the window thread keeps its windows alive; a closing program ends it.
    if (!compat::ProcessThreadMessages()) return -1;
    // Sleeps after the reply lock is released, so the receive thread can store the awaited answer
    // meanwhile.
    Sleep(100);
  }
  return -1;
}

void CTUTKIPC::ReceiveData() {
  Log("[TUTK]__thread_ReceiveData %s, start..........", UID.c_str());
  std::vector<BYTE> buffer(kIoCtrlBuffer);
  while (!receiveStop_) {
    Sleep(200);
    // Visits the open camera slots in turn, and each may hold the loop for up to
    // kReceiveTimeoutMs. The playback slot is not polled here; playback answers come in on the
    // camera channel's own slot.
    for (int slot = 0; slot < kChannelSlots && !receiveStop_; ++slot) {
      // Looked up anew on each pass, as slots open and close while the thread runs.
      const int index = Slot(slot);
      if (index < 0) continue;
      unsigned type = 0;
      const int n = avRecvIOCtrl(index, &type, reinterpret_cast<char*>(buffer.data()),
                                 kIoCtrlBuffer, kReceiveTimeoutMs);
      if (n == AV_ER_SESSION_CLOSE_BY_REMOTE || n == AV_ER_REMOTE_TIMEOUT_DISCONNECT || n == IOTC_ER_INVALID_SID)
        sessionLost_ = true;
      // Time-outs and errors carry no message; a lost session has been noted above, which releases
      // callers waiting for a reply.
      if (n <= 0) continue;
      Log("[TUTK]DataThread Recv ok UID=%s, CMD=%2X, size=%d", UID.c_str(), type, n);
      if (receiveStop_) break;
      if (type == IOTYPE_RECORD_SEARCH_RESP || type == IOTYPE_RECORD_SEARCH_EX_RESP)
        CollectSearchAnswer(type, buffer.data(), n);
      else if (type == IOTYPE_ALARM_EVENT)
        ProccessAlarmEvent(buffer.data(), n);
      else
        StoreReply(index, type, buffer.data(), n);
      Sleep(10);
    }
  }
  Log("[TUTK]Data thread end.");
}

// --- live streams --------------------------------------------------------------

int CTUTKIPC::StartStream(int avIndex, int channel, bool* audioStarted) {
  // The order is prepare, video, audio. A failure of the first two ends the start, while failed
  // audio is only logged and reported through audioStarted, so a camera without sound still gives
  // a picture.
  BYTE prepare[2] = {};
  int r = avSendIOCtrl(avIndex, IOTYPE_STREAM_PREPARE, reinterpret_cast<char*>(prepare), 2);
  if (r < 0) {
    Log("[TUTK]StartStream prepare failed[%d]", r);
    return r;
  }
  BYTE request[8] = {};
  Put32(request, static_cast<std::uint32_t>(channel));
  r = avSendIOCtrl(avIndex, IOTYPE_VIDEO_START, reinterpret_cast<char*>(request), 8);
  if (r < 0) {
    Log("[TUTK]StartStream video failed[%d]", r);
    return r;
  }
  r = avSendIOCtrl(avIndex, IOTYPE_AUDIO_START, reinterpret_cast<char*>(request), 8);
  if (r < 0) Log("[TUTK]StartStream audio failed[%d]", r);
  if (audioStarted != nullptr) *audioStarted = r >= 0;
  return 1;
}

int CTUTKIPC::StopStream(int avIndex, int channel) {
  BYTE request[8] = {};
  Put32(request, static_cast<std::uint32_t>(channel));
  const int r = avSendIOCtrl(avIndex, IOTYPE_STREAM_STOP, reinterpret_cast<char*>(request), 8);
  if (r < 0) Log("[TUTK]StopStream failed[%d]", r);
  return r >= 0 ? 1 : 0;
}

std::shared_ptr<CIPCamStream> CTUTKIPC::StartStreamThreads(int avIndex, int channel, DvrDataCallback callback,
                                           void* user, bool live) {
  bool audio = false;
  {
    std::lock_guard<std::recursive_mutex> lock(avIndexLock_);
    const int r = StartStream(avIndex, channel, &audio);
    if (r < 0) {
      Log("[TUTK]StartStream %s, chan=%d failed %d", UID.c_str(), channel, r);
      return nullptr;
    }
  }
  auto s = std::make_shared<CIPCamStream>();
  // A playback starts with both flags off: Deliver off holds back its sound, and Started off hides
  // it from FindStreamIndex and keeps CloseStream from sending a live stop for the channel.
  s->Deliver = live;
  s->Started = live;
  s->Callback = callback;
  s->User = user;
  s->AVIndex = avIndex;
  s->Owner = this;
  s->Channel = channel;
  // The threads get a plain pointer and don't keep the stream alive. With a shared one, the last
  // reference could be dropped on a stream thread, which would then have to join itself.
  CIPCamStream* raw = s.get();
  try {
    s->VideoThread = std::thread([this, raw] { ReceiveVideo(raw); });
  } catch (...) {
    Log("[TUTK]Failed to create thread1!!!!\n");
    return nullptr;
  }
  // No audio thread is made when the camera refused the audio start.
  if (audio) {
    try {
      s->AudioThread = std::thread([this, raw] { ReceiveAudio(raw); });
    } catch (...) {
      Log("[TUTK]Failed to create thread2!!!!\n");
      return nullptr;
    }
  }
  std::lock_guard<std::mutex> lock(streamLock_);
  // Listed only once its threads run; CloseStream refuses pointers that are not in this list.
  streams_.push_back(s);
  return s;
}

std::shared_ptr<CIPCamStream> CTUTKIPC::OpenChannel(int channel, DvrDataCallback callback, void* user, int quality) {
  // Channels from 32 on have no slot of their own (slot 32 is playback).
  if (!LoggedIn || channel < 0 || channel >= ChannelCount || channel >= kChannelSlots) {
    Log("[TUTK]CTUTKIPC::OpenChannel count chan error %d", channel);
    return nullptr;
  }
  const DWORD begun = GetTickCount();
  if (closeTick_[channel] != 0 && GetTickCount() - closeTick_[channel] < kReopenGapMs) {
    // Waits for the rest of the gap: a channel closed 400 ms ago is held for about 600 ms more.
    // The second condition ends the wait even if the channel is closed again and again meanwhile.
    while (GetTickCount() - closeTick_[channel] < kReopenGapMs && GetTickCount() - begun < kReopenWaitMs)
      Sleep(10);
    Log("[TUTK]CTUTKIPC::OpenChannel Time error UID=%s, id=%d", UID.c_str(), SessionID.load());
  }
  IotcSessionInfo session{};
  // The session is checked before anything is sent, and a dead one is reported through
  // DisconnectHandler so that the owner learns of it here.
  if (SessionID < 0 || Slot(0) < 0 || IOTC_Session_Check(SessionID, &session) != IOTC_OK) {
    Log("[TUTK]CTUTKIPC::OpenChannel id error %d", SessionID.load());
    if (DisconnectHandler) DisconnectHandler();
    return nullptr;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(avIndexLock_);
    // A client already in the slot, for instance one opened by a record search, is used again.
    if (Slot(channel) < 0 && !StartClient(channel, channel, 20, "")) return nullptr;
  }
  // A negative quality leaves the camera's setting untouched. The request goes through slot 0 and
  // names the channel in its first four bytes, with the quality in the fifth.
  if (quality >= 0) {
    BYTE request[8] = {};
    Put32(request, static_cast<std::uint32_t>(channel));
    request[4] = static_cast<BYTE>(quality);
    SendIOCtrl(0, IOTYPE_STREAM_QUALITY, request, 8);
  }
  return StartStreamThreads(Slot(channel), channel, callback, user, true);
}

int CTUTKIPC::CloseStream(CIPCamStream* stream) {
  // The joins below mean this must not be called from the stream's own callback, since that runs
  // on one of the joined threads.
  if (stream == nullptr || SessionID < 0) return 0;
  std::shared_ptr<CIPCamStream> owned;
  {
    std::lock_guard<std::recursive_mutex> lock(avIndexLock_);
    {
      std::lock_guard<std::mutex> slock(streamLock_);
      auto it = std::find_if(streams_.begin(), streams_.end(), [&](auto& s) { return s.get() == stream; });
      // The pointer is only compared until it is found in the list, so one whose stream is already
      // closed is turned away without being read.
      if (it == streams_.end() || closeInProgress_) return 0;
      closeInProgress_ = true;
    }
    stream->Deliver = false;
    Log("[TUTK]close channel stream %s, %d", UID.c_str(), stream->Channel);
    // Both flags go up before the first join, so the audio thread is already finishing while the
    // video thread is waited for.
    stream->VideoStop = stream->AudioStop = true;
    if (stream->VideoThread.joinable()) stream->VideoThread.join();
    Log("[TUTK]Close VideoThread.... %s, %d", UID.c_str(), stream->Channel);
    if (stream->AudioThread.joinable()) stream->AudioThread.join();
    Log("[TUTK]Close AudioThread.... %s, %d", UID.c_str(), stream->Channel);
    const int channel = stream->Channel;
    // Only a live stream sends the stop, and only once; clearing Started also takes it out of
    // FindStreamIndex.
    if (channel >= 0 && channel < kChannelSlots && Slot(channel) >= 0 && stream->Started) {
      stream->Started = false;
      avSendIOCtrlExit(Slot(channel));
      StopStream(Slot(channel), channel);
    }
    // Starts the gap that OpenChannel keeps before opening this channel again.
    if (channel >= 0 && channel < kChannelSlots) closeTick_[channel] = GetTickCount();
    Log("[TUTK]Remove channel %s, %d", UID.c_str(), channel);
    {
      std::lock_guard<std::mutex> slock(streamLock_);
      auto it = std::find_if(streams_.begin(), streams_.end(), [&](auto& s) { return s.get() == stream; });
      // Searched for again because the list was unlocked during the joins and its iterators may no
      // longer hold. Moving the reference out keeps the stream alive until the locks are released.
      owned = std::move(*it);
      streams_.erase(it);
    }
    Log("[TUTK]closed channel %s, %d", UID.c_str(), channel);
    closeInProgress_ = false;
  }
  owned.reset();
  Sleep(300);
  return 0;
}

int CTUTKIPC::FindStreamIndex(int channel) {
  // Gives the first started live stream on the channel; playbacks don't count, as their Started
  // flag is off.
  std::lock_guard<std::mutex> lock(streamLock_);
  for (auto& s : streams_)
    if (s->Channel == channel && s->Started) return s->AVIndex;
  return -1;
}

void CTUTKIPC::ReceiveVideo(CIPCamStream* s) {
  // Frames are received behind room left for the header, so header and frame reach the callback as
  // one block without copying the frame.
  std::vector<BYTE> buffer(sizeof(HXVideoFrameHeader) + kVideoBuffer);
  BYTE* frame = buffer.data() + sizeof(HXVideoFrameHeader);
  unsigned lastIndex = 0;
  while (!s->VideoStop) {
    IotcFrameInfo info{};
    unsigned index = 0;
    const int size = avRecvFrameData2(s->AVIndex, reinterpret_cast<char*>(frame), kVideoBuffer,
                                      reinterpret_cast<char*>(&info), sizeof info, &index);
    // Nothing has arrived yet, so the thread rests before asking again and checks the stop flag on
    // the way.
    if (size == AV_ER_DATA_NOREADY) {
      Sleep(200);
      continue;
    }
    if (size == AV_ER_INCOMPLETE_FRAME || size == AV_ER_LOSED_THIS_FRAME) continue;
    if (size == AV_ER_SESSION_CLOSE_BY_REMOTE || size == AV_ER_REMOTE_TIMEOUT_DISCONNECT ||
        size == IOTC_ER_INVALID_SID)
      break;
    if (size <= 0) {
      Log("[TUTK2]size small %d, size=%d", s->AVIndex, size);
      Sleep(5);
      continue;
    }
    // After a gap every frame waits for the next key frame.
    if (info.Flags != 1 && index != lastIndex + 1) {
      Sleep(1);
      continue;
    }
    // Only an accepted frame moves this on. With 7 as the last, a non-key frame 9 is skipped, and
    // so is 10, because 8 is still expected; a key frame 12 is taken and 13 follows normally.
    lastIndex = index;
    if (s->VideoStop) break;
    // Other frame kinds are not delivered, yet they have been counted above so the next index
    // doesn't look like a gap.
    if (info.Flags != 0 && info.Flags != 1) continue;
    // The header carries the bare frame size, while the length passed to the callback includes the
    // header.
    const HXVideoFrameHeader header =
        HXMakeVideoFrameHeader(static_cast<std::uint32_t>(size), info.Timestamp, info.Flags == 1);
    std::memcpy(buffer.data(), &header, sizeof header);
    if (s->Callback != nullptr)
      s->Callback(s->AVIndex, 0, buffer.data(), size + static_cast<int>(sizeof header), s->User);
  }
  // Reached after a requested stop as well as after a lost session, so Ended alone doesn't say
  // which it was.
  s->Ended = true;
  Log("[TUTK][thread_ReceiveVideo] thread exit %s, id=%d\n", UID.c_str(), s->AVIndex);
}

void CTUTKIPC::ReceiveAudio(CIPCamStream* s) {
  std::vector<BYTE> buffer(sizeof(HXAudioFrameHeader) + kAudioBuffer);
  BYTE* data = buffer.data() + sizeof(HXAudioFrameHeader);
  while (!s->AudioStop) {
    const int buffered = avCheckAudioBuf(s->AVIndex);
    if (buffered < 0) break;
    // One frame is read per pass. With 32 buffered, three are taken; at 29 the thread sleeps 300
    // ms for more.
    if (buffered < kAudioBacklog) {
      Sleep(300);
      continue;
    }
    IotcFrameInfo info{};
    unsigned index = 0;
    const int length = avRecvAudioData(s->AVIndex, reinterpret_cast<char*>(data), kAudioBuffer,
                                       reinterpret_cast<char*>(&info), sizeof info, &index);
    if (index == 1) Log("[TUTK]--- Audio Formate: %s ---, id=%d\n", AudioCodecName(info.Codec), s->AVIndex);
    if (length == AV_ER_SESSION_CLOSE_BY_REMOTE) {
      std::printf("[thread_ReceiveAudio] AV_ER_SESSION_CLOSE_BY_REMOTE\n");
      break;
    }
    if (length == AV_ER_REMOTE_TIMEOUT_DISCONNECT) {
      std::printf("[thread_ReceiveAudio] AV_ER_REMOTE_TIMEOUT_DISCONNECT\n");
      break;
    }
    if (length == IOTC_ER_INVALID_SID) {
      std::printf("[thread_ReceiveAudio] Session cant be used anymore\n");
      break;
    }
    if (length == AV_ER_LOSED_THIS_FRAME) {
      std::printf("AV_ER_LOSED_THIS_FRAME[%d]\n", index);
      continue;
    }
    if (length <= 0) {
      std::printf("Other error[%d]!!!\n", length);
      continue;
    }
    // The header names the codec learned at login, not the one in the frame's own info, which is
    // only logged.
    const HXAudioFrameHeader header = HXMakeAudioFrameHeader(static_cast<std::uint32_t>(length),
                                                             info.Timestamp, AudioCodec);
    std::memcpy(buffer.data(), &header, sizeof header);
    // Deliver is looked at here and not in ReceiveVideo, so it switches the sound alone.
    if (s->Deliver && s->Callback != nullptr)
      s->Callback(s->AVIndex, 0, buffer.data(), length + static_cast<int>(sizeof header), s->User);
  }
}

// --- record search and playback ---------------------------------------------------

int CTUTKIPC::FindFile(int channel, const SYSTEMTIME* start, const SYSTEMTIME* end, int eventType,
                       int variant) {
  if (start == nullptr || channel < 0 || channel >= kChannelSlots) return 0;
  SYSTEMTIME last = end != nullptr ? *end : *start;
  // Without an end the search runs to 23:59:59 on the start's day.
  if (end == nullptr) {
    last.wHour = 23;
    last.wMinute = 59;
    last.wSecond = 59;
  }
  BYTE request[36] = {};
  Put32(request, static_cast<std::uint32_t>(channel));
  const DeviceTime from = LocalToDevice(*start);
  const DeviceTime to = LocalToDevice(last);
  // Layout of the request: channel at 0, start at 4, end at 12, event type at 20. Bytes 24 to 35
  // repeat the first twelve, and only the extended search sends them.
  std::memcpy(request + 4, &from, 8);
  std::memcpy(request + 12, &to, 8);
  request[20] = static_cast<BYTE>(eventType);
  std::memcpy(request + 24, request, 12);
  {
    std::lock_guard<std::mutex> lock(searchLock_);
    // The old results go before the request is sent; clearing them afterwards could wipe out a
    // quick first answer.
    searchItems_.clear();
    searchCount_ = 0;
    searchDone_ = searchProgress_ = false;
  }
  Log("search %d,%d == %d,%d", start->wDay, start->wHour, last.wDay, last.wHour);
  {
    std::lock_guard<std::recursive_mutex> lock(avIndexLock_);
    if (Slot(channel) < 0 && !StartClient(channel, channel, 20, " Play")) return 0;
  }
  const bool ex = variant == 28;
  // Variant 28 selects the extended search with all 36 bytes; other variants send the first 24.
  SendIOCtrl(channel, ex ? IOTYPE_RECORD_SEARCH_EX : IOTYPE_RECORD_SEARCH, request, ex ? 36 : 24);
  DWORD window = GetTickCount();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(searchLock_);
      if (searchDone_) break;
      // The limit is for silence, not for the whole search. Each packet that sets searchProgress_
      // earns another 10-second window, and a window that ends without one gives up with 0.
      if (GetTickCount() - window >= kSearchWindowMs) {
        window = GetTickCount();
        if (!searchProgress_) return 0;
        searchProgress_ = false;
      }
    }
    if (!compat::ProcessThreadMessages()) {
      std::lock_guard<std::mutex> lock(searchLock_);
      // A closing program ends the wait, but an answer that was completed in the meantime is still
      // used.
      if (!searchDone_) return 0;
      break;
    }
    Sleep(30);
  }
  std::lock_guard<std::mutex> lock(searchLock_);
  Log("Find File Count =%d", searchCount_);
  std::vector<RecordEventItem> kept;
  for (auto it = searchItems_.rbegin(); it != searchItems_.rend(); ++it) {
    const SYSTEMTIME local = DeviceToLocal(it->Time);
    // Compared after conversion to local time, because one local day may spread over two UTC
    // dates.
    if (local.wDay != start->wDay) continue;
    Log("[TUTK]file is (%d) day=%d, hour=%d, min=%d, sec=%d", it->EventType, local.wDay, local.wHour,
        local.wMinute, local.wSecond);
    kept.push_back(*it);
  }
  std::reverse(kept.begin(), kept.end());
  // The filtered list replaces the collected one, in arrival order, since the backward walk is
  // reversed again. CopyFindResults and PlayFile then see the same entries that were counted.
  searchItems_ = std::move(kept);
  searchCount_ = static_cast<int>(searchItems_.size());
  return searchCount_;
}

void CTUTKIPC::CollectSearchAnswer(unsigned type, const BYTE* data, int length) {
  // Twelve bytes of header come before the items: total at 4, end flag at 9, this packet's count
  // at 10. A shorter packet is dropped whole.
  if (length < 12) return;
  const bool ex = type == IOTYPE_RECORD_SEARCH_EX_RESP;
  const std::size_t itemSize = ex ? 24 : 12;
  const int total = static_cast<int>(Le32(data + 4));
  const BYTE endFlag = data[9];
  // A packet's own count is trusted only as far as the packet holds items.
  const int held = static_cast<int>((static_cast<std::size_t>(length) - 12) / itemSize);
  // A plain packet of 60 bytes has room for (60 - 12) / 12 = 4 items, so a stated count of 10 is
  // reduced to 4.
  const int count = std::min<int>(data[10], held);
  std::lock_guard<std::mutex> lock(searchLock_);
  const bool first = searchCount_ == 0;
  searchCount_ = first ? count : total;
  if (ex) Log("IOTYPE_USER_IPCAM_LISTRECORD_RESP %d,%d", count, total);
  // Items beyond kMaxFoundItems are dropped, though the packet's end flag is still honoured below.
  for (int i = 0; i < count && static_cast<int>(searchItems_.size()) < kMaxFoundItems; ++i) {
    const BYTE* p = data + 12 + i * itemSize;
    RecordEventItem item{};
    std::memcpy(&item.Time, p, 8);
    if (ex) {
      item.EventType = p[16];
    } else {
      item.EventType = p[8];
      item.Status = p[9];
    }
    searchItems_.push_back(item);
  }
  if (first) {
    searchProgress_ = true;
    if (endFlag == 1) searchDone_ = true;
    Log(ex ? "[======*****]" : "[======]");
  } else if (endFlag == 1) {
    searchDone_ = true;
  } else {
    searchProgress_ = true;
  }
}

std::vector<RecordEventItem> CTUTKIPC::CopyFindResults(int capacity) {
  std::lock_guard<std::mutex> lock(searchLock_);
  // A negative capacity counts as zero, and the result is a copy, so the caller needs no lock to
  // read it.
  const std::size_t n = std::min<std::size_t>(searchItems_.size(), std::max(capacity, 0));
  return {searchItems_.begin(), searchItems_.begin() + n};
}

std::shared_ptr<CIPCamStream> CTUTKIPC::PlayFile(int channel, const SYSTEMTIME* start, DvrDataCallback callback,
                                 int, void* user) {
  if (start == nullptr || channel < 0 || channel >= kChannelSlots) return nullptr;
  RecordEventItem item{};
  {
    std::lock_guard<std::mutex> lock(searchLock_);
    // A recording is identified by its local day, hour, minute and second, so a search has to have
    // listed it first and the caller passes its start time unchanged.
    auto it = std::find_if(searchItems_.begin(), searchItems_.end(), [&](const RecordEventItem& i) {
      const SYSTEMTIME t = DeviceToLocal(i.Time);
      return t.wDay == start->wDay && t.wHour == start->wHour && t.wMinute == start->wMinute &&
             t.wSecond == start->wSecond;
    });
    if (it == searchItems_.end()) {
      Log("CTUTKIPC::PlayFile event is NULL %d", channel);
      return nullptr;
    }
    item = *it;
  }
  BYTE request[24] = {};
  Put32(request, static_cast<std::uint32_t>(channel));
  Put32(request + 4, kPlayStart);
  std::memcpy(request + 12, &item.Time, 8);
  // Starting a playback may take the camera longer, so this one wait gets 10 seconds; the former
  // limit is put back right after it.
  const int timeout = CommandTimeout.exchange(10000);
  BYTE answer[12] = {};
  int copied = 0;
  int got = -1;
  if (SendIOCtrl(channel, IOTYPE_RECORD_PLAY, request, sizeof request) >= 0)
    got = WaitIOCtrlReply(channel, IOTYPE_RECORD_PLAY_RESP, answer, sizeof answer, &copied);
  CommandTimeout = timeout;
  if (got < 0 || copied < 8) return nullptr;
  // The second word is the IOTC channel on which the camera will serve the recording, and the AV
  // client below is opened on it.
  const std::uint32_t served = Le32(answer + 4);
  Log("[TUTK]PlayFile result=%d", static_cast<int>(served));
  // The value is unsigned, so a negative answer is refused too: -1 reads as 4294967295.
  if (served > 100) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(avIndexLock_);
  // One playback per login: one still running ends here, its slot with it.
  if (playback_ != nullptr) CloseStream(playback_.get());
  playback_ = nullptr;
  StopClient(kPlaybackSlot);
  if (!StartClient(kPlaybackSlot, static_cast<int>(served), 15, " Play")) return nullptr;
  Log("[TUTK]PlayFile id=%d", Slot(kPlaybackSlot));
  // The data comes through the playback slot while the stream keeps the camera channel's number,
  // which PlayControl needs for its requests.
  playback_ = StartStreamThreads(Slot(kPlaybackSlot), channel, callback, user, false);
  if (playback_ == nullptr) StopClient(kPlaybackSlot);  // a failed start leaves no slot open
  return playback_;
}

int CTUTKIPC::StopPlay(CIPCamStream* stream) {
  std::lock_guard<std::recursive_mutex> lock(avIndexLock_);
  // CloseStream takes avIndexLock_ again on this thread, which works because the mutex is
  // recursive.
  CloseStream(stream);
  // A playback that another one replaced no longer owns the slot.
  if (stream != playback_.get()) return 1;
  playback_ = nullptr;
  StopClient(kPlaybackSlot);
  return 1;
}

int CTUTKIPC::PlayControl(CIPCamStream* stream, int code, int* out) {
  Log("IotcNet_FilePlayControl %d, cmd=%d", stream->Channel, code);
  // 4104 is acknowledged without telling the camera, and 4103 reports 0. Only 4096 (play) and 4097
  // (pause) become requests; other codes return 0.
  if (code == 4104) return 1;
  if (code == 4103) {
    if (out != nullptr) *out = 0;
    return 0;
  }
  if (code != 4096 && code != 4097) return 0;
  BYTE request[24] = {};
  Put32(request, static_cast<std::uint32_t>(stream->Channel));
  Put32(request + 4, code == 4096 ? kPlayStart : kPlayPause);
  // Control goes through the camera channel's slot, not the playback slot, which carries only the
  // recorded data.
  return SendIOCtrl(stream->Channel, IOTYPE_RECORD_PLAY, request, sizeof request) >= 0 ? 1 : 0;
}

// --- talk, alarms, PTZ -------------------------------------------------------------

int CTUTKIPC::VoiceStart() {
  if (SessionID < 0 || Slot(0) < 0) return -1;
  // One talk at a time: a talk thread still waiting for the camera refuses another.
  if (talkRunning_) return -1;
  // A finished thread still has to be joined, as assigning to a joinable std::thread ends the
  // program.
  if (talkThread_.joinable()) talkThread_.join();
  // For talk the roles are reversed: this side serves on a free channel and the camera, told its
  // number, joins as the client.
  const int channel = IOTC_Session_Get_Free_Channel(SessionID);
  if (channel < 0) return -1;
  BYTE request[8] = {};
  Put32(request, static_cast<std::uint32_t>(channel));
  const int r = SendIOCtrl(0, IOTYPE_TALK_START, request, sizeof request);
  if (r < 0) {
    Log("[TUTK]VoiceStart send failed[%d]", r);
    return -1;
  }
  talkChannel_ = channel;
  talkStop_ = false;
  // Set before the thread exists, so VoiceStop can't mistake a talk that is just starting for one
  // that has finished.
  talkRunning_ = true;
  try {
    talkThread_ = std::thread([this] { Speaker(); });
  } catch (...) {
    talkRunning_ = false;
    Log("[TUTK]Failed to create voice thread1!!!!\n");
    return -1;
  }
  return 1;
}

void CTUTKIPC::Speaker() {
  const int channel = talkChannel_;
  const int index = talkStop_ ? AV_ER_EXIT
                              : avServStart(SessionID, nullptr, nullptr, kTalkWaitSec, 0,
                                            static_cast<unsigned char>(channel));
  if (index < 0) {
    Log("[TUTK]avServStart failed[%d], Chan=%d\n", index, channel);
  } else if (talkStop_) {
    avServStop(index);  // the camera joined as the talk was being stopped
  } else {
    Log("[TUTK][thread_Speaker] Starting avIndex[%d]....\n", index);
    // Publishing the index opens the way for VoiceSendData, which returns -1 until the camera has
    // joined.
    talkAVIndex_ = index;
  }
  // Comes last, because VoiceStop keeps breaking off the wait until this turns false and only then
  // joins.
  talkRunning_ = false;
}

int CTUTKIPC::VoiceSendData(const BYTE* data, int length) {
  const int index = talkAVIndex_;
  // The stop flag is tested as well, so no more sound is sent once VoiceStop has begun.
  if (SessionID < 0 || index < 0 || talkStop_ || data == nullptr || length <= 0) return -1;
  IotcFrameInfo info{};
  info.Codec = kTalkCodecSpeex;
  info.Flags = 2;
  const int r = avSendAudioData(index, reinterpret_cast<const char*>(data), length, &info, sizeof info);
  Log("[TUTK]VoiceSendData %s, size=%d, ret=%d", UID.c_str(), length, r);
  return r;
}

int CTUTKIPC::VoiceStop() {
  Log("[TUTK]close voice %d, vid=%d", talkChannel_.load(), talkAVIndex_.load());
  // The talk thread may still wait for the camera: end its wait and join it
  // before anything it writes goes away.
  talkStop_ = true;
  if (talkThread_.joinable()) {
    Log("[TUTK]start stop voice thread %d", talkChannel_.load());
    while (talkRunning_) {
      // Repeated because a single call may arrive before the thread has begun to wait in
      // avServStart.
      avServExit(SessionID, static_cast<unsigned char>(talkChannel_.load()));
      Sleep(10);
    }
    talkThread_.join();
    Log("[TUTK]end stop voice thread %d", talkChannel_.load());
  }
  // Taking the index and resetting it in one step means one caller sends the stop message; a talk
  // the camera did not join has none to send and returns 0.
  const int index = talkAVIndex_.exchange(-1);
  if (index < 0 || Slot(0) < 0) return 0;
  BYTE request[4] = {};
  Put32(request, static_cast<std::uint32_t>(talkChannel_.load()));
  SendIOCtrl(0, IOTYPE_TALK_STOP, request, sizeof request);
  avServStop(index);
  avServExit(SessionID, static_cast<unsigned char>(talkChannel_.load()));
  return 1;
}

void CTUTKIPC::ProccessAlarmEvent(const BYTE* data, int length) {
  if (!AlarmEventHandler || !LoggedIn) return;
  BYTE event[24] = {};
  // The handler gets 24 bytes whatever the camera sent: a 20-byte event leaves the last four zero,
  // and a longer one is cut.
  std::memcpy(event, data, std::clamp(length, 0, 24));
  Log("[TUTK]ProccessAlarmEvent %s, %d", UID.c_str(), static_cast<int>(Le32(event + 16)));
  // Runs on the receive thread, so a slow handler delays replies, and one that called Logout would
  // make the thread wait for itself.
  AlarmEventHandler(event);
}

int CTUTKIPC::PTZControl(int channel, const BYTE message[8]) {
  // The command travels over the channel's running live stream, so without an open one the result
  // is -1.
  const int index = FindStreamIndex(channel);
  if (index < 0) return -1;
  Log("CTUTKIPC::PTZControl cmd=%d, param=%d, stop=%d, id=%d", message[0], message[1],
      message[0] == 0 ? 1 : 0, index);
  return avSendIOCtrl(index, IOTYPE_PTZ, reinterpret_cast<const char*>(message), 8);
}

}  // namespace iotcnet
