// LAN search end to end: SadpNet through the discovery library stand-in to
// the emulator's discovery responder on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libs/sadpnet/SadpNet.h"
#include "libs/shared/LanDeviceRecord.h"
#include "standins/devlink/Discovery.h"
#include "standins/devlink/Link.h"
#include "standins/devlink/Socket.h"
#include "tests/support/ClosingProgram.h"
#include "tests/support/EmulatedDevices.h"

namespace {

// Milliseconds that most searches here wait for answers; the emulated devices must answer within
// it to be counted.
constexpr int kSearchMs = 300;

// Runs each test against a fresh emulator with its own discovery responder. The SadpNet calls take
// no object, just a leading 0, so the list of found devices is shared state that TearDown has to
// clear for the next test.
class SadpNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    discovery = emulated.StartLanDiscovery();
    ASSERT_NE(discovery, nullptr);
  }
  // Some tests have already closed or de-initialized the search when this runs, so both calls must
  // bear being repeated. The search ends before the emulator that answers it stops.
  void TearDown() override {
    SadpNet_SearchClose(0);
    SadpNet_SearchDeInit(0);
    emulated.Stop();
  }

  // Host and port are left at the configuration's defaults, so tests read the real ones back from
  // the returned device. The result can be null, which callers check first.
  devemu::Device* Add(std::uint16_t family, const std::string& name) {
    devemu::DeviceConfig cfg;
    cfg.family = family;
    cfg.name = name;
    return emulated.Add(cfg);
  }

  // Searches once; answers the records found.
  std::vector<LanDeviceRecord> Search() {
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a vector cannot do.
    EXPECT_GT(SadpNet_SearchInit(), 0);
    const int count = SadpNet_SearchOpen(0, kSearchMs);
    std::vector<LanDeviceRecord> records(static_cast<std::size_t>(count));
    // The size is given in bytes, 200 to a record: two devices found make 400.
    int size = count * 200;
    EXPECT_EQ(SadpNet_SearchGetIPData(0, records.data(), &size), count);
    return records;
  }

  testsupport::EmulatedDevices emulated;
  // Handed out by emulated in SetUp and null until then; tests use it to double or silence the
  // answers.
  devemu::LanDiscovery* discovery = nullptr;
};

// The result points into records, so it is good only while that vector lives unchanged. It is null
// when no record has the address.
const LanDeviceRecord* ByAddress(const std::vector<LanDeviceRecord>& records, const std::string& host) {
  for (const auto& r : records)
    if (LanGetText(r.Address) == host) return &r;
  return nullptr;
}

// Tries a real connection, so a test sees where the device listens and not just what it reports.
// Both callbacks are empty because nothing but the outcome of Connect matters, and the link is
// closed before returning so that no session is left on the device.
bool Reachable(const std::string& host, std::uint16_t port, std::uint16_t family) {
  devlink::Link link([](const devlink::FrameHeader&, const std::uint8_t*, std::size_t) {}, [] {});
  const bool ok = link.Connect(host, port, family, 1000) == devlink::kOk;
  link.Close();
  return ok;
}

}  // namespace

TEST_F(SadpNetTest, EveryDeviceIsFoundWithItsAddressIdentityAndPort) {
  devemu::Device* hik = Add(devlink::kFamilyHik, "DVR");
  devemu::Device* hx = Add(devlink::kFamilyHx, "IPC");
  ASSERT_TRUE(hik && hx);
  const auto records = Search();
  // Fatal, because records[0] and records[1] are read further down.
  ASSERT_EQ(records.size(), 2u);
  for (devemu::Device* d : {hik, hx}) {
    const LanDeviceRecord* r = ByAddress(records, d->Host());
    ASSERT_NE(r, nullptr) << d->Host();
    EXPECT_EQ(LanGetText(r->Mask), "255.0.0.0");
    // The emulator builds the identity from name and port: a device named DVR on port 8000 would
    // be DVR-SN8000.
    EXPECT_EQ(LanGetText(r->Identity), d->Config().name + "-SN" + std::to_string(d->Port()));
    EXPECT_EQ(r->Port, d->Port());
    // Six pairs of hex digits and five separators: 6 * 2 + 5 = 17.
    EXPECT_EQ(LanGetText(r->HardwareAddress).size(), 17u);
    EXPECT_EQ(LanGetText(r->Reserved1), "");
  }
  EXPECT_NE(LanGetText(records[0].HardwareAddress), LanGetText(records[1].HardwareAddress));
  EXPECT_EQ(SadpNet_SearchClose(0), 0);
  // Room for two records, so the 0 below comes from the emptied list and not from a buffer that is
  // too small.
  int size = 400;
  LanDeviceRecord after[2];
  EXPECT_EQ(SadpNet_SearchGetIPData(0, after, &size), 0) << "closing clears the list";
}

