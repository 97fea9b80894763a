// The emulator's vendor families (the devices the vendor library stand-ins
// talk to), over the wire through the devlink client.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/DeviceEmulator.h"
#include "emulator/LanDiscovery.h"
#include "standins/devlink/Discovery.h"
#include "standins/devlink/Link.h"
#include "standins/devlink/TAStream.h"
#include "tests/support/Wait.h"

namespace {

using namespace devlink;
using testsupport::WaitFor;

struct FamilyCase {
  const char* name;
  std::uint16_t family;
  FamilyKind kind;
};

// Every vendor family the probe library reaches through a library of its own.
const FamilyCase kFamilies[] = {
    {"DH", kFamilyDh, FamilyKind::kDvr},     {"HB", kFamilyHb, FamilyKind::kDvr},
    {"LC", kFamilyLc, FamilyKind::kDvr},     {"HH", kFamilyHh, FamilyKind::kDvr},
    {"TD", kFamilyTd, FamilyKind::kIpc},     {"JB", kFamilyJb, FamilyKind::kDvr},
    {"WWA", kFamilyWwa, FamilyKind::kDvr},   {"GRT", kFamilyGrt, FamilyKind::kIpc},
    {"TPS", kFamilyTps, FamilyKind::kIpc},   {"XM", kFamilyXm, FamilyKind::kDvr},
    {"IPNC", kFamilyIpnc, FamilyKind::kIpc}, {"DLK", kFamilyDlk, FamilyKind::kIpc},
    {"TMC", kFamilyTmc, FamilyKind::kIpc},   {"QV", kFamilyQv, FamilyKind::kIpc},
    {"GS", kFamilyGs, FamilyKind::kDvr},     {"Ants", kFamilyAnts, FamilyKind::kIpc},
    {"AB", kFamilyAb, FamilyKind::kIpc},     {"HW", kFamilyHw, FamilyKind::kDvr},
    {"BST", kFamilyBst, FamilyKind::kIpc},   {"APL", kFamilyApl, FamilyKind::kIpc},
    {"HY", kFamilyHy, FamilyKind::kDvr},     {"CS", kFamilyCs, FamilyKind::kDvr},
};

TEST(VendorFamilies, NumbersAreTheVendorIdsAndKindsAreTheAdapters) {
  for (const auto& c : kFamilies) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KindOfFamily(c.family), c.kind);
  }
  EXPECT_EQ(KindOfFamily(kFamilyHik), FamilyKind::kHik);
  EXPECT_EQ(KindOfFamily(kFamilyHx), FamilyKind::kIpc);
  EXPECT_EQ(KindOfFamily(kFamilyTa), FamilyKind::kIpc);
  EXPECT_EQ(KindOfFamily(kFamilyP2p), FamilyKind::kP2p);
  for (std::uint16_t unknown : {5, 6, 8, 9, 12, 15, 17, 24, 29, 33, 36, 999})
    EXPECT_EQ(KindOfFamily(unknown), FamilyKind::kUnknown) << unknown;
}

// A session that keeps what the device streams.
struct Client {
  std::mutex m;
  std::vector<std::uint8_t> header, data;
  Link link{[this](const FrameHeader& h, const std::uint8_t* p, std::size_t n) {
              std::lock_guard<std::mutex> lock(m);
              if (h.type == kStreamHeader) header.assign(p, p + n);
              if (h.type == kStreamData) data.insert(data.end(), p, p + n);
            },
            [] {}};
  std::size_t DataBytes() {
    std::lock_guard<std::mutex> lock(m);
    return data.size();
  }
};

devemu::DeviceConfig SmallDevice(std::uint16_t family) {
  devemu::DeviceConfig cfg;
  cfg.host = "127.0.0.1";
  cfg.port = 0;
  cfg.family = family;
  cfg.channels = 3;
  cfg.ipChannels = 0;
  cfg.alarmIn = 5;
  cfg.alarmOut = 2;
  cfg.disks = 2;
  cfg.deviceType = 7;
  cfg.mainWidth = 64;
  cfg.mainHeight = 48;
  cfg.subWidth = 32;
  cfg.subHeight = 32;
  cfg.fps = 10;
  cfg.loopSeconds = 1;
  cfg.hourlyRecordings = false;
  return cfg;
}

