// Draws the program's pictures at build time: the two skins ("blue" and
// "black") under <folder>/skin/; the splash pictures, the title, the logo,
// the idle windows' picture and the PTZ panel background beside the
// program; and the busy window's animation.
//
//   skinpaint --skins <program folder>
//   skinpaint --animation <file.png>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

namespace {

// Draws fixed pictures with QPainter and writes them to disk, driven by one of two command line
// modes that main picks. A Scheme holds the colours of one skin, and SkinWriter turns it into that
// skin's set of files. Symbols are Glyph closures drawn in a square of side s. GlyphButton lays
// one over a gradient Face, while Icon puts one on a bare background. The caller sets the
// painter's pen, brush and origin before it runs a Glyph, and images reach the disk through Save.
// The application object in main must exist before text is drawn.
struct Scheme {
  const char* name;
  QColor top, bottom;       // button face gradient
  QColor border;
  QColor glyph;             // symbols on the buttons
  QColor bar, barDark;      // bars and backgrounds
  QColor text;              // text drawn on bars
  QColor accent;            // highlights
  QColor capTop, capBottom; // faces of bitmap buttons, which carry a black caption
  // skin.ini colours, 0x00BBGGRR
  unsigned main, tree, dateColor, timeBarTitle, timeBarColor, messageBox, previewBar;
};

// The values are matched to the fields by position, so a field added to Scheme must be added at
// the same place here and in kBlack. The last seven numbers have red in the low byte: 0xF0CAA6 is
// the same blue as QColor(0xA6, 0xCA, 0xF0), the bar colour.
const Scheme kBlue{"blue",
                   QColor(0xF4, 0xF9, 0xFF), QColor(0xA6, 0xCA, 0xF0), QColor(0x5A, 0x8C, 0xC8),
                   QColor(0x1F, 0x4E, 0x8C), QColor(0xA6, 0xCA, 0xF0), QColor(0x4A, 0x7E, 0xBE),
                   QColor(0x10, 0x2A, 0x50), QColor(0x2F, 0x8F, 0xE0),
                   QColor(0xF4, 0xF9, 0xFF), QColor(0xA6, 0xCA, 0xF0),
                   0xF0CAA6, 0xF0CAA6, 0xF0CAA6, 0xF0CA74, 0xF0CAA6, 0xF0CAA6, 0x998273};
// The caption faces run from 0xD8 to 0x98, much lighter than the ordinary button face of 0x6A to
// 0x2E, because a black caption could not be read on the dark gradient.
const Scheme kBlack{"black",
                    QColor(0x6A, 0x6A, 0x6A), QColor(0x2E, 0x2E, 0x2E), QColor(0x18, 0x18, 0x18),
                    QColor(0xF0, 0xF0, 0xF0), QColor(0x58, 0x58, 0x58), QColor(0x26, 0x26, 0x26),
                    QColor(0xF4, 0xF4, 0xF4), QColor(0xF0, 0xA0, 0x30),
                    QColor(0xD8, 0xD8, 0xD8), QColor(0x98, 0x98, 0x98),
                    0x707070, 0x707070, 0x8C8C8C, 0x505050, 0x8C8C8C, 0x909090, 0x404040};

// Stands in for transparency in bitmaps, whose RGB32 pixels keep no alpha. Icon fills the
// background with it, so a symbol must not be drawn in this same colour.
const QColor kFuchsia(255, 0, 255);

// Over brightens the face and switches border and symbol to the accent colour. Down darkens the
// face and moves the symbol by one pixel, and Normal uses the scheme's colours unchanged.
enum class State { Normal, Over, Down };

// A symbol drawn into a square of side s (the painter's pen and brush set).
using Glyph = std::function<void(QPainter&, double s)>;

// Reports a failed write on stderr and returns false, so a caller can carry on with the next
// picture and still learn of the failure.
bool Save(const QImage& image, const QString& path) {
  // Creates the missing parent folders first, which is what lets callers pass names with a
  // subfolder such as ico/45.bmp without preparing it.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // With a null format Qt chooses the file type from the suffix, so the name alone decides what is
  // written. JPEG gets quality 90, and -1 leaves the other formats at Qt's default.
  const bool ok = image.save(path, nullptr, path.endsWith(".jpg", Qt::CaseInsensitive) ? 90 : -1);
  if (!ok) std::fprintf(stderr, "skinpaint: cannot write %s\n", qPrintable(path));
  return ok;
}

// The size is in pixels, not points, so that text keeps its place in these fixed-size pictures
// whatever resolution the platform reports.
QFont UiFont(int pixels, bool bold = false) {
  QFont f(QStringLiteral("WenQuanYi Zen Hei"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// The factors are percentages of brightness: lighter(118) multiplies it by 1.18 and darker(125)
// divides it by 1.25, so a brightness of 200 becomes 160 when pressed.
QColor Shade(const QColor& c, State state) {
  switch (state) {
    case State::Over: return c.lighter(118);
    case State::Down: return c.darker(125);
    default: return c;
  }
}

// A face with a vertical gradient: rounded on see-through pictures; square
// on bitmaps (whose corners would otherwise show the key colour wherever a
// button does not key it out), in the lighter caption colours.
QImage Face(int w, int h, const Scheme& sc, State state, bool bitmap, double radius = 4) {
  // RGB32 has no alpha channel, which suits the bitmaps. The premultiplied format keeps the
  // corners outside the rounded outline see-through.
  QImage img(w, h, bitmap ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  // Smoothing is off for bitmaps so that their border stays one crisp pixel wide.
  p.setRenderHint(QPainter::Antialiasing, !bitmap);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, Shade(bitmap ? sc.capTop : sc.top, state));
  g.setColorAt(1, Shade(bitmap ? sc.capBottom : sc.bottom, state));
  p.setBrush(g);
  p.setPen(QPen(state == State::Over ? sc.accent : sc.border, 1));
  // Both outlines stay inside the image. drawRect with a one pixel pen covers one pixel more than
  // its size, so a 75 by 25 face needs 74 by 24. The smoothed outline is moved by half a pixel so
  // that the pen falls on whole pixels instead of blurring over two. The radius has no effect on
  // the square bitmap face.
  if (bitmap)
    p.drawRect(0, 0, w - 1, h - 1);
  else
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);
  return img;
}

// Centres the symbol in a square cut from the shorter side, less the margin at both ends. On a 72
// by 56 button with margin 0.2 the side is 56 * 0.6 = 33.6, placed at 19.2 across and 11.2 down.
// The painter is local, so a symbol may change pen, brush or font without restoring them.
void DrawGlyph(QImage& img, const Glyph& glyph, const QColor& colour, State state, double margin = 0.2) {
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const double side = std::min(img.width(), img.height()) * (1 - 2 * margin);
  // A pressed symbol sits one pixel lower and further right, so that the button seems to sink.
  const double shift = state == State::Down ? 1 : 0;
  p.translate((img.width() - side) / 2 + shift, (img.height() - side) / 2 + shift);
  // The pen grows with the symbol but never falls below 1.5 pixels. A 24 pixel button gives a side
  // of 14.4, whose twelfth is 1.2, so the lower limit applies; a side of 33.6 gives 2.8.
  p.setPen(QPen(colour, std::max(1.5, side / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(colour);
  glyph(p, side);
}

QImage GlyphButton(int w, int h, const Scheme& sc, State state, const Glyph& glyph, bool bitmap = false) {
  QImage img = Face(w, h, sc, state, bitmap, std::min(w, h) / 5.0);
  DrawGlyph(img, glyph, state == State::Over ? sc.accent.darker(110) : sc.glyph, state);
  return img;
}

// A glyph alone on a transparent (or, for bitmaps, fuchsia) square.
QImage Icon(int side, const QColor& colour, const Glyph& glyph, bool bitmap) {
  QImage img(side, side, bitmap ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  img.fill(bitmap ? kFuchsia : Qt::transparent);
  // DrawGlyph cannot serve here because it turns smoothing on. The same steps are done by hand
  // with a margin of a tenth: a 20 pixel icon gets a 16 pixel symbol at offset 2 with a pen 1.6
  // wide.
  if (bitmap) {
    // Hard edges: a blended edge would leave pink fringes once keyed out.
    QPainter p(&img);
    const double side2 = side * 0.8;
    p.translate(side * 0.1, side * 0.1);
    p.setPen(QPen(colour, std::max(1.0, side2 / 10)));
    p.setBrush(colour);
    glyph(p, side2);
  } else {
    DrawGlyph(img, glyph, colour, State::Normal, 0.12);
  }
  return img;
}

// ---- symbols ----

QPolygonF Triangle(double s, int dir) {  // 0 up, 1 down, 2 left, 3 right
  const double a = s * 0.15, b = s * 0.85, m = s / 2;
  switch (dir) {
    case 0: return QPolygonF({QPointF(m, a), QPointF(b, b * 0.9), QPointF(a, b * 0.9)});
    case 1: return QPolygonF({QPointF(m, b), QPointF(b, a * 1.1 + s * 0.05), QPointF(a, a * 1.1 + s * 0.05)});
    case 2: return QPolygonF({QPointF(a, m), QPointF(b * 0.9, a), QPointF(b * 0.9, b)});
    default: return QPolygonF({QPointF(b, m), QPointF(a * 1.1 + s * 0.05, a), QPointF(a * 1.1 + s * 0.05, b)});
  }
}

// The lambda captures dir by value because the Glyph is run after this function has returned. The
// other symbols that take a parameter do the same.
Glyph Arrow(int dir) {
  return [dir](QPainter& p, double s) { p.drawPolygon(Triangle(s, dir)); };
}

// The tips touch the edges of the square and the shaft joins the bases of the two heads. For s =
// 100 the shaft runs from 28 to 72 and each head is 28 long and 56 wide.
Glyph DoubleArrow(bool horizontal) {
  return [horizontal](QPainter& p, double s) {
    const double m = s / 2, t = s * 0.28;
    if (horizontal) {
      p.drawLine(QPointF(t, m), QPointF(s - t, m));
      p.drawPolygon(QPolygonF({QPointF(0, m), QPointF(t, m - t), QPointF(t, m + t)}));
      p.drawPolygon(QPolygonF({QPointF(s, m), QPointF(s - t, m - t), QPointF(s - t, m + t)}));
    } else {
      p.drawLine(QPointF(m, t), QPointF(m, s - t));
      p.drawPolygon(QPolygonF({QPointF(m, 0), QPointF(m - t, t), QPointF(m + t, t)}));
      p.drawPolygon(QPolygonF({QPointF(m, s), QPointF(m - t, s - t), QPointF(m + t, s - t)}));
    }
  };
}

// Shows a filled triangle facing its hollow reflection, with a gap of 0.16 s between them for the
// mirror line.
Glyph Mirror(bool leftRight) {
  return [leftRight](QPainter& p, double s) {
    const double m = s / 2, g = s * 0.08;
    p.save();
    // Turns the left and right drawing into one above the other. The rotation alone would swing it
    // out of the square; after the shift a point (x, y) lands on (s - y, x), so the filled left
    // half becomes the top half.
    if (!leftRight) {
      p.translate(s, 0);
      p.rotate(90);
    }
    p.drawPolygon(QPolygonF({QPointF(m - g, s * 0.15), QPointF(m - g, s * 0.85), QPointF(0, s * 0.85)}));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({QPointF(m + g, s * 0.15), QPointF(m + g, s * 0.85), QPointF(s, s * 0.85)}));
    p.restore();
  };
}

// The horizontal stroke in the lens is common to both signs, and a sign above zero adds the
// upright one that makes it a plus.
Glyph Magnifier(int sign) {  // +1 zoom in, -1 zoom out
  return [sign](QPainter& p, double s) {
    const double r = s * 0.3;
    const QPointF c(s * 0.4, s * 0.4);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r, r);
    p.drawLine(QPointF(s * 0.62, s * 0.62), QPointF(s * 0.95, s * 0.95));
    p.drawLine(QPointF(c.x() - r * 0.5, c.y()), QPointF(c.x() + r * 0.5, c.y()));
    if (sign > 0) p.drawLine(QPointF(c.x(), c.y() - r * 0.5), QPointF(c.x(), c.y() + r * 0.5));
  };
}

Glyph Waves() {  // a point sending waves: a search of the network
  return [](QPainter& p, double s) {
    const QPointF c(s * 0.5, s * 0.85);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Each arc
    // therefore runs from 45 to 135 degrees and opens upwards from the point. For s = 100 the
    // centre is (50, 85) and the largest arc reaches up to y = 15.
    for (double r : {0.3, 0.5, 0.7}) p.drawArc(QRectF(c.x() - r * s, c.y() - r * s, 2 * r * s, 2 * r * s), 45 * 16, 90 * 16);
    // The arcs' setup removed the brush, so the symbol's colour is taken back from the pen to fill
    // the dot. Other symbols that mix hollow and filled parts use the same step.
    p.setBrush(p.pen().color());
    p.drawEllipse(c, s * 0.09, s * 0.09);
  };
}

Glyph Focus(int sign) {  // a lens ring with a plus or minus beside it
  return [sign](QPainter& p, double s) {
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(s * 0.35, s * 0.5), s * 0.3, s * 0.3);
    p.drawEllipse(QPointF(s * 0.35, s * 0.5), s * 0.1, s * 0.1);
    p.drawLine(QPointF(s * 0.72, s * 0.5), QPointF(s, s * 0.5));
    if (sign > 0) p.drawLine(QPointF(s * 0.86, s * 0.36), QPointF(s * 0.86, s * 0.64));
  };
}

// The eight rays are 45 degrees apart and run from 0.3 s to 0.48 s from the centre, leaving a gap
// around the disc of radius 0.18 s and staying inside the square.
Glyph Infrared() {  // a sun with rays
  return [](QPainter& p, double s) {
    const QPointF c(s / 2, s / 2);
    p.drawEllipse(c, s * 0.18, s * 0.18);
    for (int i = 0; i < 8; ++i) {
      const double a = i * M_PI / 4;
      p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * s * 0.3, c + QPointF(std::cos(a), std::sin(a)) * s * 0.48);
    }
  };
}

Glyph Bulb() {
  return [](QPainter& p, double s) {
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(s / 2, s * 0.38), s * 0.28, s * 0.28);
    p.drawLine(QPointF(s * 0.38, s * 0.72), QPointF(s * 0.62, s * 0.72));
    p.drawLine(QPointF(s * 0.4, s * 0.86), QPointF(s * 0.6, s * 0.86));
  };
}

Glyph Pin(int kind) {  // 0 add, 1 call
  return [kind](QPainter& p, double s) {
    QPainterPath path;
    path.moveTo(s * 0.4, s * 0.95);
    // The negative sweep goes clockwise from the lower left over the top to the lower right. arcTo
    // first draws a line from the tip to the arc's start, and closing the path draws the other
    // side back to the tip. For s = 100 the tip is (40, 95) and the arc begins and ends near (19,
    // 56) and (61, 56).
    path.arcTo(QRectF(s * 0.1, s * 0.05, s * 0.6, s * 0.6), 225, -270);
    path.closeSubpath();
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.drawEllipse(QPointF(s * 0.4, s * 0.35), s * 0.08, s * 0.08);
    if (kind == 0) {
      p.drawLine(QPointF(s * 0.72, s * 0.8), QPointF(s, s * 0.8));
      p.drawLine(QPointF(s * 0.86, s * 0.66), QPointF(s * 0.86, s * 0.94));
    } else {
      p.setBrush(p.pen().color());
      p.drawPolygon(QPolygonF({QPointF(s * 0.7, s * 0.65), QPointF(s, s * 0.8), QPointF(s * 0.7, s * 0.95)}));
    }
  };
}

Glyph Cross() {
  return [](QPainter& p, double s) {
    p.drawLine(QPointF(s * 0.15, s * 0.15), QPointF(s * 0.85, s * 0.85));
    p.drawLine(QPointF(s * 0.85, s * 0.15), QPointF(s * 0.15, s * 0.85));
  };
}

Glyph Minimise() {
  return [](QPainter& p, double s) { p.drawLine(QPointF(s * 0.15, s * 0.8), QPointF(s * 0.85, s * 0.8)); };
}

Glyph Maximise() {
  return [](QPainter& p, double s) {
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
    p.drawLine(QPointF(s * 0.15, s * 0.28), QPointF(s * 0.85, s * 0.28));
  };
}

Glyph Padlock() {
  return [](QPainter& p, double s) {
    p.drawRect(QRectF(s * 0.15, s * 0.45, s * 0.7, s * 0.5));
    p.setBrush(Qt::NoBrush);
    // This is the upper half of an ellipse whose middle lies at 0.38 s. The two short lines carry
    // its ends down to 0.46 s, just inside the body that begins at 0.45 s, so no gap shows.
    p.drawArc(QRectF(s * 0.28, s * 0.08, s * 0.44, s * 0.6), 0, 180 * 16);
    p.drawLine(QPointF(s * 0.28, s * 0.38), QPointF(s * 0.28, s * 0.46));
    p.drawLine(QPointF(s * 0.72, s * 0.38), QPointF(s * 0.72, s * 0.46));
  };
}

Glyph Person() {
  return [](QPainter& p, double s) {
    p.drawEllipse(QPointF(s / 2, s * 0.28), s * 0.2, s * 0.2);
    // The ellipse reaches below the square, but only its upper half is drawn. The flat edge lies
    // at 0.95 s, which forms the shoulders.
    p.drawChord(QRectF(s * 0.12, s * 0.55, s * 0.76, s * 0.8), 0, 180 * 16);
  };
}

// The body and lens leave the lower right corner clear for the badge, which is centred on (0.82 s,
// 0.85 s). Plus and minus share the horizontal stroke.
Glyph Camera(int badge = 0) {  // 0 none, 1 plus, 2 minus, 3 pencil
  return [badge](QPainter& p, double s) {
    p.drawRoundedRect(QRectF(s * 0.05, s * 0.3, s * 0.6, s * 0.4), s * 0.06, s * 0.06);
    p.drawPolygon(QPolygonF({QPointF(s * 0.65, s * 0.5), QPointF(s * 0.85, s * 0.35), QPointF(s * 0.85, s * 0.65)}));
    const double y = s * 0.85, x = s * 0.82;
    if (badge == 1 || badge == 2) p.drawLine(QPointF(x - s * 0.15, y), QPointF(x + s * 0.15, y));
    if (badge == 1) p.drawLine(QPointF(x, y - s * 0.15), QPointF(x, y + s * 0.15));
    if (badge == 3) p.drawLine(QPointF(x - s * 0.2, y + s * 0.12), QPointF(x + s * 0.15, y - s * 0.15));
  };
}

Glyph Gear() {
  return [](QPainter& p, double s) {
    const QPointF c(s / 2, s / 2);
    for (int i = 0; i < 8; ++i) {
      // Each tooth is drawn pointing up from the centre and then turned by i * 45 degrees. Without
      // save and restore the moves and turns would add up from one tooth to the next. The teeth
      // start at 0.28 s, inside the ring of radius 0.3 s, so they join it.
      p.save();
      p.translate(c);
      p.rotate(i * 45);
      p.drawRect(QRectF(-s * 0.07, -s * 0.48, s * 0.14, s * 0.2));
      p.restore();
    }
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, s * 0.3, s * 0.3);
    p.drawEllipse(c, s * 0.1, s * 0.1);
  };
}

Glyph PlayFilm() {
  return [](QPainter& p, double s) {
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(s * 0.05, s * 0.15, s * 0.9, s * 0.7), s * 0.08, s * 0.08);
    p.setBrush(p.pen().color());
    p.drawPolygon(QPolygonF({QPointF(s * 0.4, s * 0.32), QPointF(s * 0.68, s * 0.5), QPointF(s * 0.4, s * 0.68)}));
  };
}

