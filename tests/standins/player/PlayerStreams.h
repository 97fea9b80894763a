#pragma once
// Streams for the player tests, from the emulator's encoder: the same short
// H.264 loop dressed as each family's live stream and recording.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Wait.h"

namespace playertest {

struct Stream {
  std::vector<std::uint8_t> header;               // what the device hands over first
  std::vector<std::vector<std::uint8_t>> blocks;  // then one block per frame
  int frames = 0;
  int width = 0;
  int height = 0;
  int fps = 25;
  std::vector<std::int64_t> keyOffsets;  // file offsets of the key frames' blocks
};

// Frames of width x height at 25 fps, a key frame every `gop` frames.
// With audio, the emulator's MP2 sound (16 kHz) rides along.
Stream HikStream(int frames, int gop = 25, int width = 320, int height = 180, bool audio = false);
// HX stream; with audio, one G.711 A-law block of 320 samples of `level` per frame.
Stream HxStream(int frames, int gop = 25, bool audio = false, std::int16_t level = 8000);
Stream TaStream(int frames, int gop = 25);

// A recording: the header, then every block.
std::vector<std::uint8_t> FileBytes(const Stream& s);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::string TempPath(const std::string& name);

using testsupport::WaitFor;

// Feeds each block through a library's InputData once the port took the one
// before (its source buffer is empty): a live port fed faster than it
// decodes sheds pictures, as a loaded machine makes it. False when the port
// refuses a block, or takes none for 30 s.
template <typename Input, typename Remain, typename Port, typename Blocks>
bool FeedAsTaken(Input input, Remain remain, Port port, const Blocks& blocks) {
  for (const auto& b : blocks) {
    if (!WaitFor([&] { return remain(port) == 0; })) return false;
    if (!input(port, b.data(), static_cast<std::uint32_t>(b.size()))) return false;
  }
  return true;
}

// Width and height of a JPEG in memory; false when libjpeg cannot read it.
bool JpegSize(const std::vector<std::uint8_t>& jpeg, int& width, int& height);

}  // namespace playertest
