/*
 * Plays the device end of a framed socket protocol on loopback addresses. An acceptor thread turns
 * each connection into a Session, whose reader parses requests and acts on them in Handle while
 * its writer sends the queued replies and events. One pacer thread walks the sessions and queues
 * live video, playback and talk audio as they fall due. Device::State ties this together: sessions
 * answer from it and note in it what clients asked for, and the Device accessors read those notes
 * back. Locks nest in the order emulator, device, session, and a stream's or playback's muxM comes
 * last.
 */
#include "emulator/DeviceEmulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

#include "emulator/FamilyStreams.h"
#include "emulator/RequestLog.h"
#include "emulator/StreamLoop.h"
#include "emulator/Workers.h"
#include "platform/HCNetSDK.h"
#include "standins/devlink/G711.h"
#include "standins/devlink/G722Frame.h"
#include "standins/devlink/Socket.h"

namespace devemu {

using Clock = std::chrono::steady_clock;
using devlink::Reader;
using devlink::Writer;

namespace {

constexpr std::size_t kMaxQueuedBytes = 4u << 20;  // a slow reader loses stream data beyond this
// Bytes of client talk audio kept for TalkReceived. A packet that would pass the limit is dropped
// whole rather than cut.
constexpr std::size_t kMaxTalkKept = 1u << 20;

// A line of the request log, printf-style.
__attribute__((format(printf, 1, 2))) std::string Format(const char* pattern, ...) {
  // vsnprintf cuts the text at 255 characters plus the terminator, so a very long device name
  // shortens the log line.
  char line[256];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(line, sizeof line, pattern, args);
  va_end(args);
  return line;
}

const char* ControlName(std::uint32_t action) {
  switch (action) {
    case devlink::kReboot: return "reboot";
    case devlink::kShutdown: return "shutdown";
    case devlink::kRestoreConfig: return "restore-config";
    case devlink::kSaveConfig: return "save-config";
    case devlink::kRecordStart: return "record-start";
    case devlink::kRecordStop: return "record-stop";
    default: return "unknown";
  }
}

// Puts header and payload into one buffer, so that one queue entry is one whole frame for the
// writer. With n at 0 the payload pointer is left alone, because an empty vector's data() may be
// null and memcpy must not be given null even for zero bytes.
std::vector<std::uint8_t> FrameBytes(std::uint16_t type, std::uint16_t flags,
                                     std::uint32_t session, std::uint32_t tag,
                                     const std::uint8_t* payload, std::size_t n) {
  devlink::FrameHeader h;
  h.size = static_cast<std::uint32_t>(n);
  h.type = type;
  h.flags = flags;
  h.session = session;
  h.tag = tag;
  std::vector<std::uint8_t> out(devlink::kFrameHeaderSize + n);
  devlink::EncodeHeader(h, out.data());
  if (n > 0) std::memcpy(out.data() + devlink::kFrameHeaderSize, payload, n);
  return out;
}

// Clears the field first, so that a shorter text leaves no tail of the one before it. A text of
// room bytes or more is cut and gets no terminating zero; a caller that needs one passes a room
// one byte smaller than the field. The offset plus room must lie within the block, as nothing here
// checks it.
void PutText(std::vector<std::uint8_t>& b, std::size_t offset, std::size_t room, const std::string& s) {
  std::memset(&b[offset], 0, room);
  std::memcpy(&b[offset], s.data(), std::min(room, s.size()));
}
// Low byte first, whatever the host's byte order, and at odd offsets too.
void Put16(std::vector<std::uint8_t>& b, std::size_t offset, std::uint16_t v) {
  b[offset] = static_cast<std::uint8_t>(v);
  b[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Low byte first: 1884 (0x75C) is stored as 5C 07 00 00.
void Put32(std::vector<std::uint8_t>& b, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The HX and TA families' picture colour: four i32 (brightness, saturation,
// contrast, hue), -1 = the device's default.
constexpr std::uint32_t kColorConfig = 4097;
constexpr std::uint32_t kColorConfigSize = 16;

// The recorder families' records (vendor command numbers; see PROTOCOL.md).
constexpr std::uint32_t kDvrNetConfig = 2;       // device-wide
constexpr std::uint32_t kDvrNetConfigSize = 1884;
constexpr std::size_t kDvrNetPort = 22;          // 16-bit
constexpr std::size_t kDvrNetIp = 30, kDvrNetMask = 46, kDvrNetGateway = 62, kDvrNetDns = 1144;
constexpr std::size_t kDvrNetTextBytes = 16;     // zero-terminated within
constexpr std::uint32_t kDvrPicture = 3;         // per channel
constexpr std::uint32_t kDvrPictureSize = 340;
constexpr std::size_t kDvrPictureName = 4, kDvrPictureNameBytes = 32;
constexpr std::size_t kDvrPictureColor = 208;    // brightness, contrast, saturation, hue
constexpr std::uint32_t kDvrColor = 4;           // per channel
constexpr std::uint32_t kDvrColorSize = 100;
constexpr std::size_t kDvrColorValues = 56;      // brightness, contrast, saturation, hue
constexpr std::uint32_t kDvrTime = 8;            // device-wide, write only
constexpr std::uint32_t kDvrTimeSize = 24;       // six 32-bit values
constexpr std::uint32_t kDvrTimeSizeShort = 16;  // LC and GS: a SYSTEMTIME
constexpr std::uint32_t kDvrShowStrings = 35;    // per channel
constexpr std::uint32_t kDvrShowStringsSize = 212;
// The IPNC cameras' colour: 32-bit size, brightness, contrast, saturation and
// hue bytes at 5..8.
constexpr std::uint32_t kIpncColor = 1008;
constexpr std::uint32_t kIpncColorSize = 28;
constexpr std::size_t kIpncColorValues = 5;
constexpr std::uint8_t kColorStart = 128;        // the recorders' and IPNC's colour at start

bool AnyFamily(std::uint16_t) { return true; }
bool RecorderFamily(std::uint16_t f) { return devlink::KindOfFamily(f) == devlink::FamilyKind::kDvr; }
bool ShortTimeFamily(std::uint16_t f) { return f == devlink::kFamilyLc || f == devlink::kFamilyGs; }
// Excludes the short-time families, so that no family passes both this and ShortTimeFamily and
// each one finds at most one of the two kDvrTime rows below.
bool LongTimeFamily(std::uint16_t f) { return RecorderFamily(f) && !ShortTimeFamily(f); }
bool IpncFamily(std::uint16_t f) { return f == devlink::kFamilyIpnc; }

// The configuration commands the device keeps, by the command that reads
// them: block size, whether the block belongs to one channel, which
// families keep it, and whether it can be read back over the wire.
struct ConfigKind {
  // Besides being the read command, this is the key under which State::Block files the contents.
  // Rows that have only a write command repeat it here, so that the block still has a key and can
  // be found with FindConfig.
  std::uint32_t get;
  std::uint32_t set;  // 0: read only
  // Exact length in bytes; a write with any other length is refused.
  std::uint32_t size;
  bool perChannel;
  // Lets rows share a command number: a row counts only for the families this accepts.
  bool (*served)(std::uint16_t family) = AnyFamily;
  bool writeOnly = false;  // kept for tests (Device::ConfigBlock), not answered
};
// The two kDvrTime rows have the same numbers and differ in size and in the families they serve.
// When adding a row with a number already used, keep the predicates apart, because the lookup
// stops at the first match.
constexpr ConfigKind kConfigs[] = {
    {HIK_GET_DEVICECFG, 0, HIK_DEVICECFG_SIZE, false},
    {HIK_GET_NETCFG, HIK_SET_NETCFG, HIK_NETCFG_SIZE, false},
    {HIK_GET_PICCFG, 0, HIK_PICCFG_SIZE, true},
    {HIK_GET_COMPRESSCFG, HIK_SET_COMPRESSCFG, HIK_COMPRESSCFG_SIZE, true},
    {HIK_SET_TIMECFG, HIK_SET_TIMECFG, HIK_TIMECFG_SIZE, false},
    {HIK_GET_USERCFG, HIK_SET_USERCFG, HIK_USERCFG_SIZE, false},
    {HIK_GET_SHOWSTRING, 0, HIK_SHOWSTRING_SIZE, true},
    {HIK_GET_PICCFG_EX, HIK_SET_PICCFG_EX, HIK_PICCFG_EX_SIZE, true},
    {HIK_SET_SHOWSTRING_V30, HIK_SET_SHOWSTRING_V30, HIK_SHOWSTRING_V30_SIZE, true},
    {HIK_GET_HDCFG, 0, HIK_HDCFG_SIZE, false},
    {HIK_GET_AUDIOCFG, 0, HIK_AUDIOCFG_SIZE, false},
    {HIK_GET_PICCFG_V40, 0, HIK_PICCFG_V40_SIZE, true},
    {kColorConfig, kColorConfig, kColorConfigSize, true},
    {kDvrNetConfig, kDvrNetConfig, kDvrNetConfigSize, false, RecorderFamily},
    {kDvrPicture, kDvrPicture, kDvrPictureSize, true, RecorderFamily},
    {kDvrColor, kDvrColor, kDvrColorSize, true, RecorderFamily},
    {kDvrTime, kDvrTime, kDvrTimeSize, false, LongTimeFamily, true},
    {kDvrTime, kDvrTime, kDvrTimeSizeShort, false, ShortTimeFamily, true},
    {kDvrShowStrings, kDvrShowStrings, kDvrShowStringsSize, true, RecorderFamily},
    {kIpncColor, kIpncColor, kIpncColorSize, true, IpncFamily},
};
// Finds the row for a command, looking at the write numbers when forSet is true and at the read
// numbers otherwise. Command 0 is turned away because read-only rows carry 0 as their write
// number, and a write of command 0 would otherwise match the first of them.
const ConfigKind* FindConfig(std::uint16_t family, std::uint32_t command, bool forSet) {
  for (const auto& k : kConfigs)
    if ((forSet ? k.set : k.get) == command && command != 0 && k.served(family)) return &k;
  return nullptr;
}

// Splits a Unix time into the host's local calendar fields; FromRecordTime goes the other way in
// the same time zone. tm counts years from 1900 and months from 0, hence the two corrections.
devlink::RecordTime ToRecordTime(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  devlink::RecordTime r;
  r.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  r.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
  r.day = static_cast<std::uint8_t>(tm.tm_mday);
  r.hour = static_cast<std::uint8_t>(tm.tm_hour);
  r.minute = static_cast<std::uint8_t>(tm.tm_min);
  r.second = static_cast<std::uint8_t>(tm.tm_sec);
  return r;
}

// -1 for a time the calendar rejects.
std::int64_t FromRecordTime(const devlink::RecordTime& r) {
  // The ranges are tested before mktime sees them, since mktime would turn month 13 into January
  // of the next year instead of failing. Callers treat every negative result as a bad time, so
  // moments before the Unix epoch are refused as well.
  if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > 31 || r.hour > 23 || r.minute > 59 ||
      r.second > 59)
    return -1;
  std::tm tm{};
  tm.tm_year = r.year - 1900;
  tm.tm_mon = r.month - 1;
  tm.tm_mday = r.day;
  tm.tm_hour = r.hour;
  tm.tm_min = r.minute;
  tm.tm_sec = r.second;
  // Lets the library decide whether daylight saving applies at that moment; a fixed 0 would put
  // summer times an hour off.
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

// The device's own file name of a recording.
std::string RecordingName(std::uint16_t family, int channelNumber, const DeviceRecording& rec) {
  // A kind 2 recording on channel index 0 gets a name starting with 200_ in the first form. In the
  // second form the first IP channel's name starts with ch33_, because that form uses the device
  // channel number and not the index.
  const devlink::RecordTime t = ToRecordTime(rec.start);
  char name[64];
  const devlink::FamilyKind familyKind = devlink::KindOfFamily(family);
  // The vendor families other than Hik and HX name them as the TA family
  // does: kind digit, 0-based channel, start.
  if (family != devlink::kFamilyHx &&
      (familyKind == devlink::FamilyKind::kDvr || familyKind == devlink::FamilyKind::kIpc))
    std::snprintf(name, sizeof name, "%u%02d_%04u%02u%02u%02u%02u%02u.ta", rec.kind % 10u,
                  rec.channel % 100, t.year, t.month, t.day, t.hour, t.minute, t.second);
  else  // "ch", the device's channel number, start
    std::snprintf(name, sizeof name, "ch%02d_%04u%02u%02u%02u%02u%02u", channelNumber % 100,
                  t.year, t.month, t.day, t.hour, t.minute, t.second);
  return name;
}

}  // namespace

struct Session;

// One live stream of a session. The session's map and the pacer's working copy share ownership, so
// a stream closed in the middle of a pacer round keeps its muxer until that round is done with it.
struct Stream {
  std::uint32_t id = 0;
  int channel = 0;  // index
  int number = 0;   // device channel number
  int kind = 0;     // 0 main, 1 sub
  std::vector<std::uint8_t> header;
  std::mutex muxM;  // the pacer muxes while a request may ask for a key frame
  std::unique_ptr<FrameMuxer> muxer;
  // When the next frame is due. Set before the stream enters the session's map; from then on the
  // pacer alone uses it, so it needs no lock.
  Clock::time_point next;
  Clock::duration period;
};

// A playback of recordings on the device: the channel's stream, paced by
// the recording's time and the speed asked for.
struct Playback {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> header;
  // Guards the whole pacing state below as well as the muxer, since ControlPlayback changes
  // position, pause, speed and due time on the reader thread while the pacer advances them.
  std::mutex muxM;
  std::unique_ptr<FrameMuxer> muxer;
  int fps = 25;
  std::int64_t posMs = 0;  // device time of the next frame
  std::int64_t endMs = 0;  // where the playback ends
  Clock::time_point next;
  bool paused = false;
  // A power of two, kept within -4 to 4 by ControlPlayback, which also keeps the shifts in Period
  // small.
  int speed = 0;
  // Set by the pacer when the end is reached, so that the end event goes out once. A seek clears
  // it; a resume does not.
  bool ended = false;
  // Real time between two frames. At 25 fps the base is 40000 microseconds: speed 2 divides it by
  // 4 and gives 10000, speed -1 doubles it to 80000. The max keeps a rate of 0 from dividing by
  // zero.
  Clock::duration Period() const {
    const auto base = std::chrono::microseconds(1000000 / std::max(1, fps));
    return speed >= 0 ? base / (1 << speed) : base * (1 << -speed);
  }
};

// Everything a device remembers, shared by its Device, its listener entry and its sessions. The
// mutex m guards the changing fields; config is const and read without it, and p2p is set before
// the device starts to listen and then left alone. Code that holds a session's lock must not take
// this one, because some requests queue their reply, and so take the session lock, while holding
// it.
struct Device::State {
  explicit State(DeviceConfig c) : config(std::move(c)) {}
  const DeviceConfig config;
  mutable std::mutex m;
  Faults faults;
  std::vector<PtzMove> ptz;
  std::vector<PresetOp> presets;
  std::vector<ControlOp> controls;
  std::vector<int> keyFrames;
  // Keyed by read command and channel index, with -1 for blocks of the whole device. Entries
  // appear when Block is first asked for them.
  std::map<std::pair<std::uint32_t, int>, std::vector<std::uint8_t>> configs;
  // One name per channel index. Blocks created later take their text from here, so a rename has to
  // update this list too.
  std::vector<std::string> names;
  // A flag of 0 or 1, set by the record-start and record-stop controls and reported by kWorkState.
  std::vector<std::uint8_t> recording;  // per channel index
  std::vector<std::uint8_t> talk;
  // Weak, because a session holds this state through a shared pointer and a strong link back would
  // keep both alive for good. Expired entries are removed when the next client connects.
  std::vector<std::weak_ptr<Session>> sessions;
  int logins = 0;
  int alarmArms = 0;
  std::string host;        // where it listens now
  std::uint16_t port = 0;
  // A copy of the flag in faults. Reply has to read it without the device lock because some
  // callers already hold that lock, and a std::mutex cannot be taken twice by one thread.
  std::atomic<bool> shortReplies{false};  // read on every reply, without the lock
  std::shared_ptr<P2PCamera> p2p;  // family 32
  std::vector<std::pair<std::uint32_t, std::int32_t>> playbackControls;

  // Every recording of a channel index, by start time.
  std::vector<DeviceRecording> Recordings(int index) const;
  int ChannelCount() const { return config.channels + config.ipChannels; }
  // Device channel number -> index; -1 when no such channel. An IP-only
  // device also answers its channels by 1-based number.
  int ChannelIndex(int number) const {
    // Local channels come first in the index, IP channels after them. With 4 local and 2 IP
    // channels, numbers 1 to 4 give 0 to 3, 33 and 34 give 4 and 5, and 5 gives -1.
    if (number >= 1 && number <= config.channels) return number - 1;
    if (config.ipChannels > 0 && number >= 33 && number < 33 + config.ipChannels)
      return config.channels + number - 33;
    if (config.channels == 0 && number >= 1 && number <= config.ipChannels) return number - 1;
    return -1;
  }
  // The reverse of ChannelIndex, for a valid index. An IP-only device gets the number from 33 up
  // here, although it also accepts requests by number from 1.
  int ChannelNumber(int index) const {
    return index < config.channels ? index + 1 : 33 + index - config.channels;
  }
  std::vector<std::uint8_t> DefaultConfig(const ConfigKind& k, int index) const;
  void DefaultVendorConfig(const ConfigKind& k, const std::string& name,
                           std::vector<std::uint8_t>& b) const;
  const ConfigKind* Find(std::uint32_t command, bool forSet) const {
    return FindConfig(config.family, command, forSet);
  }
  // Returns the stored block, creating it with its default contents on first use. The caller must
  // hold m. The reference stays good while other blocks are created, since std::map does not move
  // its elements; kConfigSet relies on that when one write updates several blocks.
  std::vector<std::uint8_t>& Block(const ConfigKind& k, int index) {
    auto key = std::make_pair(k.get, k.perChannel ? index : -1);
    auto it = configs.find(key);
    if (it == configs.end()) it = configs.emplace(key, DefaultConfig(k, index)).first;
    return it->second;
  }
};

// Builds what a block holds before any client writes it. The size word goes in first because many
// records begin with one; the cases whose records have none write over it. Commands without a case
// here go on to DefaultVendorConfig.
std::vector<std::uint8_t> Device::State::DefaultConfig(const ConfigKind& k, int index) const {
  std::vector<std::uint8_t> b(k.size, 0);
  Put32(b, 0, k.size);
  // Device-wide blocks come with index -1 and get an empty name.
  const std::string name = index >= 0 && index < static_cast<int>(names.size()) ? names[index] : "";
  switch (k.get) {
    case HIK_GET_DEVICECFG:
      PutText(b, 4, 32, config.name);
      b[HIK_DEVICECFG_DISKNUM] = static_cast<std::uint8_t>(config.disks);
      break;
    case HIK_GET_NETCFG:
      PutText(b, 4, 16, config.host);
      PutText(b, 20, 16, "255.0.0.0");
      Put16(b, 40, 0);  // filled by the session: the port it listens on
      PutText(b, 110, 16, "127.0.0.1");
      PutText(b, 142, 16, "127.0.0.1");
      break;
    case HIK_GET_PICCFG:
    case HIK_GET_PICCFG_V40:
      PutText(b, HIK_CFG_CHANNEL_NAME, HIK_CFG_NAME_BYTES, name);
      break;
    case HIK_GET_PICCFG_EX:
      PutText(b, HIK_CFG_CHANNEL_NAME, HIK_CFG_NAME_BYTES, name);
      for (int i = 0; i < 4; ++i) b[HIK_PICCFG_EX_BRIGHTNESS + i] = 50;
      Put32(b, HIK_PICCFG_EX_OSD_SHOW, 1);
      Put16(b, HIK_PICCFG_EX_OSD_X, 16);
      Put16(b, HIK_PICCFG_EX_OSD_Y, 16);
      b[HIK_PICCFG_EX_OSD_WEEK] = 1;
      b[HIK_PICCFG_EX_OSD_ATTRIB] = 2;
      break;
    case HIK_GET_COMPRESSCFG:
      b[4] = 1;   // video and audio
      b[5] = 1;   // CIF
      b[6] = 0;   // variable bit rate
      b[7] = 2;   // picture quality
      Put32(b, 8, 512 * 1024);
      Put32(b, 12, static_cast<std::uint32_t>(config.fps));
      break;
    case HIK_SET_TIMECFG: {
      const std::time_t t = std::time(nullptr);
      std::tm tm{};
      localtime_r(&t, &tm);
      const std::uint32_t v[6] = {std::uint32_t(tm.tm_year + 1900), std::uint32_t(tm.tm_mon + 1),
                                  std::uint32_t(tm.tm_mday), std::uint32_t(tm.tm_hour),
                                  std::uint32_t(tm.tm_min), std::uint32_t(tm.tm_sec)};
      for (int i = 0; i < 6; ++i) Put32(b, 4 * i, v[i]);  // a time record has no size word
      break;
    }
    case HIK_GET_USERCFG:
      PutText(b, 4, 32, config.user);
      break;
    case HIK_GET_HDCFG:
      Put32(b, 4, static_cast<std::uint32_t>(config.disks));
      // Each disk takes 144 bytes after the first 8, so disk 1 starts at byte 152. The second
      // condition stops at the last entry that fits whole, while the count written above remains
      // the configured one.
      for (int i = 0; i < config.disks && 8 + 144 * (i + 1) <= static_cast<int>(k.size); ++i) {
        Put32(b, 8 + 144 * i, static_cast<std::uint32_t>(i));
        Put32(b, 8 + 144 * i + 4, 500000);
        Put32(b, 8 + 144 * i + 8, 250000);
      }
      break;
    case kColorConfig:
      std::fill(b.begin(), b.end(), 0xFF);  // every value at its default
      break;
    case HIK_GET_AUDIOCFG:
      b[0] = config.talkEncoding;  // an 8-byte record without a size word
      for (int i = 1; i < 4; ++i) b[i] = 0;
      break;
    default:
      DefaultVendorConfig(k, name, b);
      break;
  }
  return b;
}

void Device::State::DefaultVendorConfig(const ConfigKind& k, const std::string& name,
                                        std::vector<std::uint8_t>& b) const {
  // Wipes the size word written by DefaultConfig, since several of these records start with other
  // data. The cases that do have a size word write it again, one of them in 16 bits.
  std::fill(b.begin(), b.end(), 0);
  // Texts of the network record end within their 16 bytes.
  auto netText = [&](std::size_t offset, const std::string& text) {
    // One byte less than the field, so that the zero left by the fill above always ends the text.
    PutText(b, offset, kDvrNetTextBytes - 1, text);
  };
  switch (k.get) {
    case kDvrNetConfig:  // where the device listens now
      Put16(b, kDvrNetPort, port);
      netText(kDvrNetIp, host);
      netText(kDvrNetMask, "255.0.0.0");
      netText(kDvrNetGateway, "127.0.0.1");
      netText(kDvrNetDns, "127.0.0.1");
      break;
    case kDvrPicture:
      Put16(b, 0, static_cast<std::uint16_t>(k.size));
      PutText(b, kDvrPictureName, kDvrPictureNameBytes, name);
      b[36] = 1;  // stream type: video and audio
      // Shows the stream as variable bit rate; the rate that goes with it is the 32-bit value at
      // 52.
      b[37] = 0;  // variable bit rate
      b[38] = static_cast<std::uint8_t>(std::clamp(config.fps, 1, 255));
      b[40] = 1;  // resolution: CIF
      b[41] = 2;  // quality
      Put32(b, 52, 512);  // kbit/s (the adapters write it back as 16 bits)
      for (int i = 0; i < 4; ++i) b[kDvrPictureColor + i] = kColorStart;
      Put32(b, 252, 1);   // OSD attribute
      Put32(b, 260, 16);  // OSD X
      Put32(b, 264, 16);  // OSD Y
      b[276] = 1;         // OSD shown
      break;
    case kDvrColor:
      for (int i = 0; i < 4; ++i) b[kDvrColorValues + i] = kColorStart;
      break;
    case kDvrTime: {
      const std::time_t t = std::time(nullptr);
      std::tm tm{};
      localtime_r(&t, &tm);
      // Both time layouts share one command number, so the row's size tells which one to fill. The
      // short one also carries the weekday, between month and day.
      if (k.size == kDvrTimeSizeShort) {  // SYSTEMTIME: eight 16-bit values
        const std::uint16_t v[8] = {std::uint16_t(tm.tm_year + 1900), std::uint16_t(tm.tm_mon + 1),
                                    std::uint16_t(tm.tm_wday), std::uint16_t(tm.tm_mday),
                                    std::uint16_t(tm.tm_hour), std::uint16_t(tm.tm_min),
                                    std::uint16_t(tm.tm_sec), 0};
        for (int i = 0; i < 8; ++i) Put16(b, 2 * i, v[i]);
      } else {
        const std::uint32_t v[6] = {std::uint32_t(tm.tm_year + 1900), std::uint32_t(tm.tm_mon + 1),
                                    std::uint32_t(tm.tm_mday), std::uint32_t(tm.tm_hour),
                                    std::uint32_t(tm.tm_min), std::uint32_t(tm.tm_sec)};
        for (int i = 0; i < 6; ++i) Put32(b, 4 * i, v[i]);
      }
      break;
    }
    case kDvrShowStrings:  // four overlay lines, none shown
      Put32(b, 0, k.size);
      break;
    case kIpncColor:
      Put32(b, 0, k.size);
      for (int i = 0; i < 4; ++i) b[kIpncColorValues + i] = kColorStart;
      break;
    default:
      // Also reached by the show-string commands, which have no case in either function: their
      // default is the size word followed by zeros.
      Put32(b, 0, k.size);
      break;
  }
}

// Collects a channel's recordings: generated hourly ones if configured, then those listed in the
// config, sorted by start. It reads only config and the clock, so it needs no lock, but the
// generated list grows with time and two calls may differ. An unknown index gives an empty list.
std::vector<DeviceRecording> Device::State::Recordings(int index) const {
  std::vector<DeviceRecording> out;
  if (index < 0 || index >= ChannelCount()) return out;
  if (config.hourlyRecordings) {
    const std::int64_t now = std::time(nullptr);
    // Local midnight of today: split the time into fields, clear the clock part, convert back.
    // Subtracting the seconds since midnight would be off on a day when the clocks change.
    const std::int64_t today = FromRecordTime([&] {
      devlink::RecordTime t = ToRecordTime(now);
      t.hour = t.minute = t.second = 0;
      return t;
    }());
    // Midnight of the day before, whatever the clock change between.
    const std::int64_t from = FromRecordTime([&] {
      devlink::RecordTime t = ToRecordTime(today - 12 * 3600);
      t.hour = t.minute = t.second = 0;
      return t;
    }());
    // One recording for each started hour, the last one ending now. At 14:20 on an ordinary day
    // that makes 24 for yesterday and 15 for today, the last 1200 seconds long.
    for (std::int64_t start = from; start < now; start += 3600) {
      DeviceRecording rec;
      rec.channel = index;
      rec.start = start;
      rec.seconds = static_cast<int>(std::min<std::int64_t>(3600, now - start));
      const int hour = ToRecordTime(start).hour;
      // The hour fixes the kind, so that searches by kind have something to find: 1, 5, 9, 13, 17
      // and 21 are motion, 3, 11 and 19 alarm, and the rest plan. The sets do not overlap, as 3
      // modulo 8 is never 1 modulo 4.
      rec.kind = hour % 4 == 1 ? devlink::kRecordMotion
                 : hour % 8 == 3 ? devlink::kRecordAlarm
                                 : devlink::kRecordPlan;
      if (rec.seconds > 0) out.push_back(rec);
    }
  }
  for (const auto& rec : config.recordings)
    if (rec.channel == index) out.push_back(rec);
  // Stable, so that a configured recording that starts together with a generated one stays behind
  // it.
  std::stable_sort(out.begin(), out.end(),
                   [](const DeviceRecording& a, const DeviceRecording& b) { return a.start < b.start; });
  // Only empty names are filled in; a configured name is kept. OpenPlayback finds recordings by
  // this text, so the naming has to give the same result on each call.
  for (auto& rec : out)
    if (rec.name.empty()) rec.name = RecordingName(config.family, ChannelNumber(index), rec);
  return out;
}

// One client connection.
struct Session : std::enable_shared_from_this<Session> {
  // Not owned. Emulator::Stop joins the session workers before the Impl goes away.
  Emulator::Impl* emu = nullptr;
  std::shared_ptr<Device::State> dev;
  // The port the connection came in on. It stays the same if the device is moved later, and goes
  // into the serial number and the network block this client reads.
  std::uint16_t port = 0;
  int fd = -1;
  std::atomic<bool> closed{false};
  // Guards everything below; recursive because replies are queued while a
  // request holds it.
  std::recursive_mutex m;
  std::condition_variable_any cv;
  std::deque<std::vector<std::uint8_t>> out;
  // Total bytes of the frames waiting in out; a frame the writer has taken out no longer counts.
  std::size_t queued = 0;
  std::uint32_t sessionId = 0;
  bool loggedIn = false;
  // One counter for streams, playbacks, talks and alarm arms, so ids do not repeat between them.
  // It starts at 1 because 0 in talkId and alarmId means that none is active.
  std::uint32_t nextId = 1;
  std::map<std::uint32_t, std::shared_ptr<Stream>> streams;
  std::map<std::uint32_t, std::shared_ptr<Playback>> playbacks;
  std::uint32_t alarmId = 0;
  std::uint32_t talkId = 0;
  std::uint8_t talkEncoding = 0;
  Clock::time_point talkNext;
  // Samples since the talk began; carrying it from block to block keeps the tone free of jumps.
  std::size_t talkPhase = 0;
  std::unique_ptr<devlink::G722FrameCodec> talkEncoder;
  // Talk audio the client sent, played back as the device's own sound
  // (a device hears what it is told); the tone fills the silences.
  std::deque<std::uint8_t> talkEcho;
  std::shared_ptr<P2PSession> p2p;  // sessions with a P2P camera

  // The descriptor is closed here and not in Close, when neither worker holds the session any
  // more. Closing it earlier could let the system hand the same number to a new connection while a
  // worker still reads or writes it.
  ~Session() { devlink::CloseSocket(fd); }

  // Queues a frame for the writer; droppable frames are lost when the
  // reader lags too far behind.
  void Queue(std::vector<std::uint8_t> frame, bool droppable) {
    std::lock_guard<std::recursive_mutex> lock(m);
    if (closed) return;
    // Tested before the frame is added, so the queue can pass the limit by one droppable frame.
    // Replies, headers and end or alarm events come with droppable false and are queued however
    // long the queue is.
    if (droppable && queued > kMaxQueuedBytes) return;
    queued += frame.size();
    out.push_back(std::move(frame));
    cv.notify_all();
  }
  // Sends a message the client did not ask for at that moment: no reply flag, and the tag names
  // the stream, playback, talk or alarm it belongs to.
  void Event(std::uint16_t type, std::uint32_t tag, const std::vector<std::uint8_t>& payload,
             bool droppable) {
    Queue(FrameBytes(type, 0, sessionId, tag, payload.data(), payload.size()), droppable);
  }
  void Close() {
    // May be called from any thread and more than once. The shutdown on the next line makes a
    // blocked read or send in the workers return. Notifying under the lock matters: the writer
    // tests closed while holding it, so the wake-up cannot fall between its test and its wait.
    closed = true;
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard<std::recursive_mutex> lock(m);
    cv.notify_all();
  }
  void WriteLoop();
  void ReadLoop();
  void Handle(const devlink::FrameHeader& h, const std::vector<std::uint8_t>& payload);
  void Reply(const devlink::FrameHeader& req, std::uint32_t status, const Writer* body = nullptr);
  std::uint32_t OpenStream(Reader& r, Writer* body);
  // The stream of a channel index in the device's format.
  bool MakeStream(int index, int kind, std::vector<std::uint8_t>* header,
                  std::unique_ptr<FrameMuxer>* muxer, int* fps);
  std::uint32_t FindRecords(Reader& r, Writer* body);
  std::uint32_t OpenPlayback(Reader& r, Writer* body, std::shared_ptr<Playback>* opened);
  std::uint32_t ControlPlayback(Reader& r);
  void EndSession();
};

// The emulator's threads and lists. Its m guards devices, listeners, retired, sessions, stopping
// and directory, and may be held while a device lock is taken but not the other way round.
struct Emulator::Impl {
  mutable std::mutex m;
  std::condition_variable cv;
  std::vector<std::unique_ptr<Device>> devices;
  struct Listener {
    int fd;
    std::shared_ptr<Device::State> state;
    std::uint16_t port;
  };
  // The acceptor polls a copy of this list, so after a change a byte must go into the wake pipe to
  // make it fetch the new one.
  std::vector<Listener> listeners;
  // Listening sockets of moved devices: closed at Stop, so that the acceptor's
  // copy of the listener list never polls a number the system gave out again.
  std::vector<int> retired;
  std::vector<std::weak_ptr<Session>> sessions;
  Workers workers;  // each session's reader and writer
  bool stopping = false;
  // A pipe that interrupts the acceptor's poll. Both ends are -1 if it could not be created.
  int wake[2] = {-1, -1};
  std::thread acceptor;
  std::thread pacer;
  // Separate from m because it is held for the length of an encoding, which would otherwise stall
  // accepting and pacing.
  std::mutex loopsM;
  std::map<std::string, std::shared_ptr<const VideoLoop>> loops;
  std::unique_ptr<P2PDirectory> directory;

  void AcceptLoop();
  void PaceLoop();
  void StartSession(int fd, const Listener& l);
  std::shared_ptr<P2PSession> StartP2PSession(const std::shared_ptr<Session>& s,
                                              const std::shared_ptr<Device::State>& state);
  std::shared_ptr<const VideoLoop> Loop(const Device::State& dev, int index, int kind);
};

// --- sessions -------------------------------------------------------------

void Session::WriteLoop() {
  for (;;) {
    std::vector<std::uint8_t> frame;
    {
      std::unique_lock<std::recursive_mutex> lock(m);
      // The session lock is held only to take one frame, and the send below runs without it, so a
      // slow client does not block Handle or the pacer. Once closed is set the loop leaves at once
      // and whatever is still queued is not sent.
      cv.wait(lock, [&] { return closed || !out.empty(); });
      if (closed) break;
      frame = std::move(out.front());
      out.pop_front();
      queued -= frame.size();
    }
    if (!devlink::SendAll(fd, frame.data(), frame.size())) {
      // A failed send ends the whole session: Close also wakes the reader, which then does the
      // clean-up.
      Close();
      break;
    }
  }
}

void Session::ReadLoop() {
  devlink::FrameHeader h;
  // Reused from frame to frame. Requests run one after the other on this thread, so a client's
  // requests are handled in the order they arrive.
  std::vector<std::uint8_t> payload;
  while (!closed && devlink::ReadFrame(fd, &h, &payload) == devlink::ReadResult::kOk) Handle(h, payload);
  EndSession();
}

void Session::EndSession() {
  Close();
  // Called before the session lock is taken, so the P2P side is not entered with that lock held.
  if (p2p) p2p->Close();
  std::lock_guard<std::recursive_mutex> lock(m);
  // With the maps and ids cleared the pacer finds nothing more to send, and OpenStreams and
  // OpenPlaybacks stop counting this client.
  streams.clear();
  playbacks.clear();
  talkId = 0;
  alarmId = 0;
  loggedIn = false;
}

// Answers a request under its own type and tag, the status word first and the body after it. It
// takes the session lock through Queue and may be called with the device lock held.
void Session::Reply(const devlink::FrameHeader& req, std::uint32_t status, const Writer* body) {
  Writer w;
  w.U32(status);
  if (body != nullptr) w.Raw(body->Bytes().data(), body->Bytes().size());
  std::size_t n = w.Bytes().size();
  // The fault that cuts replies: the status stays whole and half of the body is lost. A 20-byte
  // body makes 24 bytes, of which 4 + 10 = 14 are sent. The frame header carries the cut length,
  // so the framing holds and only the body's parser meets the end early.
  if (dev->shortReplies && n > 4) n = 4 + (n - 4) / 2;
  Queue(FrameBytes(req.type, devlink::kFlagReply, sessionId, req.tag, w.Bytes().data(), n), false);
}

bool Session::MakeStream(int index, int kind, std::vector<std::uint8_t>* header,
                         std::unique_ptr<FrameMuxer>* muxer, int* fps) {
  // Fails if no video could be encoded. Loops are cached in the emulator, so only the first stream
  // of a kind pays for the encoding.
  auto loop = emu->Loop(*dev, index, kind);
  if (!loop) return false;
  const int number = dev->ChannelNumber(index);
  // Families with a format of their own supply both header and muxer; the others get a program
  // stream with the shared audio and a Hik header.
  if (auto family = MakeFamilyStream(dev->config.family, loop, number)) {
    *header = std::move(family->header);
    *muxer = std::move(family->muxer);
  } else {
    auto audio = SharedAudioLoop();
    *muxer = PsMuxer::Create(loop, audio);
    *header = HikStreamHeaderFor(*loop, audio.get(), kind, number);
  }
  *fps = std::max(1, loop->fps);
  return *muxer != nullptr;
}

// Lists the recordings of one channel that overlap the span asked for, filtered by kind unless
// that is kRecordAny. The item count comes first in the body, so the items are collected before
// anything is written.
std::uint32_t Session::FindRecords(Reader& r, Writer* body) {
  const int number = r.U16();
  const std::uint8_t kind = r.U8();
  devlink::RecordTime from, to;
  if (!devlink::RecordTime::Read(r, &from) || !devlink::RecordTime::Read(r, &to))
    return devlink::kBadParameter;
  const int index = dev->ChannelIndex(number);
  if (index < 0) return devlink::kNoChannel;
  const std::int64_t start = FromRecordTime(from), end = FromRecordTime(to);
  if (start < 0 || end < 0) return devlink::kBadParameter;
  std::vector<devlink::RecordItem> items;
  for (const auto& rec : dev->Recordings(index)) {
    // Both ends count: a search from 10:00 to 11:00 also returns a recording from 9:00 to 10:00.
    // OpenPlayback is stricter and skips one that ends exactly at the start.
    if (rec.start > end || rec.start + rec.seconds < start) continue;
    if (kind != devlink::kRecordAny && rec.kind != kind) continue;
    // A full list simply ends here with the earliest matches, and the reply still says kOk. To see
    // later recordings a client searches again from a later start.
    if (items.size() == devlink::kMaxRecordItems) break;
    devlink::RecordItem item;
    item.name = rec.name;
    item.start = ToRecordTime(rec.start);
    item.end = ToRecordTime(rec.start + rec.seconds);
    // An invented size of 50000 bytes a second: a full hour gives 180000000. Long recordings are
    // capped at the largest signed 32-bit value, which is passed after about 42950 seconds.
    item.size = static_cast<std::uint32_t>(std::min<std::int64_t>(
        std::int64_t{rec.seconds} * 50000, std::numeric_limits<std::int32_t>::max()));
    item.kind = rec.kind;
    items.push_back(std::move(item));
  }
  body->U32(static_cast<std::uint32_t>(items.size()));
  for (const auto& item : items) item.Write(*body);
  return devlink::kOk;
}

// Finds the span to play, either one recording by name or a time range on a channel, then
// registers a paused playback for it. The body gets its id and the stream header.
std::uint32_t Session::OpenPlayback(Reader& r, Writer* body, std::shared_ptr<Playback>* opened) {
  devlink::PlaybackRequest req;
  if (!devlink::PlaybackRequest::Read(r, &req)) return devlink::kBadParameter;
  int index = -1;
  std::int64_t from = 0, to = 0;
  if (req.byTime == 0) {
    // The request has only a name here, so all channels are searched in index order and the first
    // match wins. The outer condition ends the search once an index is found.
    for (int i = 0; i < dev->ChannelCount() && index < 0; ++i)
      for (const auto& rec : dev->Recordings(i))
        if (rec.name == req.name) {
          index = i;
          from = rec.start;
          to = rec.start + rec.seconds;
          break;
        }
    if (index < 0) return devlink::kBadParameter;
  } else {
    index = dev->ChannelIndex(req.channel);
    if (index < 0) return devlink::kNoChannel;
    const std::int64_t start = FromRecordTime(req.start), end = FromRecordTime(req.end);
    if (start < 0 || end < start) return devlink::kBadParameter;
    // From the moment asked (or the first recording after it) to the end of
    // the last recording that starts before the end asked.
    bool found = false;
    // With recordings from 10:00 to 11:00 and from 12:00 to 13:00, asking for 10:30 to 12:30 gives
    // exactly that span. It is played as one piece, so the hour without a recording is paced
    // through like the rest.
    for (const auto& rec : dev->Recordings(index)) {
      const std::int64_t recEnd = rec.start + rec.seconds;
      if (recEnd <= start || rec.start > end) continue;
      if (!found) from = std::max(start, rec.start);
      to = std::min(end, recEnd);
      found = true;
    }
    if (!found) return devlink::kBadParameter;
  }
  auto p = std::make_shared<Playback>();
  p->paused = true;  // until the client has filed it and resumes
  if (!MakeStream(index, 0, &p->header, &p->muxer, &p->fps)) return devlink::kUnsupported;
  p->posMs = from * 1000;
  p->endMs = to * 1000;
  p->next = Clock::now();
  {
    // Filed only when complete, because the pacer may pick it up as soon as the lock is released.
    std::lock_guard<std::recursive_mutex> lock(m);
    p->id = nextId++;
    playbacks[p->id] = p;
  }
  body->U32(p->id);
  body->Blob(p->header.data(), p->header.size());
  *opened = p;
  return devlink::kOk;
}

// Applies pause, resume, speed or seek to an open playback. The request has the same layout for
// each action, so the time is read even where only a seek uses it.
std::uint32_t Session::ControlPlayback(Reader& r) {
  const std::uint32_t id = r.U32();
  const std::uint32_t action = r.U32();
  const std::int32_t value = r.I32();
  devlink::RecordTime at;
  if (!devlink::RecordTime::Read(r, &at)) return devlink::kBadParameter;
  std::shared_ptr<Playback> p;
  {
    std::lock_guard<std::recursive_mutex> lock(m);
    auto it = playbacks.find(id);
    if (it == playbacks.end()) return devlink::kBadParameter;
    p = it->second;
  }
  {
    // Noted before the action is checked, so PlaybackControls also shows refused ones. Requests
    // for an unknown playback have already returned.
    std::lock_guard<std::mutex> lock(dev->m);
    dev->playbackControls.emplace_back(action, value);
  }
  std::lock_guard<std::mutex> lock(p->muxM);
  switch (action) {
    case devlink::kPlaybackPause: p->paused = true; break;
    case devlink::kPlaybackResume: p->paused = false; break;
    case devlink::kPlaybackSpeed:
      if (value < -4 || value > 4) return devlink::kBadParameter;
      p->speed = value;
      break;
    case devlink::kPlaybackSeek: {
      const std::int64_t t = FromRecordTime(at);
      // A target at or past the end is refused. Otherwise the muxer is moved to a key frame, since
      // a decoder cannot start on a picture that refers to earlier ones. Seeking leaves the pause
      // as it is.
      if (t < 0 || t * 1000 >= p->endMs) return devlink::kBadParameter;
      p->posMs = t * 1000;
      p->ended = false;
      p->muxer->JumpToKeyFrame();
      break;
    }
    default:
      return devlink::kUnsupported;
  }
  // Makes the next frame due at once. Without it, a resume after a long pause would meet a due
  // time far in the past, and a change from slow to fast would first wait out the old period.
  p->next = Clock::now();
  return devlink::kOk;
}

// Opens live video for a device channel number and files it under a new id. Every kind above 0 is
// taken as the sub stream. The header does not go into the body; Handle sends it as an event of
// its own.
std::uint32_t Session::OpenStream(Reader& r, Writer* body) {
  const int number = r.U16();
  const int kind = std::min<int>(r.U8(), 1);
  if (!r.ok()) return devlink::kBadParameter;
  const int index = dev->ChannelIndex(number);
  if (index < 0) return devlink::kNoChannel;
  auto s = std::make_shared<Stream>();
  int fps = 25;
  if (!MakeStream(index, kind, &s->header, &s->muxer, &fps)) return devlink::kUnsupported;
  s->channel = index;
  s->number = number;
  s->kind = kind;
  // The config's speed makes live video run faster than its nominal rate: 25 fps at speed 2 gives
  // 40000 / 2 = 20000 microseconds between frames.
  s->period = std::chrono::microseconds(1000000 / fps) / std::clamp(dev->config.speed, 1, 100);
  s->next = Clock::now();
  // A camera's encoder runs whether anyone watches or not: the stream
  // begins at the picture it is at.
  if (dev->config.ignoreKeyFrameRequests)
    s->muxer->StartAt(static_cast<std::size_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(s->next.time_since_epoch()).count() * fps / 1000));
  {
    std::lock_guard<std::mutex> lock(dev->m);
    // The fault that makes stream headers too long; the real header stays in front and zeros
    // follow. It is read once here, so streams already open keep the header they have.
    if (dev->faults.oversizedHeader) s->header.resize(5000, 0);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m);
    s->id = nextId++;
    streams[s->id] = s;
  }
  body->U32(s->id);
  return devlink::kOk;
}

// Serves one request on the session's reader thread. Greeting, login and talk audio are dealt with
// before the session check, and everything after it needs a login and the matching session id.
// Each path copies what it needs from the device under its lock, and replies are queued rather
// than written to the socket here.
void Session::Handle(const devlink::FrameHeader& h, const std::vector<std::uint8_t>& payload) {
  using namespace devlink;
  Reader r(payload);
  Writer body;
  const DeviceConfig& cfg = dev->config;
  {
    std::lock_guard<std::mutex> lock(dev->m);
    // A deaf device still reads its requests but neither acts on them nor answers, so the client
    // runs into its own timeout.
    if (dev->faults.deaf) return;
  }
  if (h.type == kHello) {
    r.U16();  // version: every version so far speaks this wire
    const std::uint16_t family = r.U16();
    // A client that speaks another family's protocol is turned away before it can log in.
    if (!r.ok() || family != cfg.family) return Reply(h, kUnsupported);
    body.Str(cfg.name);
    return Reply(h, kOk, &body);
  }
  // A P2P session sees each message after the greeting first, login included; true means it has
  // dealt with it.
  if (p2p && p2p->Handle(h, payload)) return;
  if (h.type == kLogin) {
    const std::string user = r.Str();
    const std::string password = r.Str();
    bool refuse;
    {
      std::lock_guard<std::mutex> lock(dev->m);
      refuse = dev->faults.refuseLogin;
    }
    if (!r.ok()) return Reply(h, kBadParameter);
    // A login refused through the fault switch looks the same to the client as a wrong password.
    if (refuse || user != cfg.user || password != cfg.password) return Reply(h, kBadPassword);
    static std::atomic<std::uint32_t> counter{0};
    {
      std::lock_guard<std::recursive_mutex> lock(m);
      // The counter is shared by all devices in the process, so ids are unique across them, the
      // first being 0x10001. A second login on the same connection replaces the id, and requests
      // with the old one get kNoSession.
      sessionId = 0x10000 + (++counter);
      loggedIn = true;
    }
    {
      std::lock_guard<std::mutex> lock(dev->m);
      ++dev->logins;
    }
    DeviceInfo info;
    info.serial = cfg.name + "-SN" + std::to_string(port);
    info.alarmInCount = static_cast<std::uint8_t>(cfg.alarmIn);
    info.alarmOutCount = static_cast<std::uint8_t>(cfg.alarmOut);
    info.diskCount = static_cast<std::uint8_t>(cfg.disks);
    info.deviceType = cfg.deviceType;
    info.channelCount = static_cast<std::uint8_t>(cfg.channels);
    // Together with startIPChannel this must agree with ChannelIndex and ChannelNumber, which
    // count local channels from 1 and IP channels from 33.
    info.startChannel = 1;
    info.audioChannelCount = 1;
    info.ipChannelCount = static_cast<std::uint8_t>(cfg.ipChannels);
    info.startIPChannel = 33;
    body.U32(sessionId);
    info.Write(body);
    return Reply(h, kOk, &body);
  }
  if (h.type == kTalkData) {
    {
      std::lock_guard<std::recursive_mutex> lock(m);
      // Talk audio gets no reply. It is matched by the talk id in its tag, so packets still
      // arriving after a stop or from an earlier talk are ignored.
      if (!loggedIn || h.tag != talkId || talkId == 0) return;
      // At most a second of G.711 waits to be played back.
      talkEcho.insert(talkEcho.end(), payload.begin(), payload.end());
      while (talkEcho.size() > 8000) talkEcho.pop_front();
    }
    std::lock_guard<std::mutex> dlock(dev->m);
    if (dev->talk.size() + payload.size() <= kMaxTalkKept)
      dev->talk.insert(dev->talk.end(), payload.begin(), payload.end());
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m);
    if (!loggedIn || h.session != sessionId) return Reply(h, kNoSession);
  }
  switch (h.type) {
    case kLogout: {
      Reply(h, kOk);
      std::lock_guard<std::recursive_mutex> lock(m);
      // Logout leaves the connection open, and the client may log in on it again.
      loggedIn = false;
      streams.clear();
      playbacks.clear();
      talkId = alarmId = 0;
      return;
    }
    case kRecordFind: {
      const std::uint32_t status = FindRecords(r, &body);
      return Reply(h, status, status == kOk ? &body : nullptr);
    }
    case kPlaybackOpen: {
      std::shared_ptr<Playback> p;
      const std::uint32_t status = OpenPlayback(r, &body, &p);
      return Reply(h, status, status == kOk ? &body : nullptr);
    }
    case kPlaybackControl:
      return Reply(h, ControlPlayback(r));
    case kPlaybackClose: {
      const std::uint32_t id = r.U32();
      std::lock_guard<std::recursive_mutex> lock(m);
      // Erasing takes the playback away from the pacer's next round. No end event follows, so this
      // reply is the client's only confirmation.
      return Reply(h, r.ok() && playbacks.erase(id) > 0 ? kOk : kBadParameter);
    }
    case kStreamOpen: {
      const std::uint32_t status = OpenStream(r, &body);
      if (status != kOk) return Reply(h, status);
      Reply(h, kOk, &body);
      std::shared_ptr<Stream> s;
      {
        std::lock_guard<std::recursive_mutex> lock(m);
        // Ids only grow and this thread is the one that opens streams, so the last entry of the
        // ordered map is the stream just made.
        s = streams.rbegin()->second;
      }
      Event(kStreamHeader, s->id, s->header, false);
      return;
    }
    case kStreamHeader:
    case kStreamClose: {
      const std::uint32_t id = r.U32();
      std::shared_ptr<Stream> s;
      {
        std::lock_guard<std::recursive_mutex> lock(m);
        auto it = streams.find(id);
        if (it != streams.end()) {
          s = it->second;
          // Asking for the header and closing share this lookup. Dropping the map's reference is
          // enough to close, as s keeps the stream alive until the reply is queued.
          if (h.type == kStreamClose) streams.erase(it);
        }
      }
      if (!s) return Reply(h, kBadParameter);
      Reply(h, kOk);
      if (h.type == kStreamHeader) {
        // A client that asks again starts listening now: give it a key frame.
        if (!dev->config.ignoreKeyFrameRequests) {
          std::lock_guard<std::mutex> mlock(s->muxM);
          s->muxer->JumpToKeyFrame();
        }
        Event(kStreamHeader, s->id, s->header, false);
      }
      return;
    }
    case kKeyFrame: {
      const int number = r.U16();
      const int kind = std::min<int>(r.U8(), 1);
      const int index = dev->ChannelIndex(number);
      if (!r.ok() || index < 0) return Reply(h, kNoChannel);
      {
        std::lock_guard<std::mutex> lock(dev->m);
        // Kept as the device channel number, and noted even when the device is set to ignore such
        // requests, so that KeyFrameRequests shows what was asked.
        dev->keyFrames.push_back(number);
      }
      if (!dev->config.ignoreKeyFrameRequests) {
        std::lock_guard<std::recursive_mutex> lock(m);
        // Moves only this session's streams of that channel and kind; other clients watching the
        // same channel are not affected.
        for (auto& [id, s] : streams)
          if (s->channel == index && s->kind == kind) {
            std::lock_guard<std::mutex> mlock(s->muxM);
            s->muxer->JumpToKeyFrame();
          }
      }
      return Reply(h, kOk);
    }
    case kPtz:
    case kPtzPreset: {
      PtzMove mv{};
      mv.channel = r.U16();
      mv.command = r.U32();
      if (h.type == kPtz) {
        mv.stop = r.U32();
        mv.speed = r.U32();
      } else {
        // A preset request has no stop field, and its last value is the preset number. It rides in
        // speed until it is copied into the PresetOp below.
        mv.speed = r.U32();
      }
      if (!r.ok()) return Reply(h, kBadParameter);
      if (h.type == kPtz)
        LogRequest(Format("%s ptz channel %d command %u %s speed %u", dev->config.name.c_str(), mv.channel,
                          mv.command, mv.stop ? "stop" : "start", mv.speed));
      else
        LogRequest(Format("%s preset channel %d command %u preset %u", dev->config.name.c_str(), mv.channel,
                          mv.command, mv.speed));
      // Comes after the log line, so a request for an unknown channel shows in the request log but
      // not in PtzMoves or PresetOps.
      if (dev->ChannelIndex(mv.channel) < 0) return Reply(h, kNoChannel);
      // The reply is queued while this is held, which takes the session lock inside the device
      // lock. This is the nesting that forbids taking them the other way round.
      std::lock_guard<std::mutex> lock(dev->m);
      if (h.type == kPtz)
        dev->ptz.push_back(mv);
      else
        dev->presets.push_back(PresetOp{mv.channel, mv.command, mv.speed});
      return Reply(h, kOk);
    }
    case kPtzSelZoom: {
      const int number = r.U16();
      // The values are read only to make sure that the request is complete; nothing is kept of the
      // zoom.
      for (int i = 0; i < 5; ++i) r.I32();
      if (!r.ok()) return Reply(h, kBadParameter);
      return Reply(h, dev->ChannelIndex(number) < 0 ? kNoChannel : kOk);
    }
    case kPtzProtocols: {
      const char* names[] = {"PELCO-D", "PELCO-P", "VISCA"};
      body.U32(3);
      for (std::uint32_t i = 0; i < 3; ++i) body.U32(i + 1).Str(names[i]);
      return Reply(h, kOk, &body);
    }
    case kChannelName: {
      const int index = dev->ChannelIndex(r.U16());
      if (!r.ok() || index < 0) return Reply(h, kNoChannel);
      {
        std::lock_guard<std::mutex> lock(dev->m);
        body.Str(dev->names[index]);
      }
      return Reply(h, kOk, &body);
    }
    case kSnapshot: {
      const int number = r.U16();
      const int size = r.U16();
      const int index = dev->ChannelIndex(number);
      if (!r.ok() || index < 0) return Reply(h, kNoChannel);
      const bool sub = size == 1;
      Picture pic;
      const std::time_t t = std::time(nullptr);
      char clock[16];
      std::strftime(clock, sizeof clock, "%H:%M:%S", std::localtime(&t));
      char ch[16];
      // Numbered by index, so the first IP channel after 4 local ones reads CH05 and not CH33, the
      // same as in the live picture.
      std::snprintf(ch, sizeof ch, "CH%02d", index + 1);
      // The seed comes from port and index, so the scene differs between channels and devices but
      // repeats from one snapshot to the next.
      DrawTestPicture(&pic, sub ? cfg.subWidth : cfg.mainWidth, sub ? cfg.subHeight : cfg.mainHeight,
                      static_cast<std::uint32_t>(port * 64 + index), 0, {cfg.name, ch, clock});
      const auto jpeg = EncodeJpeg(pic);
      if (jpeg.empty()) return Reply(h, kUnsupported);
      body.Blob(jpeg.data(), jpeg.size());
      return Reply(h, kOk, &body);
    }
    case kTalkStart: {
      // The pacer reads all talk fields under this lock, so it sees either the old talk or the new
      // one complete. A second start replaces the first, whose id then stops matching.
      std::lock_guard<std::recursive_mutex> lock(m);
      talkId = nextId++;
      talkEncoding = cfg.talkEncoding;
      talkNext = Clock::now();
      talkPhase = 0;
      talkEcho.clear();
      talkEncoder = talkEncoding == 0 ? devlink::G722FrameCodec::CreateEncoder() : nullptr;
      body.U32(talkId).U8(talkEncoding);
      Reply(h, kOk, &body);
      return;
    }
    case kTalkStop: {
      std::lock_guard<std::recursive_mutex> lock(m);
      talkId = 0;
      Reply(h, kOk);
      return;
    }
    case kConfigGet:
    case kConfigSet: {
      const std::uint32_t command = r.U32();
      const int number = r.I32();
      const bool set = h.type == kConfigSet;
      const ConfigKind* k = dev->Find(command, set);
      if (!r.ok()) return Reply(h, kBadParameter);
      // unsupportedConfigs is compared with the row's read command, so one entry there refuses
      // both reading and writing that block.
      if (k == nullptr || (!set && k->writeOnly) || std::find(cfg.unsupportedConfigs.begin(), cfg.unsupportedConfigs.end(),
                                    k->get) != cfg.unsupportedConfigs.end())
        return Reply(h, kUnsupported);
      // For blocks of the whole device the channel number in the request is ignored.
      const int index = k->perChannel ? dev->ChannelIndex(number) : -1;
      if (k->perChannel && index < 0) return Reply(h, kNoChannel);
      // The block is read or written under the device lock; the reply goes
      // out after it is released.
      const std::uint32_t status = [&]() -> std::uint32_t {
        std::lock_guard<std::mutex> lock(dev->m);
        if (!set) {
          // A copy, so that the port and overlay lines filled in below go into this reply only and
          // leave the stored block as it was.
          std::vector<std::uint8_t> block = dev->Block(*k, index);
          if (k->get == HIK_GET_NETCFG) Put16(block, 40, port);
          if (k->get == HIK_GET_SHOWSTRING) {
            // The first four lines of the overlay the program writes with 1031.
            const auto& v30 = dev->Block(*dev->Find(HIK_SET_SHOWSTRING_V30, false), index);
            std::memcpy(&block[4], &v30[4], 4 * 52);
          }
          body.Blob(block.data(), block.size());
          return kOk;
        }
        auto blob = r.Blob();
        // Anything but the exact size is refused before the block is touched, so stored blocks
        // keep the length that the fixed offsets elsewhere rely on.
        if (!r.ok() || blob.second != k->size) return kBadParameter;
        std::vector<std::uint8_t>& block = dev->Block(*k, index);
        block.assign(blob.first, blob.first + blob.second);
        if (k->get == HIK_GET_PICCFG_EX) {
          // The channel name is one value, whichever block writes it.
          const char* text = reinterpret_cast<const char*>(&block[HIK_CFG_CHANNEL_NAME]);
          // strnlen because a name that fills the field has no terminating zero.
          const std::string name(text, strnlen(text, HIK_CFG_NAME_BYTES));
          // Changed before the loop below, so a block that Block creates there already starts out
          // with the new name.
          dev->names[index] = name;
          for (auto cmd : {HIK_GET_PICCFG, HIK_GET_PICCFG_V40})
            PutText(dev->Block(*dev->Find(cmd, false), index), HIK_CFG_CHANNEL_NAME,
                    HIK_CFG_NAME_BYTES, name);
        }
        if (k->get == kDvrPicture) {
          // A recorder shows the colour it was given (its colour record) and
          // takes the name as the channel's.
          std::vector<std::uint8_t>& color = dev->Block(*dev->Find(kDvrColor, false), index);
          // The picture record holds its four colour bytes in the same order as the colour record,
          // so they can be copied as they are. It works one way only: writing the colour record
          // leaves the picture record alone.
          std::memcpy(&color[kDvrColorValues], &block[kDvrPictureColor], 4);
          const char* text = reinterpret_cast<const char*>(&block[kDvrPictureName]);
          dev->names[index] = std::string(text, strnlen(text, kDvrPictureNameBytes));
        }
        return kOk;
      }();
      return Reply(h, status, status == kOk && !set ? &body : nullptr);
    }
    case kWorkState: {
      WorkState ws;
      std::map<int, std::uint32_t> links;
      std::vector<std::shared_ptr<Session>> live;
      {
        // The sessions are collected under the device lock but examined after it is released, each
        // under its own lock, so that no more than one session is held up at a time.
        std::lock_guard<std::mutex> lock(dev->m);
        for (auto& w : dev->sessions)
          if (auto s = w.lock()) live.push_back(s);
      }
      for (auto& s : live) {
        std::lock_guard<std::recursive_mutex> slock(s->m);
        for (auto& [id, st] : s->streams) links[st->channel]++;
      }
      std::lock_guard<std::mutex> lock(dev->m);
      for (int i = 0; i < cfg.disks; ++i) ws.disks.push_back({500000, 250000, 0});
      for (int i = 0; i < dev->ChannelCount(); ++i)
        ws.channels.push_back({dev->recording[i], 0, 512 * 1024, links[i]});
      ws.alarmIn.assign(cfg.alarmIn, 0);
      ws.alarmOut.assign(cfg.alarmOut, 0);
      ws.Write(body);
      return Reply(h, kOk, &body);
    }
    case kControl: {
      ControlOp op{};
      op.action = r.U32();
      op.channel = r.I32();
      op.value = r.I32();
      if (!r.ok()) return Reply(h, kBadParameter);
      LogRequest(Format("%s control %s channel %d value %d", dev->config.name.c_str(), ControlName(op.action),
                        op.channel, op.value));
      const bool perChannel = op.action == kRecordStart || op.action == kRecordStop;
      // Only the recording controls belong to a channel. For the others the channel number is
      // noted as sent, without a check.
      const int index = perChannel ? dev->ChannelIndex(op.channel) : -1;
      if (perChannel && index < 0) return Reply(h, kNoChannel);
      // Relies on the action numbers from kReboot to kRecordStop being one unbroken range.
      if (op.action < kReboot || op.action > kRecordStop) return Reply(h, kUnsupported);
      {
        std::lock_guard<std::mutex> lock(dev->m);
        dev->controls.push_back(op);
        if (perChannel) dev->recording[index] = op.action == kRecordStart ? 1 : 0;
      }
      Reply(h, kOk);
      if (op.action == kReboot || op.action == kShutdown) {
        // Give the reply a moment on the wire, then go down like a device.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Ends this connection only: the listener stays open, so a client can come back at once,
        // and other sessions go on. The wait above is needed because the writer stops as soon as
        // closed is set, with the reply perhaps still queued.
        Close();
      }
      return;
    }
    case kAlarmArm: {
      bool refuse;
      {
        std::lock_guard<std::mutex> lock(dev->m);
        // Counts refused attempts too, so AlarmArms shows how often clients tried.
        ++dev->alarmArms;
        refuse = dev->faults.refuseAlarm;
      }
      if (refuse) return Reply(h, kUnsupported);
      std::lock_guard<std::recursive_mutex> lock(m);
      // A session has one alarm subscription; arming again replaces the id, and a disarm with the
      // old one fails.
      alarmId = nextId++;
      body.U32(alarmId);
      Reply(h, kOk, &body);
      return;
    }
    case kAlarmDisarm: {
      const std::uint32_t id = r.U32();
      std::lock_guard<std::recursive_mutex> lock(m);
      if (!r.ok() || id != alarmId || id == 0) {
        Reply(h, kBadParameter);
        return;
      }
      alarmId = 0;
      Reply(h, kOk);
      return;
    }
    default:
      return Reply(h, kUnsupported);
  }
}

// --- emulator ---------------------------------------------------------------

std::shared_ptr<const VideoLoop> CameraLoopFor(int width, int height, int fps, int frames, int bitrate, int gop) {
  // The scene depends on nothing but these, so that every run sends the same.
  const std::uint32_t seed = static_cast<std::uint32_t>(width) * 2654435761u ^
                             static_cast<std::uint32_t>(height) * 40503u ^
                             static_cast<std::uint32_t>(bitrate) ^ static_cast<std::uint32_t>(fps * 977 + frames);
  // A gop of 0 or less falls back to fps, which is one key frame a second.
  return EncodeCameraLoop(width, height, fps, frames, gop > 0 ? gop : fps, seed, bitrate);
}

// Returns the encoded pictures for a channel, from the cache if it has them. Camera video is
// shared by every stream with the same parameters, while clock video is kept per device, channel
// and kind because the captions differ.
std::shared_ptr<const VideoLoop> Emulator::Impl::Loop(const Device::State& dev, int index, int kind) {
  const DeviceConfig& cfg = dev.config;
  const int width = kind ? cfg.subWidth : cfg.mainWidth;
  const int height = kind ? cfg.subHeight : cfg.mainHeight;
  const int fps = std::max(1, cfg.fps);
  const int bitrate = kind ? cfg.subBitrate : cfg.mainBitrate;
  const int gop = fps * std::max(1, cfg.gopSeconds);
  // Rounds up to whole groups of pictures, so that the loop starts again on a key frame. At 25 fps
  // with a 2-second gop and a 5-second loop, 125 frames become (125 + 49) / 50 = 3 groups, or 150
  // frames.
  const int frames = (fps * std::max(1, cfg.loopSeconds) + gop - 1) / gop * gop;
  if (cfg.video == DeviceConfig::Video::kCamera) {
    // One loop for every stream of its size and rate: 64 cameras cost one encoding.
    const std::string key = "camera/" + std::to_string(width) + "x" + std::to_string(height) + "/" +
                            std::to_string(bitrate) + "/" + std::to_string(fps) + "/" +
                            std::to_string(frames) + "/" + std::to_string(gop);
    // Held through the encoding, so a second stream that wants the same loop waits for it instead
    // of encoding it again. A failed encoding is not stored, and the next request tries once more.
    std::lock_guard<std::mutex> lock(loopsM);
    auto it = loops.find(key);
    if (it != loops.end()) return it->second;
    auto loop = CameraLoopFor(width, height, fps, frames, bitrate, gop);
    if (loop) loops[key] = loop;
    return loop;
  }
  // Uses the port the device was really bound to, which AddDevice writes back into the config;
  // with a requested port of 0 two devices of the same name could otherwise share a key.
  const std::string key = cfg.name + "/" + cfg.host + ":" + std::to_string(cfg.port) + "/" +
                          std::to_string(index) + "/" + std::to_string(kind);
  std::lock_guard<std::mutex> lock(loopsM);
  auto it = loops.find(key);
  if (it != loops.end()) return it->second;
  char ch[24];
  std::snprintf(ch, sizeof ch, "CH%02d %s", index + 1, kind ? "SUB" : "MAIN");
  // Copied for the caption function, which lives as long as the cached loop and so must not refer
  // to the device's config.
  const std::string name = cfg.name;
  const std::string channel = ch;
  // The clock shows the time of day, drawn anew in every key frame sent.
  auto caption = [name, channel](int, std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return std::vector<std::string>{name, channel, clock};
  };
  auto loop = EncodeClockLoop(width, height, fps, frames, gop,
                              static_cast<std::uint32_t>(std::hash<std::string>{}(key)), caption, bitrate);
  if (loop) loops[key] = loop;
  return loop;
}

void Emulator::Impl::StartSession(int fd, const Listener& l) {
  auto s = std::make_shared<Session>();
  s->emu = this;
  s->dev = l.state;
  s->port = l.port;
  s->fd = fd;
  // Created before the workers start, so the reader finds it in place for the first frame.
  if (l.state->p2p) s->p2p = StartP2PSession(s, l.state);
  {
    std::lock_guard<std::mutex> lock(l.state->m);
    auto& list = l.state->sessions;
    // Clears out clients that have gone, which keeps the list from growing with each reconnect.
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }),
               list.end());
    list.push_back(s);
  }
  {
    std::lock_guard<std::mutex> lock(m);
    sessions.push_back(s);
  }
  // The writer may still hold the socket while the reader ends; the session
  // closes it once both have let go of it.
  workers.Start([s] { s->WriteLoop(); });
  // Each lambda holds a reference to the session, so it lives until both loops have returned, even
  // if nobody else keeps it.
  workers.Start([s] { s->ReadLoop(); });
}

