// devemu: runs emulated devices until interrupted. See --help.
#include <arpa/inet.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "emulator/DeviceEmulator.h"
#include "emulator/LanDiscovery.h"
#include "emulator/RequestLog.h"
#include "standins/devlink/Discovery.h"
#include "standins/devlink/P2PWire.h"
#include "standins/devlink/Socket.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// The ranges here are written out again in kOptions and its helpers, and the defaults in Options
// and DeviceConfig. Change them together.
const char kHelp[] =
    "Usage: devemu [options]\n"
    "Plays network video devices on loopback until stopped, and answers LAN\n"
    "discovery for them.\n"
    "\n"
    "  --devices N       number of devices, 1..256 (default 1)\n"
    "  --base ADDR       address of the first device (default 127.0.0.2); each\n"
    "                    further device takes the next address (127.0.0.3, ...)\n"
    "  --port P          port of every device, 1..65535 (default 8000; 0 picks free ports)\n"
    "  --channels N      analogue channels per device, 0..32 (default 4)\n"
    "  --ip-channels N   IP channels per device, 0..64, numbered from 33 (default 0)\n"
    "  --alarm-in N      alarm inputs, 0..255 (default 4)\n"
    "  --alarm-out N     alarm outputs, 0..255 (default 1)\n"
    "  --type T          device type byte reported at login: dvr (0) or a number\n"
    "                    0..255 (default dvr)\n"
    "  --talk T          talk encoding: g722 (0), mulaw (1) or alaw (2) (default alaw)\n"
    "  --family F        device family by name or number (default hik): hik (0),\n"
    "                    hx (10, HX cameras), ta (28), the recorder families dh (1),\n"
    "                    hb (2), lc (3), hh (4), jb (11), wwa (13), xm (18), gs (23),\n"
    "                    hw (27), hy (34), cs (35) and the camera families td (7),\n"
    "                    grt (14), tps (16), ipnc (19), dlk (20), tmc (21), qv (22),\n"
    "                    ants (25), ab (26), bst (30), apl (31); every family but\n"
    "                    hik and hx streams the TA format\n"
    "  --discovery P     port of the LAN discovery responder on 127.0.0.1, 1..65535,\n"
    "                    or 0 for none (default 37020)\n"
    "  --user NAME       login user (default admin)\n"
    "  --password TEXT   login password (default 12345)\n"
    "  --name PREFIX     device name prefix (default DVR; devices are PREFIX01, ...)\n"
    "  --p2p N           P2P cameras found by UID, 0..256 (default 0); they take the\n"
    "                    addresses after the devices, on free ports\n"
    "  --p2p-uids LIST   their UIDs, comma-separated, 20 characters each (default\n"
    "                    VSTM0000000000000001, VSTM0000000000000002, ...)\n"
    "  --p2p-password T  their password (user admin; default 12345)\n"
    "  --p2p-channels N  channels per P2P camera, 1..32 (default 1)\n"
    "  --p2p-audio C     audio codec a P2P camera reports: g726 (143), adpcm (139),\n"
    "                    pcm (140), speex (141), mp3 (142) (default g726)\n"
    "  --directory PORT  port of the P2P directory on 127.0.0.1 (default 32100)\n"
    "  --video V         what the streams show: test (the device, channel and clock\n"
    "                    over a moving bar; default) or camera (camera-like video:\n"
    "                    texture, motion and noise, H.264 with B frames, one loop\n"
    "                    per size and bit rate shared by every channel)\n"
    "  --main-size WxH   main stream picture size, even, 16x16..3840x2160 (default 352x288)\n"
    "  --sub-size WxH    sub stream picture size, even, 16x16..3840x2160 (default 176x144)\n"
    "  --main-kbps N     main stream bit rate in kbit/s, 16..50000, or 0 for the\n"
    "                    picture's own (default 0: test about 3 bits a pixel a\n"
    "                    second, camera 0.1 bit a pixel)\n"
    "  --sub-kbps N      sub stream bit rate, the same way (default 0)\n"
    "  --fps N           pictures a second, 1..60 (default 25)\n"
    "  --gop S           seconds from one key frame to the next, 1..10 (default 1)\n"
    "  --key-requests R  honour (default: a stream begins with a key frame and a\n"
    "                    request for one brings it at once) or ignore (streams\n"
    "                    begin where the encoder is, and key frames come only\n"
    "                    every --gop seconds)\n"
    "  --help            this text\n"
    "\n"
    "Commands on standard input; devices count from 1, alarm numbers from 0:\n"
    "  alarm D KIND N    raise an alarm on device D: KIND input|motion|videoloss|\n"
    "                    diskfull|diskerror; N the alarm input (input), the channel\n"
    "                    (motion, videoloss: 0 is the first channel) or the disk\n"
    "                    (diskfull, diskerror)\n"
    "  drop D            drop every connection of device D\n"
    "  event D CH TYPE   send an alarm event from P2P camera D: CH the channel (from\n"
    "                    0), TYPE motion|videoloss|input\n"
    "  list              list the devices\n"
    "  quit              stop\n"
    "Every PTZ, preset and control request a device receives prints one line.\n"
    "Only loopback addresses (127.0.0.0/8) are accepted.\n";

