/*
 * Opens loopback TCP and UDP sockets and moves frames through them, each a fixed header followed
 * by as many payload bytes as it announces. Connecting, listening, binding and sending datagrams
 * check the address themselves, so a caller that builds its own is held to the same rule. A TCP
 * frame may arrive in pieces, so reads loop until it is whole, while a datagram must hold exactly
 * one frame. Descriptors handed out belong to the caller.
 */
#include "standins/devlink/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace devlink {

bool IsLoopback(const sockaddr_in& addr) {
  return (ntohl(addr.sin_addr.s_addr) >> 24) == 127;
}

bool ResolveLoopback(const std::string& host, std::uint16_t port, sockaddr_in* out) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  // Names are not looked up: a resolver query could leave the machine.
  const std::string text = host == "localhost" ? "127.0.0.1" : host;
  // inet_pton takes only dotted IPv4 text, so a name other than localhost fails here.
  if (inet_pton(AF_INET, text.c_str(), &a.sin_addr) != 1) return false;
  if (!IsLoopback(a)) return false;
  *out = a;
  return true;
}

int ConnectTo(const sockaddr_in& addr, int timeoutMs) {
  if (!IsLoopback(addr)) return -1;
  // Non-blocking so that poll can enforce the time-out. Blocking mode is set again once connected,
  // because the send and receive loops treat EAGAIN as a failure.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    rc = ::poll(&p, 1, timeoutMs) == 1 ? 0 : -1;
    int err = 0;
    socklen_t len = sizeof err;
    // poll also reports a refused connection as ready, so SO_ERROR decides whether it succeeded.
    if (rc == 0 && (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)) rc = -1;
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int ListenOn(const sockaddr_in& addr, int backlog) {
  if (!IsLoopback(addr)) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0) {
    const int error = errno;  // callers tell a busy address from other failures
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::uint16_t LocalPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// send may accept only part of the data: if it takes 60 of 100 bytes, p moves on by 60 and n drops
// to 40. MSG_NOSIGNAL makes a vanished peer a false result instead of a SIGPIPE.
bool SendAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Header and payload go out in separate sends, so threads sharing a socket must serialise whole
// frames.
bool SendFrame(int fd, const FrameHeader& h, const void* payload) {
  std::uint8_t head[kFrameHeaderSize];
  EncodeHeader(h, head);
  return SendAll(fd, head, sizeof head) && (h.size == 0 || SendAll(fd, payload, h.size));
}

namespace {
bool RecvAll(int fd, void* data, std::size_t n) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t k = ::recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}
}  // namespace

ReadResult ReadFrame(int fd, FrameHeader* h, std::vector<std::uint8_t>* payload) {
  std::uint8_t head[kFrameHeaderSize];
  if (!RecvAll(fd, head, sizeof head)) return ReadResult::kClosed;
  *h = DecodeHeader(head);
  // Checked before the resize, so a bad size cannot cause a huge allocation. The payload stays
  // unread, which leaves the stream off a frame boundary.
  if (h->size > kMaxPayload) return ReadResult::kOversized;
  payload->resize(h->size);
  if (h->size > 0 && !RecvAll(fd, payload->data(), h->size)) return ReadResult::kClosed;
  return ReadResult::kOk;
}

// With pos_ 100, end_ 130 and need 50, the 30 unread bytes move to the front and at least 20 more
// are received. The move or the resize invalidates payload pointers handed out earlier.
bool FrameReader::Fill(std::size_t need) {
  if (end_ - pos_ >= need) return true;
  if (pos_ > 0) {  // what is left of the last receive goes to the front
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  constexpr std::size_t kChunk = 256 * 1024;
  if (buf_.size() < std::max(need, kChunk)) buf_.resize(std::max(need, kChunk));
  while (end_ < need) {
    const ssize_t k = ::recv(fd_, buf_.data() + end_, buf_.size() - end_, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    end_ += static_cast<std::size_t>(k);
  }
  return true;
}

ReadResult FrameReader::Next(FrameHeader* h, const std::uint8_t** payload) {
  if (!Fill(kFrameHeaderSize)) return ReadResult::kClosed;
  *h = DecodeHeader(buf_.data() + pos_);
  if (h->size > kMaxPayload) return ReadResult::kOversized;
  // pos_ still points at the header, so need covers both parts. This call may move the buffer, so
  // the payload pointer is taken only afterwards.
  if (!Fill(kFrameHeaderSize + h->size)) return ReadResult::kClosed;
  *payload = buf_.data() + pos_ + kFrameHeaderSize;
  pos_ += kFrameHeaderSize + h->size;
  return ReadResult::kOk;
}

void CloseSocket(int fd) {
  if (fd >= 0) ::close(fd);
}

int BindDatagram(const sockaddr_in& addr) {
  if (!IsLoopback(addr)) return -1;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool SendDatagram(int fd, const sockaddr_in& to, const FrameHeader& h, const void* payload) {
  if (!IsLoopback(to) || h.size > kMaxPayload) return false;
  // Both parts share one buffer because each sendto makes a datagram of its own.
  std::vector<std::uint8_t> out(kFrameHeaderSize + h.size);
  EncodeHeader(h, out.data());
  if (h.size > 0) std::memcpy(out.data() + kFrameHeaderSize, payload, h.size);
  return ::sendto(fd, out.data(), out.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(out.size());
}

bool ReadDatagram(int fd, int timeoutMs, sockaddr_in* from, FrameHeader* h,
                  std::vector<std::uint8_t>* payload) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return false;
  // Larger than an IPv4 UDP payload can be, so no datagram is cut short.
  std::uint8_t buf[65536];
  socklen_t len = sizeof *from;
  const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(from), &len);
  if (n < static_cast<ssize_t>(kFrameHeaderSize)) return false;
  *h = DecodeHeader(buf);
  // A 20-byte datagram must announce a size of 4, the bytes left after its 16-byte header.
  if (h->size != static_cast<std::size_t>(n) - kFrameHeaderSize) return false;
  payload->assign(buf + kFrameHeaderSize, buf + n);
  return true;
}

}  // namespace devlink