std::shared_ptr<P2PSession> Emulator::Impl::StartP2PSession(
    const std::shared_ptr<Session>& s, const std::shared_ptr<Device::State>& state) {
  P2PSession::Setup setup;
  setup.user = state->config.user;
  setup.password = state->config.password;
  setup.channels = state->ChannelCount();
  setup.fps = std::max(1, state->config.fps);
  // The P2P session belongs to the session and keeps these callbacks, so a strong pointer here
  // would close a circle and the socket would never be released.
  std::weak_ptr<Session> weak = s;
  setup.send = [weak](std::uint16_t type, std::uint16_t flags, std::uint32_t tag,
                      const std::vector<std::uint8_t>& payload, bool droppable) {
    if (auto live = weak.lock())
      live->Queue(FrameBytes(type, flags, live->sessionId, tag, payload.data(), payload.size()),
                  droppable);
  };
  std::weak_ptr<Device::State> weakState = state;
  // P2P video is always the main stream, kind 0.
  setup.loop = [this, weakState](int channel) -> std::shared_ptr<const VideoLoop> {
    auto st = weakState.lock();
    return st ? Loop(*st, channel, 0) : nullptr;
  };
  setup.silent = [weakState] {
    auto st = weakState.lock();
    // With the device gone there is nothing to send for, so it counts as silent.
    if (!st) return true;
    std::lock_guard<std::mutex> lock(st->m);
    return st->faults.silence;
  };
  return P2PSession::Create(state->p2p, std::move(setup));
}