// Set by the signal handlers and by the command thread's "quit", read by the
// main loop: an atomic, lock-free so that a handler may set it too.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Does nothing but set the flag, as little else is allowed in a signal handler. The main loop
// notices it within about a tenth of a second and does the real shutdown.
void OnSignal(int) { g_stop = true; }

// What the command line sets.
struct Options {
  // The defaults hold when an option is not given; ParseArgs overwrites them in the order of the
  // command line, so the last use of a repeated option wins.
  int devices = 1;
  std::string base = "127.0.0.2";
  std::string prefix = "DVR";
  // The pattern for the ordinary devices: main copies it for each one and fills in only the
  // address and the name. P2P cameras take just a few fields from it.
  devemu::DeviceConfig proto;
  // 0 means that no discovery responder is started.
  std::uint16_t discovery = devlink::kDiscoveryPort;
  int p2p = 0;
  // May be shorter than p2p; the cameras beyond its end get a generated UID.
  std::vector<std::string> uids;
  // Read from a fresh DeviceConfig, so the P2P default follows the ordinary devices' default
  // password.
  std::string p2pPassword = devemu::DeviceConfig().password;
  int p2pChannels = 1;
  int p2pAudio = 143;
  long directoryPort = devlink::kP2PDirectoryPort;
};

// A comma-separated list of 20-character UIDs.
bool SetUids(const std::string& text, std::vector<std::string>* out) {
  // Collected apart from *out, so a bad entry leaves the earlier list as it was.
  std::vector<std::string> uids;
  std::istringstream in(text);
  std::string uid;
  // An empty entry between two commas fails the length check. A comma at the very end adds no
  // entry, because getline finds nothing more to read.
  while (std::getline(in, uid, ','))
    if (uid.size() == 20) uids.push_back(uid);
    else return false;
  // Reached with no entries only when the text itself is empty.
  if (uids.empty()) return false;
  *out = uids;
  return true;
}

