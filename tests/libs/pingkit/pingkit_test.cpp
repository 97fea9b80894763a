#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libs/pingkit/Echo.h"
#include "libs/pingkit/Pingkit.h"

namespace {

using pingkit::EchoReply;

// An ICMP layer that answers from a script and records what was sent.
struct FakeIcmp : pingkit::IcmpApi {
  struct Sent {
    std::uint32_t address;
    std::size_t bytes;
    std::uint8_t ttl;
    std::uint32_t timeoutMs;
  };
  // Replies of the n-th echo; an echo past the script gets none.
  std::vector<std::vector<EchoReply>> script;
  std::vector<Sent> sent;
  bool openFails = false;
  bool knowsNames = false;
  std::mutex m;

  bool Resolve(const std::string& host, std::uint32_t* address) override {
    if (!knowsNames) return false;
    *address = htonl(INADDR_LOOPBACK);
    return host == "camera.local";
  }
  int Open() override { return openFails ? -1 : 3; }
  void Close(int) override {}
  std::vector<EchoReply> SendEcho(int, std::uint32_t address, const std::vector<std::uint8_t>& data,
                                  std::uint8_t ttl, std::uint32_t timeoutMs) override {
    std::lock_guard lock(m);  // pings of many threads share the fake
    sent.push_back({address, data.size(), ttl, timeoutMs});
    const std::size_t i = sent.size() - 1;
    return i < script.size() ? script[i] : std::vector<EchoReply>{};
  }
};

EchoReply Intact(std::size_t bytes) {
  EchoReply r;
  r.data.assign(bytes, 'E');
  return r;
}

class PingkitTest : public ::testing::Test {
 protected:
  FakeIcmp* Install() {
    auto fake = std::make_unique<FakeIcmp>();
    FakeIcmp* raw = fake.get();
    // The fake lives until the next loader replaces it.
    auto holder = std::make_shared<std::unique_ptr<FakeIcmp>>(std::move(fake));
    pingkit::SetIcmpLoader([holder]() -> std::unique_ptr<pingkit::IcmpApi> {
      return std::unique_ptr<pingkit::IcmpApi>(holder->release());
    });
    return raw;
  }
  void TearDown() override { pingkit::SetIcmpLoader(pingkit::LoadSystemIcmp); }
};

TEST_F(PingkitTest, LoopbackAnswersAnEcho) {
  pingkit::SetIcmpLoader(pingkit::LoadSystemIcmp);
  if (!pingkit::LoadSystemIcmp()) {
    // Neither a raw nor an unprivileged ICMP socket is allowed here (the
    // kernel's ping group range excludes us): check the same path through a
    // fake layer that answers like the loopback interface.
    FakeIcmp* fake = Install();
    fake->script = {{Intact(4)}, {Intact(44)}};
    EXPECT_EQ(NetSDK_PingFast("127.0.0.1", 1000), 1);
    EXPECT_EQ(NetSDK_PingEx("127.0.0.1", 0, 300, 1000), 1);
    ASSERT_EQ(fake->sent.size(), 2u);
    EXPECT_EQ(fake->sent[0].address, htonl(INADDR_LOOPBACK));
    GTEST_SKIP() << "this machine forbids ICMP sockets; checked through the fake layer";
  }
  EXPECT_EQ(NetSDK_PingFast("127.0.0.1", 1000), 1);
  EXPECT_EQ(NetSDK_PingEx("127.0.0.1", 0, 300, 1000), 1);
  EXPECT_EQ(NetSDK_Ping("127.0.0.1", 2), 1);
}

TEST_F(PingkitTest, TheLastOfSeveralEchoesDecides) {
  FakeIcmp* fake = Install();
  fake->script = {{Intact(16)}};  // only the first echo is answered
  EXPECT_EQ(NetSDK_Ping("127.0.0.1", 3), 0);
  ASSERT_EQ(fake->sent.size(), 3u);
  for (const auto& s : fake->sent) {
    EXPECT_EQ(s.bytes, 16u);
    EXPECT_EQ(s.ttl, 255);
    EXPECT_EQ(s.timeoutMs, 1000u);
  }

  fake = Install();
  fake->script = {{}, {}, {Intact(16)}};  // only the last one
  EXPECT_EQ(NetSDK_Ping("127.0.0.1", 3), 1);

  fake = Install();
  EXPECT_EQ(NetSDK_Ping("127.0.0.1", 0), 0);
  EXPECT_TRUE(fake->sent.empty());
}

TEST_F(PingkitTest, EchoSizesAndTimeOutsAsAsked) {
  FakeIcmp* fake = Install();
  fake->script = {{Intact(44)}, {Intact(4)}};
  EXPECT_EQ(NetSDK_PingEx("127.0.0.1", 7, 300, 250), 1);
  EXPECT_EQ(NetSDK_PingFast("127.0.0.1", 80), 1);
  ASSERT_EQ(fake->sent.size(), 2u);
  EXPECT_EQ(fake->sent[0].bytes, 44u);  // 300 modulo 256
  EXPECT_EQ(fake->sent[0].timeoutMs, 250u);
  EXPECT_EQ(fake->sent[1].bytes, 4u);
  EXPECT_EQ(fake->sent[1].timeoutMs, 80u);
}

// Taken as unsigned, a negative wait would last some 49 days: it is the
// default second instead.
TEST_F(PingkitTest, ANegativeTimeOutWaitsTheDefaultSecond) {
  FakeIcmp* fake = Install();
  EXPECT_EQ(NetSDK_PingFast("127.0.0.1", -1), 0);
  EXPECT_EQ(NetSDK_PingEx("127.0.0.1", 0, 16, -5000), 0);
  EXPECT_EQ(NetSDK_PingFast("127.0.0.1", 0), 0);
  ASSERT_EQ(fake->sent.size(), 3u);
  EXPECT_EQ(fake->sent[0].timeoutMs, 1000u);
  EXPECT_EQ(fake->sent[1].timeoutMs, 1000u);
  EXPECT_EQ(fake->sent[2].timeoutMs, 0u);
}

TEST_F(PingkitTest, OnlyAnIntactSingleReplyCounts) {
  EchoReply badStatus = Intact(16);
  badStatus.status = 11003;
  EchoReply altered = Intact(16);
  altered.data[5] = 'F';
  struct Case {
    const char* what;
    std::vector<EchoReply> replies;
    std::uint32_t lastError;  // 0: not looked at
  } cases[] = {
      {"no reply", {}, 0},
      {"two replies", {Intact(16), Intact(16)}, 0},
      {"error status", {badStatus}, 11003},
      {"short data", {Intact(15)}, pingkit::kErrorUnexpectedNetwork},
      {"altered data", {altered}, pingkit::kErrorUnexpectedNetwork},
  };
  for (const auto& c : cases) {
    FakeIcmp* fake = Install();
    fake->script = {c.replies};
    EXPECT_EQ(NetSDK_Ping("127.0.0.1", 1), 0) << c.what;
    if (c.lastError != 0) {
      EXPECT_EQ(pingkit::LastError(), c.lastError) << c.what;
    }
  }
}

TEST_F(PingkitTest, NothingIsSentWithoutAnAddressOrAnIcmpLayer) {
  FakeIcmp* fake = Install();
  fake->knowsNames = true;
  fake->script = {{Intact(4)}};
  EXPECT_EQ(NetSDK_PingFast("camera.local", 100), 1);  // a name that resolves
  EXPECT_EQ(NetSDK_PingFast("no-such-camera", 100), 0);
  EXPECT_EQ(NetSDK_PingFast(nullptr, 100), 0);
  EXPECT_EQ(fake->sent.size(), 1u);

  fake = Install();
  fake->openFails = true;
  EXPECT_EQ(NetSDK_PingFast("127.0.0.1", 100), 0);
  EXPECT_TRUE(fake->sent.empty());

  // A process that can have no ICMP layer at all fails every echo.
  pingkit::SetIcmpLoader([] { return std::unique_ptr<pingkit::IcmpApi>(); });
  EXPECT_EQ(NetSDK_PingFast("127.0.0.1", 100), 0);
}

TEST_F(PingkitTest, TheLayerIsLoadedOnceWhenManyThreadsStartAtOnce) {
  std::atomic<int> loads{0};
  pingkit::SetIcmpLoader([&]() -> std::unique_ptr<pingkit::IcmpApi> {
    ++loads;
    // A slow load: every other thread arrives while it runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto fake = std::make_unique<FakeIcmp>();
    return fake;
  });
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      NetSDK_PingFast("127.0.0.1", 10);
    });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads.load(), 1);
}

TEST(PingkitPortTest, ListeningAndClosedLoopbackPorts) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const int open = ntohs(addr.sin_port);
  EXPECT_EQ(NetSDK_TestPort("127.0.0.1", open, 1500), 0);
  ::close(listener);
  // The port just given up has nobody listening now.
  EXPECT_EQ(NetSDK_TestPort("127.0.0.1", open, 1500), ECONNREFUSED);
}

TEST(PingkitLibraryTest, ExportsTheFourEntries) {
  // By its path beside the test: a bare name depends on whose search path
  // dlopen applies (a sanitizer's interceptor is the caller then).
  const std::string path = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libPingkit.so").string();
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  for (const char* name : {"NetSDK_PingFast", "NetSDK_Ping", "NetSDK_PingEx", "NetSDK_TestPort"})
    EXPECT_NE(::dlsym(lib, name), nullptr) << name;
  EXPECT_EQ(::dlsym(lib, "_ZN7pingkit4EchoEPKchji"), nullptr);  // internals stay hidden
  ::dlclose(lib);
}

}  // namespace
