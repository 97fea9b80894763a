#include "libs/pingkit/Pingkit.h"

#include "libs/pingkit/Echo.h"

namespace {

constexpr std::uint8_t kTtl = 255;
// The wait of an echo whose caller gave a negative one: the one NetSDK_Ping
// uses. Taken as unsigned, a negative wait would last about 49 days.
constexpr std::uint32_t kDefaultTimeoutMs = 1000;

std::uint32_t EchoTimeout(int timeoutMs) {
  return timeoutMs < 0 ? kDefaultTimeoutMs : static_cast<std::uint32_t>(timeoutMs);
}

// No exception leaves the library: a failure is a 0.
template <class F>
int Guard(F&& body) {
  try {
    return body();
  } catch (...) {
    return 0;
  }
}

}  // namespace

int NetSDK_PingFast(const char* host, int timeoutMs) {
  return Guard([&] { return pingkit::Echo(host, kTtl, EchoTimeout(timeoutMs), 4) ? 1 : 0; });
}

int NetSDK_Ping(const char* host, int count) {
  return Guard([&] {
    bool last = false;
    for (int i = 0; i < count; ++i) last = pingkit::Echo(host, kTtl, kDefaultTimeoutMs, 16);
    return last ? 1 : 0;
  });
}

int NetSDK_PingEx(const char* host, int, int size, int timeoutMs) {
  return Guard([&] { return pingkit::Echo(host, kTtl, EchoTimeout(timeoutMs), size) ? 1 : 0; });
}

int NetSDK_TestPort(const char* ip, int port, int timeoutMs) {
  try {
    return pingkit::TestPort(ip, port, timeoutMs);
  } catch (...) {
    return -1;
  }
}