// A whole decimal number within [lo, hi]; nothing else.
bool ParseNumber(const std::string& text, long lo, long hi, long* out) {
  // Ten characters are enough for the ranges used here, and the limit refuses absurdly long input
  // early.
  if (text.empty() || text.size() > 10) return false;
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The end pointer must be at the terminator, so "80x" is refused and not read as 80.
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The limits must fit into T, since the cast narrows without a check: 0..65535 for the 16-bit
// discovery port, for instance. On failure the field keeps its value.
template <typename T>
bool SetNumber(const std::string& text, long lo, long hi, T* field) {
  long v;
  if (!ParseNumber(text, lo, hi, &v)) return false;
  *field = static_cast<T>(v);
  return true;
}

using Names = std::vector<std::pair<const char*, int>>;

// One of the names (any case) or a number within [lo, hi].
template <typename T>
bool SetNamed(const std::string& text, const Names& names, long lo, long hi, T* field) {
  // Names are tried first, and their values are not held against lo and hi, so a table's values
  // should lie within the limits its callers pass.
  for (const auto& [name, value] : names)
    if (strcasecmp(text.c_str(), name) == 0) {
      *field = static_cast<T>(value);
      return true;
    }
  // Lets the number stand for the name: "--talk 2" does the same as "--talk alaw".
  return SetNumber(text, lo, hi, field);
}

const Names kTalkNames = {{"g722", 0}, {"mulaw", 1}, {"alaw", 2}};
const Names kTypeNames = {{"dvr", 0}};
// Also the list of accepted numbers: --family compares with these values, so a new family needs
// only an entry here and a line in the help.
const Names kFamilyNames = {
    {"hik", devlink::kFamilyHik}, {"dh", devlink::kFamilyDh},     {"hb", devlink::kFamilyHb},
    {"lc", devlink::kFamilyLc},   {"hh", devlink::kFamilyHh},     {"td", devlink::kFamilyTd},
    {"hx", devlink::kFamilyHx},   {"jb", devlink::kFamilyJb},     {"wwa", devlink::kFamilyWwa},
    {"grt", devlink::kFamilyGrt}, {"tps", devlink::kFamilyTps},   {"xm", devlink::kFamilyXm},
    {"ipnc", devlink::kFamilyIpnc}, {"dlk", devlink::kFamilyDlk}, {"tmc", devlink::kFamilyTmc},
    {"qv", devlink::kFamilyQv},   {"gs", devlink::kFamilyGs},     {"ants", devlink::kFamilyAnts},
    {"ab", devlink::kFamilyAb},   {"hw", devlink::kFamilyHw},     {"ta", devlink::kFamilyTa},
    {"bst", devlink::kFamilyBst}, {"apl", devlink::kFamilyApl},   {"hy", devlink::kFamilyHy},
    {"cs", devlink::kFamilyCs}};
// The values serve as yes or no in the --video handler, where 1 picks the camera scene.
const Names kVideoNames = {{"test", 0}, {"camera", 1}};
const Names kKeyRequestNames = {{"honour", 0}, {"ignore", 1}};

// "WxH": even numbers within 16x16..3840x2160.
bool SetSize(const std::string& text, int* width, int* height) {
  // Splits at the first x of either case. In "352x288x2" the rest, "288x2", then fails as a
  // number.
  const auto x = text.find_first_of("xX");
  long w, h;
  // w | h has its lowest bit set when either number is odd, so one test covers both. Width and
  // height are written only after all checks pass.
  if (x == std::string::npos || !ParseNumber(text.substr(0, x), 16, 3840, &w) ||
      !ParseNumber(text.substr(x + 1), 16, 2160, &h) || (w | h) & 1)
    return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// kbit/s: 0, or 16..50000; kept in bit/s.
bool SetKbps(const std::string& text, int* bitrate) {
  // 0 is let through as the mark for a rate derived from the picture, while 1..15 is refused. The
  // largest value, 50000, becomes 50000000 bit/s, which still fits an int.
  long k;
  if (!ParseNumber(text, 0, 50000, &k) || (k != 0 && k < 16)) return false;
  *bitrate = static_cast<int>(k * 1000);
  return true;
}

// The values run from 139 to 143 without a gap, so the numeric range that --p2p-audio accepts
// matches the names.
const Names kAudioNames = {{"adpcm", 139}, {"pcm", 140}, {"speex", 141}, {"mp3", 142}, {"g726", 143}};

struct Option {
  const char* name;
  // Takes the option's value; false when the value is not one it accepts.
  std::function<bool(Options&, const std::string&)> set;
};

// Adding an option means adding a row: ParseArgs looks the name up here and hands over the one
// value that follows it. The functions capture nothing and write straight into the Options they
// are given. --help takes no value and is handled in ParseArgs.
const Option kOptions[] = {
    {"--devices", [](Options& o, const std::string& v) { return SetNumber(v, 1, 256, &o.devices); }},
    {"--base", [](Options& o, const std::string& v) { o.base = v; return true; }},
    {"--port", [](Options& o, const std::string& v) { return SetNumber(v, 0, 65535, &o.proto.port); }},
    {"--channels", [](Options& o, const std::string& v) { return SetNumber(v, 0, 32, &o.proto.channels); }},
    {"--ip-channels", [](Options& o, const std::string& v) { return SetNumber(v, 0, 64, &o.proto.ipChannels); }},
    {"--alarm-in", [](Options& o, const std::string& v) { return SetNumber(v, 0, 255, &o.proto.alarmIn); }},
    {"--alarm-out", [](Options& o, const std::string& v) { return SetNumber(v, 0, 255, &o.proto.alarmOut); }},
    {"--type", [](Options& o, const std::string& v) { return SetNamed(v, kTypeNames, 0, 255, &o.proto.deviceType); }},
    {"--talk", [](Options& o, const std::string& v) { return SetNamed(v, kTalkNames, 0, 2, &o.proto.talkEncoding); }},
    {"--family",
     [](Options& o, const std::string& v) {
       // SetNamed is not used because it would accept numbers between the listed ones. The number
       // is compared as text, so "7" matches the td family and "07" does not.
       for (const auto& [name, value] : kFamilyNames)
         if (strcasecmp(v.c_str(), name) == 0 || v == std::to_string(value)) {
           o.proto.family = static_cast<std::uint16_t>(value);
           return true;
         }
       return false;
     }},
    {"--discovery", [](Options& o, const std::string& v) { return SetNumber(v, 0, 65535, &o.discovery); }},
    {"--user", [](Options& o, const std::string& v) { o.proto.user = v; return true; }},
    {"--password", [](Options& o, const std::string& v) { o.proto.password = v; return true; }},
    {"--name", [](Options& o, const std::string& v) { o.prefix = v; return true; }},
    {"--p2p", [](Options& o, const std::string& v) { return SetNumber(v, 0, 256, &o.p2p); }},
    {"--p2p-uids", [](Options& o, const std::string& v) { return SetUids(v, &o.uids); }},
    {"--p2p-password", [](Options& o, const std::string& v) { o.p2pPassword = v; return true; }},
    {"--p2p-channels", [](Options& o, const std::string& v) { return SetNumber(v, 1, 32, &o.p2pChannels); }},
    {"--p2p-audio", [](Options& o, const std::string& v) { return SetNamed(v, kAudioNames, 139, 143, &o.p2pAudio); }},
    {"--directory", [](Options& o, const std::string& v) { return SetNumber(v, 1, 65535, &o.directoryPort); }},
    {"--video",
     [](Options& o, const std::string& v) {
       // SetNamed yields a number, which is turned into the enum only once it is known to be good.
       int kind = 0;
       if (!SetNamed(v, kVideoNames, 0, 1, &kind)) return false;
       o.proto.video = kind ? devemu::DeviceConfig::Video::kCamera : devemu::DeviceConfig::Video::kTestPicture;
       return true;
     }},
    {"--main-size", [](Options& o, const std::string& v) { return SetSize(v, &o.proto.mainWidth, &o.proto.mainHeight); }},
    {"--sub-size", [](Options& o, const std::string& v) { return SetSize(v, &o.proto.subWidth, &o.proto.subHeight); }},
    {"--main-kbps", [](Options& o, const std::string& v) { return SetKbps(v, &o.proto.mainBitrate); }},
    {"--sub-kbps", [](Options& o, const std::string& v) { return SetKbps(v, &o.proto.subBitrate); }},
    {"--fps", [](Options& o, const std::string& v) { return SetNumber(v, 1, 60, &o.proto.fps); }},
    {"--gop", [](Options& o, const std::string& v) { return SetNumber(v, 1, 10, &o.proto.gopSeconds); }},
    {"--key-requests",
     [](Options& o, const std::string& v) {
       // Goes through an int for the same reason as --video; 1, "ignore", sets the flag.
       int ignore = 0;
       if (!SetNamed(v, kKeyRequestNames, 0, 1, &ignore)) return false;
       o.proto.ignoreKeyFrameRequests = ignore != 0;
       return true;
     }},
};

// 0 to run, else the exit code (the reason is already printed).
int ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      // Negative so that main can tell it from both "run" and an error; main turns it into exit
      // code 0.
      return -1;
    }
    const Option* option = nullptr;
    for (const auto& candidate : kOptions)
      if (arg == candidate.name) option = &candidate;
    if (option == nullptr) {
      std::fprintf(stderr, "devemu: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    }
    // An option at the very end has nothing after it, and this check keeps argv[++i] from stepping
    // past the last argument.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "devemu: %s needs a value (see --help)\n", arg.c_str());
      return 2;
    }
    // The next argument is taken as it is, even if it looks like an option: "--name --port" sets
    // the prefix to "--port".
    const std::string value = argv[++i];
    // Stops at the first bad value. Fields set by earlier options stay changed, but main exits and
    // does not use them.
    if (!option->set(*o, value)) {
      std::fprintf(stderr, "devemu: bad value for %s: %s (see --help)\n", arg.c_str(), value.c_str());
      return 2;
    }
  }
  // Checked after the loop because the two counts may come in any order: "--channels 0
  // --ip-channels 4" is fine, both at 0 is not.
  if (o->proto.channels + o->proto.ipChannels < 1) {
    std::fprintf(stderr, "devemu: a device needs at least one channel\n");
    return 2;
  }
  return 0;
}

