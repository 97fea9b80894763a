#pragma once
// The 200-byte record of one device found by a LAN search. Both search
// libraries write it and the program reads it as raw bytes, so its layout is
// fixed to the byte. Texts are 8-bit and zero-terminated within their field.
//
// Dependency-free: the search libraries include it without the core.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#pragma pack(push, 1)
struct LanDeviceRecord {
  char Address[16];          // IPv4 address (SadpNet); first 16 UID characters (IotcNet)
  char Mask[16];             // subnet mask (SadpNet)
  char HardwareAddress[18];  // MAC address (SadpNet); the IP address text (IotcNet)
  char Reserved1[16];
  char Reserved2[16];
  char Reserved3[16];
  char Identity[100];        // serial number (SadpNet); the full UID (IotcNet)
  std::uint16_t Port;
};
#pragma pack(pop)

static_assert(sizeof(LanDeviceRecord) == 200);
static_assert(offsetof(LanDeviceRecord, Mask) == 16);
static_assert(offsetof(LanDeviceRecord, HardwareAddress) == 32);
static_assert(offsetof(LanDeviceRecord, Reserved1) == 50);
static_assert(offsetof(LanDeviceRecord, Reserved2) == 66);
static_assert(offsetof(LanDeviceRecord, Reserved3) == 82);
static_assert(offsetof(LanDeviceRecord, Identity) == 98);
static_assert(offsetof(LanDeviceRecord, Port) == 198);

// Records of a result buffer lie back to back.
constexpr std::size_t kLanDeviceRecordSize = sizeof(LanDeviceRecord);

// Puts text into a field of the given size, cut to size - 1 bytes so that the
// field always ends with a zero. The field must be zero-filled before.
template <std::size_t N>
inline void LanPutText(char (&field)[N], const std::string& text) {
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  // A zero byte inside text ends it, as it would for any reader of the field.
  const void* nul = std::memchr(text.data(), 0, n);
  if (nul != nullptr) n = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
  std::memcpy(field, text.data(), n);
}

// A field's text: up to its first zero, or the whole field when it has none
// (the 16-character UID prefix of a P2P result).
template <std::size_t N>
inline std::string LanGetText(const char (&field)[N]) {
  const void* nul = std::memchr(field, 0, N);
  std::size_t n = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : N;
  return std::string(field, n);
}

// A LAN-search result as the device-discovery library fills it.
inline LanDeviceRecord LanMakeSadpRecord(const std::string& ip, const std::string& mask,
                                         const std::string& mac, const std::string& serial,
                                         std::uint16_t port) {
  LanDeviceRecord r;
  std::memset(&r, 0, sizeof r);
  LanPutText(r.Address, ip);
  LanPutText(r.Mask, mask);
  LanPutText(r.HardwareAddress, mac);
  LanPutText(r.Identity, serial);
  r.Port = port;
  return r;
}

// A LAN-search result as the P2P library fills it: the address field holds the
// first 16 UID characters with no zero of its own (the empty mask after it
// ends the text); the IP address goes where the other library puts the MAC.
inline LanDeviceRecord LanMakeP2PRecord(const std::string& uid, const std::string& ip,
                                        std::uint16_t port) {
  LanDeviceRecord r;
  std::memset(&r, 0, sizeof r);
  std::size_t n = uid.size() < sizeof r.Address ? uid.size() : sizeof r.Address;
  const void* nul = std::memchr(uid.data(), 0, n);
  if (nul != nullptr) n = static_cast<std::size_t>(static_cast<const char*>(nul) - uid.data());
  std::memcpy(r.Address, uid.data(), n);
  LanPutText(r.HardwareAddress, ip);
  LanPutText(r.Identity, uid);
  r.Port = port;
  return r;
}

// A request to change a found device's network settings: only the address,
// the mask and the port are read; an empty text or port 0 keeps the current value.
inline LanDeviceRecord LanMakeChangeRequest(const std::string& ip, const std::string& mask,
                                            std::uint16_t port) {
  LanDeviceRecord r;
  std::memset(&r, 0, sizeof r);
  LanPutText(r.Address, ip);
  LanPutText(r.Mask, mask);
  r.Port = port;
  return r;
}
