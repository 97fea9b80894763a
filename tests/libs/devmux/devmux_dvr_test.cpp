// The DVR-kind adapters of the probe library, every member against an
// emulated recorder of its family through its vendor library stand-in:
// login and names, streams with each member's headers and data, the second
// login of the sub streams, PTZ codes, picture and network settings, talk,
// the recording state, the time and the configuration block.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/debuglog.h"
#include "emulator/DeviceEmulator.h"
#include "libs/devmux/DVRNetDVRCore.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/Wait.h"

namespace {

using namespace devmux;

using testsupport::WaitFor;

struct Member {
  const char* name;
  std::uint8_t vendor;
  std::uint16_t family;
  bool (*init)();
  void (*cleanup)();
  std::unique_ptr<TDVRKindNetDVR> (*make)();
};

// Gives each class a plain function pointer of one type, which is what the table can hold.
template <class T>
std::unique_ptr<TDVRKindNetDVR> Make() {
  return std::make_unique<T>();
}

// The class name is also turned into the text that Find compares, so rows elsewhere must spell it
// exactly like the class.
#define MEMBER(Class, id, family) \
  Member { #Class, id, devlink::family, &Class::Init, &Class::Cleanup, &Make<Class> }
const Member kMembers[] = {
    MEMBER(TDHNetDVR, 1, kFamilyDh),   MEMBER(THBNetDVR, 2, kFamilyHb),   MEMBER(TLCNetDVR, 3, kFamilyLc),
    MEMBER(THHNetDVR, 4, kFamilyHh),   MEMBER(TWWANetDVR, 13, kFamilyWwa), MEMBER(TXMNetDVR, 18, kFamilyXm),
    MEMBER(TGSNetDVR, 23, kFamilyGs),  MEMBER(THWNetDVR, 27, kFamilyHw),  MEMBER(THYNetDVR, 34, kFamilyHy),
    MEMBER(TCSNetDVR, 35, kFamilyCs),
};
#undef MEMBER

// An unknown name gives the first entry, TDHNetDVR, and not a null, so the reference can be used
// without a check.
const Member& Find(const char* name) {
  for (const Member& m : kMembers)
    if (std::strcmp(m.name, name) == 0) return m;
  return kMembers[0];
}

// A name longer than the 32 characters a channel name holds.
const std::string kLongName = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";

// Starts the libraries of all members for each test, whichever member the test uses, and owns the
// emulator. Adapters are locals of the test bodies, so they are gone before TearDown runs.
class DvrKind : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here is fatal: gtest then skips the test body but still calls TearDown.
    for (const Member& m : kMembers) ASSERT_TRUE(m.init()) << m.name;
  }
  void TearDown() override {
    // The devices stop before the libraries are cleaned up, so no emulated recorder is still
    // serving a library that is going away.
    emulated.Stop();
    for (const Member& m : kMembers) m.cleanup();
  }

  // The configuration is taken by value, so setting the family does not change the one a caller
  // reuses for the next member. Tests only borrow the returned pointer; it is used until the
  // emulator stops.
  devemu::Device* Device(const Member& m, devemu::DeviceConfig cfg = {}) {
    cfg.family = m.family;
    return emulated.Add(cfg);
  }

  // An adapter pointed at the device; logged in through SetActive, as the
  // monitoring client does, unless login is false.
  std::unique_ptr<TDVRKindNetDVR> Adapter(const Member& m, devemu::Device* dev, bool login = true) {
    // Address and account have to be in place before SetActive, which logs in with the stored
    // values. The outcome is not checked here, so callers test Active themselves.
    auto a = m.make();
    a->Host = dev->Host();
    a->Port = dev->Port();
    a->User = "admin";
    a->Password = "12345";
    if (login) a->SetActive(true);
    return a;
  }

  testsupport::EmulatedDevices emulated;
};

TEST_F(DvrKind, LoginCountsAndChannelNames) {
  devemu::DeviceConfig cfg;
  cfg.channels = 3;
  cfg.alarmIn = 5;
  cfg.alarmOut = 2;
  cfg.deviceType = 0x31;
  cfg.channelNames = {"Gate", "Yard", kLongName};
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.name);
    devemu::Device* dev = Device(m, cfg);
    ASSERT_NE(dev, nullptr);
    // Made without a login, so that the handlers are attached before the first event.
    auto a = Adapter(m, dev, false);
    EXPECT_EQ(a->VendorId, m.vendor);
    int logins = 0, changes = 0;
    a->OnLogin = [&](TNetDVRBase*) { ++logins; };
    a->OnActiveChange = [&](TNetDVRBase*) { ++changes; };
    a->SetActive(true);
    ASSERT_TRUE(a->Active);
    EXPECT_TRUE(a->LoggedIn);
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_GT(a->LastLoginTime, 0);
    EXPECT_EQ(a->ChannelCount, 3);
    EXPECT_EQ(a->AlarmInCount, 5);
    EXPECT_EQ(a->AlarmOutCount, 2);
    EXPECT_EQ(a->DeviceType, 0x31);
    ASSERT_NE(a->GetChannel(2), nullptr);
    EXPECT_EQ(a->GetChannel(0)->Name, "Gate");
    EXPECT_EQ(a->GetChannel(1)->Name, "Yard");
    // A name longer than its field is cut to the field.
    EXPECT_EQ(a->GetChannel(2)->Name, kLongName.substr(0, 32));
    EXPECT_EQ(a->GetChannel(3), nullptr);
    // Overwritten by hand to show that GetChannelNames asks the device again and does not just
    // answer true.
    a->GetChannel(0)->Name = "stale";
    EXPECT_TRUE(a->GetChannelNames());
    EXPECT_EQ(a->GetChannel(0)->Name, "Gate");
    a->SetActive(true);
    EXPECT_EQ(logins, 1) << "already active: no second login";
    a->SetActive(false);
    EXPECT_FALSE(a->Active);
    EXPECT_FALSE(a->LoggedIn);
    // Logged out is -1 here, since a login handle may be 0; the second login of the sub streams
    // uses 0 for none.
    EXPECT_EQ(a->LoginHandle(), -1);
    EXPECT_EQ(a->ChannelCount, 3) << "the channel list outlives the logout";
    EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 0; }));

    // A new adapter on the same device: it has never logged in, so its channel list is still
    // empty, unlike the one above.
    auto wrong = Adapter(m, dev, false);
    wrong->Password = "wrong";
    wrong->SetActive(true);
    EXPECT_FALSE(wrong->Active);
    EXPECT_FALSE(wrong->LoggedIn);
    EXPECT_EQ(wrong->ChannelCount, 0);
    EXPECT_FALSE(wrong->GetChannelNames());
  }
}