void Emulator::Impl::AcceptLoop() {
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Listener> ls;
    {
      std::lock_guard<std::mutex> lock(m);
      if (stopping) return;
      // Polls a copy, so that AddDevice and MoveDevice can change the list meanwhile. Entry i of
      // fds belongs to entry i - 1 of ls, because the wake pipe comes first.
      ls = listeners;
    }
    fds.push_back({wake[0], POLLIN, 0});
    for (const auto& l : ls) fds.push_back({l.fd, POLLIN, 0});
    // The timeout of half a second makes the loop look at stopping and the listener list even
    // without the wake pipe; poll skips a descriptor of -1. A failed poll, by a signal for
    // example, just starts the round again.
    if (::poll(fds.data(), fds.size(), 500) < 0) continue;
    if (fds[0].revents & POLLIN) {
      char buf[64];
      // Empties the pipe so that the next poll can sleep. The bytes mean nothing; the list is
      // fetched anew each round anyway.
      [[maybe_unused]] auto n = ::read(wake[0], buf, sizeof buf);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) StartSession(fd, ls[i - 1]);
    }
  }
}

// Sends everything that runs by the clock. Each round takes the live sessions, queues at most one
// frame per stream and playback and one talk block per session, and then sleeps until the earliest
// due time. Lists are copied under short locks, so that muxing does not hold up the request
// threads.
void Emulator::Impl::PaceLoop() {
  std::vector<std::uint8_t> data;
  for (;;) {
    std::vector<std::shared_ptr<Session>> live;
    {
      std::unique_lock<std::mutex> lock(m);
      if (stopping) return;
      for (auto it = sessions.begin(); it != sessions.end();) {
        if (auto s = it->lock()) {
          if (!s->closed) live.push_back(std::move(s));
          ++it;
        } else {
          // The only place where the emulator's own list drops sessions that are gone.
          it = sessions.erase(it);
        }
      }
    }
    const auto now = Clock::now();
    // Rounds are at most 20 ms apart. New streams, resumed playbacks and talk audio do not wake
    // the pacer and are found through this limit.
    auto wakeAt = now + std::chrono::milliseconds(20);
    for (auto& s : live) {
      Faults faults;
      {
        std::lock_guard<std::mutex> lock(s->dev->m);
        // A copy for this round: a switch changed meanwhile takes effect with the next one.
        faults = s->dev->faults;
      }
      std::vector<std::shared_ptr<Stream>> streams;
      {
        std::lock_guard<std::recursive_mutex> lock(s->m);
        for (auto& [id, st] : s->streams) streams.push_back(st);
      }
      for (auto& st : streams) {
        if (now < st->next) {
          wakeAt = std::min(wakeAt, st->next);
          continue;
        }
        // Counts from the due time and not from now, so that waking a little late does not slow
        // the stream down. A stream slightly behind has a due time in the past, which makes the
        // wait below return at once until it has caught up.
        st->next += st->period;
        // After a stall of more than a second the missed frames are given up; sending them all in
        // a row would flood the client.
        if (now - st->next > std::chrono::seconds(1)) st->next = now + st->period;  // fell behind
        wakeAt = std::min(wakeAt, st->next);
        if (faults.oversizedData) {
          // A frame that claims more than the wire allows, then nothing more.
          devlink::FrameHeader h;
          h.type = devlink::kStreamData;
          h.size = devlink::kMaxPayload + 1;
          h.session = s->sessionId;
          h.tag = st->id;
          std::vector<std::uint8_t> frame(devlink::kFrameHeaderSize);
          devlink::EncodeHeader(h, frame.data());
          s->Queue(std::move(frame), false);
          // Clears this round's copy as well, or the session's next stream would send another such
          // frame in the same round.
          faults.oversizedData = false;
          std::lock_guard<std::mutex> lock(s->dev->m);
          s->dev->faults.oversizedData = false;  // one such frame per switch
          continue;
        }
        // Tested after the due time has moved on, so the end of a silence brings no burst. The
        // muxer is not advanced and goes on with the picture where it stopped.
        if (faults.silence) continue;
        data.clear();
        {
          std::lock_guard<std::mutex> mlock(st->muxM);
          st->muxer->Next(&data);
        }
        // Droppable: a client that does not read loses pictures, while replies and stream headers
        // still reach its queue.
        if (!data.empty()) s->Event(devlink::kStreamData, st->id, data, true);
      }
      std::vector<std::shared_ptr<Playback>> playbacks;
      {
        std::lock_guard<std::recursive_mutex> lock(s->m);
        for (auto& [id, p] : s->playbacks) playbacks.push_back(p);
      }
      for (auto& p : playbacks) {
        data.clear();
        bool end = false;
        {
          std::lock_guard<std::mutex> plock(p->muxM);
          // A silent device leaves playbacks where they are, so no recorded time is skipped and
          // the end event waits too.
          if (p->paused || p->ended || faults.silence) continue;
          if (now < p->next) {
            wakeAt = std::min(wakeAt, p->next);
            continue;
          }
          // Speed changes only how soon the next frame goes out. Each frame is still sent and
          // moves the position by the same step, so fast playback costs that much more bandwidth.
          p->next += p->Period();
          if (now - p->next > std::chrono::seconds(1)) p->next = now + p->Period();
          wakeAt = std::min(wakeAt, p->next);
          if (p->posMs >= p->endMs) {
            // Both flags together: end sends the event once, below, and ended keeps later rounds
            // away until a seek.
            p->ended = end = true;
          } else {
            Writer w;
            // Each packet starts with the device time of its picture, in whole seconds, followed
            // by the muxed frame.
            ToRecordTime(p->posMs / 1000).Write(w);
            data = std::move(w.Bytes());
            std::vector<std::uint8_t> frame;
            p->muxer->Next(&frame);
            data.insert(data.end(), frame.begin(), frame.end());
            // Whole milliseconds: 40 at 25 fps.
            p->posMs += 1000 / p->fps;
          }
        }
        if (end)
          s->Event(devlink::kPlaybackEnd, p->id, {}, false);
        else
          s->Event(devlink::kPlaybackData, p->id, data, true);
      }
      if (s->p2p) s->p2p->Pace(now, &wakeAt);
      // Talk audio from the device: a quiet tone in 40 ms blocks.
      std::unique_lock<std::recursive_mutex> lock(s->m);
      if (s->talkId != 0 && !faults.silence && now >= s->talkNext) {
        // Set from now, so late blocks are not made up for.
        s->talkNext = now + std::chrono::milliseconds(40);
        const bool g722 = s->talkEncoding == 0;
        // 320 samples at 8000 a second last 40 ms, the interval between blocks.
        const int samples = g722 ? devlink::kG722FrameSamples : 320;
        std::vector<std::int16_t> pcm(samples);
        const double rate = g722 ? 16000.0 : 8000.0;
        for (int i = 0; i < samples; ++i)
          pcm[i] = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440.0 * (s->talkPhase + i) / rate));
        // Also advanced when an echo is sent in place of the tone, so the tone comes back at the
        // place it would have reached.
        s->talkPhase += samples;
        std::vector<std::uint8_t> coded;
        const std::size_t echoBytes = g722 ? devlink::kG722FrameBytes : static_cast<std::size_t>(samples);
        // The client's bytes go back as they came, without decoding, since both directions use the
        // same coding. Less than a full block stays in the queue for later, and the tone is sent
        // meanwhile.
        if (s->talkEcho.size() >= echoBytes) {
          coded.assign(s->talkEcho.begin(), s->talkEcho.begin() + static_cast<std::ptrdiff_t>(echoBytes));
          s->talkEcho.erase(s->talkEcho.begin(), s->talkEcho.begin() + static_cast<std::ptrdiff_t>(echoBytes));
        } else if (g722) {
          coded.resize(devlink::kG722FrameBytes);
          // If encoding fails, the cleared buffer means that no talk packet goes out this time.
          if (!s->talkEncoder || !s->talkEncoder->Encode(pcm.data(), coded.data())) coded.clear();
        } else {
          coded.resize(samples);
          if (s->talkEncoding == 1)
            devlink::EncodeMuLaw(pcm.data(), samples, coded.data());
          else
            devlink::EncodeALaw(pcm.data(), samples, coded.data());
        }
        const std::uint32_t talkId = s->talkId;
        lock.unlock();
        if (!coded.empty()) s->Event(devlink::kTalkData, talkId, coded, true);
      }
    }
    std::unique_lock<std::mutex> lock(m);
    // Only Stop notifies this; otherwise the wait ends at the due time.
    cv.wait_until(lock, wakeAt, [&] { return stopping; });
  }
}

