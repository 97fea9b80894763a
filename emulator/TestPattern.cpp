/*
 * Draws two kinds of YUV 4:2:0 pictures in software, both worked out from a seed and a frame
 * number, so the same arguments give the same pixels again. DrawTestPicture builds its whole
 * picture on each call: flat colour, gradient and bar around a still box, then text from the small
 * built-in font. CameraScene splits the work: its constructor hashes the seed into a background
 * and textured objects once, and Draw copies that background, lays the objects over it for the
 * frame's place in the loop and adds noise. Draw changes nothing in the scene, only the Picture it
 * is given.
 */
#include "emulator/TestPattern.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace devemu {

namespace {

// 5x7 glyphs, one byte per row, bit 4 the leftmost pixel.
struct Glyph {
  char c;
  std::uint8_t rows[7];
};
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
};

const Glyph* FindGlyph(char c) {
  // The font holds capitals only, so "dvr" draws as "DVR". The cast to unsigned char comes first
  // because toupper is undefined for negative values, which a plain char above 127 can be.
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& g : kFont)
    if (g.c == c) return &g;
  return nullptr;  // unknown characters draw as blanks
}

// Draws left to right from the top left corner (x, y), blowing each font pixel up to a scale x
// scale square. Only lit pixels are written, so the background shows between them.
void DrawText(Picture* pic, int x, int y, int scale, const std::string& text) {
  for (char c : text) {
    if (const Glyph* g = FindGlyph(c)) {
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col) {
          // Column 0 tests bit 4 (0x10) and column 4 tests bit 0 (0x01).
          if (!(g->rows[row] & (0x10 >> col))) continue;
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) {
              // Bounds are checked per pixel, so text too long for the picture is cut at its edge
              // and does not run on into the next row of the plane.
              const int px = x + col * scale + dx, py = y + row * scale + dy;
              if (px >= 0 && py >= 0 && px < pic->width && py < pic->height)
                pic->y[py * pic->width + px] = 235;
            }
        }
    }
    // Five glyph columns and one blank. The step is taken for unknown characters too, which keeps
    // the width at 6 * scale per character, as TestPictureTextBox reckons it.
    x += 6 * scale;
  }
}

}  // namespace

// Must use the same margins and steps as DrawTestPicture's text loop, or text would leave the
// still box. For width 352, 2 lines and 10 characters the scale is 2: 16 + 120 = 136 pixels wide,
// rounded up to 144, and 8 + 36 = 44 high, rounded up to 48.
TextBox TestPictureTextBox(int width, int height, std::size_t lines, std::size_t longestLine) {
  const int scale = width >= 320 ? 2 : 1;
  // The caps keep the conversion to int and the products below small whatever the text's length;
  // the picture's own size limits the box anyway.
  const auto chars = static_cast<int>(std::min<std::size_t>(longestLine, 1000));
  const auto rows = static_cast<int>(std::min<std::size_t>(lines, 1000));
  // Rounds up to whole blocks first and applies the limit last, so a box that reaches the
  // picture's edge ends there even when that is not a multiple of 16.
  auto blocks = [](int pixels, int limit) { return std::min(limit, (pixels + 15) / 16 * 16); };
  TextBox box;
  box.scale = scale;
  // Width and height stay 0, so no pixel counts as inside the box and the gradient and bar cover
  // the whole picture.
  if (rows == 0 || chars == 0) return box;
  box.width = blocks(8 * scale + chars * 6 * scale, width);
  box.height = blocks(4 * scale + rows * 9 * scale, height);
  return box;
}