TEST_F(DvrKind, StreamsCarryEachMembersHeaderAndData) {
  struct Expect {
    const char* name;
    const char* fixedHeader;  // nullptr: the library's own, announced by OnHeader
  };
  const Expect table[] = {{"TDHNetDVR", "DHAV"}, {"THBNetDVR", nullptr},  {"TLCNetDVR", nullptr},
                          {"THHNetDVR", nullptr}, {"TWWANetDVR", nullptr}, {"TXMNetDVR", "XMAV"},
                          {"TGSNetDVR", nullptr}, {"THWNetDVR", nullptr},  {"THYNetDVR", "HYAV"},
                          {"TCSNetDVR", nullptr}};
  devemu::DeviceConfig cfg;
  cfg.channels = 2;
  for (const Expect& e : table) {
    SCOPED_TRACE(e.name);
    const Member& m = Find(e.name);
    devemu::Device* dev = Device(m, cfg);
    ASSERT_NE(dev, nullptr);
    auto a = Adapter(m, dev);
    ASSERT_TRUE(a->Active);
    a->WantData = true;
    // Raised by the stream events while the test reads them, hence atomic. data[0] counts the main
    // stream and data[1] the sub stream.
    std::atomic<int> headers{0}, data[2] = {0, 0}, channelData{0};
    a->OnHeader = [&](TNetDVRBase*) { ++headers; };
    a->OnData = [&](TNetDVRBase*, TDVRChannel* ch, int stream, const void* buffer, int length) {
      // Only blocks of channel 0 that carry bytes count, so an empty delivery cannot satisfy the
      // wait below.
      if (ch->Index == 0 && buffer != nullptr && length > 0) ++data[stream == 0 ? 0 : 1];
    };
    a->GetChannel(0)->OnData = [&](TNetDVRBase*, TDVRChannel*, int, const void*, int) { ++channelData; };
    const std::int32_t main = a->OpenChannel(0, 0, 0, nullptr);
    const std::int32_t sub = a->OpenChannel(0, 0, 3, nullptr);  // any number above 1 is the sub stream
    ASSERT_GT(main, 0);
    ASSERT_GT(sub, 0);
    EXPECT_EQ(a->StreamCount(), 2);
    EXPECT_TRUE(WaitFor([&] { return data[0] > 2 && data[1] > 2; })) << data[0] << " " << data[1];
    // The streams keep running while the counters are read, so a block may have reached one event
    // and not yet the other; the 1 allows for that.
    EXPECT_GE(channelData.load(), data[0] + data[1] - 1) << "the channel hears every block too";
    for (int s : {0, 1}) {
      TSubChannel* rec = a->GetChannel(0)->GetStream(s);
      ASSERT_TRUE(rec->HasHeader) << s;
      EXPECT_GT(rec->LastDataTime, 0) << s;
      if (e.fixedHeader != nullptr) {
        EXPECT_EQ(std::string(rec->Header.begin(), rec->Header.end()), e.fixedHeader) << s;
      } else {
        EXPECT_GT(rec->HeaderLength, 0) << s;
      }
    }
    // Members with a fixed header have it without waiting for the library, so OnHeader stays
    // silent. The others learn it from a block, one for each of the two open streams.
    if (e.fixedHeader != nullptr)
      EXPECT_EQ(headers.load(), 0) << "a fixed header is not announced";
    else
      EXPECT_GE(headers.load(), 2) << "each stream's header is announced";
    EXPECT_TRUE(a->CloseChannel(sub));
    EXPECT_TRUE(a->CloseChannel(main));
    EXPECT_EQ(a->StreamCount(), 0);
    // 0 is not a stream handle, and closing it is refused.
    EXPECT_FALSE(a->CloseChannel(0));

    // Without WantData no data reaches the events, yet a fixed header is kept.
    auto quiet = Adapter(m, dev);
    std::atomic<int> quietData{0};
    quiet->OnData = [&](TNetDVRBase*, TDVRChannel*, int, const void*, int) { ++quietData; };
    ASSERT_GT(quiet->OpenChannel(1, 0, 0, nullptr), 0);
    if (e.fixedHeader != nullptr) {
      TSubChannel* rec = quiet->GetChannel(1)->GetStream(0);
      EXPECT_TRUE(rec->HasHeader);
      EXPECT_EQ(std::string(rec->Header.begin(), rec->Header.end()), e.fixedHeader);
    }
    // That nothing arrives cannot be awaited, so the test gives the open stream a fixed time in
    // which data would have come.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(quietData.load(), 0);
    // Logging out closes what is open.
    a->SetActive(false);
    quiet->SetActive(false);
    EXPECT_EQ(a->StreamCount(), 0);
    // Both adapters had a session on this device, and a stream of the second was still open when
    // it logged out.
    EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 0; }));
  }
}