// Gives the address that lies step places after base. Returns false, with *out untouched, when
// base is not a dotted IPv4 address. Whether the result is a loopback address is not checked here.
bool NextAddress(const std::string& base, int step, std::string* out) {
  in_addr a{};
  if (inet_pton(AF_INET, base.c_str(), &a) != 1) return false;
  a.s_addr = htonl(ntohl(a.s_addr) + static_cast<std::uint32_t>(step));
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, text, sizeof text);
  *out = text;
  return true;
}

// Numbers devices from 1 in the order of Devices(), the same order RunCommand uses to find device
// D. Output is not flushed here; both callers do that afterwards.
void List(devemu::Emulator& emu) {
  int i = 1;
  for (auto* d : emu.Devices())
    std::printf("%d: %s %s:%u channels %d user %s%s%s\n", i++, d->Config().name.c_str(),
                d->Host().c_str(), d->Port(), d->ChannelCount(), d->Config().user.c_str(),
                d->P2P() ? " uid " : "", d->P2P() ? d->P2P()->Config().uid.c_str() : "");
}

// One row per alarm kind. count asks the device how many inputs, channels or disks it has, which
// sets the highest N; numbers is the word for them in messages.
struct AlarmKindName {
  const char* name;
  devlink::AlarmKind kind;
  const char* numbers;  // what N counts
  int (*count)(const devemu::Device&);
};

