#pragma once
// LAN discovery on the device wire (emulator/PROTOCOL.md, range 0x0080):
// UDP datagrams, each one frame (16-byte header and payload), between the
// discovery library stand-in and the emulator's discovery responder on a
// configured loopback address.
#include <cstdint>

namespace devlink {

enum DiscoveryMsgType : std::uint16_t {
  // -> nothing; every device answers with one reply of the same tag:
  // str identity, str MAC, str IPv4, str mask, u16 port, u16 family, str UID.
  kDiscoveryInquiry = 0x0080,
  // -> str MAC, str IPv4, str mask, str password, u16 port; reply: status.
  kDiscoverySetIp = 0x0082,
};

// Where the responder listens unless told otherwise.
constexpr const char* kDiscoveryHost = "127.0.0.1";
constexpr std::uint16_t kDiscoveryPort = 37020;
// The largest datagram either side sends.
constexpr std::size_t kMaxDiscoveryDatagram = 2048;

}  // namespace devlink