TEST(VendorFamilies, EachLogsInForItsOwnFamilyAndStreamsTheTaFormat) {
  devemu::Emulator emu;
  for (const auto& c : kFamilies) {
    SCOPED_TRACE(c.name);
    devemu::Device* d = emu.AddDevice(SmallDevice(c.family));
    ASSERT_NE(d, nullptr);

    // Another family's hello is refused: the device is not of that family.
    Link other{[](const FrameHeader&, const std::uint8_t*, std::size_t) {}, [] {}};
    EXPECT_EQ(other.Connect("127.0.0.1", d->Port(), c.family == kFamilyDh ? kFamilyHb : kFamilyDh, 2000),
              kUnsupported);
    EXPECT_EQ(other.Connect("127.0.0.1", d->Port(), kFamilyHik, 2000), kUnsupported);

    Client client;
    ASSERT_EQ(client.link.Connect("127.0.0.1", d->Port(), c.family, 2000), kOk);
    Writer login;
    login.Str("admin").Str("12345");
    std::vector<std::uint8_t> reply;
    ASSERT_EQ(client.link.Request(kLogin, login, &reply), kOk);
    Reader r(reply);
    client.link.SetSession(r.U32());
    DeviceInfo info;
    ASSERT_TRUE(DeviceInfo::Read(r, &info));
    EXPECT_EQ(info.channelCount, 3);
    EXPECT_EQ(info.alarmInCount, 5);
    EXPECT_EQ(info.alarmOutCount, 2);
    EXPECT_EQ(info.diskCount, 2);
    EXPECT_EQ(info.deviceType, 7);
    EXPECT_EQ(d->LoginCount(), 1);

    Writer open;
    open.U16(2).U8(1);  // channel 2, sub stream
    ASSERT_EQ(client.link.Request(kStreamOpen, open), kOk);
    ASSERT_TRUE(WaitFor([&] { return client.DataBytes() >= sizeof(TAFrameHeader); }));
    std::lock_guard<std::mutex> lock(client.m);
    TAStreamHeader h{};
    ASSERT_TRUE(ParseTAStreamHeader(client.header.data(), client.header.size(), &h));
    EXPECT_EQ(h.channel, 2);
    EXPECT_EQ(h.width, 32);
    EXPECT_EQ(h.audioCodec, kTAAudioG711A);
    EXPECT_EQ(std::memcmp(client.data.data(), kTAFrameMagic, 4), 0);
  }
}

// A logged-in session for requests.
struct Session {
  std::vector<std::uint32_t> talkIds;
  std::vector<std::vector<std::uint8_t>> alarms;
  std::mutex m;
  Link link{[this](const FrameHeader& h, const std::uint8_t* p, std::size_t n) {
              std::lock_guard<std::mutex> lock(m);
              if (h.type == kAlarmEvent) alarms.emplace_back(p, p + n);
              if (h.type == kTalkData) talkIds.push_back(h.tag);
            },
            [] {}};
  Session(devemu::Device* d) {
    EXPECT_EQ(link.Connect(d->Host(), d->Port(), d->Config().family, 2000), kOk);
    Writer w;
    w.Str("admin").Str("12345");
    std::vector<std::uint8_t> reply;
    EXPECT_EQ(link.Request(kLogin, w, &reply), kOk);
    Reader r(reply);
    link.SetSession(r.U32());
  }
  std::uint32_t Get(std::uint32_t command, int channel, std::vector<std::uint8_t>* block) {
    Writer w;
    w.U32(command).I32(channel);
    std::vector<std::uint8_t> reply;
    const std::uint32_t status = link.Request(kConfigGet, w, &reply);
    Reader r(reply);
    const auto b = r.Blob();
    block->assign(b.first, b.first + (r.ok() ? b.second : 0));
    return status;
  }
  std::uint32_t Set(std::uint32_t command, int channel, const std::vector<std::uint8_t>& block) {
    Writer w;
    w.U32(command).I32(channel).Blob(block.data(), block.size());
    return link.Request(kConfigSet, w);
  }
  std::string ChannelName(int channel) {
    Writer w;
    w.U16(static_cast<std::uint16_t>(channel));
    std::vector<std::uint8_t> reply;
    if (link.Request(kChannelName, w, &reply) != kOk) return "(failed)";
    Reader r(reply);
    return r.Str();
  }
};

std::uint16_t U16At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return U16At(b, at) | static_cast<std::uint32_t>(U16At(b, at + 2)) << 16;
}
std::string TextAt(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t room) {
  const char* p = reinterpret_cast<const char*>(&b[at]);
  return std::string(p, strnlen(p, room));
}

