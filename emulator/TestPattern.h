#pragma once
// The moving test picture of an emulated camera: a colour field of its own,
// a bar that sweeps across, and the device, channel, stream and clock drawn
// as text on a still box, in YUV 4:2:0.
#include <cstdint>
#include <string>
#include <vector>

namespace devemu {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> y, u, v;  // planes; chroma at half size
};

// Where the test picture's text stands: a still box in its top left corner,
// in whole 16-pixel blocks (empty without text); scale is the text's.
struct TextBox {
  int width = 0, height = 0, scale = 1;
};
TextBox TestPictureTextBox(int width, int height, std::size_t lines, std::size_t longestLine);

// Draws frame number `frame` of a picture `seed` picks the colours of, with
// `lines` of text on a still dark box.
void DrawTestPicture(Picture* pic, int width, int height, std::uint32_t seed, int frame,
                     const std::vector<std::string>& lines);

// A picture like a camera's, which costs an encoder and a decoder what a
// real scene does: a still background with texture (large soft patches,
// edges of walls and fine grain), textured objects crossing it at their own
// speeds, and a little sensor noise that differs in every frame. The motion
// repeats every `period` frames, so a loop of that length replays without a
// jump.
class CameraScene {
 public:
  CameraScene(int width, int height, std::uint32_t seed, int period);
  void Draw(Picture* pic, int frame) const;

 private:
  struct Object {
    int x0, y0, w, h;    // where it starts, its size
    int dx, dy;          // laps across the picture per period (dx) and rows of bob (dy)
    bool round;          // an ellipse, else a box
    std::uint8_t u, v;   // its colour
    std::vector<std::uint8_t> texture;  // w x h luma
  };
  int width_, height_, period_;
  std::uint32_t seed_;
  std::vector<std::uint8_t> y_, u_, v_;  // the background
  std::vector<Object> objects_;
};

}  // namespace devemu
