#pragma once
// Small blocking socket helpers shared by the stand-ins and the emulator.
// Every address is on loopback: anything else is refused before a packet
// leaves the machine.
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "standins/devlink/Wire.h"

namespace devlink {

// Resolves host (dotted text or a name) to an IPv4 loopback address.
// False for anything outside 127.0.0.0/8.
bool ResolveLoopback(const std::string& host, std::uint16_t port, sockaddr_in* out);
bool IsLoopback(const sockaddr_in& addr);

// Connects with a time-out; answers the socket or -1.
int ConnectTo(const sockaddr_in& addr, int timeoutMs);
// Listens on addr (port 0 picks a free one); answers the socket, or -1 with
// errno set (EADDRINUSE: the address is busy).
int ListenOn(const sockaddr_in& addr, int backlog = 16);
std::uint16_t LocalPort(int fd);

bool SendAll(int fd, const void* data, std::size_t n);
bool SendFrame(int fd, const FrameHeader& h, const void* payload);

enum class ReadResult { kOk, kClosed, kOversized, kError };
// Reads one whole frame (blocking).
ReadResult ReadFrame(int fd, FrameHeader* h, std::vector<std::uint8_t>* payload);

// Reads frames through a buffer of its own: one receive takes in as many
// frames as have arrived, and each frame's payload is handed out where it
// lies, so a steady stream costs about one call per frame and no allocation.
class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd) {}
  // The next frame (blocking); *payload stays valid until the next call.
  ReadResult Next(FrameHeader* h, const std::uint8_t** payload);

 private:
  bool Fill(std::size_t need);  // at least need unread bytes, or false at the end
  int fd_;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0, end_ = 0;  // unread bytes [pos_, end_)
};

void CloseSocket(int fd);

// Datagrams: one frame each (the LAN discovery wire).
// A UDP socket bound to addr (port 0 picks a free one); -1 on failure.
int BindDatagram(const sockaddr_in& addr);
// Sends one frame to a loopback address; false when it did not go out.
bool SendDatagram(int fd, const sockaddr_in& to, const FrameHeader& h, const void* payload);
// Waits up to timeoutMs for one datagram; false on time-out or error. A
// datagram whose header disagrees with its length is skipped (false).
bool ReadDatagram(int fd, int timeoutMs, sockaddr_in* from, FrameHeader* h,
                  std::vector<std::uint8_t>* payload);

}  // namespace devlink
