// Whole frames out of H.264 byte streams: a frame is cut where the next
// picture's first NAL unit begins, whether it came in one program stream
// packet or several, with a start code split between packets, or many frames
// in one chunk of a bare stream; each frame keeps its packet's time stamp
// and says whether it is a key frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "standins/playengine/Demux.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A NAL unit with a four-byte start code; slices carry first_mb_in_slice 0
// (a first slice) or 1.
Bytes Nal(std::uint8_t header, bool firstSlice = true, std::size_t body = 40) {
  Bytes b = {0, 0, 0, 1, header, static_cast<std::uint8_t>(firstSlice ? 0x88 : 0x44)};
  for (std::size_t i = 0; i < body; ++i) b.push_back(static_cast<std::uint8_t>(0x20 + i % 90));
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// MPEG-2 pack header, then PES packets of the video stream.
void Pack(Bytes& out) {
  const std::uint8_t pack[] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8};
  out.insert(out.end(), pack, pack + sizeof pack);
}

void Pes(Bytes& out, const Bytes& payload, long long pts) {
  const std::size_t header = pts >= 0 ? 5 : 0;
  const std::size_t len = 3 + header + payload.size();
  const std::uint8_t head[] = {0, 0, 1, 0xE0, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len),
                               0x80, static_cast<std::uint8_t>(pts >= 0 ? 0x80 : 0), static_cast<std::uint8_t>(header)};
  out.insert(out.end(), head, head + sizeof head);
  if (pts >= 0) {
    const std::uint8_t t[5] = {static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<std::uint8_t>(pts >> 22),
                               static_cast<std::uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<std::uint8_t>(pts >> 7),
                               static_cast<std::uint8_t>(((pts << 1) & 0xFE) | 1)};
    out.insert(out.end(), t, t + 5);
  }
  out.insert(out.end(), payload.begin(), payload.end());
}

std::string WriteTemp(const std::string& name, const Bytes& bytes) {
  const std::string path = testing::TempDir() + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

std::vector<playengine::Packet> VideoPackets(const std::string& path) {
  auto demux = playengine::OpenFileDemuxer(path);
  std::vector<playengine::Packet> out;
  if (!demux) return out;
  playengine::Packet pk;
  while (demux->Next(pk))
    if (pk.video) out.push_back(pk);
  return out;
}

// Three frames: parameter sets and a key picture; a picture of two slices;
// an SEI and a picture.
const Bytes kKey = Cat({Nal(0x67), Nal(0x68), Nal(0x65, true, 300)});
const Bytes kTwoSlices = Cat({Nal(0x41, true, 200), Nal(0x41, false, 200)});
const Bytes kWithSei = Cat({Nal(0x06), Nal(0x41)});

}  // namespace

TEST(FrameSplit, ProgramStreamFramesComeWholeWithTheirTimesHoweverThePacketsCutThem) {
  Bytes ps;
  Pack(ps);
  Pes(ps, kKey, 90000);
  Pack(ps);
  // The second frame in three packets; the second packet ends inside the
  // start code of the frame's second slice (00 00 | 00 01 ...).
  const std::size_t split = kTwoSlices.size() - Nal(0x41, false, 200).size() + 2;
  Pes(ps, Bytes(kTwoSlices.begin(), kTwoSlices.begin() + 100), 93600);
  Pes(ps, Bytes(kTwoSlices.begin() + 100, kTwoSlices.begin() + static_cast<std::ptrdiff_t>(split)), -1);
  Pes(ps, Bytes(kTwoSlices.begin() + static_cast<std::ptrdiff_t>(split), kTwoSlices.end()), -1);
  Pack(ps);
  Pes(ps, kWithSei, 97200);
  const auto frames = VideoPackets(WriteTemp("frames.mpg", ps));
  ASSERT_EQ(frames.size(), 3u);
  const Bytes* expected[] = {&kKey, &kTwoSlices, &kWithSei};
  const long long times[] = {1000, 1040, 1080};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].data, *expected[i]);
    EXPECT_EQ(frames[i].timeMs, times[i]);
    EXPECT_EQ(frames[i].key, i == 0);
  }
  // Each frame starts at its own pack: seeking to it lands on the frame.
  EXPECT_EQ(frames[0].pos, 0);
  EXPECT_LT(frames[0].pos, frames[1].pos);
  EXPECT_LT(frames[1].pos, frames[2].pos);
}

TEST(FrameSplit, ABareStreamIsCutIntoItsFramesWhereverItsChunksEnd) {
  // More than one 4096-byte chunk, with many frames in each.
  Bytes es;
  for (int i = 0; i < 12; ++i) es = Cat({es, kKey, kTwoSlices, kWithSei});
  const auto frames = VideoPackets(WriteTemp("frames.264", es));
  ASSERT_EQ(frames.size(), 36u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes& expected = i % 3 == 0 ? kKey : i % 3 == 1 ? kTwoSlices : kWithSei;
    EXPECT_EQ(frames[i].data, expected);
    EXPECT_EQ(frames[i].key, i % 3 == 0);
  }
}