Device::Device(DeviceConfig config, std::uint16_t port, std::shared_ptr<State> state)
    : config_(std::move(config)), state_(std::move(state)) {
  // Records where the device listens at first. Host and port live in the shared state because
  // MoveDevice changes them while config stays as it was.
  std::lock_guard<std::mutex> lock(state_->m);
  state_->host = config_.host;
  state_->port = port;
}

std::string Device::Host() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->host;
}

std::uint16_t Device::Port() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->port;
}

Emulator::Emulator() : impl_(std::make_unique<Impl>()) {
  // The encoders' chatter (one report per loop) would drown a test's output.
  if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
  // Without the pipe the emulator still works, only more slowly: writes to -1 fail and are
  // ignored, and the acceptor notices changes when its poll times out.
  if (::pipe2(impl_->wake, O_CLOEXEC) != 0) impl_->wake[0] = impl_->wake[1] = -1;
  impl_->acceptor = std::thread([this] { impl_->AcceptLoop(); });
  impl_->pacer = std::thread([this] { impl_->PaceLoop(); });
}

Emulator::~Emulator() {
  // The threads must be finished before the pipe is closed, since the acceptor polls it.
  Stop();
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
}

// Shuts down in an order that matters: set the flag, end the directory, join acceptor and pacer,
// close the sessions, join their workers, and close the listening sockets last, when nothing polls
// them. A later call returns at once, so the destructor may follow an explicit Stop.
void Emulator::Stop() {
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    if (impl_->stopping) return;
    impl_->stopping = true;
    for (auto& w : impl_->sessions)
      if (auto s = w.lock()) live.push_back(s);
    impl_->cv.notify_all();
  }
  // Done without m, because the directory's callback takes that lock. With stopping set,
  // StartP2PDirectory cannot put a new one in its place.
  impl_->directory.reset();
  [[maybe_unused]] auto n = ::write(impl_->wake[1], "x", 1);
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  if (impl_->pacer.joinable()) impl_->pacer.join();
  for (auto& s : live) s->Close();
  // Gives up these references, so that this list does not keep any session or its socket open.
  live.clear();
  impl_->workers.JoinAll();
  std::lock_guard<std::mutex> lock(impl_->m);
  for (auto& l : impl_->listeners) ::close(l.fd);
  impl_->listeners.clear();
  for (int fd : impl_->retired) ::close(fd);
  impl_->retired.clear();
}