void DrawTestPicture(Picture* pic, int width, int height, std::uint32_t seed, int frame,
                     const std::vector<std::string>& lines) {
  pic->width = width;
  pic->height = height;
  // Rounded up, so that an odd last column or row still has a chroma sample: 175 pixels need 88.
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  // 16 is black in limited-range video. The gradient and the bar skip the box, so it keeps this
  // value behind the text, which is drawn at 235, white.
  pic->y.assign(static_cast<std::size_t>(width) * height, 16);
  // Both chroma values fall within 64..191, clear of the extremes. Seed 1 gives u = 64 + 37 = 101
  // and v = 64 + 91 = 155.
  pic->u.assign(static_cast<std::size_t>(cw) * ch, static_cast<std::uint8_t>(64 + (seed * 37) % 128));
  pic->v.assign(static_cast<std::size_t>(cw) * ch, static_cast<std::uint8_t>(64 + (seed * 91) % 128));
  std::size_t longest = 0;
  for (const auto& line : lines) longest = std::max(longest, line.size());
  const TextBox box = TestPictureTextBox(width, height, lines.size(), longest);
  auto inBox = [&](int xx, int yy) { return xx < box.width && yy < box.height; };
  // A soft diagonal gradient, so that motion shows.
  for (int yy = 0; yy < height; ++yy)
    for (int xx = 0; xx < width; ++xx)
      if (!inBox(xx, yy)) pic->y[yy * width + xx] = static_cast<std::uint8_t>(40 + ((xx + yy + frame * 2) & 63));
  // The sweeping bar.
  const int barWidth = std::max(4, width / 16);
  // The bar's left edge runs from -barWidth to width - 1, so it slides in and out instead of
  // popping up. At width 352 the bar is 22 wide: frame 0 puts it at -22, just out of sight, and
  // frame 10 at 70 - 22 = 48.
  const int bar = (frame * 7) % (width + barWidth) - barWidth;
  for (int yy = 0; yy < height; ++yy)
    for (int xx = std::max(0, bar); xx < std::min(width, bar + barWidth); ++xx)
      if (!inBox(xx, yy)) pic->y[yy * width + xx] = 180;
  // The text stands on a still box of whole 16-pixel blocks that nothing
  // moving crosses: the encoder copies it from picture to picture, so that a
  // key frame drawn anew with another time keeps its clock until the next.
  const int scale = box.scale;
  // The top margin of 4 * scale and the line step of 9 * scale (seven glyph rows and two blank
  // ones) match the box height in TestPictureTextBox.
  int y = 4 * scale;
  for (const auto& line : lines) {
    DrawText(pic, 4 * scale, y, scale, line);
    y += 9 * scale;
  }
}

namespace {

// Mixes the bits so that neighbouring inputs give unrelated results. Each step can be undone, so
// different inputs never collide; 0 maps to 0.
std::uint32_t Hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// Smooth noise in 0..1: random values on a grid of `cell` pixels, blended
// between the grid points.
class ValueNoise {
 public:
  // Two extra columns and rows because At also reads the grid point right of and below a pixel.
  // With width 352 and cell 48 there are 7 + 2 = 9 columns, and the last pixel reads columns 7 and
  // 8.
  ValueNoise(int width, int height, int cell, std::uint32_t seed)
      : cell_(std::max(1, cell)), cols_(width / cell_ + 2), rows_(height / cell_ + 2) {
    grid_.resize(static_cast<std::size_t>(cols_) * rows_);
    for (std::size_t i = 0; i < grid_.size(); ++i)
      grid_[i] = static_cast<float>(Hash(seed * 2654435761u + static_cast<std::uint32_t>(i)) & 0xFFFF) / 65535.0f;
  }
  // Takes positions inside the width and height given to the constructor; there is no bounds
  // check.
  float At(int x, int y) const {
    const int gx = x / cell_, gy = y / cell_;
    const float fx = static_cast<float>(x % cell_) / cell_, fy = static_cast<float>(y % cell_) / cell_;
    // The weights follow 3t² - 2t³, which is flat at both ends, so no creases show along the grid
    // lines. A quarter of the way across, the weight is about 0.16.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    // The grid is stored row by row, so row[cols_] is the point directly below row[0].
    const float* row = &grid_[static_cast<std::size_t>(gy) * cols_ + gx];
    const float top = row[0] + (row[1] - row[0]) * sx;
    const float bottom = row[cols_] + (row[cols_ + 1] - row[cols_]) * sx;
    return top + (bottom - top) * sy;
  }

 private:
  // cell_ must stay declared before cols_ and rows_: members are initialised in declaration order
  // and the other two divide by it.
  int cell_, cols_, rows_;
  std::vector<float> grid_;
};

std::uint8_t Clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 16, 235)); }

}  // namespace

