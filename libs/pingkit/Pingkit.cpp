#include "libs/pingkit/Pingkit.h"

#include "libs/pingkit/Echo.h"

namespace {

constexpr std::uint8_t kTtl = 255;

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
  return Guard([&] { return pingkit::Echo(host, kTtl, static_cast<std::uint32_t>(timeoutMs), 4) ? 1 : 0; });
}

int NetSDK_Ping(const char* host, int count) {
  return Guard([&] {
    bool last = false;
    for (int i = 0; i < count; ++i) last = pingkit::Echo(host, kTtl, 1000, 16);
    return last ? 1 : 0;
  });
}

int NetSDK_PingEx(const char* host, int, int size, int timeoutMs) {
  return Guard([&] { return pingkit::Echo(host, kTtl, static_cast<std::uint32_t>(timeoutMs), size) ? 1 : 0; });
}

int NetSDK_TestPort(const char* ip, int port, int timeoutMs) {
  try {
    return pingkit::TestPort(ip, port, timeoutMs);
  } catch (...) {
    return -1;
  }
}
