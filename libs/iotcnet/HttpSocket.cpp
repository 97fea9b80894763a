/*
 * Runs one HTTP GET at a time over a blocking IPv4 TCP socket and keeps the request and response
 * header in fixed buffers inside the object. A caller goes through Connect, FormatRequestHeader
 * and SendRequest; SendRequest also reads the response header, after which the line, field and
 * status readers work from the stored copy and Receive takes the body from the socket. Connect
 * clears the stored response, and the readers answer -1 until a new one is in. Most calls answer 1
 * for success and 0 for failure, and nothing here locks, so one object belongs to one thread at a
 * time.
 */
#include "libs/iotcnet/HttpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each three input bytes become four characters of six bits. A rest of one or two bytes is padded
// with zero bits and filled up with '=': "Ma" gives "TWE=", and an empty input gives an empty
// string.
std::string Base64(const std::string& in) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                       (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool HasLineBreak(const char* text) { return text != nullptr && std::strpbrk(text, "\r\n") != nullptr; }

}  // namespace

CHttpSocket::CHttpSocket() = default;

CHttpSocket::CHttpSocket(const CHttpSocket& other) { CopyFrom(other); }

CHttpSocket& CHttpSocket::operator=(const CHttpSocket& other) {
  if (this != &other) {
    CloseSocket();
    CopyFrom(other);
  }
  return *this;
}

CHttpSocket::~CHttpSocket() { CloseSocket(); }

void CHttpSocket::CopyFrom(const CHttpSocket& other) {
  // Overwrites socket_ without closing it, so the object must hold no descriptor yet: the copy
  // constructor starts at -1 and the assignment calls CloseSocket first. Both descriptors refer to
  // the same connection, so bytes read through one copy are gone for the other. If dup fails, the
  // copy counts as not connected.
  socket_ = other.socket_ >= 0 ? ::dup(other.socket_) : -1;
  std::memcpy(request_, other.request_, sizeof request_);
  std::memcpy(response_, other.response_, sizeof response_);
  port_ = other.port_;
  std::memcpy(serverAddress_, other.serverAddress_, sizeof serverAddress_);
  connected_ = other.connected_ && socket_ >= 0;
  responsePos_ = other.responsePos_;
  responseReceived_ = other.responseReceived_;
  responseLength_ = other.responseLength_;
}

int CHttpSocket::Socket() {
  if (connected_) return 0;
  // An unconnected descriptor from an earlier call is closed first, or it would leak.
  if (socket_ >= 0) ::close(socket_);
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return socket_ >= 0 ? 1 : 0;
}

int CHttpSocket::Connect(const char* host, int port) {
  if (host == nullptr) return 0;
  // A live connection is dropped, but a socket prepared with Socket() is kept and used below. A
  // timeout set on it between the two calls therefore holds for the new connection.
  if (connected_) CloseSocket();
  port_ = port;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  // Copied out because freeaddrinfo releases the list; the first address found is the one tried.
  sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  ::freeaddrinfo(found);
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  const auto* b = reinterpret_cast<const unsigned char*>(&addr.sin_addr);
  std::snprintf(serverAddress_, sizeof serverAddress_, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  if (socket_ < 0 && Socket() == 0) return 0;
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
  connected_ = true;
  // Forgets the previous response, so that the next GetResponseHeader reads from the new
  // connection.
  responseReceived_ = false;
  responseLength_ = -1;
  responsePos_ = 0;
  return 1;
}

char* CHttpSocket::FormatRequestHeader(const char* host, const char* path, long* length,
                                       const char* cookie, const char* authorization, long rangeStart,
                                       long rangeEnd, int) {
  // Clearing the whole buffer keeps the text zero-terminated, since at most 1023 of its 1024 bytes
  // are filled below. GetRequestHeader and SendRequest rely on that when they call strlen.
  std::memset(request_, 0, sizeof request_);
  if (length != nullptr) *length = 0;
  if (HasLineBreak(host) || HasLineBreak(path) || HasLineBreak(cookie)) return request_;
  std::string h = "GET " + std::string(path ? path : "") + " HTTP/1.1\r\n";
  h += "Host:" + std::string(host ? host : "") + "\r\n";
  h += "Accept:*/*\r\n";
  h += "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n";
  h += "Connection:Keep-Alive\r\n";
  // Credentials need no line break check: Base64 output holds no such characters.
  h += "Authorization: Basic " + Base64(authorization ? authorization : "") + "\r\n";
  if (cookie != nullptr) h += "Set Cookie:0" + std::string(cookie) + "\r\n";
  // A start of 100 with an end of 0 gives "bytes=100-", meaning up to the end; 100 and 199 give
  // "bytes=100-199". A start of 0 sends no Range line at all.
  if (rangeStart > 0) {
    h += "Range: bytes=" + std::to_string(rangeStart) + "-";
    if (rangeEnd > rangeStart) h += std::to_string(rangeEnd);
    h += "\r\n";
  }
  h += "\r\n";
  const std::size_t n = std::min<std::size_t>(h.size(), sizeof request_ - 1);
  std::memcpy(request_, h.data(), n);
  if (length != nullptr) *length = static_cast<long>(n);
  return request_;
}

int CHttpSocket::SendRequest(const char* data, long length) {
  if (!connected_) return 0;
  const char* out = data != nullptr ? data : request_;
  const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : std::strlen(out);
  std::size_t sent = 0;
  while (sent < n) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the peer into an error result instead of a SIGPIPE that would end the process.
    const ssize_t r = ::send(socket_, out + sent, n - sent, MSG_NOSIGNAL);
    if (r <= 0) return 0;
    sent += static_cast<std::size_t>(r);
  }
  int received = 0;
  // The answer stays 1 even if this read brings nothing; GetServerState tells whether a usable
  // status line came.
  GetResponseHeader(&received);
  return 1;
}

