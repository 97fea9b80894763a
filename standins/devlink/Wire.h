#pragma once
// The wire between the device stand-ins and the device emulator (see
// emulator/PROTOCOL.md): frames of a 16-byte header and a payload, all
// integers little-endian, over TCP on loopback.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace devlink {

constexpr std::uint16_t kProtocolVersion = 1;
constexpr std::size_t kFrameHeaderSize = 16;
// A frame announcing more payload than this ends the connection.
constexpr std::uint32_t kMaxPayload = 4u << 20;

// Device families a session speaks for, numbered as the probe library's
// vendor ids. The Hik, HX and TA families have stream formats of their own;
// the other vendor families stream the TA format (their libraries turn it
// into their own callbacks). Vendor ids 8 and 9 share the LC family and 29
// the JB family; 15 is an HX camera.
enum Family : std::uint16_t {
  kFamilyHik = 0,
  kFamilyDh = 1,
  kFamilyHb = 2,
  kFamilyLc = 3,
  kFamilyHh = 4,
  kFamilyTd = 7,
  kFamilyHx = 10,
  kFamilyJb = 11,
  kFamilyWwa = 13,
  kFamilyGrt = 14,
  kFamilyTps = 16,
  kFamilyXm = 18,
  kFamilyIpnc = 19,
  kFamilyDlk = 20,
  kFamilyTmc = 21,
  kFamilyQv = 22,
  kFamilyGs = 23,
  kFamilyAnts = 25,
  kFamilyAb = 26,
  kFamilyHw = 27,
  kFamilyTa = 28,
  kFamilyBst = 30,
  kFamilyApl = 31,
  kFamilyP2p = 32,
  kFamilyHy = 34,
  kFamilyCs = 35,
};

// What kind of device a family plays: a Hik device, a recorder with the
// full configuration set (network, picture, text overlay and time records),
// a camera (colour record only), a P2P camera found by UID.
enum class FamilyKind : std::uint8_t { kUnknown, kHik, kDvr, kIpc, kP2p };

constexpr FamilyKind KindOfFamily(std::uint16_t family) {
  switch (family) {
    case kFamilyHik:
      return FamilyKind::kHik;
    case kFamilyDh: case kFamilyHb: case kFamilyLc: case kFamilyHh: case kFamilyJb:
    case kFamilyWwa: case kFamilyXm: case kFamilyGs: case kFamilyHw: case kFamilyHy:
    case kFamilyCs:
      return FamilyKind::kDvr;
    case kFamilyTd: case kFamilyHx: case kFamilyGrt: case kFamilyTps: case kFamilyIpnc:
    case kFamilyDlk: case kFamilyTmc: case kFamilyQv: case kFamilyAnts: case kFamilyAb:
    case kFamilyTa: case kFamilyBst: case kFamilyApl:
      return FamilyKind::kIpc;
    case kFamilyP2p:
      return FamilyKind::kP2p;
    default:
      return FamilyKind::kUnknown;
  }
}

enum MsgType : std::uint16_t {
  kHello = 0x0001,        // -> version, family; reply: device model text
  kLogin = 0x0002,        // -> user, password; reply: DeviceInfo
  kLogout = 0x0003,
  kStreamOpen = 0x0010,   // -> channel, kind; reply: stream id (then header, data)
  kStreamClose = 0x0011,  // -> stream id
  kStreamHeader = 0x0012, // event, tag = stream id
  kStreamData = 0x0013,   // event, tag = stream id
  kKeyFrame = 0x0014,     // -> channel, kind
  kPtz = 0x0020,          // -> channel, command, stop, speed
  kPtzPreset = 0x0021,    // -> channel, command, preset
  kPtzSelZoom = 0x0022,   // -> channel, 5 x i32
  kPtzProtocols = 0x0023, // reply: count, (type, name) pairs
  kChannelName = 0x0024,  // -> channel; reply: name
  kSnapshot = 0x0028,     // -> channel, size; reply: JPEG bytes
  kTalkStart = 0x0030,    // -> voice channel; reply: talk id, encoding
  kTalkStop = 0x0031,     // -> talk id
  kTalkData = 0x0032,     // both ways, tag = talk id, payload = coded audio
  kConfigGet = 0x0040,    // -> command, channel; reply: block
  kConfigSet = 0x0041,    // -> command, channel, block
  kWorkState = 0x0042,    // reply: WorkState
  kControl = 0x0043,      // -> action, channel, value
  kAlarmArm = 0x0050,     // reply: alarm id
  kAlarmDisarm = 0x0051,  // -> alarm id
  kAlarmEvent = 0x0052,   // event, tag = alarm id: AlarmEvent
  kRecordFind = 0x0060,      // -> channel, kind, start, end; reply: count, RecordItems
  kPlaybackOpen = 0x0061,    // -> PlaybackRequest; reply: playback id, header (paused)
  kPlaybackControl = 0x0062, // -> playback id, PlaybackAction, i32 value, RecordTime
  kPlaybackClose = 0x0063,   // -> playback id
  kPlaybackData = 0x0065,    // event, tag = playback id: RecordTime, stream bytes
  kPlaybackEnd = 0x0066,     // event, tag = playback id: the recording has ended
};

// Frame flags.
constexpr std::uint16_t kFlagReply = 0x0001;

// Status word that starts every reply payload. The values follow the Hik
// family's error numbers so that its stand-in passes them on unchanged.
enum Status : std::uint32_t {
  kOk = 0,
  kBadPassword = 1,
  kNoChannel = 4,
  kTooManyLinks = 5,
  kBadParameter = 17,
  kUnsupported = 23,
  kNoSession = 47,
  kTooSmall = 43,
  // Failures of the link itself, answered by the client side.
  kConnectFailed = 7,
  kSendFailed = 8,
  kRecvFailed = 9,
  kTimedOut = 10,
  kBadData = 11,
};

