// Parts of the P2P library tested from inside: the reply store of a login
// and the HTTP request socket against a loopback server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "compat/datetime.h"
#include "libs/iotcnet/HttpSocket.h"
#include "libs/iotcnet/TUTKIPC.h"

namespace {

// Old replies are dropped inside StoreReply itself, so the count can only be checked after a
// further store.
TEST(IotcNetReplies, AReplyNobodyTookIsDroppedWhenTheNextArrivesAfter20Seconds) {
  compat::ManualClock clock;
  compat::ScopedClock scoped(clock);
  iotcnet::CTUTKIPC ipc;
  const BYTE data[8] = {};
  ipc.StoreReply(3, 0x501, data, sizeof data);
  clock.Advance(19000);
  ipc.StoreReply(3, 0x503, data, sizeof data);
  // At 19 s the first reply is still within the limit, so both count.
  EXPECT_EQ(ipc.StoredReplies(), 2u);
  clock.Advance(2000);  // the first is now 21 s old, the second 2 s
  ipc.StoreReply(3, 0x505, data, sizeof data);
  // Three replies were stored, but the third store removed 0x501, which leaves 0x503 and 0x505.
  EXPECT_EQ(ipc.StoredReplies(), 2u);
}

// Accepts one connection, reads the request header and answers `reply`,
// then closes.
class OneShotServer {
 public:
  // The socket listens before the thread starts, so a client may connect as soon as the
  // constructor returns.
  explicit OneShotServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    // The address was bound with port 0, which lets the system pick a free port; getsockname reads
    // back which one.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char ch;
      // Reading one byte at a time stops exactly at the blank line; a closed connection, an error
      // or 4096 bytes also end the loop.
      while (request_.size() < 4096 && ::recv(c, &ch, 1, 0) == 1) {
        request_ += ch;
        // The size test comes first because size() - 4 is unsigned and would wrap on a shorter
        // request.
        if (request_.size() >= 4 && request_.compare(request_.size() - 4, 4, "\r\n\r\n") == 0) break;
      }
      ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      ::close(c);  // what was sent stays readable at the client
    });
  }
  // Shutting the listener down wakes an accept that no client ever reached; otherwise join would
  // wait forever. The descriptor is closed only after the thread has stopped using it.
  ~OneShotServer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }
  // Joining first means the thread has finished writing request_. Call it after the client has
  // sent its header, or it blocks.
  std::string Request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  std::string reply_;
  std::string request_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpSocket, ANormalReplyGivesItsStateFieldsLinesAndBody) {
  OneShotServer server("HTTP/1.1 200 OK\r\nServer: emu\r\nContent-Length: 5\r\n\r\nhello");
  CHttpSocket http;
  EXPECT_EQ(http.GetServerState(), -1);  // nothing read yet
  ASSERT_EQ(http.Connect("127.0.0.1", server.Port()), 1);
  long length = 0;
  const std::string header =
      http.FormatRequestHeader("127.0.0.1", "/snap.jpg", &length, "k=v", "admin:12345", 100, 50, 0);
  EXPECT_EQ(static_cast<long>(header.size()), length);
  EXPECT_NE(header.find("GET /snap.jpg HTTP/1.1\r\nHost:127.0.0.1\r\n"), std::string::npos);
  EXPECT_NE(header.find("Authorization: Basic YWRtaW46MTIzNDU=\r\n"), std::string::npos);
  EXPECT_NE(header.find("Set Cookie:0k=v\r\n"), std::string::npos);
  // The range starts at the 100 passed in and stays open-ended; the 50 does not appear in it.
  EXPECT_NE(header.find("Range: bytes=100-\r\n"), std::string::npos);
  ASSERT_EQ(http.SendRequest(), 1);
  // Request() waits for the server thread, so the reply is already sent and the connection closed
  // before the client reads it.
  EXPECT_EQ(server.Request(), header);
  EXPECT_EQ(http.GetServerState(), 200);
  char value[16];
  EXPECT_EQ(http.GetField("Server", value, sizeof value), 3);
  EXPECT_STREQ(value, "emu");
  EXPECT_EQ(http.GetField("Missing", value, sizeof value), -1);
  char line[64];
  // The 15 visible characters plus CR and LF make 17; the line keeps its ending.
  EXPECT_EQ(http.GetResponseLine(line, sizeof line), 17);
  EXPECT_STREQ(line, "HTTP/1.1 200 OK\r\n");
  while (http.GetResponseLine(line, sizeof line) != -1) {
  }
  // A copy has a socket of its own: closing it leaves this one working.
  { CHttpSocket copy(http); }
  // Zero-filled, so the five bytes received form a terminated string.
  char body[8] = {};
  EXPECT_EQ(http.Receive(body, 5), 5);
  EXPECT_STREQ(body, "hello");
}

TEST(HttpSocket, RepliesWithoutTerminatorOrWithAShortHeaderStayInsideTheBuffer) {
  struct Case {
    std::string reply;
    // Expected header length: 3000 bytes are cut to kBufferSize, while the last reply counts 15
    // characters plus two line ends, 19.
    int length;
  } cases[] = {{std::string(3000, 'A'), CHttpSocket::kBufferSize}, {"HTTP/1.1", 8}, {"HTTP/1.1 2x0 OK\r\n\r\n", 19}};
  for (const auto& c : cases) {
    OneShotServer server(c.reply);
    CHttpSocket http;
    ASSERT_EQ(http.Connect("127.0.0.1", server.Port()), 1);
    http.FormatRequestHeader("127.0.0.1", "/", nullptr, nullptr, nullptr, 0, 0, 0);
    ASSERT_EQ(http.SendRequest(), 1);
    int length = 0;
    const char* header = http.GetResponseHeader(&length);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(std::strlen(header), static_cast<std::size_t>(length));  // always terminated
    EXPECT_EQ(http.GetServerState(), -1) << c.reply.substr(0, 20);
    char value[8];
    // The run of A's may or may not match as a field; if it does, the value must be cut to 7
    // characters and a terminator.
    if (http.GetField("AAAA", value, sizeof value) >= 0) {
      EXPECT_LT(std::strlen(value), sizeof value);
    }
    EXPECT_EQ(http.GetField("Server", value, sizeof value), -1);
  }
}

TEST(HttpSocket, ALineBreakInHostPathOrCookieIsRefused) {
  struct Case {
    const char *host, *path, *cookie;
  } cases[] = {{"h\r\nX-Evil: 1", "/", nullptr}, {"h", "/a\nX-Evil: 1", nullptr}, {"h", "/", "c\rX"}};
  for (const auto& c : cases) {
    CHttpSocket http;
    // Starts at -1 so that the 0 expected below proves the refusal wrote it.
    long length = -1;
    const char* header = http.FormatRequestHeader(c.host, c.path, &length, c.cookie, "a:b", 0, 0, 0);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(header, "");
  }
}

}  // namespace