// The functions capture nothing, which is what lets them convert to the plain function pointer in
// count.
const AlarmKindName kAlarmKinds[] = {
    {"input", devlink::kAlarmInput, "alarm inputs", [](const devemu::Device& d) { return d.Config().alarmIn; }},
    {"motion", devlink::kAlarmMotion, "channels", [](const devemu::Device& d) { return d.ChannelCount(); }},
    {"videoloss", devlink::kAlarmVideoLoss, "channels", [](const devemu::Device& d) { return d.ChannelCount(); }},
    {"diskfull", devlink::kAlarmDiskFull, "disks", [](const devemu::Device& d) { return d.Config().disks; }},
    {"diskerror", devlink::kAlarmDiskError, "disks", [](const devemu::Device& d) { return d.Config().disks; }},
};

// Reads KIND and N from what is left of the command line. A missing word leaves its string empty,
// which then fails as an unknown kind or a bad number.
void Alarm(devemu::Device& d, int index, std::istringstream& in) {
  std::string kind, number;
  in >> kind >> number;
  const AlarmKindName* k = nullptr;
  for (const auto& candidate : kAlarmKinds)
    if (kind == candidate.name) k = &candidate;
  if (k == nullptr) {
    std::printf("unknown alarm kind %s (input|motion|videoloss|diskfull|diskerror)\n", kind.c_str());
    return;
  }
  const int count = k->count(d);
  long n;
  // N counts from 0, so a device with 4 inputs takes 0..3. With a count of 0 the range is 0..-1
  // and every number fails, which the message below tells apart from a wrong number.
  if (!ParseNumber(number, 0, count - 1, &n)) {
    if (count == 0)
      std::printf("device %d has no %s\n", index, k->numbers);
    else
      std::printf("bad number %s: device %d has %s 0..%d\n", number.c_str(), index, k->numbers, count - 1);
    return;
  }
  // Only the two channel alarms name a channel here; for inputs and disks the list stays empty and
  // N is passed on its own.
  std::vector<std::uint8_t> channels;
  if (k->kind == devlink::kAlarmMotion || k->kind == devlink::kAlarmVideoLoss)
    channels.push_back(static_cast<std::uint8_t>(n));
  std::printf("alarm sent to %d sessions\n", d.RaiseAlarm(k->kind, static_cast<std::uint32_t>(n), channels));
}

