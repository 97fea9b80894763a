#pragma once
// The device adapter framework: one abstract adapter per device library, the
// camera channels under it and the two streams of each channel.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compat/datetime.h"
#include "compat/thread.h"
#include "compat/wintypes.h"

class TNetDVRBase;
class TDVRChannel;
class TSubChannel;
class TCruise;

// The device series list: the type code of a device is its row.
constexpr int DVRSeriesCount = 38;
extern const char* const DVRSeriesNames[DVRSeriesCount];
// Device kinds, index 0..3.
extern const char* const DVRKindNames[4];

// Type codes that have an adapter of their own.
constexpr BYTE HikTypeCode = 0;
constexpr BYTE HXTypeCode = 10;
constexpr BYTE P2PTypeCode = 32;

enum class TAdapterClass { Hik, HX, Iotc };
// The adapter class that serves a type code: 10 the HX adapter, 32 the P2P
// adapter when its library is bound, every other code the Hik adapter.
TAdapterClass AdapterClassFor(int typeCode, bool iotcNetBound);

// An event: a handler the owner sets, called from library threads. Setting
// and firing may race (readers hook channels while data flows), so the
// handler is swapped atomically; a call in flight may still run the old one.
template <typename... Args>
class TDVREvent {
 public:
  using Handler = std::function<void(Args...)>;
  void Set(Handler h) {
    handler_.store(h ? std::make_shared<const Handler>(std::move(h)) : nullptr);
  }
  void Clear() { handler_.store(nullptr); }
  bool Assigned() const { return handler_.load() != nullptr; }
  void operator()(Args... args) const {
    if (auto h = handler_.load()) (*h)(args...);
  }

 private:
  std::atomic<std::shared_ptr<const Handler>> handler_;
};

// A text one thread replaces while others read it (a channel's name: the
// device's names arrive on a worker while windows show them): every read
// copies it under its lock, so nobody sees it half replaced.
class TSharedText {
 public:
  TSharedText() = default;
  explicit TSharedText(std::string text) : text_(std::move(text)) {}
  TSharedText(const TSharedText& other) : text_(other.Get()) {}
  TSharedText& operator=(std::string text) {
    std::lock_guard g(lock_);
    text_ = std::move(text);
    return *this;
  }
  TSharedText& operator=(const TSharedText& other) {
    if (this != &other) *this = other.Get();
    return *this;
  }
  operator std::string() const { return Get(); }
  std::string Get() const {
    std::lock_guard g(lock_);
    return text_;
  }
  friend bool operator==(const TSharedText& a, std::string_view b) { return a.Get() == b; }
  friend bool operator==(const TSharedText& a, const TSharedText& b) { return a.Get() == b.Get(); }
  friend std::ostream& operator<<(std::ostream& out, const TSharedText& t) { return out << t.Get(); }

 private:
  mutable std::mutex lock_;
  std::string text_;
};

// One line of on-screen text.
struct TShowString {
  BYTE Show = 0;  // bit 7 is masked off when sent
  std::string Text;  // at most 44 bytes are sent
  int X = 0;
  int Y = 0;
};

// Called by a library to draw over a playing picture (handle, drawing surface, user).
using TDrawFunc = void (*)(LONG realHandle, void* dc, void* user);

constexpr int MaxHeaderLength = 2048;

// One stream of a channel: 0 main, 1 sub.
class TSubChannel {
 public:
  TSubChannel(TDVRChannel* owner, BYTE kind) : Owner(owner), Kind(kind) {}

  // Keeps a copy of a stream header, cut to 2048 bytes. Runs on the library
  // thread while readers copy the header: both sides hold the header lock.
  void SetHeader(const void* buffer, int length);
  void ClearHeader();
  // Polls every 10 ms until a header is stored or timeoutMs pass.
  bool WaitHeader(WORD timeoutMs);
  // Copies the stored header into buffer (at most size bytes); answers the
  // bytes copied. A header is never seen half-written. serial, when given,
  // gets the header's serial with it.
  int CopyHeader(void* buffer, int size, std::uint32_t* serial = nullptr) const;
  // Counts the headers stored: a new one (the library started the stream
  // anew) is told from the one a reader copied.
  std::uint32_t HeaderSerial() const { return headerSerial_.load(); }
  std::vector<BYTE> HeaderBytes() const;
  int HeaderLength() const { return headerLength_.load(); }
  bool HeaderReady() const { return headerReady_.load(); }