Glyph Monitor() {
  return [](QPainter& p, double s) {
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(s * 0.05, s * 0.1, s * 0.9, s * 0.6));
    p.drawLine(QPointF(s * 0.5, s * 0.7), QPointF(s * 0.5, s * 0.85));
    p.drawLine(QPointF(s * 0.3, s * 0.9), QPointF(s * 0.7, s * 0.9));
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(s * 0.5, s * 0.4), s * 0.12, s * 0.12);
  };
}

Glyph QuestionMark() {
  return [](QPainter& p, double s) {
    p.drawEllipse(QRectF(0, 0, s, s));
    // The disc has already been filled in the symbol's colour, so the mark needs a contrasting
    // pen. Changing it after the ellipse keeps the disc's own outline.
    p.setPen(Qt::white);
    p.setFont(UiFont(static_cast<int>(s * 0.75), true));
    p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("?"));
  };
}

Glyph Speaker() {
  return [](QPainter& p, double s) {
    p.drawPolygon(QPolygonF({QPointF(s * 0.05, s * 0.35), QPointF(s * 0.3, s * 0.35), QPointF(s * 0.55, s * 0.1),
                             QPointF(s * 0.55, s * 0.9), QPointF(s * 0.3, s * 0.65), QPointF(s * 0.05, s * 0.65)}));
    p.setBrush(Qt::NoBrush);
    // Starts 60 degrees below three o'clock and sweeps 120 degrees anticlockwise, which gives a
    // sound wave bulging to the right.
    p.drawArc(QRectF(s * 0.45, s * 0.25, s * 0.4, s * 0.5), -60 * 16, 120 * 16);
  };
}

