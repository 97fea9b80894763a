/*
 * Packs and unpacks the discovery answer and works out which loopback address the inquiries go to;
 * Write and Read must handle the fields in the same order, as the wire carries no names.
 */
#include "standins/devlink/Discovery.h"

#include <cstdlib>

#include "standins/devlink/Socket.h"

namespace devlink {

void DiscoveryAnswer::Write(Writer& w) const {
  w.Str(identity).Str(mac).Str(ipv4).Str(mask).U16(port).U16(family).Str(uid);
}

bool DiscoveryAnswer::Read(Reader& r, DiscoveryAnswer* out) {
  DiscoveryAnswer a;
  a.identity = r.Str();
  a.mac = r.Str();
  a.ipv4 = r.Str();
  a.mask = r.Str();
  a.port = r.U16();
  a.family = r.U16();
  a.uid = r.Str();
  // One check after the last field covers them all, and *out stays untouched on failure.
  if (!r.ok()) return false;
  *out = std::move(a);
  return true;
}

bool DiscoveryResponder(sockaddr_in* to) {
  std::string host = kDiscoveryHost;
  std::uint16_t port = kDiscoveryPort;
  if (const char* setting = std::getenv("VISTAMON_SADP_ADDRESS"); setting && *setting) {
    const std::string text = setting;
    const auto colon = text.rfind(':');
    host = text.substr(0, colon);
    if (colon != std::string::npos) {
      char* end = nullptr;
      const long p = std::strtol(text.c_str() + colon + 1, &end, 10);
      if (*end != 0 || p <= 0 || p > 65535) return false;
      port = static_cast<std::uint16_t>(p);
    }
  }
  return ResolveLoopback(host, port, to);
}

}  // namespace devlink