const Names kEventNames = {{"motion", 1}, {"videoloss", 2}, {"input", 3}};

// Sends an event from a P2P camera, reading CH and TYPE from the rest of the line. One usage
// message covers a bad channel and a bad type.
void Event(devemu::Device& d, int index, std::istringstream& in) {
  std::string channel, type;
  in >> channel >> type;
  // Checked first, because P2P() is null for an ordinary device and is used further down.
  if (d.P2P() == nullptr) {
    std::printf("device %d is not a P2P camera\n", index);
    return;
  }
  long ch = 0;
  std::uint32_t kind = 0;
  // Through SetNamed the type may also be given as its number, 1..3.
  if (!ParseNumber(channel, 0, d.ChannelCount() - 1, &ch) || !SetNamed(type, kEventNames, 1, 3, &kind)) {
    std::printf("usage: event D CH TYPE (CH 0..%d, TYPE motion|videoloss|input)\n", d.ChannelCount() - 1);
    return;
  }
  std::printf("event sent to %d sessions\n", d.P2P()->RaiseEvent(static_cast<std::uint32_t>(ch), kind));
}

// One row per command typed on standard input. RunCommand finds the device before run is called,
// so that the functions need not check for it.
struct Command {
  const char* name;
  bool onDevice;  // takes the device number D first
  // Gets a null device and index 0 when onDevice is false; otherwise the device is there and the
  // index is its number from 1. The stream stands after the words already read.
  std::function<void(devemu::Emulator&, devemu::Device*, int, std::istringstream&)> run;
};

// "quit" only sets the flag the signal handlers set, so both ways of stopping go through the same
// shutdown in main.
const Command kCommands[] = {
    {"quit", false, [](devemu::Emulator&, devemu::Device*, int, std::istringstream&) { g_stop = true; }},
    {"list", false, [](devemu::Emulator& emu, devemu::Device*, int, std::istringstream&) { List(emu); }},
    {"drop", true,
     [](devemu::Emulator&, devemu::Device* d, int index, std::istringstream&) {
       d->DropConnections();
       std::printf("dropped %d\n", index);
     }},
    {"alarm", true,
     [](devemu::Emulator&, devemu::Device* d, int index, std::istringstream& in) { Alarm(*d, index, in); }},
    {"event", true,
     [](devemu::Emulator&, devemu::Device* d, int index, std::istringstream& in) { Event(*d, index, in); }},
};