  std::atomic<bool> Opened{false};
  std::atomic<DWORD> Counter{0};
  TDVRChannel* const Owner;
  const BYTE Kind;
  std::atomic<int> Handle{-1};
  std::atomic<TDateTime> LastData{0};
  std::atomic<bool> Opening{false};

 private:
  mutable std::mutex headerLock_;
  std::atomic<bool> headerReady_{false};
  std::atomic<int> headerLength_{0};
  std::atomic<std::uint32_t> headerSerial_{0};
  BYTE header_[MaxHeaderLength] = {};
};

// What a camera is called until its device names it: "摄像机01" in the
// operator's language ("Camera 01" in English), index 0-based.
std::string DefaultChannelName(int index);

// One camera channel of an adapter, with its two streams.
class TDVRChannel {
 public:
  TDVRChannel(int index, TNetDVRBase* device);
  // Closes both streams at the device.
  ~TDVRChannel();
  TDVRChannel(const TDVRChannel&) = delete;
  TDVRChannel& operator=(const TDVRChannel&) = delete;

  bool OpenStream(int streamIndex);
  void CloseStream(int streamIndex);
  TSubChannel& GetStream(int streamIndex) { return *Streams[streamIndex & 1]; }
  void SetHeader(const void* buffer, int length, int streamIndex);
  // Runs, replaces or (empty text) ends the channel's PTZ tour; answers
  // whether a tour runs, true for an empty text.
  bool SetCruise(const std::string& definition);

  const int Index;
  TSharedText Name;
  TNetDVRBase* const Device;
  std::unique_ptr<TCruise> Cruise;
  std::unique_ptr<TSubChannel> Streams[2];
  // (device, channel, stream index, buffer, length); after the device's OnData.
  TDVREvent<TNetDVRBase*, TDVRChannel*, int, const BYTE*, int> OnData;

 private:
  compat::TCriticalSection lock_;
};

// A stream opened through OpenChannel.
struct TOpenStream {
  int Channel = 0;
  int Stream = 0;
  int Handle = -1;
};

// Why a device's last log-in failed, as the operator is told it.
enum TLoginFailure : int {
  kLoginOk = 0,             // no failure (or none yet)
  kLoginWrongPassword = 1,  // the device refused the user name or password
  kLoginNoAnswer = 2,       // nothing answered at the address or UID
  kLoginRefused = 3,        // the device answered and refused the log-in
};
// "" for kLoginOk, else the translated reason.
std::string LoginFailureText(int failure);
// The failure of a Hik-numbered error (the Hik library's, and the HX
// library's device statuses): password, no answer, or refused.
int HikLoginFailure(DWORD error);

// The abstract device adapter: one virtual operation per device function.
// Channel arguments are 0-based; each adapter maps them to its library.
class TNetDVRBase {
 public:
  TNetDVRBase();
  virtual ~TNetDVRBase();
  TNetDVRBase(const TNetDVRBase&) = delete;
  TNetDVRBase& operator=(const TNetDVRBase&) = delete;

