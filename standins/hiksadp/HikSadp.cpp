// The LAN discovery library, as a client of the emulator's discovery
// responder: inquiries and address changes go as datagrams to one configured
// loopback address (VISTAMON_SADP_ADDRESS, "host" or "host:port"; 127.0.0.1
// and the discovery port by default), never to a broadcast address. Answers
// arrive on a thread of the library's own.
#include "platform/HikSadp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "standins/devlink/Discovery.h"
#include "standins/devlink/Socket.h"

namespace {

using devlink::Reader;
using devlink::Writer;

constexpr int kUpdateWaitMs = 2000;
constexpr int kReadStepMs = 50;

struct Listener {
  std::mutex m;  // guards everything but the thread's own reads
  std::condition_variable replied;
  int fd = -1;
  std::thread reader;
  std::atomic<bool> stop{false};
  SADP_DEVICE_FOUND callback = nullptr;
  void* user = nullptr;
  std::uint32_t nextTag = 1;
  std::map<std::uint32_t, std::uint32_t> replies;  // set-IP tag -> device status
};

Listener& State() {
  // Never destroyed, as the reader may still run at exit; kept in the
  // library's own storage rather than on the heap, so that unloading the
  // library after SADP_Stop leaves nothing behind.
  alignas(Listener) static unsigned char storage[sizeof(Listener)];
  static Listener* l = new (storage) Listener;
  return *l;
}

void OnAnswer(Listener& l, Reader& r) {
  devlink::DiscoveryAnswer a;
  if (!devlink::DiscoveryAnswer::Read(r, &a)) return;  // an answer cut short names no device
  SADP_DEVICE_FOUND callback;
  void* user;
  {
    std::lock_guard g(l.m);
    callback = l.callback;
    user = l.user;
  }
  if (callback != nullptr)
    callback(1, a.identity.c_str(), a.mac.c_str(), a.ipv4.c_str(), a.mask.c_str(), "", a.port, "",
             "", 0, a.family, a.uid.c_str(), user);
}

void ReadLoop(Listener& l, int fd) {
  while (!l.stop) {
    sockaddr_in from{};
    devlink::FrameHeader h;
    std::vector<std::uint8_t> payload;
    if (!devlink::ReadDatagram(fd, kReadStepMs, &from, &h, &payload)) continue;
    if (!(h.flags & devlink::kFlagReply)) continue;
    if (h.type == devlink::kDiscoveryInquiry) {
      Reader r(payload);
      if (r.U32() == devlink::kOk && r.ok()) OnAnswer(l, r);
    } else if (h.type == devlink::kDiscoverySetIp) {
      Reader r(payload);
      const std::uint32_t status = r.U32();
      std::lock_guard g(l.m);
      l.replies[h.tag] = r.ok() ? status : static_cast<std::uint32_t>(devlink::kBadData);
      l.replied.notify_all();
    }
  }
}

// Sends one request from the listening socket; answers its tag, 0 when it
// did not go out.
std::uint32_t Send(std::uint16_t type, const Writer& payload) {
  Listener& l = State();
  sockaddr_in to{};
  if (!devlink::DiscoveryResponder(&to)) return 0;
  std::lock_guard g(l.m);
  if (l.fd < 0) return 0;
  devlink::FrameHeader h;
  h.type = type;
  h.tag = l.nextTag++;
  h.size = static_cast<std::uint32_t>(payload.Bytes().size());
  return devlink::SendDatagram(l.fd, to, h, payload.Bytes().data()) ? h.tag : 0;
}

template <class F>
BOOL Guard(F&& body) {
  try {
    return body();
  } catch (...) {
    return FALSE;
  }
}

}  // namespace

BOOL SADP_Stop() {
  return Guard([] {
    Listener& l = State();
    std::thread reader;
    int fd;
    {
      std::lock_guard g(l.m);
      reader = std::move(l.reader);
      fd = l.fd;
      l.fd = -1;
      l.callback = nullptr;
      l.user = nullptr;
    }
    if (!reader.joinable()) return FALSE;
    l.stop = true;
    reader.join();
    devlink::CloseSocket(fd);
    return TRUE;
  });
}

BOOL SADP_Start(SADP_DEVICE_FOUND callback, void* user) {
  return Guard([&] {
    SADP_Stop();
    sockaddr_in any{};
    if (!devlink::ResolveLoopback("127.0.0.1", 0, &any)) return FALSE;
    const int fd = devlink::BindDatagram(any);
    if (fd < 0) return FALSE;
    Listener& l = State();
    std::lock_guard g(l.m);
    l.fd = fd;
    l.callback = callback;
    l.user = user;
    l.stop = false;
    l.reader = std::thread([&l, fd] { ReadLoop(l, fd); });
    return TRUE;
  });
}

BOOL SADP_SendInquiry() {
  return Guard([] { return Send(devlink::kDiscoveryInquiry, Writer{}) != 0 ? TRUE : FALSE; });
}

BOOL SADP_SendUpdateIp(const char* mac, const char* ipv4, const char* mask, const char* password,
                       const char* port) {
  return Guard([&] {
    if (mac == nullptr || ipv4 == nullptr || mask == nullptr || port == nullptr) return FALSE;
    char* end = nullptr;
    const long number = std::strtol(port, &end, 10);
    if (end == port || *end != 0 || number <= 0 || number > 65535) return FALSE;
    Writer w;
    w.Str(mac).Str(ipv4).Str(mask).Str(password ? password : "").U16(static_cast<std::uint16_t>(number));
    const std::uint32_t tag = Send(devlink::kDiscoverySetIp, w);
    if (tag == 0) return FALSE;
    Listener& l = State();
    std::unique_lock g(l.m);
    if (!l.replied.wait_for(g, std::chrono::milliseconds(kUpdateWaitMs),
                            [&] { return l.replies.count(tag) > 0; }))
      return FALSE;
    const std::uint32_t status = l.replies[tag];
    l.replies.erase(tag);
    return status == devlink::kOk ? TRUE : FALSE;
  });
}