// What each kind of family keeps, by command: its size, whether it belongs
// to a channel and whether it reads back (0: the family has no such record).
struct BlockCase {
  std::uint32_t command;
  std::uint32_t dvrSize, lcSize, ipcSize, ipncSize;
  bool perChannel, readable;
};
const BlockCase kBlocks[] = {
    {2, 1884, 1884, 0, 0, false, true},
    {3, 340, 340, 0, 0, true, true},
    {4, 100, 100, 0, 0, true, true},
    {8, 24, 16, 0, 0, false, false},
    {35, 212, 212, 0, 0, true, true},
    {4097, 16, 16, 16, 16, true, true},
    {1008, 0, 0, 0, 28, true, true},
};

TEST(VendorFamilies, EachKindKeepsItsRecordsAtTheirExactSize) {
  devemu::Emulator emu;
  struct Family {
    std::uint16_t family;
    std::uint32_t BlockCase::*size;
  };
  for (const Family f : {Family{kFamilyDh, &BlockCase::dvrSize}, Family{kFamilyCs, &BlockCase::dvrSize},
                         Family{kFamilyLc, &BlockCase::lcSize}, Family{kFamilyGs, &BlockCase::lcSize},
                         Family{kFamilyDlk, &BlockCase::ipcSize}, Family{kFamilyTa, &BlockCase::ipcSize},
                         Family{kFamilyIpnc, &BlockCase::ipncSize}}) {
    devemu::Device* d = emu.AddDevice(SmallDevice(f.family));
    ASSERT_NE(d, nullptr);
    Session s(d);
    for (const auto& c : kBlocks) {
      SCOPED_TRACE("family " + std::to_string(f.family) + " command " + std::to_string(c.command));
      const std::uint32_t size = c.*f.size;
      std::vector<std::uint8_t> block;
      if (size == 0) {
        EXPECT_EQ(s.Get(c.command, 2, &block), kUnsupported);
        EXPECT_EQ(s.Set(c.command, 2, std::vector<std::uint8_t>(16)), kUnsupported);
        EXPECT_TRUE(d->ConfigBlock(c.command, 2).empty());
        continue;
      }
      if (c.readable) {
        ASSERT_EQ(s.Get(c.command, 2, &block), kOk);
        EXPECT_EQ(block.size(), size);
      } else {
        EXPECT_EQ(s.Get(c.command, 2, &block), kUnsupported);
      }
      if (c.perChannel) {
        EXPECT_EQ(s.Get(c.command, 9, &block), kNoChannel);
      }
      // Only the exact size is written.
      for (std::uint32_t wrong : {size - 1, size + 1, 0u})
        EXPECT_EQ(s.Set(c.command, 2, std::vector<std::uint8_t>(wrong, 0x5A)), kBadParameter) << wrong;
      std::vector<std::uint8_t> written(size);
      for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<std::uint8_t>(i * 7 + 1);
      ASSERT_EQ(s.Set(c.command, 2, written), kOk);
      EXPECT_EQ(d->ConfigBlock(c.command, 2), written);
      if (c.readable) {
        ASSERT_EQ(s.Get(c.command, 2, &block), kOk);
        EXPECT_EQ(block, written);
      }
      if (c.perChannel) {
        EXPECT_NE(d->ConfigBlock(c.command, 1), written);
      }
    }
  }
}