  // Slots 0..51 in their order; 7..9 are class operations of each adapter.
  virtual int GetLastError() = 0;
  virtual bool IsTalking() = 0;
  virtual int GetCapability() = 0;
  virtual int GetSDKVersion() = 0;
  virtual void SetActive(bool value) = 0;
  virtual void SetConnectTime(int waitMs) = 0;
  virtual bool IsTimeout() = 0;
  virtual bool Login(const std::string& host, const std::string& user, WORD port,
                     const std::string& password) = 0;
  virtual int Logout() = 0;
  virtual int OpenChannel(BYTE channel, BYTE linkMode, BYTE stream, HWND window) = 0;
  // Keeps the function that draws over the stream's picture; an adapter
  // whose library can draw registers it when it opens a stream.
  virtual bool SetDrawCallback(TDrawFunc drawFunc, void* data);
  virtual bool CloseChannel(int handle) = 0;
  virtual void MakeKeyFrame(BYTE channel, bool subStream) = 0;
  virtual int PTZControl(BYTE channel, WORD command, WORD speed) = 0;
  virtual bool PTZSelZoom(BYTE channel, WORD command, std::span<const int> values);
  virtual int PTZStop(BYTE channel, WORD command, WORD speed) = 0;
  virtual bool CaptureJPEG(BYTE channel, WORD pictureSize, const std::string& fileName) = 0;
  virtual bool StartTalk() = 0;
  virtual void StopTalk() = 0;
  // 16-bit PCM from the sound card.
  virtual int SendTalkData(const BYTE* buffer, int length) = 0;
  virtual bool RestoreConfig() = 0;
  virtual bool SaveConfig() = 0;
  virtual bool Reboot(BYTE action) = 0;
  virtual bool StartDVRRecord(BYTE channel, int recordType) = 0;
  virtual bool StopDVRRecord(BYTE channel) = 0;
  virtual bool SetShowString(int channel, std::span<const TShowString> lines, int count) = 0;
  virtual bool StartAlarm() = 0;
  virtual bool StopAlarm() = 0;
  virtual bool SetTime(const SYSTEMTIME& time) = 0;
  virtual bool GetChannelNames() = 0;
  // Channel and command in the library's own numbering; non-zero on success.
  virtual int SetConfig(int channel, int command, int size, void* buffer) = 0;
  // Bytes returned, -1 on failure.
  virtual int GetConfig(int channel, int command, int size, void* buffer) = 0;
  virtual int GetWorkState(int& recordingMask) = 0;
  virtual bool GetTalkAudioFormat(WAVEFORMATEX& format);
  // LAN search: devices found, -1 when search is unavailable.
  virtual int SearchDevices(int timeoutMs, void* buffer, int& byteCount);
  virtual int SearchClose();
  // record: the 200-byte LAN device record of the change request.
  virtual int SearchSetDevice(int index, const std::string& user, const std::string& password,
                              const void* record);
  virtual bool GetShowStrings(int channel, std::vector<TShowString>& lines, int& count) = 0;
  virtual bool SetOSDConfig(int channel, int show, int x, int y, int osdType, int attribute,
                            int week) = 0;
  virtual bool GetOSDConfig(int channel, int& show, int& x, int& y, int& osdType,
                            int& attribute, int& week) = 0;
  virtual bool SetNetConfig(int channel, const std::string& ip, int port, const std::string& mask,
                            const std::string& serverIP, const std::string& gateway) = 0;
  virtual bool GetNetConfig(int channel, std::string& ip, WORD& port, std::string& mask,
                            std::string& serverIP, std::string& gateway) = 0;
  virtual bool SetVideoColor(int channel, int brightness, int contrast, int saturation,
                             int hue) = 0;
  virtual bool GetVideoColor(int channel, int& brightness, int& contrast, int& saturation,
                             int& hue) = 0;
  virtual bool SetCompressConfig(int channel, int picQuality, int streamType, int resolution,
                                 int frameRate, int bitrateType, int videoBitrate) = 0;
  virtual bool GetCompressConfig(int channel, int& picQuality, int& streamType,
                                 int& resolution, int& frameRate, int& bitrateType,
                                 int& videoBitrate) = 0;
  virtual int SetCommandTimeout(int timeoutMs);
  virtual int ReservedSlot51();

  // nil outside 0..ChannelCount-1.
  TDVRChannel* GetChannel(int index);
  void SetHost(const std::string& text);
  void SetQuality(int value);
  // Resolves a host name again; keeps the last address when that fails.
  void RefreshAddress();
  // Frees every channel, firing OnChannelFree for each first.
  void ClearChannels();
  // Forgets every open stream without a library call, in every listed
  // channel.
  void ClearStreams();
  // Answers the stream index of the open stream with that handle, -1 when none.
  int RemoveOpenStream(int handle);
  void AddOpenStream(int channel, int stream, int handle);
  std::vector<TOpenStream> OpenStreams() { return openStreams_.Snapshot(); }
  // Closes every open stream through the adapter's CloseChannel, the newest
  // first; called by an adapter while it is whole (its log-out and end).
  void CloseOpenStreams();
  int ChannelListCount() { return static_cast<int>(channels_.Count()); }

