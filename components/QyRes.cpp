/*
 * Paints the program's small pictures at run time instead of loading them: a 7 x 7 arrow on a
 * magenta key colour, and an icon drawn at the square size asked for. ProgramIcon bundles frame 0
 * of that icon in four sizes.
 */
#include "components/QyRes.h"

#include <QPainter>
#include <QPainterPath>

QImage ResourceBitmap(int id) {
  if (id != kArrowBitmap) return {};
  QImage img(7, 7, QImage::Format_RGB888);
  img.fill(QColor(255, 0, 255));
  // Rows 3, 4 and 5 hold 5, 3 and 1 black pixels.
  for (int row = 3; row <= 5; ++row)
    for (int x = row - 2; x <= 8 - row; ++x) img.setPixelColor(x, row, Qt::black);
  return img;
}

QImage ProgramIconImage(int frame, int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes below are laid out on a 32-unit grid, so size 16 halves each coordinate.
  p.scale(size / 32.0, size / 32.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1E, 0x5A, 0xA8));
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  // Camera body and lens.
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(5, 12, 16, 11), 2, 2);
  QPainterPath lens;
  lens.moveTo(21, 15.5);
  lens.lineTo(27, 12.5);
  lens.lineTo(27, 22.5);
  lens.lineTo(21, 19.5);
  lens.closeSubpath();
  p.drawPath(lens);
  p.setBrush(QColor(0xE0, 0x30, 0x30));
  p.drawEllipse(QPointF(9, 15.5), 1.6, 1.6);
  // Signal arcs above the camera: frame n lights n of them.
  QPen arc(QColor(0xFF, 0xD2, 0x4A), 1.6);
  arc.setCapStyle(Qt::RoundCap);
  p.setPen(arc);
  p.setBrush(Qt::NoBrush);
  // The remainder wraps the count: frame 5 lights one arc, frame 4 none. Radii grow 2.5, 5, 7.5
  // around (13, 10).
  for (int i = 0; i < (frame % 4); ++i) {
    const double r = 2.5 + 2.5 * i;
    p.drawArc(QRectF(13 - r, 10 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
  }
  return img;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48}) icon.addPixmap(QPixmap::fromImage(ProgramIconImage(0, size)));
  return icon;
}
