#pragma once
// LAN discovery on the device wire (emulator/PROTOCOL.md, range 0x0080):
// UDP datagrams, each one frame (16-byte header and payload), between the
// discovery clients (the LAN search library stand-ins) and the emulator's
// discovery responder on a configured loopback address.
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

#include "standins/devlink/Wire.h"

namespace devlink {

enum DiscoveryMsgType : std::uint16_t {
  // -> nothing; every device answers with one reply of the same tag: a
  // DiscoveryAnswer after the status.
  kDiscoveryInquiry = 0x0080,
  // -> str MAC, str IPv4, str mask, str password, u16 port; reply: status.
  kDiscoverySetIp = 0x0082,
};

// Where the responder listens unless told otherwise.
constexpr const char* kDiscoveryHost = "127.0.0.1";
constexpr std::uint16_t kDiscoveryPort = 37020;

// One device's answer to an inquiry.
struct DiscoveryAnswer {
  std::string identity;  // serial number, or the UID of a P2P camera
  std::string mac;
  std::string ipv4;
  std::string mask;
  std::uint16_t port = 0;
  std::uint16_t family = 0;
  std::string uid;  // empty for devices that have none
  void Write(Writer& w) const;
  // False for an answer cut short.
  static bool Read(Reader& r, DiscoveryAnswer* out);
};

// The responder's address: VISTAMON_SADP_ADDRESS ("host" or "host:port")
// when it names a loopback address, else the default; false when the
// setting names anything else (nothing is sent then).
bool DiscoveryResponder(sockaddr_in* to);

}  // namespace devlink