TEST_F(DvrKind, BlockKindsAsEachMemberReadsThem) {
  // What a member makes of each block kind its library may deliver:
  // H stored as the stream's header, D data, - ignored.
  struct Row {
    const char* name;
    const char* kinds;  // for the kinds 0, 1, 2, 3 and 64
  };
  const Row rows[] = {{"TDHNetDVR", "D----"},  {"THBNetDVR", "HDDDH"}, {"TLCNetDVR", "HDD--"},
                      {"THHNetDVR", "HDDDD"},  {"TWWANetDVR", "HDDDD"}, {"TXMNetDVR", "DDDDD"},
                      {"TGSNetDVR", "HDD--"},  {"THWNetDVR", "HDD--"}, {"THYNetDVR", "D----"},
                      {"TCSNetDVR", "HDDDD"}};
  // StreamBlock cannot be called from the test directly. Naming it through a derived class gives a
  // member pointer that works on an adapter of any class, so no device or login is needed.
  struct Feeder : TDVRKindNetDVR {
    static void Block(TDVRKindNetDVR* a, TSubChannel* s, std::uint32_t kind, const std::uint8_t* b, int n) {
      (a->*(&Feeder::StreamBlock))(s, kind, b, n);
    }
  };
  const std::uint32_t kinds[] = {0, 1, 2, 3, 64};
  const std::uint8_t block[6] = {'B', 'L', 'O', 'C', 'K', 0};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto a = Find(r.name).make();
    // The channel is built here and not taken from the adapter, whose list is empty without a
    // login. Declared after the adapter, it is destroyed before it.
    TDVRChannel channel(0, a.get());
    std::string seen;
    a->OnHeader = [&](TNetDVRBase*) { seen += 'H'; };
    a->OnData = [&](TNetDVRBase*, TDVRChannel* ch, int stream, const void*, int length) {
      EXPECT_EQ(ch, &channel);
      EXPECT_EQ(stream, 1);
      EXPECT_EQ(length, 6);
      seen += 'D';
    };
    std::string got;
    for (std::uint32_t kind : kinds) {
      // Cleared for each kind, so one letter stands for one block. THBNetDVR gives H for kind 0, D
      // for 1, 2 and 3 and H for 64, which reads "HDDDH".
      seen.clear();
      Feeder::Block(a.get(), channel.GetStream(1), kind, block, 6);
      got += seen.empty() ? "-" : seen;
    }
    EXPECT_EQ(got, r.kinds);
    TSubChannel* rec = channel.GetStream(1);
    // A row without an H must leave the record without a header, even though some of its blocks
    // were taken as data.
    EXPECT_EQ(rec->HasHeader, std::string(r.kinds).find('H') != std::string::npos);
    if (rec->HasHeader) {
      EXPECT_EQ(rec->HeaderLength, 6);
    }
  }
}

// These three members open sub streams on a login of their own. It is made with the first sub
// stream, shared by the next ones and ended with the last.
TEST_F(DvrKind, SubStreamsShareOneSecondLogin) {
  devemu::DeviceConfig cfg;
  cfg.channels = 2;
  for (const char* name : {"TDHNetDVR", "TXMNetDVR", "THYNetDVR"}) {
    SCOPED_TRACE(name);
    const Member& m = Find(name);
    devemu::Device* dev = Device(m, cfg);
    ASSERT_NE(dev, nullptr);
    auto a = Adapter(m, dev);
    ASSERT_TRUE(a->Active);
    // LoginCount adds up all logins the device has seen, while Sessions counts those open now; the
    // test needs both to tell reuse from a new login.
    EXPECT_EQ(dev->LoginCount(), 1);
    const std::int32_t main = a->OpenChannel(0, 0, 0, nullptr);
    ASSERT_GT(main, 0);
    EXPECT_EQ(dev->LoginCount(), 1) << "main streams open on the login";
    const std::int32_t first = a->OpenChannel(0, 0, 1, nullptr);
    const std::int32_t second = a->OpenChannel(1, 0, 1, nullptr);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(dev->LoginCount(), 2) << "two sub streams, one second login";
    EXPECT_EQ(a->SubStreamCount(), 2);
    EXPECT_GT(a->SecondLoginHandle(), 0);
    EXPECT_TRUE(a->CloseChannel(first));
    EXPECT_GT(a->SecondLoginHandle(), 0) << "one sub stream still open";
    // One session for the main login and one for the second, which the other sub stream still
    // holds.
    EXPECT_EQ(dev->Sessions(), 2);
    EXPECT_TRUE(a->CloseChannel(second));
    EXPECT_EQ(a->SecondLoginHandle(), 0);
    EXPECT_EQ(a->SubStreamCount(), 0);
    EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 1; })) << "the last sub stream logs the second login out";
    EXPECT_TRUE(a->CloseChannel(main));
    a->SetActive(false);
    EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 0; }));
  }
}

TEST_F(DvrKind, StreamsTheDeviceClosedAlreadyCountAsClosed) {
  // The device drops its connections and refuses to take them back: the
  // library answers that the streams are gone already. They leave the open
  // list, and the last sub stream still ends the second login.
  std::mutex traceLock;
  std::vector<std::string> traces;
  // The hook may be called from other threads, so the list is locked. Only lines that begin with
  // KQW are kept, which leaves other traces out of the comparison.
  compat::SetDebugHook([&](const std::string& line) {
    std::lock_guard<std::mutex> g(traceLock);
    if (line.rfind("KQW", 0) == 0) traces.push_back(line);
  });
  const Member& m = Find("TDHNetDVR");
  devemu::DeviceConfig cfg;
  cfg.channels = 2;
  devemu::Device* dev = Device(m, cfg);
  ASSERT_NE(dev, nullptr);
  auto a = Adapter(m, dev);
  const std::int32_t main = a->OpenChannel(0, 0, 0, nullptr);
  const std::int32_t sub = a->OpenChannel(1, 0, 1, nullptr);
  ASSERT_GT(main, 0);
  ASSERT_GT(sub, 0);
  ASSERT_GT(a->SecondLoginHandle(), 0);
  devemu::Faults faults;
  // Set before the connections are dropped; otherwise the library could log in again and the
  // streams would come back.
  faults.refuseLogin = true;
  dev->SetFaults(faults);
  dev->DropConnections();
  ASSERT_TRUE(WaitFor([&] { return dev->Sessions() == 0; }));
  // Closed first, so the end of the second login can be seen while the main stream is still in the
  // list.
  EXPECT_TRUE(a->CloseChannel(sub));
  EXPECT_EQ(a->StreamCount(), 1);
  EXPECT_EQ(a->SubStreamCount(), 0);
  EXPECT_EQ(a->SecondLoginHandle(), 0);
  EXPECT_TRUE(a->CloseChannel(main));
  EXPECT_EQ(a->StreamCount(), 0);
  // The hook refers to locals of this test, so it is taken out before they go out of scope.
  compat::SetDebugHook(nullptr);
  std::lock_guard<std::mutex> g(traceLock);
  // One trace for each close: the library's refusal is noted, although CloseChannel answers true
  // and drops the stream.
  EXPECT_EQ(traces, (std::vector<std::string>{"KQW CloseChannel:2147483652", "KQW CloseChannel:2147483652"}));
}

