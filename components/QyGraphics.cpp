#include "components/QyGraphics.h"

#include "components/QyFonts.h"

#include <QApplication>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

// Every control draws through this unit, so every program that links one
// has the font mapping from the moment its application object exists, also
// for forms that name a font themselves.
Q_COREAPP_STARTUP_FUNCTION(InstallFontSubstitutes)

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

QImage WithTransparentColor(const QImage& image, QRgb key) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  key |= 0xFF000000u;
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((line[x] | 0xFF000000u) == key) line[x] = 0;
  }
  return out;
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

TImage::TImage(QWidget* owner) : QWidget(owner) {}

void TImage::SetPicture(const TPicture& picture) {
  picture_ = picture;
  if (AutoSize && !picture_.Empty()) resize(picture_.Image().size());
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (picture_.Empty()) return;
  QPainter p(this);
  QImage img = picture_.Image();
  // A transparent bitmap lets its bottom-left pixel's colour through.
  if (Transparent && picture_.IsBitmap()) img = WithTransparentColor(img, img.pixel(0, img.height() - 1));
  if (Stretch) {
    p.drawImage(rect(), img);
  } else if (Center) {
    p.drawImage((width() - img.width()) / 2, (height() - img.height()) / 2, img);
  } else {
    p.drawImage(0, 0, img);
  }
}

void TImage::mousePressEvent(QMouseEvent* e) {
  if (OnMouseDown) OnMouseDown(this, e->button(), e->modifiers(), e->position().toPoint());
}

void TImage::mouseReleaseEvent(QMouseEvent* e) {
  // A click is a left release over the control, as the press began on it.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
    OnClick(this);
  if (OnMouseUp) OnMouseUp(this, e->button(), e->modifiers(), e->position().toPoint());
}
