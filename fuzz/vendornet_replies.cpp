// A device's replies as the vendor device libraries decode them for their
// callers: the login's device record, a channel name, a record list as file
// records, a discovery answer, a configuration block, the recording flags,
// a caller's talk block, and TA stream headers and frames cut into JB
// packets. Nothing is written past the caller's buffer (guard bytes stay),
// what comes back holds what the bytes held, and JB packets put back
// together give the frame. Input: byte 0 % 8 picks the decoder, byte 1 the
// caller's buffer size where one is given, the rest is the reply.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/VendorNet.h"
#include "standins/devlink/TAStream.h"
#include "standins/vendornet/Replies.h"

namespace {

using namespace vendornet;

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 64;

void Check(bool ok) {
  if (!ok) std::abort();
}

// A caller's buffer of size bytes with guard bytes behind it.
struct Buffer {
  explicit Buffer(std::size_t size) : size(size), bytes(size + kGuardBytes, kGuard) {}
  bool GuardKept() const {
    for (std::size_t i = size; i < bytes.size(); ++i)
      if (bytes[i] != kGuard) return false;
    return true;
  }
  std::uint8_t* data() { return bytes.data(); }
  std::size_t size;
  std::vector<std::uint8_t> bytes;
};

void DeviceRecord(const std::uint8_t* p, std::size_t n) {
  Buffer b(VENDORNET_DEVICEINFO_SIZE);
  if (DecodeDeviceRecord(p, n, b.data())) Check(b.bytes[47] == 0);  // the serial ends in the record
  Check(b.GuardKept());
}

void ChannelName(const std::uint8_t* p, std::size_t n, std::size_t size) {
  Buffer b(size);
  LONG length = static_cast<LONG>(size);
  if (DecodeChannelName(p, n, reinterpret_cast<char*>(b.data()), &length)) {
    Check(size > 0 && length >= 0 && static_cast<std::size_t>(length) < size);
    Check(b.bytes[static_cast<std::size_t>(length)] == 0);
    Check(std::memchr(b.data(), 0, static_cast<std::size_t>(length)) == nullptr);
  }
  Check(b.GuardKept());
}

void RecordList(const std::uint8_t* p, std::size_t n, std::size_t size) {
  std::vector<devlink::RecordItem> items;
  if (!DecodeRecordList(p, n, &items)) {
    Check(items.empty());
    return;
  }
  Check(items.size() <= devlink::kMaxRecordItems);
  const std::size_t bytes = size * 16;  // room for a few records at most
  Buffer b(bytes);
  const LONG count = FillFileRecords(items, b.data(), static_cast<LONG>(bytes));
  Check(count >= 0 && static_cast<std::size_t>(count) <= items.size());
  Check(static_cast<std::size_t>(count) * VENDORNET_FILE_RECORD_SIZE <= bytes);
  for (LONG i = 0; i < count; ++i) Check(b.bytes[static_cast<std::size_t>(i) * VENDORNET_FILE_RECORD_SIZE + 255] == 0);
  Check(b.GuardKept());
}

void Discovery(const std::uint8_t* p, std::size_t n, std::uint16_t family) {
  LanDeviceRecord r;
  std::memset(&r, kGuard, sizeof r);
  if (DecodeDiscoveryAnswer(p, n, family, &r)) {
    Check(std::memchr(r.Address, 0, sizeof r.Address) != nullptr);
    Check(std::memchr(r.HardwareAddress, 0, sizeof r.HardwareAddress) != nullptr);
    Check(std::memchr(r.Identity, 0, sizeof r.Identity) != nullptr);
  }
}

void ConfigBlock(const std::uint8_t* p, std::size_t n, std::size_t size) {
  Buffer b(size);
  LONG length = static_cast<LONG>(size);
  const std::uint32_t status = DecodeConfigBlock(p, n, b.data(), &length);
  if (status == devlink::kOk) Check(length >= 0 && static_cast<std::size_t>(length) <= size);
  if (status == devlink::kTooSmall) {
    Check(static_cast<std::size_t>(length) > size);
    for (std::size_t i = 0; i < size; ++i) Check(b.bytes[i] == kGuard);  // nothing written
  }
  if (status == devlink::kBadData) Check(length == static_cast<LONG>(size));
  Check(b.GuardKept());
}

void RecordingFlags(const std::uint8_t* p, std::size_t n) {
  std::vector<std::uint8_t> flags;
  DecodeRecordingFlags(p, n, &flags);
}

void TalkBlock(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t* payload = nullptr;
  std::size_t size = 0;
  if (TalkBlockPayload(p, n, &payload, &size)) {
    Check(payload == p + kTalkBlockHeaderSize);
    Check(size <= n - kTalkBlockHeaderSize);
  }
}

// The rest parsed as a TA stream header, then as TA frames cut into JB
// packets; the packets are checked and put back together.
void JbPackets(const std::uint8_t* p, std::size_t n) {
  std::uint8_t description[kJbDescriptionSize + kGuardBytes];
  std::memset(description, kGuard, sizeof description);
  if (JbDescription(p, n, description)) {
    for (std::size_t i = kJbDescriptionSize; i < sizeof description; ++i) Check(description[i] == kGuard);
    devlink::TAStreamHeader h;
    std::memcpy(&h, p, sizeof h);
    Check((description[16] | description[17] << 8) == h.width);
    Check((description[20] | description[21] << 8) == h.height);
  }
  for (int frames = 0; n > 0 && frames < 64; ++frames) {
    devlink::TAFrameHeader h;
    std::vector<std::uint8_t> joined;
    std::size_t packets = 0;
    std::uint32_t announced = 0;
    const bool cut = CutTaFrameAsJb(p, n, [&](const std::uint8_t* packet, std::size_t length) {
      Check(length >= kJbPacketHeadSize && length <= kJbPacketHeadSize + kJbPacketPayload);
      const std::size_t part = static_cast<std::size_t>(packet[2] | packet[3] << 8);
      Check(part == length - kJbPacketHeadSize);
      Check((packet[0] | packet[1] << 8) == (packets == 0 ? 1 : 0));
      if (packets == 0) std::memcpy(&announced, packet + 8, sizeof announced);
      joined.insert(joined.end(), packet + kJbPacketHeadSize, packet + length);
      ++packets;
    });
    if (!cut) return;
    std::memcpy(&h, p, sizeof h);
    Check(announced == h.size && joined.size() == h.size);
    Check(h.size == 0 || std::memcmp(joined.data(), p + sizeof h, h.size) == 0);
    const std::size_t used = sizeof h + h.size;
    p += used;
    n -= used;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t pick = data[0] % 8;
  const std::size_t buffer = data[1];
  const std::uint8_t* p = data + 2;
  const std::size_t n = size - 2;
  switch (pick) {
    case 0: DeviceRecord(p, n); break;
    case 1: ChannelName(p, n, buffer); break;
    case 2: RecordList(p, n, buffer); break;
    case 3: Discovery(p, n, buffer); break;
    case 4: ConfigBlock(p, n, buffer); break;
    case 5: RecordingFlags(p, n); break;
    case 6: TalkBlock(p, n); break;
    default: JbPackets(p, n); break;
  }
  return 0;
}
