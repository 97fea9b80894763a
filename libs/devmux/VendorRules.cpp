/*
 * Holds the talk, alarm, second-login, search and recording-state steps that adapters share over a
 * bound vendor library. Entries are looked up by name when a step runs, so a class has to be
 * started first; a missing entry is skipped or turns into 0, false or -1. Outgoing talk is coded
 * from PCM to A-law, framed with an eight-byte head and sent on the line's handle, while incoming
 * A-law is decoded in chunks and passed to a callback. The notify windows are shared by class name
 * behind one mutex.
 */
#include "libs/devmux/VendorRules.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "compat/debuglog.h"
#include "compat/messages.h"
#include "libs/devmux/HikNetDVRCore.h"
#include "libs/devmux/lib/VendorSdk.h"

namespace devmux {

namespace {

// Fifteen seconds as a fraction of a day, about 0.000174, to compare with differences of
// NowDateTime values.
constexpr double kTalkTimeoutDays = 15.0 / 86400.0;
constexpr int kTalkHeadSize = 8;
constexpr int kTalkPayloadMost = 4000;  // the larger of the two kinds' caps
constexpr int kTalkDecodedMost = 1601;
// The talk block: 6 fixed bytes, the payload length (16-bit LE), the A-law bytes.
constexpr std::uint8_t kTalkHead[6] = {0x00, 0x00, 0x01, 0xF0, 0x0E, 0x02};
constexpr int kRecordStateLength = VENDORNET_RECORD_STATE_SIZE;

#define VN(library, name) (library).Get<PFN_VendorNet_##name>(#name)

// The class notify windows, by class name. One left by a class kept started
// goes when the probe library is unloaded, with the code it would call.
class NotifySink : public compat::MessageSink {
 public:
  // Notices are accepted and dropped; the sink is there so that Start has a window handle to give
  // the library.
  bool Post(UINT, WPARAM, LPARAM) override { return true; }
  LRESULT Send(UINT, WPARAM, LPARAM) override { return 0; }
};
struct NotifyWindows {
  std::mutex m;
  std::map<std::string, HWND> windows;
  ~NotifyWindows() {
    for (auto& [name, window] : windows)
      if (window != nullptr) compat::UnregisterSink(window);
  }
};
NotifyWindows& Windows() {
  static NotifyWindows w;
  return w;
}

// Writes the head only, low length byte first: a payload of 500 (0x01F4) puts 0xF4 in block[6] and
// 0x01 in block[7]. The block needs room for eight bytes.
void PutTalkHead(std::uint8_t* block, int payload) {
  std::memcpy(block, kTalkHead, sizeof kTalkHead);
  block[6] = static_cast<std::uint8_t>(payload & 0xFF);
  block[7] = static_cast<std::uint8_t>((payload >> 8) & 0xFF);
}

// The two readings differ when only higher bits are set: 0x0100 is true as a whole but false with
// lowByte.
bool Answered(std::int32_t answer, bool lowByte) { return (lowByte ? answer & 0xFF : answer) != 0; }

}  // namespace

std::uint32_t VendorLastError(TVendorLibrary& library) {
  auto fn = VN(library, GetLastError);
  return fn != nullptr ? fn() : 0;
}

std::uint32_t VendorSDKVersion(TVendorLibrary& library) {
  auto fn = VN(library, GetSDKVersion);
  return fn != nullptr ? fn() : 0;
}

bool StartVendorClass(const char* className) {
  TVendorLibrary* library = VendorLibraryFor(className);
  if (library == nullptr) return false;
  NotifyWindows& w = Windows();
  // Held through library->Start as well, so start-ups run one at a time; Bind takes no lock of its
  // own.
  std::lock_guard<std::mutex> g(w.m);
  // A new class gets a null slot here, and the reference lets the assignments below change the map
  // itself. A class started again finds its window and reuses it.
  HWND& window = w.windows[className];
  if (window == nullptr) window = compat::RegisterSink(std::make_shared<NotifySink>());
  if (library->Start(window)) return true;
  compat::UnregisterSink(window);
  // Emptied so that the next start-up registers a new window instead of passing on the freed one.
  window = nullptr;
  return false;
}

void StopVendorClass(const char* className) {
  // The library is stopped before its window goes, so a notice raised during Cleanup still has a
  // target.
  if (TVendorLibrary* library = VendorLibraryFor(className)) library->Stop();
  NotifyWindows& w = Windows();
  std::lock_guard<std::mutex> g(w.m);
  auto it = w.windows.find(className);
  if (it == w.windows.end()) return;
  if (it->second != nullptr) compat::UnregisterSink(it->second);
  it->second = nullptr;
}

// The name must be in the library table: for others VendorLibraryFor answers nullptr, which
// Library() would dereference.
TVendorNetDVR::TVendorNetDVR(const char* className) : library_(VendorLibraryFor(className)) {}

bool TTalkLine::Start(TVendorLibrary& library, bool loggedIn, std::int32_t login, VENDORNET_TALK_CB callback,
                      void* user) {
  if (!loggedIn) {
    handle_ = 0;
    return false;
  }
  // An open connection keeps the callback and user it was started with; those of this call are not
  // used.
  if (handle_ > 0) return true;
  auto start = VN(library, VoiceComStart);
  if (start == nullptr) return false;
  // Negative answers are stored as 0, so handle_ > 0 is the one test for an open line.
  handle_ = std::max<LONG>(start(login, callback, user), 0);
  if (handle_ > 0) {
    if (auto volume = VN(library, SetVoiceComVolume)) volume(handle_, 0xFFFF);
    lastSent_ = 0;
  }
  return handle_ > 0;
}

void TTalkLine::Stop(TVendorLibrary& library) {
  if (handle_ > 0)
    if (auto stop = VN(library, VoiceComStop)) stop(handle_);
  handle_ = 0;
  lastSent_ = 0;
}

bool TTalkLine::TimedOut() const {
  const double now = NowDateTime();
  // One silent direction is enough: with the last block sent 16 seconds ago and the last one heard
  // 2 seconds ago, the line has timed out.
  return now - lastSent_ > kTalkTimeoutDays || now - lastReceived_ > kTalkTimeoutDays;
}

std::int32_t TTalkLine::Send(TVendorLibrary& library, const std::uint8_t* bytes, int length) {
  auto send = VN(library, SetVoiceComData);
  if (send == nullptr) return 0;
  const std::int32_t result = send(handle_, bytes, length);
  // Stamped whatever the library answered, so a refused block also counts as sent for TimedOut.
  lastSent_ = NowDateTime();
  return result;
}

std::int32_t TTalkLine::SendEmptyBlock(TVendorLibrary& library) {
  std::uint8_t block[kTalkHeadSize];
  PutTalkHead(block, 0);
  return Send(library, block, kTalkHeadSize);
}

std::int32_t TTalkLine::SendG711(TVendorLibrary& library, const TG711aVoice& voice, const void* pcm, int length,
                                 int cap, bool lowByte) {
  // Two bytes make one 16-bit sample, the least that can be coded.
  if (handle_ <= 0 || VN(library, SetVoiceComData) == nullptr || pcm == nullptr || length < 2) return 0;
  // The upper bound keeps the coded bytes inside block; the lower one keeps the loop's step above
  // zero.
  cap = std::clamp(cap, 1, kTalkPayloadMost);
  // Long input goes out in as many blocks as it takes, nothing of it dropped.
  const auto* in = static_cast<const std::uint8_t*>(pcm);
  std::uint8_t block[kTalkHeadSize + kTalkPayloadMost];
  std::int32_t result = 0;
  // Each step takes 2 * cap PCM bytes, which code to cap bytes. With cap 500 and length 2500 the
  // blocks carry 500, 500 and 250 payload bytes. A single byte left over is no sample and starts
  // no block.
  for (int at = 0; at + 1 < length; at += 2 * cap) {
    const int take = std::min(length - at, 2 * cap);
    const int coded = voice.Encode(in + at, take, block + kTalkHeadSize, cap);
    // Answers 0 even when earlier blocks have already gone out.
    if (coded <= 0) return 0;
    PutTalkHead(block, coded);
    result = Send(library, block, kTalkHeadSize + coded);
    if (!Answered(result, lowByte)) break;
  }
  return result;
}

void DecodeTalk(const TG711aVoice& voice, const std::uint8_t* alaw, std::uint32_t length, int room,
                TNetDVRBase* self, const std::function<void(TNetDVRBase*, const void*, int)>& deliver) {
  std::uint8_t pcm[kTalkDecodedMost];
  // At least 2, since a chunk of 0 would never advance the loop. At the most, 1601 / 2 gives
  // chunks of 800 coded bytes, so 1600 PCM bytes.
  room = std::clamp(room, 2, kTalkDecodedMost);
  // Two PCM bytes for each coded byte: a chunk is what fits the buffer.
  const auto chunk = static_cast<std::uint32_t>(room / 2);
  for (std::uint32_t at = 0; at < length; at += chunk) {
    const int n = voice.Decode(alaw + at, static_cast<int>(std::min(chunk, length - at)), pcm, room);
    if (n > 0) deliver(self, pcm, n);
  }
}

bool TakeDeviceRecord(TNetDVRBase& adapter, const BYTE* device, const std::function<void(int)>& addChannel) {
  // Must be read before ChannelCount is set below. A device that reports 0 channels leaves the
  // count at 0, so its next login counts as the first again.
  const bool first = adapter.ChannelCount == 0;
  adapter.AlarmInCount = device[VENDORNET_DEVICEINFO_ALARMIN];
  adapter.AlarmOutCount = device[VENDORNET_DEVICEINFO_ALARMOUT];
  adapter.DeviceType = device[VENDORNET_DEVICEINFO_TYPE];
  const int count = device[VENDORNET_DEVICEINFO_CHANNELS];
  if (first) {
    adapter.ClearChannels();
    for (int i = 0; i < count; ++i) addChannel(i);
  }
  adapter.ChannelCount = static_cast<std::uint8_t>(count);
  return first;
}

bool RearmAlarm(TVendorLibrary& library, std::int32_t login, void* user, bool& armed) {
  auto stop = VN(library, StopAlarm);
  auto start = VN(library, StartAlarm);
  // Ends an earlier arming before the new one; its answer is not looked at, and a library without
  // StopAlarm still goes on to StartAlarm.
  if (stop != nullptr) stop(login);
  if (start == nullptr) return false;
  // Only the low byte counts here, so an answer of 0x0100 leaves armed false.
  armed = (start(login, 0, user) & 0xFF) != 0;
  return armed;
}

std::int32_t SecondLogin(TVendorLibrary& library, const TNetDVRBase& adapter, std::int32_t& secondLogin) {
  if (secondLogin > 0) return secondLogin;
  auto login = VN(library, Login);
  if (login == nullptr) return 0;
  const std::string host = adapter.NeedsDNS ? ResolveHost(adapter.Host) : adapter.Host;
  const LONG answer = login(host.c_str(), adapter.User.c_str(), adapter.Password.c_str(), adapter.Port, nullptr);
  secondLogin = answer > 0 ? answer : 0;
  return secondLogin;
}

void DropSubStream(TVendorLibrary& library, std::atomic<int>& subStreams, std::int32_t& secondLogin) {
  int count = subStreams.load();
  // A failed exchange reloads count, so zero is checked again before each try. A plain decrement
  // could go to -1 when two closes meet at 1.
  while (count > 0 && !subStreams.compare_exchange_weak(count, count - 1)) {
  }
  // Also reached when the count was 0 already, so a second login left without sub streams is
  // logged out too.
  if (subStreams.load() == 0 && secondLogin > 0) {
    if (auto logout = VN(library, Logout)) logout(secondLogin);
    secondLogin = 0;
  }
}

bool StreamClosed(TVendorLibrary& library, std::int32_t answer, bool lowByte) {
  if (Answered(answer, lowByte)) return true;
  const std::uint32_t error = VendorLastError(library);
  compat::OutputDebugString("KQW CloseChannel:" + std::to_string(error));
  return error == VENDORNET_ERR_STREAM_CLOSED;
}

std::int32_t SearchVendorDevices(TVendorLibrary& library, std::int32_t timeout, void* buffer, std::int32_t* count) {
  auto init = VN(library, SearchInit);
  auto open = VN(library, SearchOpen);
  auto get = VN(library, SearchGetIPData);
  // Init comes last in the test, so no search is begun when the entries to open or read it are
  // missing.
  if (init == nullptr || open == nullptr || get == nullptr || init() <= 0) return -1;
  open(0, timeout);
  LONG size = count != nullptr ? *count : 0;
  return get(0, buffer, &size);
}

std::int32_t CloseVendorSearch(TVendorLibrary& library) {
  auto close = VN(library, SearchClose);
  auto deinit = VN(library, SearchDeInit);
  if (close == nullptr) return -1;
  // Undoes SearchVendorDevices in reverse: the search is closed before its set-up is released.
  // Without SearchClose neither call is made.
  close(0);
  return deinit != nullptr ? deinit(0) : -1;
}

std::int32_t SetVendorSearchDevice(TVendorLibrary& library, std::int32_t index, const std::string& user,
                                   const std::string& password, const void* record) {
  auto fn = VN(library, SearchSetIPData);
  return fn != nullptr ? fn(0, index, user.c_str(), password.c_str(), const_cast<void*>(record)) : -1;
}

bool SetRecordStateText(TVendorLibrary& library, std::int32_t login, std::uint8_t channel, char state, bool lowByte) {
  // One character per channel: a channel beyond the text, or beyond what
  // the device answered, has no place to write.
  if (channel >= kRecordStateLength) return false;
  auto query = VN(library, QueryRecord);
  auto setup = VN(library, SetupRecord);
  if (query == nullptr || setup == nullptr) return false;
  // Zeroed and one character longer than the text, so it stays terminated even when all places are
  // filled.
  char text[kRecordStateLength + 1] = {};
  LONG length = kRecordStateLength;
  if (!Answered(query(login, text, &length), lowByte)) return false;
  // The answered length comes from the library, so it is held within the buffer before it is used
  // as a bound.
  length = std::clamp<LONG>(length, 0, kRecordStateLength);
  if (channel >= length) return false;
  // The rest of the text goes back as it was read: with 16 characters answered and channel 3, only
  // text[3] changes and all 16 are sent.
  text[channel] = state;
  return Answered(setup(login, text, length), lowByte);
}

char RecordKindDigit(std::int32_t kind) {
  // Negated as unsigned, because the lowest 32-bit value has no positive counterpart: -2147483648
  // becomes 2147483648 and gives '2'. In the same way -37 becomes 37, then 3, and gives '3'.
  std::uint32_t v = kind < 0 ? 0u - static_cast<std::uint32_t>(kind) : static_cast<std::uint32_t>(kind);
  while (v >= 10) v /= 10;
  return static_cast<char>('0' + v);
}

#undef VN

}  // namespace devmux
