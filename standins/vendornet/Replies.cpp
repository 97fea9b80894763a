/*
 * Turns the bytes of device replies into the fixed layouts that callers of the library expect, and
 * cuts frames into JB packets. Replies are read through a devlink::Reader, whose ok() is tested
 * before the values are used, because sizes and counts come from the device. Results go into
 * caller memory within the given size, or to a callback one packet at a time. No state is kept
 * between calls.
 */
#include "standins/vendornet/Replies.h"

#include <algorithm>
#include <cstring>

#include "platform/VendorNet.h"
#include "standins/devlink/Discovery.h"
#include "standins/devlink/TAStream.h"

namespace vendornet {

namespace {

// Written byte by byte so the result is little-endian on any host: 8000, or 0x1F40, becomes 40 1F.
void PutU16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The weekday and milliseconds stay zero, since they are not filled from the record.
SYSTEMTIME ToSystemTime(const devlink::RecordTime& r) {
  SYSTEMTIME t{};
  t.wYear = r.year;
  t.wMonth = r.month;
  t.wDay = r.day;
  t.wHour = r.hour;
  t.wMinute = r.minute;
  t.wSecond = r.second;
  return t;
}

}  // namespace

void FillDeviceRecord(const devlink::DeviceInfo& info, BYTE* record) {
  // Clearing first also ends the serial text: at most 47 bytes are copied, so byte 47 stays zero.
  std::memset(record, 0, VENDORNET_DEVICEINFO_SIZE);
  std::memcpy(record, info.serial.data(), std::min<std::size_t>(info.serial.size(), 47));
  record[VENDORNET_DEVICEINFO_ALARMIN] = info.alarmInCount;
  record[VENDORNET_DEVICEINFO_ALARMOUT] = info.alarmOutCount;
  record[50] = info.diskCount;
  record[VENDORNET_DEVICEINFO_TYPE] = info.deviceType;
  // One byte holds the count: a device with more channels reports 255.
  record[VENDORNET_DEVICEINFO_CHANNELS] =
      static_cast<BYTE>(std::min(info.channelCount + info.ipChannelCount, 255));
}

bool DecodeDeviceRecord(const std::uint8_t* data, std::size_t n, BYTE* record) {
  devlink::Reader r(data, n);
  // Read into a local first, so a reply that breaks off leaves the caller's record as it was.
  devlink::DeviceInfo info;
  if (!devlink::DeviceInfo::Read(r, &info) || !r.ok()) return false;
  FillDeviceRecord(info, record);
  return true;
}

bool DecodeChannelName(const std::uint8_t* data, std::size_t n, char* buffer, LONG* size) {
  // A size below 1 must be refused here, because *size - 1 is converted to an unsigned type
  // further down and would become huge.
  if (buffer == nullptr || size == nullptr || *size < 1) return false;
  devlink::Reader r(data, n);
  const std::string name = r.Str();
  if (!r.ok()) return false;
  // A zero inside the name ends it, as it would for any reader of the buffer.
  const std::size_t text = std::min(name.size(), std::strlen(name.c_str()));
  // One byte is held back for the ending zero: a 10-byte name with *size 8 keeps 7 bytes, puts the
  // zero at index 7 and reports 7.
  const std::size_t kept = std::min<std::size_t>(text, static_cast<std::size_t>(*size - 1));
  std::memcpy(buffer, name.data(), kept);
  buffer[kept] = 0;
  *size = static_cast<LONG>(kept);
  return true;
}

bool DecodeRecordList(const std::uint8_t* data, std::size_t n, std::vector<devlink::RecordItem>* items) {
  items->clear();
  devlink::Reader r(data, n);
  const std::uint32_t count = r.U32();
  // The count is the device's word: bounded before anything is kept.
  if (!r.ok() || count > devlink::kMaxRecordItems) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    devlink::RecordItem item;
    if (!devlink::RecordItem::Read(r, &item) || !r.ok()) {
      // Drops the items read before the broken one, so the caller never sees part of a list.
      items->clear();
      return false;
    }
    items->push_back(std::move(item));
  }
  return true;
}

LONG FillFileRecords(const std::vector<devlink::RecordItem>& items, void* buffer, LONG size) {
  if (buffer == nullptr || size < 0) return 0;
  // The division rounds down, so a last partial record is not begun: 600 bytes take two records of
  // 292 and the last 16 stay untouched.
  const std::size_t fit = static_cast<std::size_t>(size) / VENDORNET_FILE_RECORD_SIZE;
  const std::size_t n = std::min(fit, items.size());
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < n; ++i) {
    const devlink::RecordItem& item = items[i];
    std::uint8_t* rec = out + i * VENDORNET_FILE_RECORD_SIZE;
    std::memset(rec, 0, VENDORNET_FILE_RECORD_SIZE);
    std::memcpy(rec, item.name.data(), std::min<std::size_t>(item.name.size(), 255));
    const SYSTEMTIME from = ToSystemTime(item.start), to = ToSystemTime(item.end);
    // The buffer promises no alignment, so the times are copied as bytes. The layout adds up to
    // the record size: 256 + 16 + 16 + 4 = 292.
    std::memcpy(rec + 256, &from, sizeof from);
    std::memcpy(rec + 272, &to, sizeof to);
    // Widened first so that exactly four bytes are copied, whatever the type of the item's field.
    const std::uint32_t kind = item.kind;
    std::memcpy(rec + 288, &kind, sizeof kind);
  }
  return static_cast<LONG>(n);
}