TEST_F(DvrKind, AFailedSecondLoginIsTriedAgain) {
  const Member& m = Find("TDHNetDVR");
  devemu::Device* dev = Device(m);
  ASSERT_NE(dev, nullptr);
  auto a = Adapter(m, dev, false);
  // Logs in with its own arguments and not through SetActive, so the main login stands while the
  // stored password is changed.
  ASSERT_TRUE(a->Login(dev->Host(), "admin", "12345", dev->Port()));
  a->Password = "wrong";  // the stored connection data the second login uses
  EXPECT_EQ(a->OpenChannel(0, 0, 1, nullptr), -1);
  EXPECT_EQ(a->SecondLoginHandle(), 0) << "a refused second login is none, not a handle";
  // The failure is not remembered: the next sub stream simply logs in again with what is stored
  // now.
  a->Password = "12345";
  const std::int32_t sub = a->OpenChannel(0, 0, 1, nullptr);
  EXPECT_GT(sub, 0);
  EXPECT_GT(a->SecondLoginHandle(), 0);
  // Logging out ends the second login with the sub stream.
  a->Logout();
  EXPECT_EQ(a->SecondLoginHandle(), 0);
  EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 0; }));
}

TEST_F(DvrKind, PTZCodesAndSpeeds) {
  // A table turns the client's command into the library's code, and one it does not know becomes
  // 255, as 9 and 33 do. Commands 30 to 32 carry a preset number, which passes as it is. For the
  // rest the speed is scaled from 100 to 8 steps, rounded and held to at least 1. Unchanged passes
  // both values through.
  struct Case {
    TPTZCodes table;
    std::uint16_t command, value;
    std::int32_t code, speed;
  };
  const Case cases[] = {
      {TPTZCodes::Table, 32, 5, 10, 5},       // preset go: the preset index as it is
      {TPTZCodes::Table, 30, 7, 11, 7},       {TPTZCodes::Table, 31, 0, 12, 0},
      {TPTZCodes::Table, 10, 50, 2, 4},       // 50 x 8 / 100 = 4
      {TPTZCodes::Table, 12, 100, 0, 8},      {TPTZCodes::Table, 13, 6, 1, 1},  // 0.48 rounds to 0, raised to 1
      {TPTZCodes::Table, 24, 0, 4, 1},        {TPTZCodes::Table, 25, 19, 5, 2},  // 1.52 rounds to 2
      {TPTZCodes::Table, 17, 50, 35, 4},      {TPTZCodes::Table, 9, 50, 255, 4},
      {TPTZCodes::Table, 33, 50, 255, 4},     {TPTZCodes::XMTable, 32, 5, 16, 5},
      {TPTZCodes::XMTable, 10, 50, 2, 4},     {TPTZCodes::XMTable, 12, 50, 0, 4},
      {TPTZCodes::XMTable, 99, 50, 255, 4},   {TPTZCodes::Unchanged, 10, 50, 10, 50},
      {TPTZCodes::Unchanged, 32, 0, 32, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TDVRKindNetDVR::PTZCode(c.table, c.command), c.code) << c.command;
    EXPECT_EQ(TDVRKindNetDVR::PTZSpeed(c.table, c.command, c.value), c.speed) << c.command << " " << c.value;
  }

  // What reaches the device, per member.
  struct Sent {
    const char* name;
    std::uint32_t goCode, goValue, leftCode, leftSpeed;
  };
  // The same two commands are sent to each. Members with a table send the translated code and
  // speed, 50 becoming 4; the last two send 10 and 50 as given.
  const Sent sent[] = {{"TDHNetDVR", 10, 5, 2, 4},   {"THYNetDVR", 10, 5, 2, 4}, {"TXMNetDVR", 16, 5, 2, 4},
                       {"THBNetDVR", 32, 5, 10, 50}, {"TCSNetDVR", 32, 5, 10, 50}};
  for (const Sent& s : sent) {
    SCOPED_TRACE(s.name);
    const Member& m = Find(s.name);
    devemu::Device* dev = Device(m);
    ASSERT_NE(dev, nullptr);
    auto a = Adapter(m, dev);
    ASSERT_TRUE(a->Active);
    EXPECT_NE(a->PTZControl(1, 10, 50), 0);
    EXPECT_NE(a->PTZStop(1, 10, 50), 0);
    const auto moves = dev->PtzMoves();
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[0].command, s.leftCode);
    EXPECT_EQ(moves[0].speed, s.leftSpeed);
    EXPECT_EQ(moves[0].stop, 0u);
    EXPECT_EQ(moves[1].stop, 1u);
    EXPECT_EQ(moves[0].channel, 2) << "channels count from 0 here, from 1 at the device";
    EXPECT_NE(a->PTZControl(0, 32, 5), 0);
    const auto all = dev->PtzMoves();
    // Compared with the earlier snapshot, so the preset call must add exactly one move.
    ASSERT_EQ(all.size(), moves.size() + 1);
    EXPECT_EQ(all.back().command, s.goCode);
    EXPECT_EQ(all.back().speed, s.goValue);
    EXPECT_EQ(all.back().channel, 1);
  }
}