TEST_F(SadpNetTest, P2PCamerasAnswerWithTheirUidAndMoveLikeTheOthers) {
  const std::string uid = "ABCDEFGHJKLMNPRSTUVW";  // 20 characters
  devemu::DeviceConfig cfg;
  cfg.family = devlink::kFamilyP2p;
  cfg.name = "P2P";
  cfg.p2p.uid = uid;
  devemu::Device* camera = emulated.AddAt("127.0.0.30", cfg);
  ASSERT_NE(camera, nullptr);
  const auto records = Search();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(LanGetText(records[0].Identity), uid);
  EXPECT_EQ(LanGetText(records[0].Address), "127.0.0.30");
  EXPECT_EQ(records[0].Port, camera->Port());

  // The empty mask and the port 0 ask for no change; only the address is to move.
  const LanDeviceRecord move = LanMakeChangeRequest("127.0.0.31", "", 0);
  // The entry takes a pointer to non-const, though the request is a const object: the cast holds
  // only as long as the call does no more than read it. Index 0 refers to the list left by the
  // Search above.
  ASSERT_EQ(SadpNet_SearchSetIPData(0, 0, "admin", "12345", const_cast<LanDeviceRecord*>(&move)), 1);
  const auto listed = emulated.Emulator().P2PCameras();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].uid, uid);
  EXPECT_EQ(listed[0].host, "127.0.0.31") << "the directory finds the camera where it went";
}

TEST_F(SadpNetTest, ADeviceAnsweringTwiceIsListedOnce) {
  ASSERT_TRUE(Add(devlink::kFamilyHik, "DVR"));
  // Every inquiry now brings two answers from the one device, so a count of 1 shows that repeats
  // are dropped.
  discovery->SetAnswerTwice(true);
  EXPECT_EQ(Search().size(), 1u);
  // A second inquiry within the same search finds nothing new either.
  EXPECT_EQ(SadpNet_SearchOpen(0, kSearchMs), 1);
}

TEST_F(SadpNetTest, ABufferTooSmallForEveryRecordGetsNone) {
  ASSERT_TRUE(Add(devlink::kFamilyHik, "A"));
  ASSERT_TRUE(Add(devlink::kFamilyHik, "B"));
  ASSERT_GT(SadpNet_SearchInit(), 0);
  ASSERT_EQ(SadpNet_SearchOpen(0, kSearchMs), 2);
  // Filled with a pattern so that any byte written by a refused call shows up in the count below.
  std::vector<std::uint8_t> buffer(400, 0xAB);
  int size = 399;  // 199.5 records' worth
  EXPECT_EQ(SadpNet_SearchGetIPData(0, buffer.data(), &size), 0);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAB), 400) << "nothing written";
  // 398 bytes, as if each of the two records were one byte shorter: still less than the 400
  // needed, so not even the first record is copied.
  size = 2 * 199;
  EXPECT_EQ(SadpNet_SearchGetIPData(0, buffer.data(), &size), 0);
  size = 400;
  EXPECT_EQ(SadpNet_SearchGetIPData(0, nullptr, &size), 0);
  // The refused calls have not used up the list: the same two records are still there for a buffer
  // of exactly the right size.
  EXPECT_EQ(SadpNet_SearchGetIPData(0, buffer.data(), &size), 2);
  EXPECT_EQ(size, 400) << "the size is read, not written";
}