// kControl actions.
enum ControlAction : std::uint32_t {
  kReboot = 1,
  kShutdown = 2,
  kRestoreConfig = 3,
  kSaveConfig = 4,
  kRecordStart = 5,  // channel, record type
  kRecordStop = 6,   // channel
};

// Alarm kinds of kAlarmEvent (the Hik family's alarm type numbers).
enum AlarmKind : std::uint32_t {
  kAlarmInput = 0,
  kAlarmDiskFull = 1,
  kAlarmVideoLoss = 2,
  kAlarmMotion = 3,
  kAlarmException = 4,
  kAlarmDiskError = 5,
};

struct FrameHeader {
  std::uint32_t size = 0;  // payload bytes
  std::uint16_t type = 0;
  std::uint16_t flags = 0;
  std::uint32_t session = 0;
  std::uint32_t tag = 0;  // request id, stream id, talk id or alarm id
};

void EncodeHeader(const FrameHeader& h, std::uint8_t out[kFrameHeaderSize]);
FrameHeader DecodeHeader(const std::uint8_t in[kFrameHeaderSize]);

// Appends little-endian values to a payload.
class Writer {
 public:
  Writer& U8(std::uint8_t v);
  Writer& U16(std::uint16_t v);
  Writer& U32(std::uint32_t v);
  Writer& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  // u16 length and the bytes (cut to 65535).
  Writer& Str(std::string_view s);
  // u32 length and the bytes.
  Writer& Blob(const void* data, std::size_t n);
  Writer& Raw(const void* data, std::size_t n);
  const std::vector<std::uint8_t>& Bytes() const { return buf_; }
  std::vector<std::uint8_t>& Bytes() { return buf_; }

 private:
  std::vector<std::uint8_t> buf_;
};

// Reads a payload; every read past the end yields zero values and clears
// ok(), so a short payload is caught once at the end of parsing.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t n) : p_(data), n_(n) {}
  explicit Reader(const std::vector<std::uint8_t>& v) : Reader(v.data(), v.size()) {}
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::string Str();
  // A u32-length blob; its bytes stay in the payload.
  std::pair<const std::uint8_t*, std::size_t> Blob();
  bool Raw(void* out, std::size_t n);
  std::size_t Left() const { return n_ - pos_; }
  const std::uint8_t* Here() const { return p_ + pos_; }
  bool ok() const { return ok_; }

 private:
  bool Take(std::size_t n);
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// What a login answers about the device, whatever its family.
struct DeviceInfo {
  std::string serial;  // at most 48 bytes
  std::uint8_t alarmInCount = 0;
  std::uint8_t alarmOutCount = 0;
  std::uint8_t diskCount = 0;
  std::uint8_t deviceType = 0;
  std::uint8_t channelCount = 0;      // analogue channels
  std::uint8_t startChannel = 1;
  std::uint8_t audioChannelCount = 0;
  std::uint8_t ipChannelCount = 0;
  std::uint8_t startIPChannel = 33;
  void Write(Writer& w) const;
  static bool Read(Reader& r, DeviceInfo* out);
};

struct DiskState {
  std::uint32_t volumeMB = 0, freeMB = 0, status = 0;
};
struct ChannelState {
  std::uint8_t recording = 0, signalLost = 0;
  std::uint32_t bitRate = 0, links = 0;
};
struct WorkState {
  std::uint32_t deviceStatus = 0;
  std::vector<DiskState> disks;
  std::vector<ChannelState> channels;
  std::vector<std::uint8_t> alarmIn, alarmOut;
  void Write(Writer& w) const;
  static bool Read(Reader& r, WorkState* out);
};

// A device time (the device's local time), 7 bytes on the wire.
struct RecordTime {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  void Write(Writer& w) const;
  static bool Read(Reader& r, RecordTime* out);
  bool operator==(const RecordTime&) const = default;
};
constexpr std::size_t kRecordTimeSize = 7;

// Record kinds of a search: the program's record types.
enum RecordKind : std::uint8_t {
  kRecordAny = 0,
  kRecordPlan = 1,
  kRecordHandle = 2,
  kRecordMotion = 3,
  kRecordAlarm = 4,
};

// One recording on the device, as kRecordFind lists it.
struct RecordItem {
  std::string name;  // the device's file name (at most 99 bytes)
  RecordTime start, end;
  std::uint32_t size = 0;  // bytes
  std::uint8_t kind = kRecordPlan;
  void Write(Writer& w) const;
  static bool Read(Reader& r, RecordItem* out);
};
// A search answers at most this many recordings.
constexpr std::uint32_t kMaxRecordItems = 4000;

// kPlaybackOpen: one listed file by name, or a channel from a moment on.
struct PlaybackRequest {
  std::uint8_t byTime = 0;
  std::string name;          // byTime 0
  std::uint16_t channel = 0; // byTime 1: device channel number
  RecordTime start, end;     // byTime 1
  void Write(Writer& w) const;
  static bool Read(Reader& r, PlaybackRequest* out);
};

enum PlaybackAction : std::uint32_t {
  kPlaybackPause = 1,
  kPlaybackResume = 2,
  kPlaybackSpeed = 3,  // value: -4 (slowest) .. 4 (fastest), 0 normal
  kPlaybackSeek = 4,   // the time
};

struct AlarmEvent {
  std::uint32_t kind = 0;
  std::uint32_t number = 0;  // alarm input or disk number
  std::vector<std::uint8_t> channels;  // 0-based channel indexes concerned
  void Write(Writer& w) const;
  static bool Read(Reader& r, AlarmEvent* out);
};

}  // namespace devlink
