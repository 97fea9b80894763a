#pragma once
// What a vendor device library makes of the device's bytes before its caller
// sees them: the device record of a login, channel names, record lists as
// file records, discovery answers as search records, configuration blocks,
// recording flags, talk blocks and the JB packets cut from a stream. Each
// takes the bytes and their size as the wire delivered them and never writes
// beyond the caller's buffer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "compat/wintypes.h"
#include "libs/shared/LanDeviceRecord.h"
#include "standins/devlink/Wire.h"

namespace vendornet {

// The 53-byte device record of Login: the serial text (47 bytes at most, zero
// ended), then alarm inputs, alarm outputs, disks, device type and channels
// (analogue and IP, 255 at most).
void FillDeviceRecord(const devlink::DeviceInfo& info, BYTE* record);
// The same from a login reply's DeviceInfo bytes; false (record untouched)
// when they do not read whole.
bool DecodeDeviceRecord(const std::uint8_t* data, std::size_t n, BYTE* record);

// A ChannelName reply (after its status) into the caller's buffer of *size
// bytes: the name cut to *size - 1 bytes and a zero; *size becomes the bytes
// kept. False, nothing written, when the reply does not read whole or the
// buffer holds not even the zero.
bool DecodeChannelName(const std::uint8_t* data, std::size_t n, char* buffer, LONG* size);

// A RecordFind reply (after its status): false, and no item, when the count
// passes the device limit or an item does not read whole.
bool DecodeRecordList(const std::uint8_t* data, std::size_t n, std::vector<devlink::RecordItem>* items);
// As many 292-byte file records as fit in size bytes: name (256 bytes, zero
// ended), start and end (16-byte date-times), the record kind (32 bits).
// Answers the records written.
LONG FillFileRecords(const std::vector<devlink::RecordItem>& items, void* buffer, LONG size);

// A discovery answer datagram (its status first) as a search record; false
// when it is no good answer or comes from a device of another family.
bool DecodeDiscoveryAnswer(const std::uint8_t* data, std::size_t n, std::uint16_t family,
                           LanDeviceRecord* out);

// A ConfigGet reply (after its status) into the caller's buffer of *size
// bytes. The whole block or nothing: *size becomes the device's block size
// either way. kOk when it was copied, kTooSmall when the buffer is smaller
// than the block, kBadData when the reply does not read whole (*size kept).
std::uint32_t DecodeConfigBlock(const std::uint8_t* data, std::size_t n, void* buffer, LONG* size);

// A WorkState reply (after its status): the per-channel recording flags.
bool DecodeRecordingFlags(const std::uint8_t* data, std::size_t n, std::vector<std::uint8_t>* flags);

// The talk block the callers of the G.711 libraries send: 00 00 01 F0 0E 02,
// the payload length (16-bit little-endian), the A-law payload. False when
// the header is not there or the length announces more than the block holds;
// else the payload (the announced bytes; what follows them is not sound).
constexpr std::size_t kTalkBlockHeaderSize = 8;
bool TalkBlockPayload(const std::uint8_t* block, std::size_t n, const std::uint8_t** payload,
                      std::size_t* payloadSize);

// The JB stream description (44 bytes) from a TA stream header: the picture
// width as 16-bit little-endian at 16, the height at 20, the rest zero. False
// when the header does not parse.
constexpr std::size_t kJbDescriptionSize = 44;
bool JbDescription(const std::uint8_t* header, std::size_t n, std::uint8_t out[kJbDescriptionSize]);

// One frame's payload cut into JB packets of a 20-byte head and at most 8000
// payload bytes, handed out in order: head 0 start flag (16-bit, 1 on the
// first packet), 2 payload bytes of this packet (16-bit), 8 payload bytes of
// the whole frame (32-bit, first packet), 18 key-frame flag (first packet),
// other head bytes 0. An empty frame is one first packet without payload.
constexpr std::size_t kJbPacketHeadSize = 20;
constexpr std::size_t kJbPacketPayload = 8000;
void CutJbPackets(const std::uint8_t* payload, std::size_t n, bool keyFrame,
                  const std::function<void(const std::uint8_t* packet, std::size_t length)>& take);
// A TA frame (header and data) as JB packets; false when it does not parse.
bool CutTaFrameAsJb(const std::uint8_t* frame, std::size_t n,
                    const std::function<void(const std::uint8_t* packet, std::size_t length)>& take);

}  // namespace vendornet
