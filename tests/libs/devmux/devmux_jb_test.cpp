// The JB adapter's stream path: the converter that turns the JB library's
// stream description and packets into the "HHDV" stream header and whole
// frames with their 44-byte frame headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libs/devmux/JB2HHCore.h"

namespace {

using namespace devmux;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// One row of a scenario: a block fed `times` times in a row, and the frame
// length PushPacket must give back each time.
struct Packet {
  bool first;
  std::uint32_t frameLength;  // the head's frame payload length (read on first packets)
  std::uint16_t announced;    // the head's payload length
  int carried = -1;           // payload bytes in the block; -1: as announced
  bool key = false;
  int blockSize = -1;  // cuts the block (head included) to this size; -1: whole
  int times = 1;
  int result = 0;
};

// A delivered frame: its number, clock, type and its payload as the first
// `count` bytes of the payloads of the rows named, in order.
struct Frame {
  std::uint32_t number;
  std::uint32_t clock;
  std::uint8_t type;
  std::vector<std::pair<int, int>> payload;  // {row, count}
};

struct Scenario {
  const char* name;
  std::vector<Packet> packets;
  std::vector<Frame> frames;
};

std::uint8_t PayloadByte(int row, int repeat, int i) { return static_cast<std::uint8_t>(row * 31 + repeat * 7 + i); }

Bytes Block(const Packet& p, int row, int repeat) {
  const int carried = p.carried < 0 ? p.announced : p.carried;
  Bytes b(kJBPacketHeadSize + carried, 0);
  b[0] = p.first ? 1 : 0;
  b[2] = static_cast<std::uint8_t>(p.announced);
  b[3] = static_cast<std::uint8_t>(p.announced >> 8);
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<std::uint8_t>(p.frameLength >> (8 * i));
  b[18] = p.key ? 1 : 0;
  for (int i = 0; i < carried; ++i) b[kJBPacketHeadSize + i] = PayloadByte(row, repeat, i);
  if (p.blockSize >= 0) b.resize(static_cast<std::size_t>(p.blockSize));
  return b;
}

// What the frame's payload must be: the payloads of the rows named (all
// repetitions of a row, in order), each cut to its count.
Bytes ExpectedPayload(const Scenario& s, const Frame& f) {
  Bytes out;
  for (auto [row, count] : f.payload) {
    Bytes all;
    const Packet& p = s.packets[static_cast<std::size_t>(row)];
    for (int r = 0; r < p.times; ++r) {
      const Bytes b = Block(p, row, r);
      all.insert(all.end(), b.begin() + kJBPacketHeadSize, b.end());
    }
    out.insert(out.end(), all.begin(), all.begin() + count);
  }
  return out;
}

constexpr std::uint8_t kKey = 14;
constexpr std::uint8_t kOther = 11;

TEST(DevmuxJBConverter, PushPacketScenarios) {
  const Scenario scenarios[] = {
      {"a first packet carrying the whole frame is delivered at once",
       {{true, 1000, 1000, -1, true, -1, 1, 1044}},
       {{1001, 2040, kKey, {{0, 1000}}}}},
      {"frames number and clock on; the key byte picks the type",
       {{true, 500, 500, -1, false, -1, 1, 544}, {true, 300, 300, -1, true, -1, 1, 344}},
       {{1001, 2040, kOther, {{0, 500}}}, {1002, 2080, kKey, {{1, 300}}}}},
      {"packets of a frame join in order",
       {{true, 20000, 8000, -1, true, -1, 1, -1}, {false, 0, 8000, -1, false, -1, 1, -1},
        {false, 0, 4000, -1, false, -1, 1, 20044}},
       {{1001, 2040, kKey, {{0, 8000}, {1, 8000}, {2, 4000}}}}},
      {"a continuation carrying more than the frame lacks gives only the lacking bytes",
       {{true, 10000, 8000, -1, false, -1, 1, -1}, {false, 0, 8000, -1, false, -1, 1, 10044}},
       {{1001, 2040, kOther, {{0, 8000}, {1, 2000}}}}},
      {"a second first packet abandons the frame in progress",
       {{true, 10000, 8000, -1, false, -1, 1, -1}, {true, 500, 500, -1, true, -1, 1, 544}},
       {{1002, 2080, kKey, {{1, 500}}}}},
      {"a continuation before any first packet, or after a frame was delivered, is dropped",
       {{false, 0, 100, -1, false, -1, 1, 0}, {true, 100, 100, -1, false, -1, 1, 144},
        {false, 0, 100, -1, false, -1, 1, 0}},
       {{1001, 2040, kOther, {{1, 100}}}}},
      {"an empty frame is its header alone", {{true, 0, 0, -1, true, -1, 1, 44}}, {{1001, 2040, kKey, {}}}},
      {"a frame that would pass the buffer is delivered with what it holds; the next packet is dropped",
       {{true, 600000, 8000, -1, true, -1, 1, -1}, {false, 0, 8000, -1, false, -1, 62, -1},
        {false, 0, 8000, -1, false, -1, 1, 44 + 63 * 8000}, {false, 0, 8000, -1, false, -1, 1, 0}},
       {{1001, 2040, kKey, {{0, 8000}, {1, 62 * 8000}}}}},
      {"the frame's last packet is cut to what it lacks, even at the buffer's end",
       {{true, 511956, 8000, -1, false, -1, 1, -1}, {false, 0, 8000, -1, false, -1, 62, -1},
        {false, 0, 8000, -1, false, -1, 1, 512000}},
       {{1001, 2040, kOther, {{0, 8000}, {1, 62 * 8000}, {2, 7956}}}}},
      // A head announcing more than its block holds is read as far as the block goes.
      {"a first packet announcing more than its block holds",
       {{true, 300, 8000, 300, false, -1, 1, 344}},
       {{1001, 2040, kOther, {{0, 300}}}}},
      {"a continuation announcing more than its block holds",
       {{true, 1000, 600, -1, false, -1, 1, -1}, {false, 0, 8000, 100, false, -1, 1, -1},
        {false, 0, 300, -1, false, -1, 1, 1044}},
       {{1001, 2040, kOther, {{0, 600}, {1, 100}, {2, 300}}}}},
      // A block shorter than its own head is dropped, whatever it says.
      {"a short block leaves the frame in progress as it was",
       {{true, 1000, 500, -1, false, -1, 1, -1}, {false, 0, 500, -1, false, 19, 1, -1},
        {true, 0, 0, -1, false, 19, 1, -1}, {false, 0, 500, -1, false, -1, 1, 1044}},
       {{1001, 2040, kOther, {{0, 500}, {3, 500}}}}},
      {"a short first packet starts nothing",
       {{true, 10, 10, -1, true, 19, 1, 0}, {true, 10, 10, -1, true, 0, 1, 0}, {false, 0, 10, -1, false, -1, 1, 0},
        {true, 10, 10, -1, true, -1, 1, 54}},
       {{1001, 2040, kKey, {{3, 10}}}}},
      // The header says the payload the frame carries, not what was announced.
      {"a first packet carrying more than its frame announced",
       {{true, 100, 300, -1, false, -1, 1, 344}},
       {{1001, 2040, kOther, {{0, 300}}}}},
  };

  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    TJB2HHCore converter;
    std::size_t delivered = 0;
    for (std::size_t row = 0; row < s.packets.size(); ++row) {
      const Packet& p = s.packets[row];
      for (int r = 0; r < p.times; ++r) {
        const Bytes block = Block(p, static_cast<int>(row), r);
        const std::uint8_t* frame = nullptr;
        int length = 12345;
        converter.PushPacket(block.data(), static_cast<int>(block.size()), frame, length);
        ASSERT_EQ(length, p.result) << "row " << row << " repeat " << r;
        if (length <= 0) continue;
        ASSERT_LT(delivered, s.frames.size()) << "a frame too many at row " << row;
        const Frame& f = s.frames[delivered++];
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame[3], f.type);
        EXPECT_EQ(Le32(frame + 4), static_cast<std::uint32_t>(length - kHHFrameHeaderSize + 32))
            << "the header's length is the payload delivered + 32";
        EXPECT_EQ(Le32(frame + 8), f.number);
        EXPECT_EQ(Le32(frame + 36), f.clock);
        const Bytes payload(frame + kHHFrameHeaderSize, frame + length);
        EXPECT_TRUE(payload == ExpectedPayload(s, f)) << "payload of frame " << f.number;
      }
    }
    EXPECT_EQ(delivered, s.frames.size());
  }
}