// Starts a device and returns a pointer that the emulator owns, or null if the address cannot be
// used or the emulator is stopping. Device and listener are added under one lock, so neither is
// ever seen without the other.
Device* Emulator::AddDevice(DeviceConfig config) {
  sockaddr_in addr{};
  if (!devlink::ResolveLoopback(config.host, config.port, &addr)) return nullptr;
  const int fd = devlink::ListenOn(addr);
  if (fd < 0) return nullptr;
  const std::uint16_t port = devlink::LocalPort(fd);
  // A requested port of 0 becomes the one the system chose, and the state's config gets the real
  // value.
  config.port = port;
  auto state = std::make_shared<Device::State>(config);
  if (config.family == devlink::kFamilyP2p) state->p2p = std::make_shared<P2PCamera>(config.p2p);
  // Sized once for all channels, as are the names below; requests index both without a further
  // check after ChannelIndex.
  state->recording.assign(state->ChannelCount(), 0);
  for (int i = 0; i < state->ChannelCount(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "CAMERA %02d", i + 1);
    state->names.push_back(i < static_cast<int>(config.channelNames.size()) ? config.channelNames[i]
                                                                           : name);
  }
  std::unique_ptr<Device> dev(new Device(config, port, state));
  Device* raw = dev.get();
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    // Stop closes the listeners it finds in the list, so a socket that arrives after the flag is
    // set has to be closed here.
    if (impl_->stopping) {
      ::close(fd);
      return nullptr;
    }
    impl_->devices.push_back(std::move(dev));
    impl_->listeners.push_back({fd, state, port});
  }
  [[maybe_unused]] auto n = ::write(impl_->wake[1], "x", 1);
  return raw;
}

