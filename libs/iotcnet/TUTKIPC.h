#pragma once
// One logged-in P2P camera: its session, the AV channel table (one slot per
// camera channel and one for playback), the thread that collects its
// control messages, the replies callers wait for, its live and playback
// streams, its record search, talk, alarms and PTZ.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/iotcnet/IotcNet.h"

namespace iotcnet {

// Writes one trace line of the library to the debug output, cut at 511 bytes.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

constexpr int kChannelSlots = 32;          // camera channels 0..31
constexpr int kPlaybackSlot = 32;          // the slot a playback comes on
constexpr int kSlotCount = 33;
constexpr int kMaxReplyBytes = 1023;       // longer replies are cut to this
constexpr DWORD kReplyKeepMs = 20000;      // replies nobody took are dropped after this
constexpr int kMaxFoundItems = 10000;

// IO-control message types.
enum : unsigned {
  IOTYPE_STREAM_PREPARE = 0xFF,
  IOTYPE_VIDEO_START = 0x1FF,
  IOTYPE_STREAM_STOP = 0x2FF,
  IOTYPE_AUDIO_START = 0x300,
  IOTYPE_RECORD_SEARCH = 0x318,
  IOTYPE_RECORD_SEARCH_RESP = 0x319,
  IOTYPE_RECORD_PLAY = 0x31A,
  IOTYPE_RECORD_PLAY_RESP = 0x31B,
  IOTYPE_STREAM_QUALITY = 0x320,
  IOTYPE_CHANNEL_COUNT = 0x328,
  IOTYPE_CHANNEL_COUNT_RESP = 0x329,
  IOTYPE_AUDIO_FORMAT = 0x32A,
  IOTYPE_AUDIO_FORMAT_RESP = 0x32B,
  IOTYPE_TALK_START = 0x350,
  IOTYPE_TALK_STOP = 0x351,
  IOTYPE_PTZ = 0x1001,
  IOTYPE_ALARM_EVENT = 0x1FFF,
  IOTYPE_RECORD_SEARCH_EX = 0x2007,
  IOTYPE_RECORD_SEARCH_EX_RESP = 0x2008,
};

// The device's 8-byte time: year, month, day, weekday, hour, minute, second.
#pragma pack(push, 1)
struct DeviceTime {
  std::uint16_t Year;
  BYTE Month, Day, Weekday, Hour, Minute, Second;
};
struct RecordEventItem {
  DeviceTime Time;
  BYTE EventType;
  BYTE Status;
  BYTE Reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(DeviceTime) == 8);
static_assert(sizeof(RecordEventItem) == 12);

// Local time <-> the device's UTC, by the system time zone's bias.
DeviceTime LocalToDevice(const SYSTEMTIME& local);
SYSTEMTIME DeviceToLocal(const DeviceTime& utc);

struct CIOCtrlReply {
  int AVIndex = -1;
  unsigned Type = 0;
  DWORD Tick = 0;
  std::vector<BYTE> Data;  // at most kMaxReplyBytes
};

class CTUTKIPC;

// One running stream, live or playback.
class CIPCamStream {
 public:
  virtual ~CIPCamStream();
  std::thread VideoThread, AudioThread;
  std::atomic<bool> VideoStop{false}, AudioStop{false};
  std::atomic<bool> Deliver{false};
  std::atomic<bool> Ended{false};  // the video thread has left (lost session, or closed)
  bool Started = false;  // a stop command is owed at close
  DvrDataCallback Callback = nullptr;
  int AVIndex = -1;
  CTUTKIPC* Owner = nullptr;
  int Channel = 0;
  void* User = nullptr;
};

class CTUTKIPC {
 public:
  // The session-status handler every login registers (set at start-up).
  static void (*StatusHandler)(int sid, int error);

  CTUTKIPC();
  virtual ~CTUTKIPC();
  CTUTKIPC(const CTUTKIPC&) = delete;
  CTUTKIPC& operator=(const CTUTKIPC&) = delete;

  int Login(const std::string& uid, const std::string& user, const std::string& password);
  // Ends a log-in in progress on another thread: its connect and its waits
  // stop at once and it fails. A log-in that has not begun yet fails too.
  void StopLogin();
  int Logout();
  int SendIOCtrl(int slot, unsigned type, const void* data, int length);
  int WaitIOCtrlReply(int slot, unsigned type, void* buffer, int capacity, int* copied);
  // Keeps a control message for a later wait; drops what waited too long.
  void StoreReply(int avIndex, unsigned type, const BYTE* data, int length);
  std::size_t StoredReplies();

