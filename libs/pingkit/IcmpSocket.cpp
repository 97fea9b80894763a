// The system's ICMP layer: a raw ICMP socket when the process may open one,
// else the unprivileged ICMP datagram socket. Which one works is found once,
// when the layer is loaded.
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "libs/pingkit/Echo.h"

namespace pingkit {

namespace {

using Clock = std::chrono::steady_clock;

// Status values of a reply that is not an echo reply.
constexpr std::uint32_t kStatusUnreachable = 11003;
constexpr std::uint32_t kStatusTtlExpired = 11013;

std::uint16_t Checksum(const std::uint8_t* p, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < n; i += 2) sum += static_cast<std::uint32_t>(p[i] | (p[i + 1] << 8));
  if (n & 1) sum += p[n - 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

class SocketIcmp : public IcmpApi {
 public:
  explicit SocketIcmp(int type) : type_(type) {}

  int Open() override { return ::socket(AF_INET, type_ | SOCK_CLOEXEC, IPPROTO_ICMP); }
  void Close(int handle) override { ::close(handle); }

  std::vector<EchoReply> SendEcho(int handle, std::uint32_t address,
                                  const std::vector<std::uint8_t>& data, std::uint8_t ttl,
                                  std::uint32_t timeoutMs) override {
    const int ttlValue = ttl;
    ::setsockopt(handle, IPPROTO_IP, IP_TTL, &ttlValue, sizeof ttlValue);
    const std::uint16_t id = static_cast<std::uint16_t>(::getpid());
    const std::uint16_t seq = static_cast<std::uint16_t>(++sequence_);
    std::vector<std::uint8_t> packet(8 + data.size(), 0);
    packet[0] = ICMP_ECHO;
    std::memcpy(&packet[4], &id, 2);
    std::memcpy(&packet[6], &seq, 2);
    if (!data.empty()) std::memcpy(&packet[8], data.data(), data.size());
    const std::uint16_t sum = Checksum(packet.data(), packet.size());
    std::memcpy(&packet[2], &sum, 2);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    const auto start = Clock::now();
    if (::sendto(handle, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) != static_cast<ssize_t>(packet.size()))
      return {};
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    std::vector<std::uint8_t> in(65536);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return {};
      pollfd p{handle, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      const ssize_t n = ::recvfrom(handle, in.data(), in.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                   &fromLen);
      if (n <= 0) continue;
      EchoReply reply;
      if (!Match(in.data(), static_cast<std::size_t>(n), id, seq, &reply)) continue;
      reply.source = from.sin_addr.s_addr;
      reply.roundTripMs = static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      return {reply};
    }
  }

 private:
  // Whether a received packet answers our echo; fills the reply when it does.
  bool Match(const std::uint8_t* p, std::size_t n, std::uint16_t id, std::uint16_t seq,
             EchoReply* reply) const {
    if (type_ == SOCK_RAW) {  // a raw socket hands over the IP header too
      if (n < 20) return false;
      const std::size_t ihl = static_cast<std::size_t>(p[0] & 0x0F) * 4;
      if (ihl < 20 || n < ihl + 8) return false;
      p += ihl;
      n -= ihl;
    } else if (n < 8) {
      return false;
    }
    if (p[0] == ICMP_ECHOREPLY) {
      // The datagram socket's kernel owns the identifier; only a raw one checks it.
      if (Get16(p + 6) != seq || (type_ == SOCK_RAW && Get16(p + 4) != id)) return false;
      reply->status = 0;
      reply->data.assign(p + 8, p + n);
      return true;
    }
    if (p[0] != ICMP_DEST_UNREACH && p[0] != ICMP_TIME_EXCEEDED) return false;
    // The error quotes our packet: its IP header, then our ICMP header.
    const std::uint8_t* quoted = p + 8;
    const std::size_t left = n - 8;
    if (left < 20) return false;
    const std::size_t qihl = static_cast<std::size_t>(quoted[0] & 0x0F) * 4;
    if (qihl < 20 || left < qihl + 8) return false;
    if (quoted[qihl] != ICMP_ECHO || Get16(quoted + qihl + 6) != seq) return false;
    reply->status = p[0] == ICMP_DEST_UNREACH ? kStatusUnreachable : kStatusTtlExpired;
    return true;
  }

  const int type_;
  std::atomic<std::uint16_t> sequence_{0};
};

bool CanOpen(int type) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

std::unique_ptr<IcmpApi> LoadSystemIcmp() {
  for (int type : {SOCK_RAW, SOCK_DGRAM})
    if (CanOpen(type)) return std::make_unique<SocketIcmp>(type);
  return nullptr;
}

}  // namespace pingkit