TEST_F(SadpNetTest, AnAddressChangeMovesTheDevice) {
  devemu::Device* d = Add(devlink::kFamilyHik, "DVR");
  ASSERT_TRUE(d);
  // Copies taken before any change, since Host() and Port() of the device follow its moves.
  const std::string oldHost = d->Host();
  const std::uint16_t oldPort = d->Port();
  ASSERT_EQ(Search().size(), 1u);

  // The results fall into three kinds: -1 for an index outside the list, 0 for a request that is
  // turned down, 1 for one that is carried out. With one device listed, index 1 is already past
  // the end.
  struct Case {
    const char* what;
    int index;
    const char* address;
    std::uint16_t port;
    const char* password;
    int result;
  } cases[] = {
      {"index past the list", 1, "", 0, "12345", -1},
      {"negative index", -1, "", 0, "12345", -1},
      {"wrong password", 0, "127.0.0.77", 0, "nope", 0},
      {"an address off loopback", 0, "192.168.1.64", 0, "12345", 0},
      {"empty address and port: the device keeps both", 0, "", 0, "12345", 1},
  };
  for (const auto& c : cases) {
    const LanDeviceRecord request = LanMakeChangeRequest(c.address, "255.255.0.0", c.port);
    EXPECT_EQ(SadpNet_SearchSetIPData(0, c.index, "admin", c.password,
                                      const_cast<LanDeviceRecord*>(&request)),
              c.result)
        << c.what;
    // Checked for every case, the accepted one too: an empty address and port 0 succeed and still
    // leave the device where it was.
    EXPECT_EQ(d->Host(), oldHost) << c.what;
    EXPECT_EQ(d->Port(), oldPort) << c.what;
  }
  // A missing request gives the same -1 as a bad index, even though index 0 is valid.
  EXPECT_EQ(SadpNet_SearchSetIPData(0, 0, "admin", "12345", nullptr), -1);

  const LanDeviceRecord move = LanMakeChangeRequest("127.0.0.77", "", 0);
  ASSERT_EQ(SadpNet_SearchSetIPData(0, 0, "admin", "12345", const_cast<LanDeviceRecord*>(&move)), 1);
  EXPECT_EQ(d->Host(), "127.0.0.77");
  EXPECT_EQ(d->Port(), oldPort);
  // Connecting to both places proves that the listening socket itself moved: the new address
  // answers and the old one no longer does.
  EXPECT_TRUE(Reachable("127.0.0.77", oldPort, devlink::kFamilyHik));
  EXPECT_FALSE(Reachable(oldHost, oldPort, devlink::kFamilyHik));

  // A new search finds it where it went; a port change moves it again.
  const auto found = Search();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(LanGetText(found[0].Address), "127.0.0.77");
  // Has to differ from the present port or the move would prove nothing: 65000, or 65001 if the
  // device already sits on 65000.
  const std::uint16_t newPort = static_cast<std::uint16_t>(oldPort == 65000 ? 65001 : 65000);
  const LanDeviceRecord port = LanMakeChangeRequest("", "", newPort);
  ASSERT_EQ(SadpNet_SearchSetIPData(0, 0, "", "12345", const_cast<LanDeviceRecord*>(&port)), 1);
  EXPECT_EQ(d->Port(), newPort);
  EXPECT_TRUE(Reachable("127.0.0.77", newPort, devlink::kFamilyHik));
}

TEST_F(SadpNetTest, AnsweredTextsAreBoundedByTheirFieldsAndShortAnswersIgnored) {
  // A responder of the test's own that answers with whatever it likes.
  sockaddr_in addr{};
  // Port 0 lets the system pick a free one; LocalPort reads it back after the bind so that the
  // search can be pointed at it.
  ASSERT_TRUE(devlink::ResolveLoopback("127.0.0.1", 0, &addr));
  const int fd = devlink::BindDatagram(addr);
  ASSERT_GE(fd, 0);
  // Must come before the search opens, or the inquiry would go to the emulator's responder instead
  // of this socket.
  testsupport::PointLanSearchAt(devlink::LocalPort(fd));
  // Answers a single inquiry. The read gives up after 3000 ms, so the join below returns even if
  // no inquiry comes.
  std::thread responder([fd] {
    sockaddr_in from{};
    devlink::FrameHeader h;
    std::vector<std::uint8_t> payload;
    if (!devlink::ReadDatagram(fd, 3000, &from, &h, &payload)) return;
    // Repeats the type and tag of the inquiry and sets the reply flag, so that the search can
    // match the datagram to its own inquiry.
    auto answer = [&](const devlink::Writer& w) {
      devlink::FrameHeader r;
      r.type = h.type;
      r.flags = devlink::kFlagReply;
      r.tag = h.tag;
      r.size = static_cast<std::uint32_t>(w.Bytes().size());
      devlink::SendDatagram(fd, from, r, w.Bytes().data());
    };
    // Each text is longer than its field can hold: an identity of 150 characters for 99, a
    // hardware address of 30 for 17, an address of 17 for 15 and a mask of 20 for 15.
    devlink::Writer longTexts;
    longTexts.U32(0).Str(std::string(150, 'I')).Str(std::string(30, 'M')).Str("127.0.0.123456789");
    longTexts.Str(std::string(20, '5')).U16(8000).U16(0).Str("");
    answer(longTexts);
    devlink::Writer cut;  // stops in the middle of its texts
    cut.U32(0).Str("SERIAL").Str("00-11-22-33-44-55");
    answer(cut);
  });
  ASSERT_GT(SadpNet_SearchInit(), 0);
  EXPECT_EQ(SadpNet_SearchOpen(0, kSearchMs), 1) << "the cut answer names no device";
  // The thread uses fd, so it has to finish before the socket is closed.
  responder.join();
  devlink::CloseSocket(fd);
  LanDeviceRecord r;
  int size = sizeof r;
  ASSERT_EQ(SadpNet_SearchGetIPData(0, &r, &size), 1);
  EXPECT_EQ(LanGetText(r.Address), std::string("127.0.0.1234567"));  // 15 characters and a zero
  EXPECT_EQ(r.Address[15], 0);
  EXPECT_EQ(LanGetText(r.Mask), std::string(15, '5'));
  EXPECT_EQ(LanGetText(r.HardwareAddress), std::string(17, 'M'));
  EXPECT_EQ(LanGetText(r.Identity), std::string(99, 'I'));
  // The identity field has 100 bytes, so 99 characters are kept and the last byte stays the
  // terminator.
  EXPECT_EQ(r.Identity[99], 0);
  EXPECT_EQ(r.Port, 8000);
}