// Width and height must be at least 1, since the objects' start is a remainder by the width. The
// period is raised to 1 because Draw divides by it.
CameraScene::CameraScene(int width, int height, std::uint32_t seed, int period)
    : width_(width), height_(height), period_(std::max(1, period)), seed_(seed) {
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  y_.resize(static_cast<std::size_t>(width) * height);
  u_.resize(static_cast<std::size_t>(cw) * ch);
  v_.resize(static_cast<std::size_t>(cw) * ch);
  // Large soft patches (ground, walls, sky), finer detail and grain.
  const ValueNoise big(width, height, std::max(8, height / 3), seed + 1);
  const ValueNoise mid(width, height, std::max(4, height / 24), seed + 2);
  const ValueNoise fine(width, height, 3, seed + 3);
  for (int yy = 0; yy < height; ++yy)
    for (int xx = 0; xx < width; ++xx) {
      // Before the grain this spans 0..220: 40 to 180 from the large patches, then up to 25 and 15
      // either way from the finer layers.
      const float l = 40 + 140 * big.At(xx, yy) + 50 * (mid.At(xx, yy) - 0.5f) + 30 * (fine.At(xx, yy) - 0.5f);
      // Grain of -8..8, hashed from the pixel's position, so it belongs to the background and
      // stays put between frames.
      const int grain = static_cast<int>(Hash(seed ^ static_cast<std::uint32_t>(yy * width + xx)) % 17) - 8;
      y_[static_cast<std::size_t>(yy) * width + xx] = Clamp8(static_cast<int>(l) + grain);
    }
  // Walls and windows: boxes of their own brightness with darker edges.
  const int boxes = 6 + static_cast<int>(Hash(seed + 4) % 6);
  for (int b = 0; b < boxes; ++b) {
    // One hash supplies several draws: its low bits give the width, and shifts by 8 and 16 the
    // height and the brightness.
    const std::uint32_t r = Hash(seed * 31 + static_cast<std::uint32_t>(b));
    const int bw = width / 12 + static_cast<int>(r % static_cast<std::uint32_t>(std::max(1, width / 5)));
    const int bh = height / 10 + static_cast<int>((r >> 8) % static_cast<std::uint32_t>(std::max(1, height / 4)));
    // The start stays below width - bw, and by is limited the same way, so the box lies inside the
    // picture and the loops below need no clipping.
    const int bx = static_cast<int>(Hash(r) % static_cast<std::uint32_t>(std::max(1, width - bw)));
    const int by = static_cast<int>(Hash(r + 1) % static_cast<std::uint32_t>(std::max(1, height - bh)));
    const int shift = static_cast<int>((r >> 16) % 81) - 40;
    for (int yy = by; yy < by + bh; ++yy)
      for (int xx = bx; xx < bx + bw; ++xx) {
        const bool edge = yy < by + 2 || yy >= by + bh - 2 || xx < bx + 2 || xx >= bx + bw - 2;
        auto& p = y_[static_cast<std::size_t>(yy) * width + xx];
        // Works on the pixel as it now stands, so overlapping boxes add up: where two edges cross,
        // 180 becomes 60 and then 20.
        p = Clamp8(edge ? p / 3 : p + shift);
      }
  }
  const ValueNoise tintU(cw, ch, std::max(4, ch / 2), seed + 5);
  const ValueNoise tintV(cw, ch, std::max(4, ch / 2), seed + 6);
  const int baseU = 108 + static_cast<int>(seed * 37 % 41), baseV = 108 + static_cast<int>(seed * 91 % 41);
  for (int yy = 0; yy < ch; ++yy)
    for (int xx = 0; xx < cw; ++xx) {
      u_[static_cast<std::size_t>(yy) * cw + xx] = Clamp8(baseU + static_cast<int>(40 * (tintU.At(xx, yy) - 0.5f)));
      v_[static_cast<std::size_t>(yy) * cw + xx] = Clamp8(baseV + static_cast<int>(40 * (tintV.At(xx, yy) - 0.5f)));
    }
  // People and cars: textured shapes that cross the picture.
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t r = Hash(seed * 131 + 17 * static_cast<std::uint32_t>(i));
    Object o;
    o.w = std::max(4, width / 10 + static_cast<int>(r % static_cast<std::uint32_t>(std::max(1, width / 6))));
    o.h = std::max(4, height / 8 + static_cast<int>((r >> 10) % static_cast<std::uint32_t>(std::max(1, height / 4))));
    o.x0 = static_cast<int>(Hash(r) % static_cast<std::uint32_t>(width));
    o.y0 = static_cast<int>(Hash(r + 7) % static_cast<std::uint32_t>(std::max(1, height - o.h)));
    // Gives 1, -1, 2 and -2 for the four objects. Whole laps are what bring each object back to
    // its start when the period ends.
    o.dx = (i % 2 ? -1 : 1) * (1 + i / 2);
    o.dy = height / 30;
    o.round = i % 2 == 1;
    o.u = static_cast<std::uint8_t>(64 + (r >> 20) % 128);
    o.v = static_cast<std::uint8_t>(64 + (r >> 12) % 128);
    // The noise is made at the object's own size and the texture is kept, so the pattern moves
    // with the object.
    const ValueNoise tex(o.w, o.h, 5, r);
    o.texture.resize(static_cast<std::size_t>(o.w) * o.h);
    for (int yy = 0; yy < o.h; ++yy)
      for (int xx = 0; xx < o.w; ++xx)
        o.texture[static_cast<std::size_t>(yy) * o.w + xx] =
            Clamp8(60 + static_cast<int>(150 * tex.At(xx, yy)) + static_cast<int>(Hash(r ^ static_cast<std::uint32_t>(yy * o.w + xx)) % 21) - 10);
    objects_.push_back(std::move(o));
  }
}