bool Emulator::MoveDevice(Device* device, const std::string& host, std::uint16_t port) {
  if (device == nullptr) return false;
  sockaddr_in addr{};
  // Port 0 means keep the present one. The new socket is opened before the old one is given up, so
  // a move that fails here leaves the device where it was.
  if (!devlink::ResolveLoopback(host, port != 0 ? port : device->Port(), &addr)) return false;
  const int fd = devlink::ListenOn(addr);
  if (fd < 0) return false;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    for (auto& l : impl_->listeners) {
      if (l.state != device->state_) continue;
      ::shutdown(l.fd, SHUT_RDWR);
      // The shutdown above ends the old address at once, while the descriptor number stays
      // reserved until Stop.
      impl_->retired.push_back(l.fd);
      l.fd = fd;
      l.port = devlink::LocalPort(fd);
      std::lock_guard<std::mutex> dlock(device->state_->m);
      device->state_->host = host;
      device->state_->port = l.port;
      // A recorder's network record tells where it listens now.
      auto net = device->state_->configs.find({kDvrNetConfig, -1});
      // Needed only if the block exists already; one created later takes host and port from the
      // state. Other edits a client made to the record are kept.
      if (net != device->state_->configs.end() && RecorderFamily(device->config_.family)) {
        Put16(net->second, kDvrNetPort, l.port);
        PutText(net->second, kDvrNetIp, kDvrNetTextBytes - 1, host);
      }
      break;
    }
  }
  [[maybe_unused]] auto n = ::write(impl_->wake[1], "x", 1);
  // Existing clients are cut off as if the device had vanished from its old address, and have to
  // find it at the new one.
  device->DropConnections();
  return true;
}