// Ignores the colour set by the caller, so the dot stays red in both skins and in the hover state.
Glyph RecordDot() {
  return [](QPainter& p, double s) {
    p.setBrush(QColor(0xE0, 0x20, 0x20));
    p.setPen(QColor(0xA0, 0x10, 0x10));
    p.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
  };
}

Glyph Microphone() {
  return [](QPainter& p, double s) {
    p.drawRoundedRect(QRectF(s * 0.35, s * 0.05, s * 0.3, s * 0.5), s * 0.15, s * 0.15);
    p.setBrush(Qt::NoBrush);
    // Sweeps from nine o'clock through the bottom to three o'clock, forming a cradle under the
    // capsule. Its lowest point is at 0.7 s, where the stand begins.
    p.drawArc(QRectF(s * 0.2, s * 0.25, s * 0.6, s * 0.45), 180 * 16, 180 * 16);
    p.drawLine(QPointF(s * 0.5, s * 0.7), QPointF(s * 0.5, s * 0.9));
  };
}

Glyph Sliders() {
  return [](QPainter& p, double s) {
    for (int i = 0; i < 3; ++i) {
      // The remainder puts the knobs at uneven heights: for i = 0, 1 and 2 they lie at 0.5 s, 0.7
      // s and 0.3 s, on lines at 0.2 s, 0.5 s and 0.8 s.
      const double x = s * (0.2 + 0.3 * i), k = s * (0.3 + 0.2 * ((i + 1) % 3));
      p.drawLine(QPointF(x, s * 0.05), QPointF(x, s * 0.95));
      p.drawRect(QRectF(x - s * 0.1, k - s * 0.06, s * 0.2, s * 0.12));
    }
  };
}

