// The emulator's vendor families (the devices the vendor library stand-ins
// talk to), over the wire through the devlink client.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/DeviceEmulator.h"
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

}  // namespace