std::uint16_t Emulator::StartP2PDirectory(const std::string& host, std::uint16_t port) {
  // The callback builds the list anew on each call, so a moved camera appears with its current
  // host and port.
  auto dir = std::make_unique<P2PDirectory>(host, port, [this] { return P2PCameras(); });
  const std::uint16_t bound = dir->Port();
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    if (bound == 0 || impl_->stopping) return 0;
    std::swap(impl_->directory, dir);
  }
  return bound;  // a directory started before ends here, outside the lock its service takes
}

std::vector<P2PEntry> Emulator::P2PCameras() const {
  std::vector<P2PEntry> out;
  for (Device* d : Devices())
    if (d->P2P() != nullptr) out.push_back({d->P2P()->Config().uid, d->Host(), d->Port()});
  return out;
}

std::vector<Device*> Emulator::Devices() const {
  std::lock_guard<std::mutex> lock(impl_->m);
  std::vector<Device*> out;
  for (auto& d : impl_->devices) out.push_back(d.get());
  return out;
}

// --- device accessors -------------------------------------------------------

namespace {
// The caller must hold the device lock. The strong pointers it returns let the caller release that
// lock before it takes any session's.
std::vector<std::shared_ptr<Session>> LiveSessions(Device::State& st) {
  std::vector<std::shared_ptr<Session>> out;
  for (auto& w : st.sessions)
    if (auto s = w.lock())
      if (!s->closed) out.push_back(s);
  return out;
}
}  // namespace