bool DecodeDiscoveryAnswer(const std::uint8_t* data, std::size_t n, std::uint16_t family,
                           LanDeviceRecord* out) {
  devlink::Reader r(data, n);
  // The status comes before the answer in the datagram and must be consumed first, or the fields
  // after it would be read from the wrong place.
  if (r.U32() != devlink::kOk || !r.ok()) return false;
  devlink::DiscoveryAnswer a;
  if (!devlink::DiscoveryAnswer::Read(r, &a) || a.family != family) return false;
  *out = LanMakeSadpRecord(a.ipv4, a.mask, a.mac, a.identity, a.port);
  return true;
}

std::uint32_t DecodeConfigBlock(const std::uint8_t* data, std::size_t n, void* buffer, LONG* size) {
  if (buffer == nullptr || size == nullptr || *size < 0) return devlink::kBadParameter;
  devlink::Reader r(data, n);
  const auto block = r.Blob();
  // A block above 31 bits is refused so that its size still fits a positive LONG.
  if (!r.ok() || block.second > 0x7FFFFFFFu) return devlink::kBadData;
  // With *size 100 and a block of 260, nothing is copied, *size becomes 260 and kTooSmall comes
  // back, so the caller can try again with enough room.
  const bool fits = block.second <= static_cast<std::size_t>(*size);
  if (fits && block.second > 0) std::memcpy(buffer, block.first, block.second);
  *size = static_cast<LONG>(block.second);
  return fits ? devlink::kOk : devlink::kTooSmall;
}

bool DecodeRecordingFlags(const std::uint8_t* data, std::size_t n, std::vector<std::uint8_t>* flags) {
  devlink::Reader r(data, n);
  devlink::WorkState ws;
  if (!devlink::WorkState::Read(r, &ws) || !r.ok()) return false;
  // Cleared only after the reply has read whole, so a failure keeps the old flags;
  // DecodeRecordList, by contrast, empties its list at once.
  flags->clear();
  for (const auto& c : ws.channels) flags->push_back(c.recording);
  return true;
}

bool TalkBlockPayload(const std::uint8_t* block, std::size_t n, const std::uint8_t** payload,
                      std::size_t* payloadSize) {
  static constexpr std::uint8_t kHeader[6] = {0x00, 0x00, 0x01, 0xF0, 0x0E, 0x02};
  // The length test must precede the comparison, and it also keeps the subtraction below from
  // wrapping.
  if (block == nullptr || n < kTalkBlockHeaderSize || std::memcmp(block, kHeader, sizeof kHeader) != 0)
    return false;
  // The low byte comes first: A0 00 announces 160 bytes. The payload is handed out as a pointer
  // into the block, so it lasts only as long as the block.
  const std::size_t announced = static_cast<std::size_t>(block[6] | block[7] << 8);
  if (announced > n - kTalkBlockHeaderSize) return false;
  *payload = block + kTalkBlockHeaderSize;
  *payloadSize = announced;
  return true;
}

bool JbDescription(const std::uint8_t* header, std::size_t n, std::uint8_t out[kJbDescriptionSize]) {
  devlink::TAStreamHeader h;
  if (!devlink::ParseTAStreamHeader(header, n, &h)) return false;
  std::memset(out, 0, kJbDescriptionSize);
  // A width of 640 is stored as 80 02 at offset 16.
  PutU16(out + 16, h.width);
  PutU16(out + 20, h.height);
  return true;
}

void CutJbPackets(const std::uint8_t* payload, std::size_t n, bool keyFrame,
                  const std::function<void(const std::uint8_t* packet, std::size_t length)>& take) {
  // One buffer serves all packets, so take must copy what it wants to keep before it returns.
  std::uint8_t packet[kJbPacketHeadSize + kJbPacketPayload];
  std::size_t at = 0;
  // The body runs before the test so that an empty frame still gives its one packet. A frame of
  // 20000 bytes gives parts of 8000, 8000 and 4000, with the total only in the first head.
  do {
    const std::size_t part = std::min(n - at, kJbPacketPayload);
    std::memset(packet, 0, kJbPacketHeadSize);
    const bool first = at == 0;
    PutU16(packet, first ? 1 : 0);
    PutU16(packet + 2, static_cast<std::uint16_t>(part));
    if (first) {
      PutU32(packet + 8, static_cast<std::uint32_t>(n));
      packet[18] = keyFrame ? 1 : 0;
    }
    // Skipped for an empty frame, whose payload pointer need not be valid.
    if (part > 0) std::memcpy(packet + kJbPacketHeadSize, payload + at, part);
    take(packet, kJbPacketHeadSize + part);
    at += part;
  } while (at < n);
}

bool CutTaFrameAsJb(const std::uint8_t* frame, std::size_t n,
                    const std::function<void(const std::uint8_t* packet, std::size_t length)>& take) {
  devlink::TAFrameHeader h;
  // The announced size is checked against the bytes present, so the cutting below cannot read past
  // the frame.
  if (!devlink::ParseTAFrameHeader(frame, n, &h) || h.size > n - sizeof h) return false;
  CutJbPackets(frame + sizeof h, h.size, h.type == devlink::kTAFrameKey, take);
  return true;
}

}  // namespace vendornet