Glyph InfoLetter() {
  return [](QPainter& p, double s) {
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9));
    p.drawLine(QPointF(s * 0.5, s * 0.42), QPointF(s * 0.5, s * 0.75));
    p.drawPoint(QPointF(s * 0.5, s * 0.27));
  };
}

Glyph Eraser() {
  return [](QPainter& p, double s) {
    p.drawPolygon(QPolygonF({QPointF(s * 0.1, s * 0.6), QPointF(s * 0.55, s * 0.15), QPointF(s * 0.9, s * 0.5),
                             QPointF(s * 0.5, s * 0.9), QPointF(s * 0.3, s * 0.9)}));
  };
}

Glyph ClockFace() {
  return [](QPainter& p, double s) {
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9));
    p.drawLine(QPointF(s / 2, s / 2), QPointF(s / 2, s * 0.22));
    p.drawLine(QPointF(s / 2, s / 2), QPointF(s * 0.72, s * 0.6));
  };
}

Glyph Disk() {
  return [](QPainter& p, double s) {
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
    p.drawRect(QRectF(s * 0.3, s * 0.1, s * 0.4, s * 0.25));
    p.drawRect(QRectF(s * 0.25, s * 0.55, s * 0.5, s * 0.35));
  };
}

Glyph Folder() {
  return [](QPainter& p, double s) {
    p.drawPolygon(QPolygonF({QPointF(s * 0.05, s * 0.2), QPointF(s * 0.4, s * 0.2), QPointF(s * 0.5, s * 0.32),
                             QPointF(s * 0.95, s * 0.32), QPointF(s * 0.95, s * 0.85), QPointF(s * 0.05, s * 0.85)}));
  };
}