TEST_F(DvrKind, PTZWithFourValuesAndVideoParameters) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.name);
    const std::string name = m.name;
    // Only these two send a command with four values to the device; the rest keep the base
    // behaviour, which accepts the call and does nothing.
    const bool ex = name == "TXMNetDVR" || name == "THYNetDVR";
    devemu::Device* dev = Device(m);
    ASSERT_NE(dev, nullptr);
    auto a = Adapter(m, dev);
    ASSERT_TRUE(a->Active);
    const std::size_t before = dev->PtzMoves().size();
    if (ex) {
      EXPECT_FALSE(a->PTZControlEx(0, 10, {1, 2, 3})) << "fewer than four values";
      EXPECT_EQ(dev->PtzMoves().size(), before);
      EXPECT_TRUE(a->PTZControlEx(0, 10, {40, 2, 3, 4}));
      ASSERT_EQ(dev->PtzMoves().size(), before + 1);
      // Command 10 goes through the same table as PTZControl and arrives as 2.
      EXPECT_EQ(dev->PtzMoves().back().command, 2u);
    } else {
      EXPECT_TRUE(a->PTZControlEx(0, 10, {1, 2, 3, 4})) << "the base's: nothing sent";
      EXPECT_EQ(dev->PtzMoves().size(), before);
    }
    // TXMNetDVR is left out because the answer 0 is not expected of it.
    if (name != "TXMNetDVR") {
      EXPECT_EQ(a->SetVideoParam(1, 2, 3), 0);
    }
  }
}

TEST_F(DvrKind, PictureNetworkAndOverlaySettings) {
  devemu::DeviceConfig cfg;
  cfg.channels = 2;
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.name);
    devemu::Device* dev = Device(m, cfg);
    ASSERT_NE(dev, nullptr);
    auto a = Adapter(m, dev);
    ASSERT_TRUE(a->Active);

    // Colour goes into command 3 and is read from command 4; values are
    // held to what a byte holds.
    EXPECT_NE(a->SetVideoColor(1, 300, -5, 128, 60), 0);
    const auto record = dev->ConfigBlock(3, 2);  // the device numbers channels from 1
    // The four colour bytes lie at 208 to 211, so the block needs at least 212 bytes before they
    // are read.
    ASSERT_GE(record.size(), 212u);
    EXPECT_EQ(record[208], 255);
    EXPECT_EQ(record[209], 0);
    EXPECT_EQ(record[210], 128);
    EXPECT_EQ(record[211], 60);
    // Starting at -1, which no byte can give, shows that each value was really written.
    int b = -1, c = -1, s = -1, h = -1;
    ASSERT_TRUE(a->GetVideoColor(1, b, c, s, h));
    EXPECT_EQ(b, 255);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(s, 128);
    EXPECT_EQ(h, 60);
    // What the device shows (command 4) is read, not the picture record.
    std::vector<std::uint8_t> shown(100, 0);
    // Reads the whole block first, so that only the four colour bytes differ when it is written
    // back.
    ASSERT_EQ(a->GetConfig(1, 4, shown.data(), 100), 100);
    shown[56] = 1, shown[57] = 2, shown[58] = 3, shown[59] = 4;
    ASSERT_NE(a->SetConfig(1, 4, shown.data(), 100), 0);
    ASSERT_TRUE(a->GetVideoColor(1, b, c, s, h));
    EXPECT_EQ(std::vector<int>({b, c, s, h}), std::vector<int>({1, 2, 3, 4}));
    // Writing command 4 leaves the picture record alone, although the write to command 3 above did
    // show up in command 4.
    EXPECT_EQ(dev->ConfigBlock(3, 2)[208], 255);

    EXPECT_NE(a->SetOsdConfig(1, 1, 100, 200, 7, 3, 9), 0);
    std::int32_t show = 0, x = 0, y = 0, type = -1, attribute = 0, week = -1;
    ASSERT_TRUE(a->GetOsdConfig(1, show, x, y, type, attribute, week));
    EXPECT_EQ(show, 1);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(attribute, 3);
    // Of the last three values set, 7, 3 and 9, only the 3 comes back, as the attribute. Type and
    // week started at -1, so the 0 is written by the read.
    EXPECT_EQ(type, 0);
    EXPECT_EQ(week, 0);

    EXPECT_NE(a->SetCompressConfig(1, 4, 1, 2, 15, 1, 3000), 0);
    // All start at 0 and none of the values set is 0, so a field that is not read back would fail
    // its check.
    std::int32_t quality = 0, streamType = 0, resolution = 0, frameRate = 0, bitRateType = 0, bitRate = 0;
    ASSERT_TRUE(a->GetCompressConfig(1, quality, streamType, resolution, frameRate, bitRateType, bitRate));
    EXPECT_EQ(quality, 4);
    EXPECT_EQ(streamType, 1);
    EXPECT_EQ(resolution, 2);
    EXPECT_EQ(frameRate, 15);
    EXPECT_EQ(bitRateType, 1);
    EXPECT_EQ(bitRate, 3000);

    EXPECT_NE(a->SetNetConfig(0, "127.0.0.9", 9001, "255.0.0.0", "127.0.0.53", "127.0.0.254"), 0);
    std::string ip, mask, dns, gateway;
    std::int32_t port = 0;
    ASSERT_TRUE(a->GetNetConfig(0, ip, port, mask, dns, gateway));
    EXPECT_EQ(ip, "127.0.0.9");
    EXPECT_EQ(port, 9001);
    EXPECT_EQ(mask, "255.0.0.0");
    EXPECT_EQ(dns, "127.0.0.53");
    EXPECT_EQ(gateway, "127.0.0.254");

    // The first four lines are looked at, hidden ones skipped, texts cut to 44.
    const std::vector<TShowText> lines = {{0x81, "first", 10, 20}, {0, "hidden", 1, 1},
                                          {1, std::string(50, 'w'), 30, 40}, {1, "third", 5, 6},
                                          {1, "beyond", 7, 8}};
    // Five lines go in and three come back: the second is hidden, the third loses 6 of its 50
    // characters, and the fifth is past the four that are looked at. The flag 0x81 keeps only its
    // low 7 bits and reads 1.
    EXPECT_NE(a->SetShowString(1, lines, 5), 0);
    std::vector<TShowText> back;
    int count = 0;
    ASSERT_TRUE(a->GetShowStrings(1, back, count));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(back[0].Show, 1) << "the low 7 bits of the flag";
    EXPECT_EQ(back[0].Text, "first");
    EXPECT_EQ(back[0].X, 10);
    EXPECT_EQ(back[0].Y, 20);
    EXPECT_EQ(back[1].Text, std::string(44, 'w'));
    EXPECT_EQ(back[2].Text, "third");

    a->SetActive(false);
    EXPECT_FALSE(a->GetVideoColor(1, b, c, s, h)) << "logged out";
    // Reading answers false and writing answers 0 once logged out, with the same arguments as
    // before.
    EXPECT_EQ(a->SetVideoColor(1, 1, 2, 3, 4), 0);
  }
}