// Handles one line from standard input, on the command thread and not on the main one. Mistakes
// are answered with a message and the program goes on.
void RunCommand(devemu::Emulator& emu, const std::string& line) {
  std::istringstream in(line);
  std::string name;
  in >> name;
  // Blank lines are passed over without a message.
  if (name.empty()) return;
  const Command* command = nullptr;
  for (const auto& candidate : kCommands)
    if (name == candidate.name) command = &candidate;
  devemu::Device* device = nullptr;
  long index = 0;
  if (command == nullptr) {
    std::printf("unknown command %s (alarm, drop, event, list, quit)\n", name.c_str());
  } else if (command->onDevice) {
    std::string text;
    in >> text;
    // Taken once, so the range check, the lookup and the message all use the same list.
    const auto devices = emu.Devices();
    // The user counts from 1 and the vector from 0, so "drop 1" means devices[0]. With no devices
    // the range is 1..0 and nothing matches.
    if (ParseNumber(text, 1, static_cast<long>(devices.size()), &index))
      device = devices[index - 1];
    else
      std::printf("no device %s (devices 1..%zu)\n", text.c_str(), devices.size());
  }
  // Reached after the failures above too: an unknown command leaves command null and a bad number
  // leaves device null, and neither may run.
  if (command != nullptr && (device != nullptr || !command->onDevice))
    command->run(emu, device, static_cast<int>(index), in);
  // Standard output is fully buffered when it is a pipe, so without this a program driving the
  // emulator would wait for the answer.
  std::fflush(stdout);
}

// Why a device's address could not be listened on.
void ReportListenFailure(const devemu::DeviceConfig& c, int error) {
  // Resolves the same host and port again just to choose the message: a refused address is
  // reported as such, whatever the error number says. The number only matters once the address is
  // known to be loopback.
  sockaddr_in addr{};
  if (!devlink::ResolveLoopback(c.host, c.port, &addr))
    std::fprintf(stderr, "devemu: %s is not a loopback address (127.0.0.0/8 only)\n", c.host.c_str());
  else if (error == EADDRINUSE)
    std::fprintf(stderr, "devemu: %s:%u is busy (another program listens there; try another --port)\n",
                 c.host.c_str(), c.port);
  else
    std::fprintf(stderr, "devemu: cannot listen on %s:%u: %s\n", c.host.c_str(), c.port, std::strerror(error));
}

