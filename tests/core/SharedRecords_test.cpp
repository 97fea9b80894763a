/*
 * Pins the byte layout of two shared formats: the fixed 200-byte device record and the headers of
 * HX stream blocks. The tests build a value with the library's make functions, copy its raw bytes
 * and compare them at fixed offsets, so a changed field order, size or padding fails here. They
 * also read text fields back and feed whole, cut and foreign blocks to the parser.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/shared/HXStream.h"
#include "libs/shared/LanDeviceRecord.h"

namespace {

// Copies the object as it lies in memory, including padding, so T must be a plain struct without
// pointers for the comparison to mean anything.
template <typename T>
std::vector<unsigned char> Bytes(const T& v) {
  const auto* p = reinterpret_cast<const unsigned char*>(&v);
  return std::vector<unsigned char>(p, p + sizeof v);
}

// Keeps zero bytes, so terminators and empty fields can be compared too. There is no bounds check:
// off + n must stay within b.
std::string At(const std::vector<unsigned char>& b, std::size_t off, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data()) + off, n);
}

TEST(LanDeviceRecord, SadpResultLiesAtItsOffsetsAndCutsLongTexts) {
  LanDeviceRecord r = LanMakeSadpRecord("192.168.1.64", "255.255.255.0", "44-19-b6-01-02-03",
                                        std::string(120, 'S'), 8000);
  auto b = Bytes(r);
  // Has to hold before the offsets below are read, hence ASSERT.
  ASSERT_EQ(b.size(), 200u);
  EXPECT_EQ(At(b, 0, 13), std::string("192.168.1.64\0", 13));
  EXPECT_EQ(At(b, 16, 14), std::string("255.255.255.0\0", 14));
  // 17 characters fill the 18-byte field and leave its zero.
  EXPECT_EQ(At(b, 32, 18), std::string("44-19-b6-01-02-03\0", 18));
  // The empty part is checked for zeros in full, so no leftover memory can travel in the record.
  EXPECT_EQ(At(b, 50, 48), std::string(48, '\0'));
  // Of the 120 characters 99 are kept, and the 100th byte stays the terminator.
  EXPECT_EQ(At(b, 98, 100), std::string(99, 'S') + '\0');
  // The port is stored low byte first: 8000 is 0x1F40, so 0x40 and then 0x1F.
  EXPECT_EQ(b[198], 8000 & 0xFF);
  EXPECT_EQ(b[199], 8000 >> 8);
  EXPECT_EQ(LanGetText(r.Identity), std::string(99, 'S'));

  LanDeviceRecord cut = LanMakeSadpRecord("1234567890123456789", "", "", "", 0);
  EXPECT_EQ(LanGetText(cut.Address), "123456789012345");
  EXPECT_EQ(cut.Address[15], '\0');
}

TEST(LanDeviceRecord, P2PResultKeepsSixteenUidCharactersEndedByTheMask) {
  const std::string uid = "ABCDEFGHJKLMNPRS1234";  // 20 characters
  LanDeviceRecord r = LanMakeP2PRecord(uid, "127.0.0.2", 32100);
  auto b = Bytes(r);
  // Sixteen characters fill the address field with no room for a zero. The 17th byte is the first
  // of the mask, which must stay empty to end the text, while Identity holds all 20 characters.
  EXPECT_EQ(At(b, 0, 17), uid.substr(0, 16) + '\0');
  EXPECT_EQ(LanGetText(r.Address), uid.substr(0, 16));
  EXPECT_EQ(LanGetText(r.HardwareAddress), "127.0.0.2");
  EXPECT_EQ(LanGetText(r.Identity), uid);
  EXPECT_EQ(r.Port, 32100);
}

TEST(LanDeviceRecord, ChangeRequestCarriesOnlyAddressMaskAndPort) {
  LanDeviceRecord r = LanMakeChangeRequest("127.0.0.9", "", 0);
  auto b = Bytes(r);
  EXPECT_EQ(LanGetText(r.Address), "127.0.0.9");
  // From the mask at 16 up to the port at 198 there are 182 bytes, all zero.
  EXPECT_EQ(At(b, 16, 182), std::string(182, '\0'));
  EXPECT_EQ(r.Port, 0);
}

TEST(HXStream, HeadersArePinnedByteForByte) {
  const unsigned char streamG726[16] = {'H', 'X', 'V', 'S', 0x80, 0x02, 0, 0, 0x68, 0x01, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(Bytes(HXMakeStreamHeader(143)), std::vector<unsigned char>(streamG726, streamG726 + 16));
  EXPECT_EQ(Bytes(HXMakeStreamHeader(138))[12], 0);

  // Numbers are little-endian: 10000 is 0x2710 and is stored as 0x10, 0x27. A key frame has type
  // 1, any other frame type 2.
  const unsigned char video[16] = {'H', 'X', 'V', 'F', 0x10, 0x27, 0, 0, 0x78, 0x56, 0x34, 0x12, 1, 0, 0, 0};
  EXPECT_EQ(Bytes(HXMakeVideoFrameHeader(10000, 0x12345678, true)), std::vector<unsigned char>(video, video + 16));
  EXPECT_EQ(HXMakeVideoFrameHeader(1, 0, false).FrameType, 2u);

  // The length counts the audio bytes plus 4, not plus the 20-byte header.
  const unsigned char audio[20] = {'H', 'X', 'A', 'F', 0xA4, 0, 0, 0, 0x0A, 0, 0, 0, 0x0A, 0, 0, 0, 0, 1, 20, 0};
  EXPECT_EQ(Bytes(HXMakeAudioFrameHeader(160, 10, 143)), std::vector<unsigned char>(audio, audio + 20));
  EXPECT_EQ(HXMakeAudioFrameHeader(160, 10, 0).CodecTag, 80);
}

TEST(HXStream, ParsesBlocksAndRefusesShortOrForeignOnes) {
  std::vector<unsigned char> buf(20 + 160, 0xAB);
  HXAudioFrameHeader a = HXMakeAudioFrameHeader(160, 77, 143);
  std::memcpy(buf.data(), &a, sizeof a);
  HXBlock b = HXParseBlock(buf.data(), buf.size());
  EXPECT_EQ(b.Kind, HXBlockKind::Audio);
  EXPECT_EQ(b.HeaderSize, 20u);
  EXPECT_EQ(b.DataSize, 160u);
  EXPECT_EQ(b.Timestamp, 77u);
  EXPECT_TRUE(b.G726);
  EXPECT_TRUE(HXBlockComplete(b, buf.size()));
  // 20 header bytes and 160 data bytes need 180, so one byte less is incomplete.
  EXPECT_FALSE(HXBlockComplete(b, buf.size() - 1));

  // 0xFFFFFFF0 plus the 16 header bytes wraps to 0 in 32 bits, so a completeness check that adds
  // them in that width would wrongly pass.
  HXVideoFrameHeader v = HXMakeVideoFrameHeader(0xFFFFFFF0u, 5, true);
  b = HXParseBlock(&v, sizeof v);
  EXPECT_EQ(b.Kind, HXBlockKind::Video);
  EXPECT_TRUE(b.KeyFrame);
  EXPECT_FALSE(HXBlockComplete(b, sizeof v));  // a lying size never passes

  HXStreamHeader s = HXMakeStreamHeader(143);
  EXPECT_EQ(HXParseBlock(&s, sizeof s).Kind, HXBlockKind::StreamHeader);
  // A known tag is not enough: the whole header must be present, so one byte short gives None.
  EXPECT_EQ(HXParseBlock(&s, sizeof s - 1).Kind, HXBlockKind::None);
  EXPECT_EQ(HXParseBlock("HXAF", 4).Kind, HXBlockKind::None);
  EXPECT_EQ(HXParseBlock("\x00\x00\x01\xBA................", 20).Kind, HXBlockKind::None);
  a.Length = 3;  // shorter than its own 4 bytes
  // Taking 4 from 3 in unsigned arithmetic would give a huge data size, so the block is refused.
  EXPECT_EQ(HXParseBlock(&a, sizeof a).Kind, HXBlockKind::None);
}

}  // namespace