int CHttpSocket::Receive(char* buffer, int size) {
  if (!connected_ || buffer == nullptr || size <= 0) return 0;
  const ssize_t r = ::recv(socket_, buffer, static_cast<std::size_t>(size), 0);
  // 0 means the peer closed. An error, including an expired receive timeout, ends the connection
  // as well.
  if (r <= 0) CloseSocket();
  return static_cast<int>(r);
}

int CHttpSocket::CloseSocket() {
  connected_ = false;
  if (socket_ < 0) return 1;
  const int r = ::close(socket_);
  socket_ = -1;
  return r == 0 ? 1 : 0;
}

int CHttpSocket::GetRequestHeader(char* buffer, int size) const {
  if (buffer == nullptr || size <= 0) return 0;
  // No ending zero is added, so the caller must go by the count returned.
  const int n = std::min<int>(size, static_cast<int>(std::strlen(request_)));
  std::memcpy(buffer, request_, n);
  return n;
}

int CHttpSocket::SetTimeout(int ms, int direction) {
  if (socket_ < 0) return 0;
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 us. A value of 0 means no timeout to the socket layer.
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return ::setsockopt(socket_, SOL_SOCKET, direction == 0 ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv) == 0
             ? 1
             : 0;
}

const char* CHttpSocket::GetResponseHeader(int* length) {
  if (!responseReceived_) {
    std::memset(response_, 0, sizeof response_);
    int n = 0;
    while (connected_ && n < kBufferSize) {
      char c;
      // Read byte by byte so that nothing after the blank line is consumed: the body stays in the
      // socket for Receive.
      if (Receive(&c, 1) <= 0) break;
      response_[n++] = c;
      if (n >= 4 && std::memcmp(response_ + n - 4, "\r\n\r\n", 4) == 0) break;
    }
    responseLength_ = n;
    responseReceived_ = true;
    responsePos_ = 0;
  }
  if (length != nullptr) *length = responseLength_;
  return response_;
}

int CHttpSocket::GetResponseLine(char* buffer, int size) {
  if (!responseReceived_ || buffer == nullptr || size <= 0) return -1;
  if (responsePos_ >= responseLength_) {
    // The end is reported once and rewinds, so the next call starts again at the first line.
    responsePos_ = 0;
    return -1;
  }
  int end = responsePos_;
  while (end < responseLength_ && response_[end] != '\n') ++end;
  if (end < responseLength_) ++end;  // the line end belongs to the line
  const int n = std::min(end - responsePos_, size - 1);
  std::memcpy(buffer, response_ + responsePos_, n);
  buffer[n] = 0;
  // Moves past the whole line even when the buffer took only its beginning; the cut-off rest is
  // not delivered later.
  responsePos_ = end;
  return n;
}

int CHttpSocket::GetField(const char* name, char* buffer, int size) const {
  if (!responseReceived_ || name == nullptr || *name == 0 || buffer == nullptr || size <= 0) return -1;
  const std::string header(response_, responseLength_ > 0 ? responseLength_ : 0);
  // Case-sensitive, and the first match anywhere in the header counts, not just at a line start.
  const std::size_t at = header.find(name);
  if (at == std::string::npos) return -1;
  const std::size_t start = at + std::strlen(name) + 2;  // past ": "
  if (start > header.size()) return -1;
  std::size_t end = header.find("\r\n", start);
  if (end == std::string::npos) end = header.size();
  const int length = static_cast<int>(end - start);
  const int n = std::min(length, size - 1);
  std::memcpy(buffer, header.data() + start, n);
  buffer[n] = 0;
  // The full length of the value, even if less was copied: for "42" and a buffer of 2 bytes the
  // buffer holds "4" and the answer is 2.
  return length;
}

int CHttpSocket::GetServerState() const {
  // "HTTP/1.1 200 ...": the three digits at offsets 9 to 11, when the header has them.
  if (!responseReceived_ || responseLength_ < 12) return -1;
  int state = 0;
  for (int i = 9; i < 12; ++i) {
    if (response_[i] < '0' || response_[i] > '9') return -1;
    // For "404" state goes 4, 40, 404.
    state = state * 10 + (response_[i] - '0');
  }
  return state;
}