  // The shape of every adapter's stream callback: a header is stored and
  // announced; a data block goes to the device's OnData, then the channel's.
  static void DispatchHeader(TSubChannel* stream, const BYTE* buffer, int length);
  static void DispatchData(TSubChannel* stream, const BYTE* buffer, int length);
  // Whether the adapter is logged in as the stream callback sees it.
  virtual bool AcceptsStreamData() const { return Active.load(); }

  TDVREvent<TNetDVRBase*> OnHeader;
  TDVREvent<TNetDVRBase*> OnLogout;
  TDVREvent<TNetDVRBase*> OnLogin;
  bool UseDataCallback = false;
  std::atomic<std::int32_t> IPValue{0};
  int AlarmOnly = 0;
  std::atomic<bool> NeedsDNS{false};
  TDVREvent<TDVRChannel*> OnChannelFree;
  // (device, alarm type, length, per-channel flag bytes)
  TDVREvent<TNetDVRBase*, int, int, const BYTE*> OnAlarm;
  // (device, channel index, name)
  TDVREvent<TNetDVRBase*, int, const std::string&> OnChannelName;
  std::atomic<bool> Removed{false};
  bool NoLoopReconnect = true;
  std::string DeviceName;
  std::atomic<bool> LastReportedOnline{true};
  std::atomic<int> RetryCount{0};
  TDVREvent<TNetDVRBase*> OnQualityChange;
  std::atomic<bool> DataEnabled{true};
  std::atomic<DWORD> LastReplyTick{0};
  std::atomic<bool> Active{false};
  // Why the last log-in failed (kLoginOk after one that worked).
  std::atomic<int> LoginFailure{kLoginOk};
  WORD Port = 0;
  // The address and login: a device edit on the window thread replaces them
  // while the connection threads log in with them, so every read is a copy
  // taken under the text's lock (as is TypeCode, atomic).
  TSharedText Password;
  std::string DeviceID;
  TSharedText Host;
  TSharedText User;
  int Quality = 0;
  TDateTime LoginTime = 0;
  TDVREvent<TNetDVRBase*> OnActiveChange;
  // (device, channel, stream index, buffer, length)
  TDVREvent<TNetDVRBase*, TDVRChannel*, int, const BYTE*, int> OnData;
  // (device, 16-bit PCM, length)
  TDVREvent<TNetDVRBase*, const BYTE*, int> OnTalkData;
  // Set at login on a connection thread, read by every thread.
  std::atomic<BYTE> ChannelCount{0};
  BYTE AlarmOutCount = 0;
  std::atomic<BYTE> TypeCode{0};
  std::int32_t DeviceType = 0;
  BYTE AlarmInCount = 0;
  std::atomic<int> AlarmHandle{-1};
  std::atomic<bool> AlarmArmed{false};
  // 0 = G.722 at 16 kHz, n > 0 = G.711 of law n-1 at 8 kHz. Set when a
  // talk starts, read by the sound and library threads.
  std::atomic<int> TalkEncoding{0};
  bool Destroying = false;

 protected:
  TDrawFunc DrawFunc = nullptr;
  void* DrawData = nullptr;

  // Logs in with the adapter's address and login when value switches it on,
  // out when it switches it off; the caller tells the change.
  void SwitchLogin(bool value);
  // A talk has timed out once nothing was sent, or nothing received, for
  // 15 seconds.
  static bool TalkTimedOut(TDateTime lastSent, TDateTime lastReceived);

  // Ends every channel's PTZ tour, waiting for a step in flight. A step calls
  // the adapter's PTZControl: each adapter's destructor calls this first,
  // while the adapter is still whole.
  void StopCruises();
  // Builds the channel list of a first login: count channels, in order.
  void BuildChannels(int count, const std::function<std::string(int index)>& readName);

 private:
  compat::TThreadList<TOpenStream> openStreams_;
  compat::TThreadList<TDVRChannel*> channels_;
};