// A P2P camera with a recording at every full hour of today (UTC) on each channel.
devemu::DeviceConfig P2PCamera(const Options& o, int i) {
  // Starts from a fresh DeviceConfig and not from o.proto, so only the fields copied below carry
  // over: the kind of video, the main stream's size and rate, fps and gop. Options such as --user,
  // --channels or --sub-size do not reach these cameras. The caller fills in the host.
  devemu::DeviceConfig c;
  char name[32];
  std::snprintf(name, sizeof name, "P2P%02d", i + 1);
  c.name = name;
  // Lets the system pick a free port; List prints the one that was chosen.
  c.port = 0;
  c.family = devlink::kFamilyP2p;
  c.video = o.proto.video;
  c.mainWidth = o.proto.mainWidth;
  c.mainHeight = o.proto.mainHeight;
  c.mainBitrate = o.proto.mainBitrate;
  c.fps = o.proto.fps;
  c.gopSeconds = o.proto.gopSeconds;
  c.channels = o.p2pChannels;
  c.password = o.p2pPassword;
  char uid[32];
  // Four letters and sixteen digits make the 20 characters SetUids also demands; camera 1 gets
  // VSTM0000000000000001.
  std::snprintf(uid, sizeof uid, "VSTM%016d", i + 1);
  // Given UIDs are used in order, and the generated one fills in after the list ends. It keeps its
  // own number: with one UID given, the second camera is still ...0002.
  c.p2p.uid = i < static_cast<int>(o.uids.size()) ? o.uids[i] : uid;
  c.p2p.channelAnswer = o.p2pChannels;
  c.p2p.audioCodec = o.p2pAudio;
  // Read once, when the camera is set up, so the recordings do not grow as the day goes on.
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  // The current hour is included: started at 14:20 UTC, each channel gets 15 recordings, for the
  // hours 0 to 14.
  for (int ch = 0; ch < o.p2pChannels; ++ch)
    for (int hour = 0; hour <= tm.tm_hour; ++hour) {
      devemu::P2PRecording r;
      r.channel = ch;
      // tm_year counts from 1900 and tm_mon from 0, so both are shifted to the usual numbers;
      // tm_mday already counts from 1.
      r.year = tm.tm_year + 1900;
      r.month = tm.tm_mon + 1;
      r.day = tm.tm_mday;
      r.hour = hour;
      r.eventType = 1;
      r.seconds = 10;
      c.p2p.recordings.push_back(r);
    }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // A negative code means that the help was printed, which counts as success; a positive one is an
  // error and is passed on.
  if (const int code = ParseArgs(argc, argv, &o)) return code < 0 ? 0 : code;
  av_log_set_level(AV_LOG_WARNING);  // not the encoder's statistics of every loop
  // Set before the devices start, so an interrupt during start-up is remembered in g_stop and
  // leads to the orderly shutdown once the main loop is reached.
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  // Each request is printed from the first: a device takes requests as soon
  // as it listens, and whoever read its port in the list may send one
  // before the list is out.
  devemu::SetRequestLog([](const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Flushed line by line, so that whoever reads the output through a pipe sees a request when it
    // happens.
    std::fflush(stdout);
  });
  devemu::Emulator emu;
  for (int i = 0; i < o.devices; ++i) {
    devemu::DeviceConfig c = o.proto;
    // A malformed base fails on the first device, before anything listens.
    if (!NextAddress(o.base, i, &c.host)) {
      std::fprintf(stderr, "devemu: bad base address %s\n", o.base.c_str());
      return 2;
    }
    char name[64];
    // Numbers are padded to two digits, as in DVR01, and simply grow wider from 100 on. A long
    // prefix is cut so that the name fits 63 characters.
    std::snprintf(name, sizeof name, "%s%02d", o.prefix.c_str(), i + 1);
    c.name = name;
    // Cleared so that a failure which sets no error number is not reported with one left over from
    // an earlier call.
    errno = 0;
    if (emu.AddDevice(c) == nullptr) {
      // One device that cannot listen ends the program, so it does not run with fewer devices than
      // were asked for.
      ReportListenFailure(c, errno);
      return 1;
    }
  }
  for (int i = 0; i < o.p2p; ++i) {
    devemu::DeviceConfig c = P2PCamera(o, i);
    if (!NextAddress(o.base, o.devices + i, &c.host)) return 2;
    errno = 0;
    if (emu.AddDevice(c) == nullptr) {
      ReportListenFailure(c, errno);
      return 1;
    }
  }
  // Only needed when there are P2P cameras, and started after they have been added. A result of 0
  // means failure. The cast keeps the value, as --directory accepts only 1..65535.
  if (o.p2p > 0 && emu.StartP2PDirectory(devlink::kP2PDirectoryHost,
                                         static_cast<std::uint16_t>(o.directoryPort)) == 0) {
    std::fprintf(stderr, "devemu: the P2P directory cannot listen on %s:%ld (try another --directory)\n",
                 devlink::kP2PDirectoryHost, o.directoryPort);
    return 1;
  }
  // Declared after emu, which it is given, so it is destroyed first.
  devemu::LanDiscovery discovery(emu);
  if (o.discovery != 0) {
    // Unlike the devices and the directory, discovery may fail without ending the program; the
    // devices can still be reached by address.
    if (discovery.Start(devlink::kDiscoveryHost, o.discovery))
      std::printf("LAN discovery on %s:%u\n", devlink::kDiscoveryHost, o.discovery);
    else
      std::fprintf(stderr, "devemu: LAN discovery port %u is busy; running without it\n", o.discovery);
  }
  // Printed only after everything has been started, so the ports shown are the real ones,
  // including those picked by the system.
  List(emu);
  std::fflush(stdout);
  // Commands arrive on stdin; without a terminal the program just runs.
  std::thread([&emu] {
    // This thread is detached because getline can wait on standard input indefinitely, and joining
    // it would hold up a stop by signal. The loop ends at end of input, which leaves the program
    // running, or after "quit".
    std::string line;
    while (!g_stop && std::getline(std::cin, line)) RunCommand(emu, line);
  }).detach();
  while (!g_stop) ::usleep(100000);
  // Discovery stops first, so the devices are no longer announced while they shut down. The
  // request log is taken away last, after emu has stopped, so requests up to then can still be
  // printed.
  discovery.Stop();
  emu.Stop();
  devemu::SetRequestLog(nullptr);
  return 0;
}