Glyph Skip(bool forward) {
  return [forward](QPainter& p, double s) {
    p.save();
    // Mirrors the forward symbol by mapping x to s - x. The shift has to come before the scale,
    // otherwise the picture would land left of the square. The bar at 0.72 s to 0.84 s moves to
    // 0.16 s to 0.28 s.
    if (!forward) {
      p.translate(s, 0);
      p.scale(-1, 1);
    }
    p.drawPolygon(QPolygonF({QPointF(s * 0.15, s * 0.15), QPointF(s * 0.7, s * 0.5), QPointF(s * 0.15, s * 0.85)}));
    p.drawRect(QRectF(s * 0.72, s * 0.15, s * 0.12, s * 0.7));
    p.restore();
  };
}

// ---- pictures ----

class SkinWriter {
 public:
  // The scheme is kept by reference and must outlive the writer, which holds for the two
  // constants. The folder is given without a trailing slash because Path adds one.
  SkinWriter(const QString& folder, const Scheme& sc) : dir_(folder), sc_(sc) {}

  // SkinIni has to stay behind the picture steps: it opens its file without creating the folder,
  // and relies on Save having made it.
  void WriteAll() {
    MessageBox();
    PtzPanel();
    MainWindow();
    TreeImages();
    Player();
    Forms();
    SkinIni();
  }

 private:
  QString Path(const QString& name) const { return dir_ + "/" + name; }
  void Put(const QString& name, const QImage& img) { Save(img, Path(name)); }

  // Three states named base + suffixes (normal, over, down).
  void Trio(const QString& base, const QString& ext, const QString& over, const QString& down, int w, int h,
            const Glyph& glyph, bool bitmap = false) {
    // The suffix goes between base and extension: close with ".png", "1" and "2" gives close.png,
    // close1.png and close2.png.
    Put(base + ext, GlyphButton(w, h, sc_, State::Normal, glyph, bitmap));
    Put(base + over + ext, GlyphButton(w, h, sc_, State::Over, glyph, bitmap));
    Put(base + down + ext, GlyphButton(w, h, sc_, State::Down, glyph, bitmap));
  }
  // A PTZ button pair: normal and pressed (also the hover picture).
  void Pair(const QString& normal, const QString& pressed, int side, const Glyph& glyph) {
    Put(normal, GlyphButton(side, side, sc_, State::Normal, glyph));
    Put(pressed, GlyphButton(side, side, sc_, State::Down, glyph));
  }

