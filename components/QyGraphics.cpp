#include "components/QyGraphics.h"

#include <QApplication>
#include <QImageReader>
#include <QPalette>

QColor ToQColor(TColor color) {
  if (color < 0) {
    const QPalette palette = QApplication::palette();
    switch (color & 0xFF) {
      case 0x0D: return palette.color(QPalette::Highlight);
      case 0x10: return palette.color(QPalette::Dark);
      case 0x14: return palette.color(QPalette::Light);
      default: return palette.color(QPalette::Button);
    }
  }
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) {
  return color.red() | (color.green() << 8) | (color.blue() << 16);
}

TPicture TPicture::FromBitmap(const QImage& image) {
  TPicture p;
  p.image_ = image;
  p.kind_ = image.isNull() ? Kind::None : Kind::Bitmap;
  return p;
}

bool TPicture::LoadFromFile(const QString& path) {
  QImageReader reader(path);
  const QByteArray format = reader.format().toLower();
  QImage image = reader.read();
  if (image.isNull()) return false;
  image_ = std::move(image);
  if (format == "bmp") kind_ = Kind::Bitmap;
  else if (format == "jpeg" || format == "jpg") kind_ = Kind::Jpeg;
  else if (format == "png") kind_ = Kind::Png;
  else kind_ = Kind::Other;
  return true;
}
