#pragma once
// The moving test picture of an emulated camera: a colour field of its own,
// a bar that sweeps across, and the device, channel, stream and clock drawn
// as text, in YUV 4:2:0.
#include <cstdint>
#include <string>
#include <vector>

namespace devemu {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> y, u, v;  // planes; chroma at half size
};

// Draws frame number `frame` of a picture `seed` picks the colours of.
void DrawTestPicture(Picture* pic, int width, int height, std::uint32_t seed, int frame,
                     const std::vector<std::string>& lines);

}  // namespace devemu