TEST_F(DvrKind, TalkBlocksBothWays) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.name);
    devemu::Device* dev = Device(m);
    ASSERT_NE(dev, nullptr);
    auto a = Adapter(m, dev);
    ASSERT_TRUE(a->Active);
    // The temporary vector lives until the whole statement ends, so the pointer is good for the
    // call.
    EXPECT_EQ(a->SendTalkData(std::vector<std::uint8_t>(320).data(), 320), 0) << "no talk open";
    ASSERT_TRUE(a->StartTalk());
    EXPECT_TRUE(a->IsTalking());
    EXPECT_TRUE(a->IsTimeout()) << "nothing sent or received yet";
    // Silence codes as 0xD5 in A-law; the library takes the block only with
    // its 8-byte header and length.
    const std::vector<std::uint8_t> pcm(320, 0);
    // 320 bytes are 160 samples of 16 bits, and A-law codes each sample in one byte, so the device
    // hears 160 bytes.
    EXPECT_NE(a->SendTalkData(pcm.data(), 320), 0);
    EXPECT_TRUE(WaitFor([&] { return dev->TalkReceived().size() >= 160; }));
    const auto heard = dev->TalkReceived();
    ASSERT_EQ(heard.size(), 160u);
    for (std::uint8_t v : heard) ASSERT_EQ(v, 0xD5);
    // Long input goes out whole, in blocks the header can state.
    const std::vector<std::uint8_t> big(20000, 0);
    EXPECT_NE(a->SendTalkData(big.data(), 20000), 0);
    EXPECT_TRUE(WaitFor([&] { return dev->TalkReceived().size() >= 160 + 10000; }));
    // 20000 bytes become 10000, added to the 160 heard before. The exact total shows that no block
    // was lost or sent twice and that no header bytes were taken for sound.
    EXPECT_EQ(dev->TalkReceived().size(), 160u + 10000u);
    a->StopTalk();
    EXPECT_FALSE(a->IsTalking());
  }
}

TEST_F(DvrKind, ReceivedTalkIsDecodedWithinItsBuffer) {
  // No device or login is needed, because the test hands the block to the receiving method itself.
  TDHNetDVR a;
  std::vector<int> chunks;
  int total = 0;
  a.OnTalkData = [&](TNetDVRBase*, const void* pcm, int length) {
    ASSERT_NE(pcm, nullptr);
    chunks.push_back(length);
    total += length;
  };
  // A block longer than the decode buffer's half comes out whole, in chunks.
  const std::vector<std::uint8_t> block(2000, 0xD5);
  a.TalkReceived(block.data(), 2000, 1);
  // Each A-law byte becomes a 16-bit sample, so 2000 bytes give 4000. With at most 1600 in a chunk
  // that takes at least three deliveries.
  EXPECT_EQ(total, 4000);
  for (int n : chunks) EXPECT_LE(n, 1600);
  a.TalkReceived(block.data(), 2000, 0);  // only kind 1 is audio
  EXPECT_EQ(total, 4000);
}

TEST_F(DvrKind, RecordingStateText) {
  devemu::DeviceConfig cfg;
  cfg.channels = 4;
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.name);
    const std::string name = m.name;
    // Recording is set by changing one character of the state text. These four write 1 whatever
    // type is asked for, the others write the type; only these four also answer GetWorkState.
    const bool writesOne = name == "THBNetDVR" || name == "THHNetDVR" || name == "TWWANetDVR" || name == "TCSNetDVR";
    devemu::Device* dev = Device(m, cfg);
    ASSERT_NE(dev, nullptr);
    auto a = Adapter(m, dev);
    ASSERT_TRUE(a->Active);
    // Channel index 2 with type 3; the device reports it as channel 3, counted from 1.
    ASSERT_TRUE(a->StartDVRRecord(2, 3));
    auto ops = dev->ControlOps();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().action, static_cast<std::uint32_t>(devlink::kRecordStart));
    EXPECT_EQ(ops.back().channel, 3) << "the third character";
    EXPECT_EQ(ops.back().value, writesOne ? 1 : 3);
    // The upper bits are set beforehand, so the test can tell a mask written as a whole, 1u << 2
    // or 4, from one left untouched.
    std::uint32_t mask = 0xFFFF0000u;
    if (writesOne) {
      EXPECT_TRUE(a->GetWorkState(mask));
      EXPECT_EQ(mask, 1u << 2);
    } else {
      EXPECT_FALSE(a->GetWorkState(mask));
      EXPECT_EQ(mask, 0xFFFF0000u) << "untouched";
    }
    // Channels beyond the text the device returned have no character.
    const std::size_t before = dev->ControlOps().size();
    // With four channels, index 4 is the first without a character; 65 and 200 lie much further
    // out. All are refused before anything is sent.
    EXPECT_FALSE(a->StartDVRRecord(4, 1));
    EXPECT_FALSE(a->StartDVRRecord(65, 1));
    EXPECT_FALSE(a->StartDVRRecord(200, 1));
    EXPECT_EQ(dev->ControlOps().size(), before);
    ASSERT_TRUE(a->StopDVRRecord(2));
    EXPECT_EQ(dev->ControlOps().back().action, static_cast<std::uint32_t>(devlink::kRecordStop));
  }
}

