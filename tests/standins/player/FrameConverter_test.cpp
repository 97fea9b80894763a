// Pictures converted for display at the size of the window that shows them:
// every size (the picture's own, smaller, larger, odd) keeps the picture's
// layout and colours, and the colour settings apply to scaled pictures too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "standins/playengine/Codec.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

struct Yuv {
  int y, u, v;
};
struct Bgr {
  int b, g, r;
};

// Quadrants, top left, top right, bottom left, bottom right, in BT.601
// limited-range YUV, and what they are in RGB.
constexpr Yuv kYuv[4] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}};
constexpr Bgr kBgr[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};

playengine::FramePtr Quadrants(int w, int h) {
  playengine::FramePtr f(av_frame_alloc());
  f->width = w;
  f->height = h;
  f->format = AV_PIX_FMT_YUV420P;
  EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
  auto quadrant = [&](int x, int y) { return (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<std::uint8_t>(kYuv[quadrant(x, y)].y);
  for (int y = 0; y < (h + 1) / 2; ++y)
    for (int x = 0; x < (w + 1) / 2; ++x) {
      const Yuv& c = kYuv[quadrant(2 * x, 2 * y)];
      f->data[1][y * f->linesize[1] + x] = static_cast<std::uint8_t>(c.u);
      f->data[2][y * f->linesize[2] + x] = static_cast<std::uint8_t>(c.v);
    }
  return f;
}

Bgr At(const compat::VideoFrame& f, int x, int y) {
  const std::uint8_t* p = f.pixels.data() + (static_cast<std::size_t>(y) * f.width + x) * 4;
  return {p[0], p[1], p[2]};
}

bool Near(Bgr a, Bgr b, int tolerance = 12) {
  return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.r - b.r) <= tolerance;
}

}  // namespace

TEST(FrameConverter, EverySizeShownKeepsThePicturesLayoutAndColours) {
  // Shown sizes 0 x 0: the picture's own. Widths that are no multiple of 16
  // pixels, smaller, larger, odd, narrower than 16, a column and a row
  // short of the picture, and pictures of such sizes.
  const struct {
    int pictureW, pictureH, w, h;
  } cases[] = {{352, 288, 0, 0},     {352, 288, 158, 102}, {352, 288, 157, 101}, {352, 288, 152, 120},
               {352, 288, 162, 120}, {352, 288, 317, 239}, {352, 288, 200, 288}, {352, 288, 640, 480},
               {352, 288, 1279, 937}, {338, 240, 0, 0},    {360, 240, 0, 0},     {338, 240, 170, 120},
               {352, 288, 13, 11},   {352, 288, 351, 287}, {640, 360, 639, 359}, {337, 241, 0, 0},
               {337, 241, 336, 240}, {14, 10, 0, 0}};
  playengine::FrameConverter conv;
  for (int pass = 0; pass < 2; ++pass) {  // the second time round with the converter made for another size
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.pictureW << "x" << c.pictureH << " shown at " << c.w << "x" << c.h);
      auto picture = Quadrants(c.pictureW, c.pictureH);
      auto f = conv.Convert(picture.get(), 0, 0, 0, 0, c.w, c.h, playengine::Colour{});
      ASSERT_TRUE(f);
      const int w = c.w ? c.w : c.pictureW, h = c.h ? c.h : c.pictureH;
      ASSERT_EQ(f->width, w);
      ASSERT_EQ(f->height, h);
      ASSERT_EQ(f->pixels.size(), static_cast<std::size_t>(w) * h * 4);
      // Every pixel away from the quadrants' borders, which scaling blends: a
      // row copied at the wrong stride slants, a piece of the frame left
      // unwritten stays black or keeps an earlier picture.
      const int margin = 3 + 2 * std::max((w + c.pictureW - 1) / c.pictureW, (h + c.pictureH - 1) / c.pictureH);
      int wrong = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          if (std::abs(2 * x - w) < 2 * margin || std::abs(2 * y - h) < 2 * margin) continue;
          const int q = (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0);
          if (!Near(At(*f, x, y), kBgr[q]) && wrong++ == 0)
            ADD_FAILURE() << "first wrong pixel " << x << "," << y << " in quadrant " << q;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(FrameConverter, ColourSettingsApplyAtEverySize) {
  auto picture = Quadrants(352, 288);
  playengine::FrameConverter conv;
  playengine::Colour dark;
  dark.brightness = 0;
  for (int w : {352, 158, 157}) {
    SCOPED_TRACE(w);
    auto plain = conv.Convert(picture.get(), 0, 0, 0, 0, w, w * 288 / 352, playengine::Colour{});
    ASSERT_TRUE(plain);
    const Bgr white = At(*plain, plain->width - 4, plain->height - 4);
    auto darker = conv.Convert(picture.get(), 0, 0, 0, 0, w, w * 288 / 352, dark);
    ASSERT_TRUE(darker);
    const Bgr dim = At(*darker, darker->width - 4, darker->height - 4);
    EXPECT_LT(dim.g, white.g - 40);
    // And back to neutral.
    auto again = conv.Convert(picture.get(), 0, 0, 0, 0, w, w * 288 / 352, playengine::Colour{});
    EXPECT_TRUE(Near(At(*again, again->width - 4, again->height - 4), white, 2));
  }
}