TEST(VendorFamilies, RecorderRecordsStartFromTheDevice) {
  devemu::Emulator emu;
  devemu::DeviceConfig cfg = SmallDevice(kFamilyXm);
  cfg.channelNames = {"GATE", "YARD"};
  devemu::Device* d = emu.AddDevice(cfg);
  ASSERT_NE(d, nullptr);
  Session s(d);
  std::vector<std::uint8_t> net, pic, color, text;
  ASSERT_EQ(s.Get(2, 0, &net), kOk);
  EXPECT_EQ(U16At(net, 22), d->Port());
  EXPECT_EQ(TextAt(net, 30, 16), "127.0.0.1");
  EXPECT_EQ(TextAt(net, 46, 16), "255.0.0.0");
  EXPECT_EQ(TextAt(net, 62, 16), "127.0.0.1");
  EXPECT_EQ(TextAt(net, 1144, 16), "127.0.0.1");
  ASSERT_EQ(s.Get(3, 2, &pic), kOk);
  EXPECT_EQ(U16At(pic, 0), 340);
  EXPECT_EQ(TextAt(pic, 4, 32), "YARD");
  EXPECT_EQ(pic[38], 10);  // the frame rate
  EXPECT_NE(U32At(pic, 52), 0u);
  EXPECT_LT(U32At(pic, 52), 0x10000u);  // a bit rate that survives a 16-bit write
  EXPECT_EQ(pic[276], 1);
  ASSERT_EQ(s.Get(4, 3, &color), kOk);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pic[208 + i], 128);
    EXPECT_EQ(color[56 + i], 128);
  }
  ASSERT_EQ(s.Get(35, 1, &text), kOk);
  EXPECT_EQ(U32At(text, 0), 212u);
  EXPECT_EQ(s.ChannelName(3), "CAMERA 03");

  // Moved (a LAN address change), it tells its new address and port.
  ASSERT_TRUE(emu.MoveDevice(d, "127.0.0.9", 0));
  Session moved(d);
  ASSERT_EQ(moved.Get(2, 0, &net), kOk);
  EXPECT_EQ(TextAt(net, 30, 16), "127.0.0.9");
  EXPECT_EQ(U16At(net, 22), d->Port());
  EXPECT_EQ(TextAt(net, 46, 16), "255.0.0.0");
}

TEST(VendorFamilies, APictureRecordRenamesTheChannelAndSetsItsColour) {
  devemu::Emulator emu;
  devemu::Device* d = emu.AddDevice(SmallDevice(kFamilyHy));
  ASSERT_NE(d, nullptr);
  Session s(d);
  std::vector<std::uint8_t> pic, color;
  ASSERT_EQ(s.Get(3, 2, &pic), kOk);
  const std::uint8_t newColor[4] = {10, 200, 0, 255};
  std::memcpy(&pic[208], newColor, 4);
  std::memset(&pic[4], 0, 32);
  std::memcpy(&pic[4], "Back door", 9);
  ASSERT_EQ(s.Set(3, 2, pic), kOk);
  EXPECT_EQ(s.ChannelName(2), "Back door");
  ASSERT_EQ(s.Get(4, 2, &color), kOk);
  EXPECT_EQ(std::vector<std::uint8_t>(color.begin() + 56, color.begin() + 60),
            std::vector<std::uint8_t>(newColor, newColor + 4));
  // Neighbours keep theirs.
  EXPECT_EQ(s.ChannelName(1), "CAMERA 01");
  ASSERT_EQ(s.Get(4, 1, &color), kOk);
  EXPECT_EQ(color[56], 128);
  // A name that fills its 32 bytes is the whole field.
  std::memset(&pic[4], 'N', 32);
  ASSERT_EQ(s.Set(3, 2, pic), kOk);
  EXPECT_EQ(s.ChannelName(2), std::string(32, 'N'));
}

TEST(VendorFamilies, IpncKeepsItsColourRecord) {
  devemu::Emulator emu;
  devemu::Device* d = emu.AddDevice(SmallDevice(kFamilyIpnc));
  ASSERT_NE(d, nullptr);
  Session s(d);
  std::vector<std::uint8_t> color, back;
  ASSERT_EQ(s.Get(1008, 1, &color), kOk);
  ASSERT_EQ(color.size(), 28u);
  EXPECT_EQ(U32At(color, 0), 28u);
  for (int i = 5; i <= 8; ++i) EXPECT_EQ(color[i], 128);
  color[5] = 0;
  color[8] = 255;
  ASSERT_EQ(s.Set(1008, 1, color), kOk);
  ASSERT_EQ(s.Get(1008, 1, &back), kOk);
  EXPECT_EQ(back, color);
  ASSERT_EQ(s.Get(1008, 2, &back), kOk);
  EXPECT_EQ(back[5], 128);
  // The camera's 4097 record is there as for every camera family.
  ASSERT_EQ(s.Get(4097, 1, &back), kOk);
  EXPECT_EQ(back, std::vector<std::uint8_t>(16, 0xFF));
}