TEST_F(DvrKind, TimeConfigurationBlockAndLoggedOutSlots) {
  // 17 December 2026 is a Thursday, day 4 of the week; TLCNetDVR and TGSNetDVR pass the structure
  // on byte by byte, so that field has to arrive too.
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDayOfWeek = 4;
  t.wDay = 17;
  t.wHour = 19;
  t.wMinute = 5;
  t.wSecond = 42;
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.name);
    const std::string name = m.name;
    devemu::Device* dev = Device(m);
    ASSERT_NE(dev, nullptr);
    auto a = Adapter(m, dev, false);
    // Larger than any size passed below, so an oversized request is judged by its number and
    // cannot run past the memory.
    std::vector<std::uint8_t> buffer(6000, 0);
    // Logged out: nothing reaches the library.
    EXPECT_EQ(a->GetConfig(0, 3, buffer.data(), 340), -1);
    EXPECT_EQ(a->SetConfig(0, 3, buffer.data(), 340), 0);
    EXPECT_EQ(a->SetTime(t), 0);
    EXPECT_FALSE(a->StartTalk());
    a->SetActive(true);
    ASSERT_TRUE(a->Active);
    // The whole configuration is never read, and never written above its
    // size: neither reaches the library (whose last error stays that of the
    // read before).
    EXPECT_EQ(a->GetConfig(0, 3, buffer.data(), 340), 340);
    ASSERT_EQ(a->GetLastError(), 0u);
    EXPECT_EQ(a->GetConfig(0, 0, buffer.data(), 5252), -1);
    // One byte more than the 5252 of the whole block, the smallest size that has to be refused.
    EXPECT_EQ(a->SetConfig(0, 0, buffer.data(), 5253), 0);
    EXPECT_EQ(a->GetLastError(), 0u);

    EXPECT_NE(a->SetTime(t), 0);
    // Two layouts are checked. These members send six 32-bit numbers, 24 bytes, with the day third
    // and the seconds last; the next pair sends the 16-byte SYSTEMTIME itself. For the others only
    // the answer of SetTime is checked.
    if (name == "TDHNetDVR" || name == "THYNetDVR") {
      const auto block = dev->ConfigBlock(8, 0);
      ASSERT_EQ(block.size(), 24u);
      std::int32_t v[6];
      std::memcpy(v, block.data(), sizeof v);
      EXPECT_EQ(v[0], 2026);
      EXPECT_EQ(v[2], 17);
      EXPECT_EQ(v[5], 42);
    } else if (name == "TLCNetDVR" || name == "TGSNetDVR") {
      const auto block = dev->ConfigBlock(8, 0);
      ASSERT_EQ(block.size(), 16u);
      EXPECT_EQ(std::memcmp(block.data(), &t, 16), 0);
    }
  }
}

TEST_F(DvrKind, SlotsCheckWhatEachMemberRequires) {
  // Logged in but no longer active: members that check Active refuse, those
  // that check the login or nothing go on.
  struct Row {
    // True means that the call still goes through with Active cleared and the login intact.
    const char* name;
    bool open, alarm, record, keyFrame;
  };
  const Row rows[] = {{"TDHNetDVR", true, true, true, true},     {"THBNetDVR", false, false, true, false},
                      {"TLCNetDVR", false, false, false, false}, {"THHNetDVR", false, true, true, false},
                      {"TWWANetDVR", true, true, true, true},    {"TXMNetDVR", false, false, true, false},
                      {"TGSNetDVR", false, false, false, false}, {"THWNetDVR", false, false, false, false},
                      {"THYNetDVR", true, true, true, true},     {"TCSNetDVR", false, true, true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Member& m = Find(r.name);
    devemu::Device* dev = Device(m);
    ASSERT_NE(dev, nullptr);
    auto a = Adapter(m, dev);
    ASSERT_TRUE(a->LoggedIn);
    // Set directly and not through SetActive, which would log out as well and hide which of the
    // two a member looks at.
    a->Active = false;
    const std::int32_t handle = a->OpenChannel(0, 0, 0, nullptr);
    EXPECT_EQ(handle > 0, r.open);
    EXPECT_EQ(a->StartAlarm(), r.alarm);
    // The device is asked too, so a refusal must also mean that nothing was sent.
    EXPECT_EQ(dev->AlarmArms() > 0, r.alarm);
    EXPECT_EQ(a->StartDVRRecord(0, 1), r.record);
    a->MakeKeyFrame(0, false);
    EXPECT_EQ(dev->KeyFrameRequests().size(), r.keyFrame ? 1u : 0u);
    if (handle > 0) {
      EXPECT_TRUE(a->CloseChannel(handle));
    }
    EXPECT_FALSE(a->Reboot(2)) << "only kinds 0 and 1";
    // Put back before the logout, so that the adapter ends in an ordinary state whatever the
    // member checks.
    a->Active = true;
    a->Logout();
    EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 0; }));
  }
}

