/*
 * Answers discovery datagrams on a loopback socket from one reader thread. Start binds the socket
 * and starts the thread; Loop hands inquiries to Answer and address changes to SetIp, and both
 * send through Reply. Nothing about the devices is cached: each request asks the emulator for its
 * list, and a device's MAC follows from its place in that list, so the order of the list must stay
 * the same.
 */
#include "emulator/LanDiscovery.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "emulator/DeviceEmulator.h"
#include "standins/devlink/Discovery.h"
#include "standins/devlink/Socket.h"

namespace devemu {

using devlink::Reader;
using devlink::Writer;

namespace {

constexpr const char* kMask = "255.0.0.0";
// The reader looks at stop between reads, so this is roughly how long Stop waits for an idle
// reader.
constexpr int kReadStepMs = 50;

void Reply(int fd, const sockaddr_in& to, const devlink::FrameHeader& request, const Writer& body) {
  devlink::FrameHeader h;
  h.type = request.type;
  h.flags = devlink::kFlagReply;
  // Type and tag are copied from the request so that the asker can match the answer to it.
  h.tag = request.tag;
  h.size = static_cast<std::uint32_t>(body.Bytes().size());
  devlink::SendDatagram(fd, to, h, body.Bytes().data());
}

}  // namespace

struct LanDiscovery::Impl {
  explicit Impl(Emulator& e) : emulator(e) {}
  Emulator& emulator;
  int fd = -1;
  std::uint16_t port = 0;
  // Atomic because callers set these flags while the reader thread reads them.
  std::atomic<bool> stop{false};
  std::atomic<bool> answerTwice{false};
  std::thread reader;

  void Loop();
  void Answer(const sockaddr_in& from, const devlink::FrameHeader& h);
  void SetIp(const sockaddr_in& from, const devlink::FrameHeader& h,
             const std::vector<std::uint8_t>& payload);
};

std::string LanDiscovery::MacOf(int deviceIndex) {
  char mac[18];
  // The index fills the last two bytes: 258 (0x0102) gives 02-56-4d-00-01-02. That is 17
  // characters plus the terminator, the whole of mac.
  std::snprintf(mac, sizeof mac, "02-56-4d-00-%02x-%02x", (deviceIndex >> 8) & 0xFF,
                deviceIndex & 0xFF);
  return mac;
}

void LanDiscovery::Impl::Answer(const sockaddr_in& from, const devlink::FrameHeader& h) {
  const auto devices = emulator.Devices();
  for (int i = 0; i < static_cast<int>(devices.size()); ++i) {
    const Device& d = *devices[i];
    // Read once, so that the serial and the port in one answer agree even if the device moves
    // meanwhile.
    const std::uint16_t port = d.Port();
    devlink::DiscoveryAnswer a;
    a.identity = d.Config().name + "-SN" + std::to_string(port);  // the serial its login reports
    a.mac = MacOf(i);
    a.ipv4 = d.Host();
    a.mask = kMask;
    a.port = port;
    a.family = d.Config().family;
    // A P2P camera's identity is its UID, which the search forms show.
    if (d.P2P() != nullptr) a.identity = a.uid = d.P2P()->Config().uid;
    Writer w;
    w.U32(devlink::kOk);
    a.Write(w);
    for (int copy = answerTwice ? 2 : 1; copy > 0; --copy) Reply(fd, from, h, w);
  }
}

void LanDiscovery::Impl::SetIp(const sockaddr_in& from, const devlink::FrameHeader& h,
                               const std::vector<std::uint8_t>& payload) {
  Reader r(payload);
  const std::string mac = r.Str();
  const std::string host = r.Str();
  r.Str();  // the mask: every device stays on loopback's
  const std::string password = r.Str();
  const std::uint16_t port = r.U16();
  Writer w;
  // One check after all fields are read covers a payload that ends early in any of them.
  if (!r.ok()) {
    Reply(fd, from, h, w.U32(devlink::kBadParameter));
    return;
  }
  const auto devices = emulator.Devices();
  Device* target = nullptr;
  for (int i = 0; i < static_cast<int>(devices.size()); ++i)
    if (MacOf(i) == mac) target = devices[i];
  // An address equal to the present one is answered kOk without a move, since moving would end the
  // device's sessions.
  std::uint32_t status = devlink::kOk;
  if (target == nullptr)
    status = devlink::kBadParameter;
  else if (password != target->Config().password)
    status = devlink::kBadPassword;
  else if (host != target->Host() || port != target->Port())
    status = emulator.MoveDevice(target, host, port) ? devlink::kOk : devlink::kBadParameter;
  Reply(fd, from, h, w.U32(status));
}

void LanDiscovery::Impl::Loop() {
  while (!stop) {
    sockaddr_in from{};
    devlink::FrameHeader h;
    std::vector<std::uint8_t> payload;
    if (!devlink::ReadDatagram(fd, kReadStepMs, &from, &h, &payload)) continue;
    // Skipping replies keeps the responder from reacting to answers, which carry the same types as
    // requests.
    if (h.flags & devlink::kFlagReply) continue;
    if (h.type == devlink::kDiscoveryInquiry)
      Answer(from, h);
    else if (h.type == devlink::kDiscoverySetIp)
      SetIp(from, h, payload);
  }
}

LanDiscovery::LanDiscovery(Emulator& emulator) : impl_(std::make_unique<Impl>(emulator)) {}

LanDiscovery::~LanDiscovery() { Stop(); }

bool LanDiscovery::Start(const std::string& host, std::uint16_t port) {
  Stop();
  sockaddr_in addr{};
  if (!devlink::ResolveLoopback(host, port, &addr)) return false;
  impl_->fd = devlink::BindDatagram(addr);
  if (impl_->fd < 0) return false;
  // Asked of the socket, because port may have been 0.
  impl_->port = devlink::LocalPort(impl_->fd);
  // Cleared before the thread starts; left set by an earlier Stop, it would end Loop at once.
  impl_->stop = false;
  impl_->reader = std::thread([this] { impl_->Loop(); });
  return true;
}

std::uint16_t LanDiscovery::Port() const { return impl_->port; }

void LanDiscovery::Stop() {
  // A joinable thread marks a running responder, so Stop may be called twice or before Start.
  if (!impl_->reader.joinable()) return;
  impl_->stop = true;
  // The reader uses fd until it is joined, so the socket is closed after that.
  impl_->reader.join();
  devlink::CloseSocket(impl_->fd);
  impl_->fd = -1;
}

void LanDiscovery::SetAnswerTwice(bool on) { impl_->answerTwice = on; }

}  // namespace devemu