TEST(VendorFamilies, TimeRecordsAreKeptForTests) {
  devemu::Emulator emu;
  devemu::Device* dh = emu.AddDevice(SmallDevice(kFamilyDh));
  devemu::Device* lc = emu.AddDevice(SmallDevice(kFamilyLc));
  ASSERT_NE(dh, nullptr);
  ASSERT_NE(lc, nullptr);
  Session a(dh), b(lc);
  const std::uint32_t six[6] = {2026, 3, 4, 5, 6, 7};
  std::vector<std::uint8_t> time24(reinterpret_cast<const std::uint8_t*>(six),
                                   reinterpret_cast<const std::uint8_t*>(six) + 24);
  ASSERT_EQ(a.Set(8, 1, time24), kOk);
  EXPECT_EQ(dh->ConfigBlock(8, 0), time24);
  const std::uint16_t st[8] = {2026, 3, 3, 4, 5, 6, 7, 0};
  std::vector<std::uint8_t> time16(reinterpret_cast<const std::uint8_t*>(st),
                                   reinterpret_cast<const std::uint8_t*>(st) + 16);
  EXPECT_EQ(b.Set(8, 1, time24), kBadParameter);
  ASSERT_EQ(b.Set(8, 1, time16), kOk);
  EXPECT_EQ(lc->ConfigBlock(8, 0), time16);
  // The time request of the vendor libraries (SetTimer) is kept as well.
  ASSERT_EQ(a.Set(119, 0, time24), kOk);
  EXPECT_EQ(dh->ConfigBlock(119, 0), time24);
}

// Alarms, recording, talk, control, second logins and discovery work for the
// vendor families as for the others.
TEST(VendorFamilies, ServeAlarmsRecordingTalkAndDiscovery) {
  devemu::Emulator emu;
  devemu::LanDiscovery lan(emu);
  ASSERT_TRUE(lan.Start("127.0.0.1", 0));
  for (std::uint16_t family : {kFamilyHb, kFamilyApl}) {
    SCOPED_TRACE(family);
    devemu::Device* d = emu.AddDevice(SmallDevice(family));
    ASSERT_NE(d, nullptr);
    Session s(d), second(d);
    EXPECT_EQ(d->LoginCount(), 2);

    ASSERT_EQ(s.link.Request(kAlarmArm, Writer{}), kOk);
    EXPECT_EQ(d->RaiseAlarm(kAlarmMotion, 0, {1}), 1);
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(s.m);
      return s.alarms.size() == 1;
    }));

    Writer start;
    start.U32(kRecordStart).I32(2).I32(1);
    ASSERT_EQ(s.link.Request(kControl, start), kOk);
    std::vector<std::uint8_t> reply;
    ASSERT_EQ(s.link.Request(kWorkState, Writer{}, &reply), kOk);
    Reader r(reply);
    WorkState ws;
    ASSERT_TRUE(WorkState::Read(r, &ws));
    ASSERT_EQ(ws.channels.size(), 3u);
    EXPECT_EQ(ws.channels[0].recording, 0);
    EXPECT_EQ(ws.channels[1].recording, 1);

    Writer talk;
    talk.U32(0);
    ASSERT_EQ(s.link.Request(kTalkStart, talk, &reply), kOk);
    Reader tr(reply);
    const std::uint32_t talkId = tr.U32();
    EXPECT_EQ(tr.U8(), 2);  // G.711 A-law
    const std::uint8_t coded[160] = {0xD5, 0x55};
    ASSERT_TRUE(s.link.Post(kTalkData, talkId, coded, sizeof coded));
    EXPECT_TRUE(WaitFor([&] { return d->TalkReceived().size() == sizeof coded; }));
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(s.m);
      return !s.talkIds.empty();
    }));

    Writer reboot;
    reboot.U32(kReboot).I32(0).I32(0);
    ASSERT_EQ(second.link.Request(kControl, reboot), kOk);
    ASSERT_FALSE(d->ControlOps().empty());
    EXPECT_EQ(d->ControlOps().back().action, kReboot);
  }

  // Discovery answers carry each device's family.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(lan.Port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  FrameHeader h;
  h.type = kDiscoveryInquiry;
  h.tag = 7;
  std::uint8_t frame[kFrameHeaderSize];
  EncodeHeader(h, frame);
  ASSERT_EQ(::sendto(fd, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(sizeof frame));
  std::vector<std::uint16_t> families;
  for (int i = 0; i < 2; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 3000) != 1) break;
    std::uint8_t buf[2048];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < static_cast<ssize_t>(kFrameHeaderSize)) break;
    Reader r(buf + kFrameHeaderSize, static_cast<std::size_t>(n) - kFrameHeaderSize);
    DiscoveryAnswer a;
    if (r.U32() == kOk && DiscoveryAnswer::Read(r, &a)) families.push_back(a.family);
  }
  ::close(fd);
  EXPECT_EQ(families, (std::vector<std::uint16_t>{kFamilyHb, kFamilyApl}));
}

}  // namespace
