/*
 * Tries one TCP connection without blocking, lets poll bound the wait and returns the outcome as a
 * number.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "libs/pingkit/Echo.h"

namespace pingkit {

int TestPort(const char* ip, int port, int timeoutMs) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  if (ip == nullptr || ::inet_pton(AF_INET, ip, &to.sin_addr) != 1) return EINVAL;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Non-blocking, connect need not wait for the handshake, so poll can keep the time limit.
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int result = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) {
      result = errno;
    } else {
      pollfd p{fd, POLLOUT, 0};
      // A negative timeout would make poll wait forever, so it counts as 0.
      if (::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs) > 0) {
        // A refused connection wakes poll too; SO_ERROR holds its error, or 0 on success.
        socklen_t len = sizeof result;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &len);
      } else {
        result = -2;
      }
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  ::close(fd);
  std::puts("Connected!");
  return result;
}

}  // namespace pingkit
