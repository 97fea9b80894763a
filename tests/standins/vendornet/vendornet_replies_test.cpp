// What the vendor device libraries make of a device's replies for their
// callers: never more than the caller's buffer, a short reply is a failure,
// talk blocks and JB packets cut as their callers read them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/VendorNet.h"
#include "standins/devlink/TAStream.h"
#include "standins/vendornet/Replies.h"

namespace {

using namespace vendornet;
using Bytes = std::vector<std::uint8_t>;

// Feeds made-up device replies to the decoding functions and checks both what they write and what
// they leave alone. The record, name, block and file list tests serialise a reply with
// devlink::Writer, decode it whole, then decode it cut short; buffers are filled with 0xEE or 'x'
// first, so a stray write shows as a changed byte. The last two tests work on raw bytes: talk
// blocks are told apart by their header, and a frame is cut into packets that must join up to the
// same frame again.
TEST(VendorNetReplies, TheDeviceRecordHoldsItsCountsInFiftyThreeBytes) {
  devlink::DeviceInfo info;
  // Sixty letters are more than the serial's field takes: 47 and a closing zero arrive, and the
  // counts must still be right at their own offsets.
  info.serial = std::string(60, 'S');
  info.alarmInCount = 16;
  info.alarmOutCount = 4;
  info.deviceType = 9;
  info.channelCount = 200;
  info.ipChannelCount = 100;  // more than one byte holds
  devlink::Writer w;
  info.Write(w);
  // Four spare bytes follow the record, so a write just past its end changes a 0xEE that the test
  // can look at.
  BYTE record[VENDORNET_DEVICEINFO_SIZE + 4];
  std::memset(record, 0xEE, sizeof record);
  ASSERT_TRUE(DecodeDeviceRecord(w.Bytes().data(), w.Bytes().size(), record));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record)), std::string(47, 'S'));
  EXPECT_EQ(record[VENDORNET_DEVICEINFO_ALARMIN], 16);
  EXPECT_EQ(record[VENDORNET_DEVICEINFO_ALARMOUT], 4);
  EXPECT_EQ(record[VENDORNET_DEVICEINFO_TYPE], 9);
  EXPECT_EQ(record[VENDORNET_DEVICEINFO_CHANNELS], 255) << "300 channels do not wrap round to 44";
  EXPECT_EQ(record[VENDORNET_DEVICEINFO_SIZE], 0xEE);
  // Cut short: the record stays as it was.
  std::memset(record, 0xEE, sizeof record);
  EXPECT_FALSE(DecodeDeviceRecord(w.Bytes().data(), w.Bytes().size() - 1, record));
  EXPECT_EQ(record[0], 0xEE);
}

TEST(VendorNetReplies, AChannelNameIsCutToTheBufferAndAShortReplyFails) {
  devlink::Writer w;
  w.Str("Front door");
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // The size goes in as the room including the closing zero and comes out as the length without
  // it: 5 leaves room for four letters and returns 4.
  LONG size = 5;
  ASSERT_TRUE(DecodeChannelName(w.Bytes().data(), w.Bytes().size(), buffer, &size));
  EXPECT_EQ(size, 4);
  EXPECT_STREQ(buffer, "Fron");
  EXPECT_EQ(buffer[5], 'x') << "nothing past the caller's size";

  // A reply cut inside its name answers no name at all (it used to answer an
  // empty one as if the device had said so).
  std::memset(buffer, 'x', sizeof buffer);
  size = sizeof buffer;
  // Six bytes cannot hold ten letters, so the call fails and must leave both the size and the
  // buffer as the caller had them.
  EXPECT_FALSE(DecodeChannelName(w.Bytes().data(), 6, buffer, &size));
  EXPECT_EQ(size, static_cast<LONG>(sizeof buffer));
  EXPECT_EQ(buffer[0], 'x');
  size = 0;
  EXPECT_FALSE(DecodeChannelName(w.Bytes().data(), w.Bytes().size(), buffer, &size)) << "no room for the zero";
}