TEST_F(SadpNetTest, ASearchListsAtMostAThousandDevicesWhoeverAnswers) {
  // A responder of the test's own that answers as 1200 devices.
  sockaddr_in addr{};
  ASSERT_TRUE(devlink::ResolveLoopback("127.0.0.1", 0, &addr));
  const int fd = devlink::BindDatagram(addr);
  ASSERT_GE(fd, 0);
  testsupport::PointLanSearchAt(devlink::LocalPort(fd));
  // 200 more than the list may hold, which leaves room for a few lost datagrams before the cap
  // would go untested.
  constexpr int kAnswers = 1200;
  std::thread responder([fd] {
    sockaddr_in from{};
    devlink::FrameHeader h;
    std::vector<std::uint8_t> payload;
    if (!devlink::ReadDatagram(fd, 3000, &from, &h, &payload)) return;
    for (int i = 0; i < kAnswers; ++i) {
      char mac[18];
      // Splits i over the last two bytes so that every answer has a hardware address of its own:
      // 1199 gives 04-AF. The text is 17 characters, which with the zero just fills mac.
      std::snprintf(mac, sizeof mac, "00-11-22-33-%02X-%02X", i >> 8, i & 0xFF);
      devlink::Writer w;
      // All 1200 answers carry the same address and differ in identity and hardware address, so a
      // shared address alone must not merge two devices.
      w.U32(0).Str("DEV" + std::to_string(i)).Str(mac).Str("127.0.0.9").Str("255.0.0.0");
      w.U16(8000).U16(0).Str("");
      devlink::FrameHeader r;
      r.type = h.type;
      r.flags = devlink::kFlagReply;
      r.tag = h.tag;
      r.size = static_cast<std::uint32_t>(w.Bytes().size());
      devlink::SendDatagram(fd, from, r, w.Bytes().data());
      // Paced, so that the loopback keeps every answer.
      if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  ASSERT_GT(SadpNet_SearchInit(), 0);
  // A longer wait than kSearchMs, because the responder pauses 24 times for at least 2 ms and the
  // search has 1200 datagrams to read.
  const int found = SadpNet_SearchOpen(0, 1500);
  responder.join();
  devlink::CloseSocket(fd);
  EXPECT_EQ(found, 1000);
  std::vector<LanDeviceRecord> records(1000);
  int size = static_cast<int>(records.size() * sizeof(LanDeviceRecord));
  EXPECT_EQ(SadpNet_SearchGetIPData(0, records.data(), &size), 1000);
}

TEST_F(SadpNetTest, AClosingProgramEndsTheWaitWithWhatCameSoFar) {
  ASSERT_GT(SadpNet_SearchInit(), 0);
  // In force until the end of the test's scope, so the search below runs while the program appears
  // to be closing.
  testsupport::ClosingProgram closing;
  // A full minute is asked for, so a wait that ignored the closing would be plain to see. No
  // device was added, hence 0.
  EXPECT_EQ(SadpNet_SearchOpen(0, 60000), 0);
  EXPECT_EQ(closing.Looks(), 1) << "the wait ends at the first look at the messages";
}

TEST_F(SadpNetTest, NoAnswerLeavesTheListEmptyAfterTheWholeWait) {
  // Silences only the responder; the emulator itself keeps running until TearDown.
  discovery->Stop();
  ASSERT_GT(SadpNet_SearchInit(), 0);
  EXPECT_EQ(SadpNet_SearchOpen(0, 100), 0);
  EXPECT_GT(SadpNet_SearchDeInit(0), 0);
}