  QImage Bar(int w, int h, bool bitmap, const QColor& from, const QColor& to) const {
    QImage img(w, h, bitmap ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    // The image starts with undefined pixels and is not cleared first, because the opaque gradient
    // below covers its whole area. The darker line on the last row gives the bar a lower edge.
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(img.rect(), g);
    p.setPen(to.darker(130));
    p.drawLine(0, h - 1, w, h - 1);
    return img;
  }

  // The logo takes 70 percent of the height, with 10 pixels before and after it. At h = 48 it is
  // 33.6 wide, starts 7.2 from the top, and the text begins at x = 53.6.
  QImage TextBar(int w, int h, const QString& text, int pixels) const {
    QImage img = Bar(w, h, false, sc_.top, sc_.bottom);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    DrawLogo(p, QRectF(10, (h - h * 0.7) / 2, h * 0.7, h * 0.7));
    p.setPen(sc_.text);
    p.setFont(UiFont(pixels, true));
    p.drawText(QRectF(h * 0.7 + 20, 0, w - h, h), Qt::AlignVCenter | Qt::AlignLeft, text);
    return img;
  }

  // Sizes are all taken from r, so the logo scales with the bar. The painter belongs to the
  // caller, hence the save and restore around the changes to pen and brush.
  void DrawLogo(QPainter& p, const QRectF& r) const {
    p.save();
    p.setPen(QPen(sc_.accent.darker(120), std::max(1.0, r.width() / 14)));
    p.setBrush(sc_.accent);
    p.drawEllipse(r);
    p.setBrush(Qt::white);
    p.drawEllipse(r.center(), r.width() * 0.22, r.width() * 0.22);
    p.setBrush(sc_.glyph);
    p.drawEllipse(r.center(), r.width() * 0.1, r.width() * 0.1);
    p.restore();
  }

  void MessageBox() {
    QImage bar = Bar(347, 26, false, sc_.barDark.lighter(130), sc_.barDark);
    Put("MsgBar.png", bar);
    Trio("MsgboxClose", ".png", "1", "2", 18, 18, Cross());
    // These are plain faces without a symbol, since the caption is to stand on them. The loop
    // pairs each file name with the state it shows.
    for (auto [name, state] : {std::pair{"Normalbtn.bmp", State::Normal}, std::pair{"Normalbtn1.bmp", State::Over},
                               std::pair{"Normalbtn2.bmp", State::Down}})
      Put(name, Face(75, 25, sc_, state, true));
    Put("Question.png", Icon(32, sc_.accent, QuestionMark(), false));
  }

  void PtzPanel() {
    Pair("Up1.png", "Up2.png", 32, Arrow(0));
    Pair("Down1.png", "Down2.png", 32, Arrow(1));
    Pair("left1.png", "left2.png", 32, Arrow(2));
    Pair("right1.png", "right2.png", 32, Arrow(3));
    Pair("HPatrol.png", "HPatrol1.png", 28, DoubleArrow(true));
    Pair("VPatrol.png", "VPatrol1.png", 28, DoubleArrow(false));
    Pair("zoomin.png", "zoomin1.png", 28, Magnifier(1));
    Pair("ZoomOut.png", "ZoomOut1.png", 28, Magnifier(-1));
    Pair("MirrorLR.png", "MirrorLR1.png", 28, Mirror(true));
    Pair("MirrorUD.png", "MirrorUD1.png", 28, Mirror(false));
    Pair("FocusAdd.png", "FocusAdd1.png", 28, Focus(1));
    Pair("FocusDel.png", "FocusDel1.png", 28, Focus(-1));
    Pair("IR.png", "IR1.png", 28, Infrared());
    Pair("LED.png", "LED1.png", 28, Bulb());
    Pair("PointAdd.png", "PointAdd1.png", 28, Pin(0));
    Pair("PointCall.png", "PointCall1.png", 28, Pin(1));
    Put("ptzback.png", PtzBackground(sc_));
  }

  void MainWindow() {
    Trio("Ulogin", ".png", "1", "2", 24, 24, Person());
    Trio("lock", ".png", "1", "2", 24, 24, Padlock());
    Trio("mini", ".png", "1", "2", 24, 24, Minimise());
    Trio("Maximize", ".png", "1", "2", 24, 24, Maximise());
    Trio("close", ".png", "1", "2", 24, 24, Cross());
    Trio("preview", ".png", "1", "2", 72, 56, Monitor());
    Trio("setup", ".png", "1", "2", 72, 56, Gear());
    Trio("player", ".png", "1", "2", 72, 56, PlayFilm());
    Trio("record", ".png", "1", "2", 72, 56, RecordDot());
    Trio("tools", ".png", "1", "2", 72, 56, Sliders());
    Trio("AddCamera", ".png", "1", "2", 24, 24, Camera(1));
    Trio("DelCamera", ".png", "1", "2", 24, 24, Camera(2));
    Trio("ModCamera", ".png", "1", "2", 24, 24, Camera(3));
    Trio("VAdd", ".png", "1", "2", 24, 24, Camera(1));
    // The device tree's tool bar: find, expand, collapse, open all, search
    // the network, fold away.
    Trio("TreeFind", ".png", "1", "2", 24, 24, Magnifier(0));
    Trio("TreeExpand", ".png", "1", "2", 24, 24, Arrow(1));
    Trio("TreeCollapse", ".png", "1", "2", 24, 24, Arrow(0));
    Trio("TreePlayAll", ".png", "1", "2", 24, 24, PlayFilm());
    Trio("TreeOnline", ".png", "1", "2", 24, 24, Waves());
    Trio("TreeFlex", ".png", "1", "2", 24, 24, Arrow(2));
    for (auto [name, state] :
         {std::pair{"tbs_1.bmp", State::Normal}, std::pair{"tbs_2.bmp", State::Over}, std::pair{"tbs_3.bmp", State::Down}})
      Put(name, Face(80, 26, sc_, state, true, 3));
    Put("Navigation_tb.bmp", Bar(222, 30, true, sc_.bar.lighter(110), sc_.bar.darker(110)));
    Put("tblong.bmp", Bar(1024, 30, true, sc_.bar.lighter(110), sc_.bar.darker(110)));
    Put("topback.jpg", Bar(1280, 64, false, sc_.barDark.lighter(140), sc_.barDark));
    const QColor& glyph = sc_.glyph;
    Put("ico/45.bmp", Icon(20, glyph, InfoLetter(), true));
    Put("ico/21.bmp", Icon(20, glyph, Camera(), true));
    Put("ico/25.bmp", Icon(20, glyph, Speaker(), true));
    Put("ico/43.bmp", Icon(20, glyph, RecordDot(), true));
    Put("ico/40.bmp", Icon(20, glyph, Microphone(), true));
    Put("ico/39.bmp", Icon(20, glyph, Sliders(), true));
    const QString product = QStringLiteral("Network Video Surveillance Software");
    Put("title1.png", TextBar(420, 48, QStringLiteral("网络视频监控软件"), 24));
    Put("title_en1.png", TextBar(420, 48, product, 18));
    Put("title_Ita1.png", TextBar(420, 48, QStringLiteral("Software di videosorveglianza in rete"), 17));
    Put("title.png", TextBar(400, 60, QStringLiteral("网络视频监控软件"), 26));
    Put("title_en.png", TextBar(400, 60, product, 18));
    Put("title_Ita.png", TextBar(400, 60, QStringLiteral("Software di videosorveglianza in rete"), 17));
    Put("DlgTitle.png", Bar(600, 56, false, sc_.top, sc_.bottom));
  }

  // The device tree's node pictures, read by number (500 + n) over the
  // tree's own: root, layer, device online and offline, channel, camera
  // group, the recording mark and the "Add Camera" placeholder.
  void TreeImages() {
    // Fixed colours instead of the scheme's keep most nodes alike in both skins. The folder
    // numbered 10 is the exception and takes the accent colour.
    const QColor ink(0x1F, 0x4E, 0x8C), online(0x1E, 0x9A, 0x3C), offline(0x8A, 0x8A, 0x8A), rec(0xD8, 0x24, 0x24);
    const std::pair<int, QImage> images[] = {
        {0, Icon(16, ink, Monitor(), false)},      {1, Icon(16, ink, Folder(), false)},
        {3, Icon(16, ink, Folder(), false)},       {4, Icon(16, online, Camera(), false)},
        {5, Icon(16, offline, Camera(), false)},   {6, Icon(16, ink, Camera(), false)},
        {10, Icon(16, sc_.accent, Folder(), false)}, {11, Icon(16, rec, RecordDot(), false)},
        {12, Icon(16, online, Camera(1), false)},
    };
    for (const auto& [n, image] : images) Put(QStringLiteral("ico/%1.ico").arg(500 + n), image);
  }

  void Player() {
    Put("Playertb.jpg", Bar(1024, 36, false, sc_.bar.lighter(115), sc_.barDark));
    QImage search = GlyphButton(80, 26, sc_, State::Normal, Magnifier(1));
    Put("searchfile.png", search);
    const Glyph tools[] = {Eraser(), ClockFace(), Disk(), Folder(), Magnifier(1), Skip(false), Skip(true)};
    // The position in the array decides the file name, from 4000.png for the eraser to 4006.png
    // for the forward skip. Reordering the array would swap pictures, and a new entry needs the
    // loop's bound raised.
    for (int i = 0; i < 7; ++i) Put(QStringLiteral("ico/%1.png").arg(4000 + i), Icon(24, sc_.glyph, tools[i], false));
  }

  void Forms() {
    for (auto [name, state] : {std::pair{"NBar_1.bmp", State::Normal}, std::pair{"NBar_2.bmp", State::Over},
                               std::pair{"NBar_3.bmp", State::Down}})
      Put(name, Face(140, 30, sc_, state, true, 3));
  }

  void SkinIni() {
    QFile f(Path("skin.ini"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    // Values are written in decimal, so 0xF0CAA6 appears as 15780518. Lines end in CR LF, and
    // opening with Truncate replaces the contents of an earlier file.
    const auto line = [&f](const char* key, unsigned v) { f.write(QStringLiteral("%1=%2\r\n").arg(key).arg(v).toUtf8()); };
    f.write("[COLOR]\r\n");
    line("PlayDateColor", sc_.dateColor);
    line("DeviceTreeColor", sc_.tree);
    line("PlayTimeBarTitle", sc_.timeBarTitle);
    line("PlayTimeBarColor", sc_.timeBarColor);
    line("MainColor", sc_.main);
    line("MessageBoxColor", sc_.messageBox);
    line("PreviewBarColor", sc_.previewBar);
  }

 public:
  // Static and public so that WriteSkins can also draw it without a writer. The outer circle spans
  // 2 to 188 with a pen 2 wide, so its edge stays inside the 190 pixel image, and the inner ring
  // of 70 shares its centre at 95.
  static QImage PtzBackground(const Scheme& sc) {
    QImage img(190, 190, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(95, 95, 95);
    g.setColorAt(0, sc.top);
    g.setColorAt(1, sc.bottom);
    p.setBrush(g);
    p.setPen(QPen(sc.border, 2));
    p.drawEllipse(QRectF(2, 2, 186, 186));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(60, 60, 70, 70));
    return img;
  }

 private:
  QString dir_;
  const Scheme& sc_;
};

// The coordinates are fixed for 500 by 300. The logo and the two text lines sit at the lower left,
// with both texts starting at x = 120 and having 370 pixels of width.
QImage Splash(const QString& text, const QString& sub) {
  QImage img(500, 300, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient g(0, 0, 500, 300);
  g.setColorAt(0, QColor(0x1C, 0x3F, 0x6E));
  g.setColorAt(1, QColor(0x06, 0x12, 0x26));
  p.fillRect(img.rect(), g);
  // A wall of camera tiles fading into the background.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) {
      p.setPen(Qt::NoPen);
      // The opacity repeats along the diagonals as 18, 26 and 34 out of 255, which keeps the tiles
      // faint. With steps of 42 the last column starts at 460 and ends at 498, just inside the
      // picture.
      p.setBrush(QColor(0x5A, 0x9B, 0xE6, 18 + 8 * ((r + c) % 3)));
      p.drawRoundedRect(QRectF(250 + c * 42, 20 + r * 34, 38, 30), 3, 3);
    }
  p.setPen(QPen(QColor(0x8C, 0xC4, 0xFF), 4));
  p.setBrush(QColor(0x2F, 0x8F, 0xE0));
  p.drawEllipse(QRectF(40, 150, 64, 64));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(72, 182), 14, 14);
  p.setPen(Qt::white);
  p.setFont(UiFont(26, true));
  p.drawText(QRectF(120, 150, 370, 40), Qt::AlignLeft | Qt::AlignVCenter, text);
  p.setPen(QColor(0xB0, 0xD0, 0xF0));
  p.setFont(UiFont(14));
  p.drawText(QRectF(120, 190, 370, 30), Qt::AlignLeft | Qt::AlignVCenter, sub);
  return img;
}

// The busy animation: twelve dots on a ring, one bright dot going round with
// a fading trail; frames of 32 x 32 side by side.
QImage BusyAnimation() {
  constexpr int kFrames = 12, kSide = 32;
  // The strip is 12 * 32 = 384 pixels wide. A reader has to cut it by the same frame size.
  QImage strip(kFrames * kSide, kSide, QImage::Format_ARGB32);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int f = 0; f < kFrames; ++f) {
    const QPointF c(f * kSide + kSide / 2.0, kSide / 2.0);
    for (int d = 0; d < kFrames; ++d) {
      // Adding kFrames keeps the left side of the remainder positive. In frame 0 dot 0 has age 0
      // and dot 11 has age 1, so the trail lies behind the leading dot, and the last frame leads
      // back to the first without a jump.
      const int age = (f - d + kFrames) % kFrames;  // 0: the leading dot
      // Subtracting a quarter turn puts dot 0 at the top. As y grows downwards, rising angles go
      // clockwise.
      const double a = d * 2 * M_PI / kFrames - M_PI / 2;
      const QPointF at = c + QPointF(std::cos(a), std::sin(a)) * 11.5;
      QColor colour(0x1F, 0x6F, 0xD0);
      // The fade stops at 40 so that the whole ring stays visible: age 1 gives 223, age 6 gives
      // 63, and age 7 would give 31 but is held at 40.
      colour.setAlpha(std::max(40, 255 - age * 32));
      p.setBrush(colour);
      // The radius shrinks from 3.6 to no less than 2. The largest dot reaches 11.5 + 3.6 = 15.1
      // from the centre, under the 16 available, so it does not spill into the next frame.
      const double r = age == 0 ? 3.6 : std::max(2.0, 3.2 - age * 0.15);
      p.drawEllipse(at, r, r);
    }
  }
  return strip;
}

// The product name for the top bar, light with a dark outline so that it
// reads on either skin's bar; in two lines (broken at the space nearest the
// middle), as wide as they are, so that it keeps its room beside the page
// and split buttons of a bar 1280 pixels wide.
QImage TitlePicture(const QString& text) {
  int cut = -1;
  // The strict comparison keeps the earlier space on a tie. For "Network Video Surveillance
  // Software", 35 characters long, the middle is 17 and the spaces are at 7, 13 and 26, so the cut
  // falls at 13, after "Video". The space itself is dropped, and a text without one stays on a
  // single line.
  for (int i = 0; i < text.size(); ++i)
    if (text[i] == ' ' && (cut < 0 || std::abs(i - text.size() / 2) < std::abs(cut - text.size() / 2))) cut = i;
  const QStringList lines =
      cut < 0 ? QStringList{text} : QStringList{text.left(cut), text.mid(cut + 1)};
  const QFont font = UiFont(17, true);
  QPainterPath path;
  for (int i = 0; i < lines.size(); ++i) path.addText(0, i * 20, font, lines[i]);
  const QRectF box = path.boundingRect();
  QImage img(static_cast<int>(std::ceil(box.width())) + 8, 44, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The bounding box does not start at the origin, since letters rise above their baseline, so its
  // left and top are subtracted. The 4 pixels on each side leave room for the 1.5 by which the pen
  // extends past the letters.
  path.translate(4 - box.left(), (img.height() - box.height()) / 2 - box.top());
  p.setPen(QPen(QColor(0x10, 0x2A, 0x50), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  // Filling comes after stroking so that white covers the inner half of the outline. The other way
  // round the dark pen would eat into the strokes of the letters.
  p.fillPath(path, Qt::white);
  return img;
}

QImage LogoPicture() {
  QImage img(44, 44, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x8C, 0xC4, 0xFF), 3));
  p.setBrush(QColor(0x2F, 0x8F, 0xE0));
  p.drawEllipse(QRectF(3, 3, 38, 38));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(22, 22), 9, 9);
  p.setBrush(QColor(0x10, 0x2A, 0x50));
  p.drawEllipse(QPointF(22, 22), 4, 4);
  return img;
}

// What an idle preview window shows: a dark field with a faint camera.
QImage IdleWindowPicture() {
  QImage img(352, 288, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, img.height());
  g.setColorAt(0, QColor(0x1A, 0x22, 0x2E));
  g.setColorAt(1, QColor(0x0C, 0x10, 0x16));
  p.fillRect(img.rect(), g);
  const double s = 120;
  // Moves the origin only after the background is filled, because the fill uses image coordinates.
  // The symbol's square of 120 then starts at (116, 84), centred in 352 by 288.
  p.translate((img.width() - s) / 2, (img.height() - s) / 2);
  const QColor faint(0x3A, 0x4A, 0x5E);
  p.setPen(QPen(faint, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(faint);
  // Builds the camera symbol and runs it at once on this painter, whose pen and brush were set
  // just before as a Glyph expects.
  Camera()(p, s);
  return img;
}

int WriteSkins(const QString& programFolder) {
  for (const Scheme* sc : {&kBlue, &kBlack}) SkinWriter(programFolder + "/skin/" + sc->name, *sc).WriteAll();
  const QString sub = QStringLiteral("Live view · Recording · Playback · Alarms · E-map");
  // The later saves are joined with &=, which does not short-circuit, so one failed picture does
  // not stop the rest from being written.
  bool ok = Save(Splash(QStringLiteral("网络视频监控软件"), sub), programFolder + "/QZM.jpg");
  ok &= Save(Splash(QStringLiteral("Network Video Surveillance"), sub), programFolder + "/QZM_en.jpg");
  ok &= Save(Splash(QStringLiteral("Videosorveglianza in rete"), sub), programFolder + "/QZM_Ita.jpg");
  ok &= Save(SkinWriter::PtzBackground(kBlue), programFolder + "/ptzback.png");
  ok &= Save(TitlePicture(QStringLiteral("Network Video Surveillance Software")), programFolder + "/appname_en.png");
  ok &= Save(LogoPicture(), programFolder + "/logo.png");
  ok &= Save(IdleWindowPicture(), programFolder + "/VideoBack.jpg");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt needs this object before fonts can be used, so it comes ahead of both modes. It also
  // removes the options Qt itself understands from argc and argv, which is why the arguments are
  // counted afterwards.
  QGuiApplication app(argc, argv);
  // Names the font to fall back on where the first one is not installed, so that the Chinese
  // titles still find their characters.
  QFont::insertSubstitution(QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"));
  if (argc == 3 && std::string(argv[1]) == "--skins") return WriteSkins(QString::fromLocal8Bit(argv[2]));
  if (argc == 3 && std::string(argv[1]) == "--animation")
    return Save(BusyAnimation(), QString::fromLocal8Bit(argv[2])) ? 0 : 1;
  std::fprintf(stderr, "usage: skinpaint --skins <program folder> | --animation <file.png>\n");
  // Exit code 2 marks wrong arguments, apart from 1, which is returned when a picture could not be
  // saved.
  return 2;
}