TEST(VendorNetReplies, AConfigurationBlockComesWholeOrNotAtAllWithItsSize) {
  const Bytes block = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  devlink::Writer w;
  w.Blob(block.data(), block.size());
  const auto& reply = w.Bytes();
  // The size comes out as the block's true size even when the room is too small: 8 goes in, 16
  // comes out and nothing is written, so a caller learns how much to bring. Room for 28 also comes
  // back as 16.
  struct Case {
    LONG size;
    std::uint32_t status;
    LONG sizeAfter;
    std::size_t written;
  } cases[] = {
      {16, devlink::kOk, 16, 16},
      {28, devlink::kOk, 16, 16},
      {8, devlink::kTooSmall, 16, 0},
      {0, devlink::kTooSmall, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes buffer(40, 0xEE);
    LONG size = c.size;
    EXPECT_EQ(DecodeConfigBlock(reply.data(), reply.size(), buffer.data(), &size), c.status);
    EXPECT_EQ(size, c.sizeAfter);
    // With written at 0 this compares an empty range and holds by itself; the loop below is then
    // what proves the buffer untouched.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.written), block.begin()));
    for (std::size_t i = c.written; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
  }
  Bytes buffer(40, 0xEE);
  LONG size = 40;
  // A reply one byte short is bad data, not a small buffer, and unlike kTooSmall it leaves the
  // size at the caller's 40.
  EXPECT_EQ(DecodeConfigBlock(reply.data(), reply.size() - 1, buffer.data(), &size), devlink::kBadData);
  EXPECT_EQ(size, 40);
}

TEST(VendorNetReplies, FileRecordsFillOnlyWhatFits) {
  Bytes reply;
  {
    devlink::Writer w;
    w.U32(3);
    for (int i = 0; i < 3; ++i) {
      devlink::RecordItem item;
      item.name = std::string(300, static_cast<char>('a' + i));
      item.start = {2026, 12, 16, static_cast<std::uint8_t>(i), 0, 0};
      item.end = {2026, 12, 16, static_cast<std::uint8_t>(i), 59, 59};
      item.kind = 3;
      item.Write(w);
    }
    reply = w.Bytes();
  }
  std::vector<devlink::RecordItem> items;
  ASSERT_TRUE(DecodeRecordList(reply.data(), reply.size(), &items));
  ASSERT_EQ(items.size(), 3u);
  // One byte short of two records: a record that fits only in part is left out whole, so one is
  // filled and the second's first byte stays 0xEE. The 8 bytes more lie beyond the size passed on.
  Bytes buffer(2 * VENDORNET_FILE_RECORD_SIZE - 1 + 8, 0xEE);
  EXPECT_EQ(FillFileRecords(items, buffer.data(), 2 * VENDORNET_FILE_RECORD_SIZE - 1), 1);
  EXPECT_EQ(buffer[255], 0) << "the name ends in its field";
  SYSTEMTIME end;
  // The end time lies behind 256 bytes of name and the 16 of the start time, 256 + 16 = 272. Its
  // minute is 59 where the start has 0, so a mix-up of the two would show.
  std::memcpy(&end, buffer.data() + 272, sizeof end);
  EXPECT_EQ(end.wMinute, 59);
  EXPECT_EQ(buffer[VENDORNET_FILE_RECORD_SIZE], 0xEE);
  // The list still holds the three records decoded above, so a failed decode has to empty it, not
  // just add nothing.
  EXPECT_FALSE(DecodeRecordList(reply.data(), reply.size() - 1, &items));
  EXPECT_TRUE(items.empty());
}

TEST(VendorNetReplies, TalkBlocksCarryTheirHeaderAndNoMoreThanTheyHold) {
  // Builds an 8-byte header and held bytes of payload. The last two header bytes carry the
  // announced length, low byte first (160 is A0 00), and may disagree with held.
  auto block = [](std::size_t announced, std::size_t held) {
    Bytes b = {0x00, 0x00, 0x01, 0xF0, 0x0E, 0x02, static_cast<std::uint8_t>(announced),
               static_cast<std::uint8_t>(announced >> 8)};
    b.resize(8 + held, 0xD5);
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    bool ok;
    std::size_t payload;
  } cases[] = {
      {"a whole block", block(160, 160), true, 160},
      {"an empty block", block(0, 0), true, 0},
      {"bytes after the payload", block(10, 12), true, 10},
      {"more announced than held", block(161, 160), false, 0},
      {"the header only, cut", Bytes{0x00, 0x00, 0x01, 0xF0, 0x0E, 0x02, 0x00}, false, 0},
      {"another header", Bytes{0x00, 0x01, 0x50, 0x00, 0, 0, 0, 0}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint8_t* payload = nullptr;
    // Starts at 99 so that the empty block has to write its 0.
    std::size_t size = 99;
    EXPECT_EQ(TalkBlockPayload(c.bytes.data(), c.bytes.size(), &payload, &size), c.ok);
    if (c.ok) {
      // The payload is a pointer into the caller's own bytes, not a copy, so it is good only as
      // long as they are.
      EXPECT_EQ(payload, c.bytes.data() + 8);
      EXPECT_EQ(size, c.payload);
    }
  }
}

TEST(VendorNetReplies, AFrameIsCutIntoJbPacketsOfAtMostEightThousandBytes) {
  Bytes frame(16001);
  // The factor 13 makes the three parts start with different bytes (0, 64 and 128), so parts
  // joined in the wrong order would not equal the frame.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 13);
  std::vector<Bytes> packets;
  CutJbPackets(frame.data(), frame.size(), true,
               [&](const std::uint8_t* p, std::size_t n) { packets.emplace_back(p, p + n); });
  ASSERT_EQ(packets.size(), 3u);
  Bytes joined;
  const std::size_t parts[] = {8000, 8000, 1};
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const Bytes& p = packets[i];
    // A 20-byte header precedes each part, which makes packets of 8020, 8020 and 21 bytes.
    ASSERT_EQ(p.size(), 20 + parts[i]);
    EXPECT_EQ(p[0] | p[1] << 8, i == 0 ? 1 : 0);
    EXPECT_EQ(static_cast<std::size_t>(p[2] | p[3] << 8), parts[i]);
    std::uint32_t whole;
    std::memcpy(&whole, p.data() + 8, 4);
    // The whole frame's size stands in the opening packet alone; the later ones hold 0 there, so a
    // reader must take it from the first.
    EXPECT_EQ(whole, i == 0 ? 16001u : 0u);
    EXPECT_EQ(p[18], i == 0 ? 1 : 0);
    joined.insert(joined.end(), p.begin() + 20, p.end());
  }
  EXPECT_EQ(joined, frame);

  // The description from a TA stream header: width at 16, height at 20.
  const devlink::TAStreamHeader h = devlink::MakeTAStreamHeader(704, 576, 25, devlink::kTAAudioG711A);
  std::uint8_t description[kJbDescriptionSize];
  ASSERT_TRUE(JbDescription(reinterpret_cast<const std::uint8_t*>(&h), sizeof h, description));
  EXPECT_EQ(description[16] | description[17] << 8, 704);
  EXPECT_EQ(description[20] | description[21] << 8, 576);
  EXPECT_FALSE(JbDescription(reinterpret_cast<const std::uint8_t*>(&h), sizeof h - 1, description));
}

}  // namespace