void CameraScene::Draw(Picture* pic, int frame) const {
  const int width = width_, height = height_;
  pic->width = width;
  pic->height = height;
  pic->y = y_;
  pic->u = u_;
  pic->v = v_;
  const int cw = (width + 1) / 2;
  // Brings negative frame numbers into 0..period_ - 1 as well: with a period of 100, frame -1
  // becomes 99.
  const int phase = ((frame % period_) + period_) % period_;
  for (const Object& o : objects_) {
    const int span = width + o.w;
    // A lap is the picture plus the object's width. With width 352, w 48, x0 100, dx -2 and phase
    // 30 of 100, the sum is 100 - 240 = -140; adding the span of 400 gives 260, and taking off w
    // gives 212. The 64-bit product leaves room for long periods.
    int x = static_cast<int>((o.x0 + static_cast<std::int64_t>(o.dx) * span * phase / period_) % span);
    if (x < 0) x += span;
    // Shifts the range to -w..width - 1, so an object is wholly hidden when it wraps round.
    x -= o.w;
    // One full sine turn per period, so the bob closes together with the laps. It can carry an
    // object past the top or bottom, hence the row check below.
    const int y = o.y0 + static_cast<int>(std::lround(o.dy * std::sin(2 * M_PI * phase / period_)));
    for (int yy = 0; yy < o.h; ++yy) {
      const int py = y + yy;
      if (py < 0 || py >= height) continue;
      for (int xx = 0; xx < o.w; ++xx) {
        const int px = x + xx;
        if (px < 0 || px >= width) continue;
        if (o.round) {
          // The pixel's centre, scaled so that the object spans -0.5..0.5 both ways. The ellipse
          // is then a circle of radius 0.5, whose square is 0.25.
          const float ex = (xx + 0.5f) / o.w - 0.5f, ey = (yy + 0.5f) / o.h - 0.5f;
          if (ex * ex + ey * ey > 0.25f) continue;
        }
        pic->y[static_cast<std::size_t>(py) * width + px] = o.texture[static_cast<std::size_t>(yy) * o.w + xx];
        // One chroma sample covers 2x2 pixels, so it is written once, from the pixel with even
        // coordinates: pixel (6, 4) sets sample (3, 2).
        if (((px | py) & 1) == 0) {
          pic->u[static_cast<std::size_t>(py / 2) * cw + px / 2] = o.u;
          pic->v[static_cast<std::size_t>(py / 2) * cw + px / 2] = o.v;
        }
      }
    }
  }
  // Sensor noise, new in every frame.
  std::uint32_t state = Hash(seed_ * 977 + static_cast<std::uint32_t>(phase)) | 1;
  // A xorshift generator, which would stay at 0 for ever if it began there; the | 1 above rules
  // that out. It is seeded from the phase, not the frame, so the noise repeats with the loop too.
  // Each pixel moves by -3..4.
  for (auto& p : pic->y) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    p = static_cast<std::uint8_t>(std::clamp(static_cast<int>(p) + static_cast<int>(state & 7) - 3, 0, 255));
  }
}

}  // namespace devemu
