// devemu: runs emulated devices until interrupted. See --help.
#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "emulator/DeviceEmulator.h"

namespace {

const char kHelp[] =
    "Usage: devemu [options]\n"
    "Plays network video devices of the Hik family on loopback until stopped.\n"
    "\n"
    "  --devices N       number of devices (default 1)\n"
    "  --base ADDR       address of the first device (default 127.0.0.2); each\n"
    "                    further device takes the next address (127.0.0.3, ...)\n"
    "  --port P          port of every device (default 8000; 0 picks free ports)\n"
    "  --channels N      analogue channels per device (default 4)\n"
    "  --ip-channels N   IP channels per device, numbered from 33 (default 0)\n"
    "  --alarm-in N      alarm inputs (default 4)\n"
    "  --alarm-out N     alarm outputs (default 1)\n"
    "  --type N          device type byte reported at login (default 0)\n"
    "  --talk N          talk encoding: 0 G.722, 1 G.711 mu-law, 2 G.711 A-law (default 2)\n"
    "  --user NAME       login user (default admin)\n"
    "  --password TEXT   login password (default 12345)\n"
    "  --name PREFIX     device name prefix (default DVR; devices are PREFIX01, ...)\n"
    "  --help            this text\n"
    "\n"
    "Commands on standard input, devices counted from 1:\n"
    "  alarm D KIND N    raise an alarm: KIND input|motion|videoloss|diskfull|diskerror,\n"
    "                    N the input or disk number, or the channel index for\n"
    "                    motion and video loss\n"
    "  drop D            drop every connection of device D\n"
    "  list              list the devices\n"
    "  quit              stop\n"
    "Only loopback addresses (127.0.0.0/8) are accepted.\n";

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

bool NextAddress(const std::string& base, int step, std::string* out) {
  in_addr a{};
  if (inet_pton(AF_INET, base.c_str(), &a) != 1) return false;
  a.s_addr = htonl(ntohl(a.s_addr) + static_cast<std::uint32_t>(step));
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, text, sizeof text);
  *out = text;
  return true;
}

void List(devemu::Emulator& emu) {
  int i = 1;
  for (auto* d : emu.Devices())
    std::printf("%d: %s %s:%u channels %d user %s\n", i++, d->Config().name.c_str(),
                d->Host().c_str(), d->Port(), d->ChannelCount(), d->Config().user.c_str());
  std::fflush(stdout);
}

void Command(devemu::Emulator& emu, const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd.empty()) return;
  if (cmd == "quit") {
    g_stop = 1;
    return;
  }
  if (cmd == "list") return List(emu);
  int index = 0;
  in >> index;
  auto devices = emu.Devices();
  if (index < 1 || index > static_cast<int>(devices.size())) {
    std::printf("no device %d\n", index);
    return;
  }
  devemu::Device* d = devices[index - 1];
  if (cmd == "drop") {
    d->DropConnections();
    std::printf("dropped %d\n", index);
  } else if (cmd == "alarm") {
    std::string kind;
    std::uint32_t n = 0;
    in >> kind >> n;
    devlink::AlarmKind k;
    std::vector<std::uint8_t> channels;
    if (kind == "input") k = devlink::kAlarmInput;
    else if (kind == "motion") k = devlink::kAlarmMotion;
    else if (kind == "videoloss") k = devlink::kAlarmVideoLoss;
    else if (kind == "diskfull") k = devlink::kAlarmDiskFull;
    else if (kind == "diskerror") k = devlink::kAlarmDiskError;
    else {
      std::printf("unknown alarm kind %s\n", kind.c_str());
      return;
    }
    if (k == devlink::kAlarmMotion || k == devlink::kAlarmVideoLoss)
      channels.push_back(static_cast<std::uint8_t>(n));
    std::printf("alarm sent to %d sessions\n", d->RaiseAlarm(k, n, channels));
  } else {
    std::printf("unknown command %s\n", cmd.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int devices = 1;
  std::string base = "127.0.0.2";
  std::string prefix = "DVR";
  devemu::DeviceConfig proto;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "devemu: %s needs a value (see --help)\n", arg.c_str());
      return 2;
    }
    const std::string v = argv[++i];
    const int n = std::atoi(v.c_str());
    if (arg == "--devices") devices = n;
    else if (arg == "--base") base = v;
    else if (arg == "--port") proto.port = static_cast<std::uint16_t>(n);
    else if (arg == "--channels") proto.channels = n;
    else if (arg == "--ip-channels") proto.ipChannels = n;
    else if (arg == "--alarm-in") proto.alarmIn = n;
    else if (arg == "--alarm-out") proto.alarmOut = n;
    else if (arg == "--type") proto.deviceType = static_cast<std::uint8_t>(n);
    else if (arg == "--talk") proto.talkEncoding = static_cast<std::uint8_t>(n);
    else if (arg == "--user") proto.user = v;
    else if (arg == "--password") proto.password = v;
    else if (arg == "--name") prefix = v;
    else {
      std::fprintf(stderr, "devemu: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    }
  }
  if (devices < 1 || devices > 256 || proto.channels < 0 || proto.ipChannels < 0 ||
      proto.channels + proto.ipChannels < 1 || proto.channels > 32 || proto.ipChannels > 64) {
    std::fprintf(stderr, "devemu: bad device or channel count\n");
    return 2;
  }
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  devemu::Emulator emu;
  for (int i = 0; i < devices; ++i) {
    devemu::DeviceConfig c = proto;
    if (!NextAddress(base, i, &c.host)) {
      std::fprintf(stderr, "devemu: bad base address %s\n", base.c_str());
      return 2;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d", prefix.c_str(), i + 1);
    c.name = name;
    if (emu.AddDevice(c) == nullptr) {
      std::fprintf(stderr, "devemu: cannot listen on %s:%u (loopback only)\n", c.host.c_str(),
                   c.port);
      return 1;
    }
  }
  List(emu);
  // Commands arrive on stdin; without a terminal the program just runs.
  std::thread([&emu] {
    std::string line;
    while (!g_stop && std::getline(std::cin, line)) Command(emu, line);
  }).detach();
  while (!g_stop) ::usleep(100000);
  emu.Stop();
  return 0;
}