  // Live streams. A stream object lives while a caller holds it, so that an
  // old handle never finds a new stream at a reused address.
  std::shared_ptr<CIPCamStream> OpenChannel(int channel, DvrDataCallback callback, void* user, int quality);
  int StartStream(int avIndex, int channel, bool* audioStarted);
  int StopStream(int avIndex, int channel);
  int CloseStream(CIPCamStream* stream);
  int FindStreamIndex(int channel);

  // Record search and playback.
  int FindFile(int channel, const SYSTEMTIME* start, const SYSTEMTIME* end, int eventType,
               int variant);
  std::vector<RecordEventItem> CopyFindResults(int capacity);
  std::shared_ptr<CIPCamStream> PlayFile(int channel, const SYSTEMTIME* start, DvrDataCallback callback, int extra,
                         void* user);
  int StopPlay(CIPCamStream* stream);
  int PlayControl(CIPCamStream* stream, int code, int* out);
  // Search answer packets, from the receive thread.
  void CollectSearchAnswer(unsigned type, const BYTE* data, int length);

  // Talk, alarms, PTZ.
  int VoiceStart();
  int VoiceSendData(const BYTE* data, int length);
  int VoiceStop();
  void ProccessAlarmEvent(const BYTE* data, int length);
  int PTZControl(int channel, const BYTE message[8]);

  // Serialises the opening and closing of the login's channel handles and
  // its log-out (held by the library's entry points).
  std::mutex ChannelLock;
  std::atomic<int> CommandTimeout{5000};
  std::string UID;
  std::atomic<int> SessionID{-1};
  std::atomic<int> ChannelCount{1};
  // The library's result that ended the last log-in that failed (0 after
  // one that worked): why the camera is not on line.
  std::atomic<int> LoginError{0};
  std::atomic<int> AudioCodec{0};
  std::atomic<bool> AlarmEnabled{false};
  std::atomic<bool> LoggedIn{false};
  // Called with the 24-byte event of 0x1FFF on the receive thread.
  std::function<void(const BYTE* event)> AlarmEventHandler;
  // Tells the owner the session is gone (the synchronous notice of an open).
  std::function<void()> DisconnectHandler;

 private:
  int Slot(int slot) const;
  bool StartClient(int slot, int iotcChannel, unsigned timeoutSec, const char* what);
  void ReceiveData();
  void ReceiveVideo(CIPCamStream* s);
  void ReceiveAudio(CIPCamStream* s);
  void Speaker();
  std::shared_ptr<CIPCamStream> StartStreamThreads(int avIndex, int channel, DvrDataCallback callback, void* user,
                                   bool live);
  void StopClient(int slot);

  // Whether the log-in must give up: stopped, or its session broke.
  bool LoginAbandoned() const { return loginStopped_ || sessionLost_; }

  std::atomic<bool> loginStopped_{false};
  // The camera closed the session or stopped answering (seen by a receive).
  std::atomic<bool> sessionLost_{false};
  void SetConnecting(int sid);
  std::mutex connectingLock_;
  int connectingSid_ = -1;  // the session id a log-in connects on
  std::string user_, password_;
  std::mutex streamLock_;
  std::vector<std::shared_ptr<CIPCamStream>> streams_;
  std::mutex replyLock_;
  std::deque<CIOCtrlReply> replies_;
  std::recursive_mutex avIndexLock_;
  bool closeInProgress_ = false;
  std::thread receiveThread_;
  std::atomic<bool> receiveStop_{false};
  std::array<std::atomic<int>, kSlotCount> avIndex_;
  std::array<std::atomic<DWORD>, kSlotCount> closeTick_;

  std::thread talkThread_;
  std::atomic<bool> talkRunning_{false};
  std::atomic<bool> talkStop_{false};
  std::atomic<int> talkChannel_{-1};
  std::atomic<int> talkAVIndex_{-1};

  std::shared_ptr<CIPCamStream> playback_;  // the stream on the playback slot

  std::mutex searchLock_;
  std::vector<RecordEventItem> searchItems_;
  int searchCount_ = 0;
  bool searchDone_ = false;
  bool searchProgress_ = false;
};

}  // namespace iotcnet