TEST(DevmuxJBConverter, StreamHeaderAndTheFrameHeaderItFeeds) {
  TJB2HHCore converter;
  Bytes description(44, 0xEE);
  description[16] = 0xC0;  // width 704
  description[17] = 0x02;
  description[20] = 0x40;  // height 576
  description[21] = 0x02;
  std::uint8_t header[16];
  std::memset(header, 0x55, sizeof header);
  int length = 0;
  converter.MakeStreamHeader(description.data(), static_cast<int>(description.size()), header, length);
  ASSERT_EQ(length, 16);
  const std::uint8_t hhdv[16] = {'H', 'H', 'D', 'V', 0x12, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(header, hhdv, 16), 0);

  Packet p{true, 4, 4, -1, true};
  Bytes block = Block(p, 0, 0);
  const std::uint8_t* frame = nullptr;
  int frameLength = 0;
  converter.PushPacket(block.data(), static_cast<int>(block.size()), frame, frameLength);
  ASSERT_EQ(frameLength, 48);
  const std::uint8_t frameHeader[44] = {
      0,    0,    1,    0x0E, 36,   0, 0, 0,  0xE9, 0x03, 0, 0,     // prefix: length 4 + 32, frame 1001
      0x09, 0x08, 0x07, 0x06, 16,   0, 32, 0, 1,    0,    0x40, 0x02,  // height at 22
      0xC0, 0x02, 0,    0,    25,   0, 0, 0,  0,    0,    0,    0,     // width at 24, 25 fps
      0xF8, 0x07, 0,    0,    0x0D, 0x0C, 0x0B, 0x0A};                 // clock 2040
  EXPECT_EQ(std::memcmp(frame, frameHeader, 44), 0);

  // A shorter description goes as far as it reaches; the rest is zero, so a
  // header block that stops before the size fields leaves them 0.
  converter.MakeStreamHeader(description.data(), 18, header, length);
  block = Block(Packet{true, 0, 0, -1, false}, 0, 0);
  converter.PushPacket(block.data(), static_cast<int>(block.size()), frame, frameLength);
  ASSERT_EQ(frameLength, 44);
  EXPECT_EQ(frame[22] | frame[23] << 8, 0);
  EXPECT_EQ(frame[24] | frame[25] << 8, 704);
  converter.MakeStreamHeader(nullptr, 44, header, length);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(std::memcmp(header, hhdv, 16), 0);
}

}  // namespace