// Queues an alarm event for each logged-in client that has armed, and returns how many there were.
// That is a count of subscribers and says nothing about whether the event arrived.
int Device::RaiseAlarm(devlink::AlarmKind kind, std::uint32_t number,
                       const std::vector<std::uint8_t>& channels) {
  devlink::AlarmEvent e;
  e.kind = kind;
  e.number = number;
  e.channels = channels;
  Writer w;
  e.Write(w);
  int sent = 0;
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard<std::mutex> lock(state_->m);
    live = LiveSessions(*state_);
  }
  for (auto& s : live) {
    std::uint32_t id;
    {
      std::lock_guard<std::recursive_mutex> lock(s->m);
      id = s->loggedIn ? s->alarmId : 0;
    }
    if (id == 0) continue;
    // Tagged with the id the client got when it armed, and not droppable.
    s->Event(devlink::kAlarmEvent, id, w.Bytes(), false);
    ++sent;
  }
  return sent;
}

void Device::DropConnections() {
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard<std::mutex> lock(state_->m);
    live = LiveSessions(*state_);
  }
  // Closes outside the device lock, since Close takes the session lock. The readers then notice
  // the shutdown and clean up on their own threads, so this may return before they are done.
  for (auto& s : live) s->Close();
}

// Replaces all switches at once. The copy of shortReplies has to follow each change, because Reply
// looks only at that one.
void Device::SetFaults(const Faults& faults) {
  std::lock_guard<std::mutex> lock(state_->m);
  state_->faults = faults;
  state_->shortReplies = faults.shortReplies;
}

std::vector<PtzMove> Device::PtzMoves() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->ptz;
}
std::vector<PresetOp> Device::PresetOps() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->presets;
}
std::vector<ControlOp> Device::ControlOps() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->controls;
}
std::vector<int> Device::KeyFrameRequests() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->keyFrames;
}
std::vector<std::uint8_t> Device::ConfigBlock(std::uint32_t command, int channel) const {
  // Takes the read number, which for blocks with only a write command is that command. Unlike a
  // request over the wire it also returns write-only blocks.
  const ConfigKind* k = FindConfig(config_.family, command, false);
  if (k == nullptr) return {};
  std::lock_guard<std::mutex> lock(state_->m);
  const int index = k->perChannel ? state_->ChannelIndex(channel) : -1;
  if (k->perChannel && index < 0) return {};
  // Returns a copy; a block no client has touched yet is created here with its defaults.
  return state_->Block(*k, index);
}
std::vector<std::uint8_t> Device::TalkReceived() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->talk;
}
int Device::Sessions() const {
  std::lock_guard<std::mutex> lock(state_->m);
  // Counts open connections, whether or not they have logged in.
  return static_cast<int>(LiveSessions(*state_).size());
}
int Device::OpenStreams() const {
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard<std::mutex> lock(state_->m);
    live = LiveSessions(*state_);
  }
  int n = 0;
  for (auto& s : live) {
    std::lock_guard<std::recursive_mutex> lock(s->m);
    n += static_cast<int>(s->streams.size());
    // Streams opened through the P2P layer are kept there and not in the session's own map, so
    // they are added here.
    if (s->p2p) n += s->p2p->OpenStreams();
  }
  return n;
}

P2PCamera* Device::P2P() const { return state_->p2p.get(); }

std::vector<DeviceRecording> Device::Recordings(int channel) const {
  // Takes the channel index from 0, whereas ConfigBlock takes the device channel number.
  return state_->Recordings(channel);
}

int Device::OpenPlaybacks() const {
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard<std::mutex> lock(state_->m);
    live = LiveSessions(*state_);
  }
  int n = 0;
  for (auto& s : live) {
    std::lock_guard<std::recursive_mutex> lock(s->m);
    // A playback that has reached its end still counts until the client closes it, logs out or
    // disconnects.
    n += static_cast<int>(s->playbacks.size());
  }
  return n;
}

std::vector<std::pair<std::uint32_t, std::int32_t>> Device::PlaybackControls() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->playbackControls;
}
int Device::LoginCount() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->logins;
}

int Device::AlarmArms() const {
  std::lock_guard<std::mutex> lock(state_->m);
  return state_->alarmArms;
}

}  // namespace devemu