TEST_F(DvrKind, ActiveSwitchLogoutAndDestruction) {
  // Members differ in two ways here: whether OnLogout still sees Active set, and whether
  // destroying an active adapter raises OnActiveChange.
  struct Row {
    const char* name;
    bool activeDuringLogout;  // SetActive(false) clears Active after Logout
    bool silentWhileDestroying;
  };
  const Row rows[] = {{"TDHNetDVR", false, false}, {"THBNetDVR", true, true},   {"TLCNetDVR", true, true},
                      {"THHNetDVR", true, true},   {"TWWANetDVR", false, false}, {"TXMNetDVR", false, false},
                      {"TGSNetDVR", false, false}, {"THWNetDVR", false, false}, {"THYNetDVR", false, true},
                      {"TCSNetDVR", false, false}};
  std::mutex traceLock;
  std::vector<std::string> traces;
  compat::SetDebugHook([&](const std::string& line) {
    std::lock_guard<std::mutex> g(traceLock);
    if (line.rfind("destroy ", 0) == 0) traces.push_back(line);
  });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Member& m = Find(r.name);
    devemu::Device* dev = Device(m);
    ASSERT_NE(dev, nullptr);
    auto a = Adapter(m, dev, false);
    int changes = 0, logouts = 0;
    bool activeInLogout = false;
    a->OnActiveChange = [&](TNetDVRBase*) { ++changes; };
    a->OnLogout = [&](TNetDVRBase* s) {
      ++logouts;
      // Taken inside the event, because after SetActive(false) returns Active is false for all of
      // them.
      activeInLogout = s->Active;
    };
    a->SetActive(true);
    ASSERT_TRUE(a->Active);
    a->SetActive(false);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(activeInLogout, r.activeDuringLogout);
    EXPECT_FALSE(a->Active);
    a->SetActive(false);
    EXPECT_EQ(changes, 2) << "no change, no event";

    // Destroyed while active: it logs out, announcing it or not.
    a->SetActive(true);
    ASSERT_EQ(changes, 3);
    // A stream is left open, so that the destructor has to end it together with the login.
    ASSERT_GT(a->OpenChannel(0, 0, 0, nullptr), 0);
    {
      // The lock is held only for the clearing. The hook takes the same mutex, and holding it
      // across the reset would block a destructor that writes a trace.
      std::lock_guard<std::mutex> g(traceLock);
      traces.clear();
    }
    a.reset();
    // Login, logout and login make 3 changes; a member that announces its destruction adds the
    // fourth.
    EXPECT_EQ(changes, r.silentWhileDestroying ? 3 : 4);
    EXPECT_TRUE(WaitFor([&] { return dev->Sessions() == 0 && dev->OpenStreams() == 0; }));
    std::lock_guard<std::mutex> g(traceLock);
    const std::string name = r.name;
    // Both write the same text, TGSNetDVR included, with the host in the first line only.
    if (name == "TLCNetDVR" || name == "TGSNetDVR") {
      ASSERT_EQ(traces.size(), 2u);
      EXPECT_EQ(traces[0], "destroy lc dvr " + dev->Host());
      EXPECT_EQ(traces[1], "destroy lc dvr succ.");
    } else {
      EXPECT_TRUE(traces.empty());
    }
  }
  // Taken out before the mutex and the list it refers to are destroyed.
  compat::SetDebugHook(nullptr);
}

TEST_F(DvrKind, SetActiveInsideSetActiveIsIgnoredWhereGuarded) {
  const Member& m = Find("TCSNetDVR");
  devemu::Device* dev = Device(m);
  ASSERT_NE(dev, nullptr);
  auto a = Adapter(m, dev, false);
  int changes = 0;
  a->OnActiveChange = [&](TNetDVRBase*) { ++changes; };
  // Calls back into SetActive while the outer call is still running. The inner call is dropped, so
  // the adapter stays logged in and reports a single change.
  a->OnLogin = [&](TNetDVRBase* s) { s->SetActive(false); };
  a->SetActive(true);
  EXPECT_TRUE(a->Active);
  EXPECT_TRUE(a->LoggedIn);
  EXPECT_EQ(changes, 1);
}

TEST_F(DvrKind, LCLogoutLeavesItsStreamsToTheLibrary) {
  const Member& m = Find("TLCNetDVR");
  devemu::Device* dev = Device(m);
  ASSERT_NE(dev, nullptr);
  auto a = Adapter(m, dev);
  a->WantData = true;
  ASSERT_GT(a->OpenChannel(0, 0, 0, nullptr), 0);
  // The pointer stays usable after the logout, because the channel list is kept.
  TSubChannel* rec = a->GetChannel(0)->GetStream(0);
  // This member's header comes with the stream, so it has to arrive before its removal can be
  // tested.
  ASSERT_TRUE(WaitFor([&] { return rec->HasHeader; }));
  a->Logout();
  EXPECT_FALSE(rec->HasHeader) << "the open stream's header goes with the logout";
  EXPECT_EQ(a->StreamCount(), 0);
  EXPECT_TRUE(WaitFor([&] { return dev->OpenStreams() == 0 && dev->Sessions() == 0; }));
}

// Bare adapters are enough, with no device and no login: each of the three search calls must
// answer 0 by itself.
TEST_F(DvrKind, NoSearchWhereTheLibraryHasNone) {
  for (const char* name : {"TGSNetDVR", "THWNetDVR"}) {
    SCOPED_TRACE(name);
    auto a = Find(name).make();
    std::int32_t count = 200;
    EXPECT_EQ(a->SearchDevices(100, nullptr, &count), 0);
    EXPECT_EQ(a->SearchClose(), 0);
    EXPECT_EQ(a->SearchSetDevice(0, "admin", "12345", nullptr), 0);
  }
}

}  // namespace
