/*
 * Answers a camera's settings requests from values kept in memory. Answer picks a case by request
 * type, reads the request at fixed byte offsets and builds a zero-filled reply of the size that
 * type calls for. Write and read requests meet in the same members, so a read returns what the
 * last accepted write left there. No lock is taken here, so calls on one object must not overlap.
 */
#include "emulator/P2PSettings.h"

#include <algorithm>
#include <ctime>

namespace devemu {

namespace {

// A reply buffer whose size is fixed at construction. Bytes nobody writes stay zero, and writes
// past the end are dropped instead of growing it.
class Bytes {
 public:
  explicit Bytes(std::size_t size) : b_(size, 0) {}
  void U32(std::size_t at, std::int64_t v) {
    // Low byte first: 268 becomes 0C 01 00 00. Shifting the unsigned form keeps the bit pattern of
    // negative values, so -1 becomes four FF bytes.
    for (int i = 0; i < 4 && at + i < b_.size(); ++i) b_[at + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
  }
  void U8(std::size_t at, int v) {
    if (at < b_.size()) b_[at] = static_cast<std::uint8_t>(v);
  }
  void Text(std::size_t at, std::size_t n, const std::string& s) {
    // Adds no terminator. The closing zero comes from the buffer's initial fill, so callers that
    // need one pass n one below the field width.
    for (std::size_t i = 0; i < n && i < s.size() && at + i < b_.size(); ++i) b_[at + i] = static_cast<std::uint8_t>(s[i]);
  }
  // Moves the buffer out, so it must be the last call on the object.
  std::vector<std::uint8_t> Take() { return std::move(b_); }

 private:
  std::vector<std::uint8_t> b_;
};

std::int32_t In32(const std::vector<std::uint8_t>& d, std::size_t at) {
  // A field that isn't wholly present reads as 0, so a write request cut short stores zeros
  // instead of being refused.
  if (at + 4 > d.size()) return 0;
  // The top byte is widened to unsigned first, because shifting 0x80 or more by 24 would overflow
  // a signed int.
  return static_cast<std::int32_t>(d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24);
}
int In8(const std::vector<std::uint8_t>& d, std::size_t at) { return at < d.size() ? d[at] : 0; }
// A text field: up to its first zero, never beyond n bytes.
std::string InText(const std::vector<std::uint8_t>& d, std::size_t at, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && at + i < d.size() && d[at + i] != 0; ++i) s.push_back(static_cast<char>(d[at + i]));
  return s;
}

// The status goes in the first four bytes, 0 for success and 1 for failure when a bool is passed;
// the rest stays zero.
std::vector<std::uint8_t> Result(std::size_t size, std::int32_t result) {
  Bytes b(size);
  b.U32(0, result);
  return b.Take();
}

}  // namespace

// A type listed in failing leaves the stored values untouched and gets a failure status, while
// plain reads ignore the list. The password is changed in place, and only by 0x332. An unknown
// type gives nullopt, which differs from any reply.
std::optional<std::vector<std::uint8_t>> P2PSettings::Answer(std::uint32_t type, const std::vector<std::uint8_t>& d,
                                                              std::string& password) {
  const bool fail = failing.count(type) > 0;
  const int channel = In32(d, 0);
  switch (type) {
    case 0x310:  // record mode, write
      if (!fail) recordType = In32(d, 4);
      return Result(8, fail);
    case 0x312: {
      Bytes b(12);
      b.U32(0, channel);
      b.U32(4, recordType);
      return b.Take();
    }
    case 0x324:
      if (!fail) motion[channel] = In32(d, 4);
      return Result(8, fail);
    case 0x326: {
      Bytes b(8);
      b.U32(0, channel);
      // The count check gives an unset channel 50 without adding an entry for it.
      b.U32(4, motion.count(channel) ? motion[channel] : 50);
      return b.Take();
    }
    case 0x332: {  // password: old and new fill their 32 bytes
      const bool right = InText(d, 0, 32) == password;
      if (!fail && right) password = InText(d, 32, 32);
      return Result(8, fail || !right);
    }
    case 0x340: {
      // A count, then 36 bytes per network: two networks take 76 bytes, the second starting at 40.
      // A 32-character name fills its field with no closing zero.
      Bytes b(4 + 36 * networks.size());
      b.U32(0, static_cast<std::int64_t>(networks.size()));
      for (std::size_t i = 0; i < networks.size(); ++i) {
        const std::size_t at = 4 + 36 * i;
        b.Text(at, 32, networks[i].ssid);
        b.U8(at + 32, networks[i].mode);
        b.U8(at + 33, networks[i].security);
        b.U8(at + 34, networks[i].signal);
        b.U8(at + 35, networks[i].status);
      }
      return b.Take();
    }
    case 0x342: {
      if (fail) return Result(8, 1);
      const std::string ssid = InText(d, 0, 32);
      // Exactly the matching names get status 1. An unknown name clears them all and still answers
      // success.
      for (auto& n : networks) n.status = n.ssid == ssid ? 1 : 0;
      wifiPassword = InText(d, 32, 32);
      return Result(8, 0);
    }
    case 0x360:
    case 0x380: {  // power frequency write and SD-card format: the result at +4
      if (!fail && type == 0x360) power = In8(d, 4);
      if (!fail && type == 0x380) ++formats;
      Bytes b(8);
      b.U32(0, channel);
      b.U8(4, fail ? 1 : 0);
      return b.Take();
    }
    case 0x362: {
      Bytes b(8);
      b.U32(0, channel);
      b.U8(4, power);
      return b.Take();
    }
    case 0x3A0: {
      Bytes b(268);
      // The length covers the 12 bytes before the text, so a 13-character zone gives 25, though
      // the reply is always 268 bytes.
      b.U32(0, static_cast<std::int64_t>(zone.size()) + 12);
      b.U32(4, 1);
      b.U32(8, zoneOffset);
      b.Text(12, 255, zone);
      return b.Take();
    }
    case 0x3B0:
      if (!fail) {
        zoneOffset = In32(d, 8);
        zone = InText(d, 12, 256);
      }
      return Result(8, fail);
    case 0x420: {
      Bytes b(12);
      b.U8(4, alarmOn);
      b.U8(5, alarmSensitivity);
      b.U8(6, alarmPreset);
      b.U8(7, alarmMail);
      return b.Take();
    }
    case 0x422:
      if (!fail) {
        alarmOn = static_cast<std::uint8_t>(In8(d, 4));
        alarmSensitivity = static_cast<std::uint8_t>(In8(d, 5));
        alarmPreset = static_cast<std::uint8_t>(In8(d, 6));
        alarmMail = static_cast<std::uint8_t>(In8(d, 7));
        alarmFtp = static_cast<std::uint32_t>(In32(d, 8));
      }
      return Result(8, fail);
    case 0x459: {
      Bytes b(8);
      b.U32(0, static_cast<std::int64_t>(std::time(nullptr)) + clockShift);
      return b.Take();
    }
    case 0x45B:
      // Keeps the distance to the host clock, not the time itself, so the camera's clock runs on:
      // set to 1600 at host time 1000, it reads 1610 ten seconds later.
      if (!fail) clockShift = In32(d, 4) - static_cast<std::int64_t>(std::time(nullptr));
      return Result(8, fail);
    case 0x530: {
      Bytes b(72);
      b.Text(8, 15, ip);
      b.Text(24, 15, gateway);
      b.Text(40, 15, dns);
      b.Text(56, 15, mask);
      return b.Take();
    }
    case 0x532:
      if (!fail) {
        ip = InText(d, 8, 16);
        gateway = InText(d, 24, 16);
        dns = InText(d, 40, 16);
        mask = InText(d, 56, 16);
      }
      return Result(8, fail);
    case 0x53A:
      if (!fail) {
        storeFtp = In32(d, 8);
        storeSd = In32(d, 16);
      }
      return Result(12, fail);
    case 0x53C: {
      Bytes b(20);
      b.U32(8, storeFtp);
      b.U32(16, storeSd);
      return b.Take();
    }
    case 0x55A: {
      if (!fail) {
        Ftp& f = ftp[channel];
        f.server = InText(d, 4, 68);
        f.port = In32(d, 72);
        f.user = InText(d, 76, 20);
        f.password = InText(d, 96, 20);
        f.path = InText(d, 116, 256);
        f.passive = In32(d, 372);
      }
      // The channel takes the first four bytes here, so the status moves to +4 and Result can't be
      // used.
      Bytes b(12);
      b.U32(0, channel);
      b.U32(4, fail ? 1 : 0);
      return b.Take();
    }
    case 0x55C: {
      const Ftp& f = ftp[channel];
      Bytes b(376);
      b.U32(0, channel);
      // Same offsets as the write. Each text stops one byte short of its field, 67 of 68 here, to
      // keep a closing zero.
      b.Text(4, 67, f.server);
      b.U32(72, f.port);
      b.Text(76, 19, f.user);
      b.Text(96, 19, f.password);
      b.Text(116, 255, f.path);
      b.U32(372, f.passive);
      return b.Take();
    }
    case 0x4005: {
      Bytes b(268);
      b.Text(4, 63, mailSender);
      b.Text(68, 63, mailReceiver);
      b.Text(132, 63, mailServer);
      b.U32(196, mailPort);
      b.U32(200, mailSecurity);
      b.Text(204, 31, mailUser);
      b.Text(236, 31, mailPassword);
      return b.Take();
    }
    case 0x4007:
      if (!fail) {
        mailSender = InText(d, 4, 64);
        mailReceiver = InText(d, 68, 64);
        mailServer = InText(d, 132, 64);
        mailPort = In32(d, 196);
        mailSecurity = In32(d, 200);
        mailUser = InText(d, 204, 32);
        mailPassword = InText(d, 236, 32);
      }
      return Result(8, fail);
    case 0x4009:
      // Succeeds even when the type is listed as failing, and stores nothing.
      return Result(4, 0);
    case 0x400B:
      // Also fails while no mail server is stored.
      return Result(4, fail || mailServer.empty() ? 1 : 0);
    case 0x4012: {
      Bytes b(8);
      b.U32(0, relay);
      return b.Take();
    }
    case 0x4014:
      if (!fail) relay = In32(d, 0);
      return Result(8, fail);
    case 0x8000:
      if (!fail) {
        // A 1 at +16 overrides the three values sent, setting each to 50.
        const bool defaults = In32(d, 16) == 1;
        brightness = defaults ? 50 : In32(d, 4);
        saturation = defaults ? 50 : In32(d, 8);
        contrast = defaults ? 50 : In32(d, 12);
      }
      return Result(12, fail);
    case 0x8002: {
      Bytes b(36);
      b.U32(4, brightness);
      b.U32(8, saturation);
      b.U32(12, contrast);
      return b.Take();
    }
    case 0x8008:
      if (!fail) {
        otherInput = In32(d, 4);
        linkRelay = In32(d, 8);
      }
      return Result(8, fail);
    case 0x800A: {
      Bytes b(12);
      b.U32(4, otherInput);
      b.U32(8, linkRelay);
      return b.Take();
    }
    default:
      return std::nullopt;
  }
}

}  // namespace devemu
