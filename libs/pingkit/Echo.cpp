#include "libs/pingkit/Echo.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <mutex>

namespace pingkit {

namespace {

thread_local std::uint32_t t_lastError = 0;

// The layer is loaded by the first echo of the process; echoes may start on
// several connection threads at once, so loading is serialised and later
// echoes reuse its outcome, a failure included.
struct Loaded {
  std::mutex m;
  IcmpLoader loader = LoadSystemIcmp;
  bool done = false;
  std::shared_ptr<IcmpApi> api;
};

Loaded& State() {
  static Loaded* s = new Loaded;  // echoes may still run on other threads at exit
  return *s;
}

std::shared_ptr<IcmpApi> Api() {
  Loaded& s = State();
  std::lock_guard g(s.m);
  if (!s.done) {
    s.api = s.loader ? std::shared_ptr<IcmpApi>(s.loader()) : nullptr;
    s.done = true;
  }
  return s.api;
}

constexpr std::uint8_t kEchoByte = 'E';

}  // namespace

bool IcmpApi::Resolve(const std::string& host, std::uint32_t* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return true;
}

void SetIcmpLoader(IcmpLoader loader) {
  Loaded& s = State();
  std::lock_guard g(s.m);
  s.loader = std::move(loader);
  s.done = false;
  s.api.reset();
}

std::uint32_t LastError() { return t_lastError; }

bool Echo(const char* host, std::uint8_t ttl, std::uint32_t timeoutMs, int size) {
  auto api = Api();
  if (!api || host == nullptr) return false;
  in_addr dotted{};
  std::uint32_t address = 0;
  if (::inet_pton(AF_INET, host, &dotted) == 1)
    address = dotted.s_addr;
  else if (!api->Resolve(host, &address))
    return false;
  const int handle = api->Open();
  if (handle < 0) return false;
  const std::vector<std::uint8_t> data(static_cast<unsigned>(size) % 256, kEchoByte);
  const auto replies = api->SendEcho(handle, address, data, ttl, timeoutMs);
  api->Close(handle);
  if (replies.size() != 1) return false;
  const EchoReply& reply = replies.front();
  if (reply.status != 0) {
    t_lastError = reply.status;
    return false;
  }
  if (reply.data != data) {
    t_lastError = kErrorUnexpectedNetwork;
    return false;
  }
  return true;
}

}  // namespace pingkit
