#pragma once
// Colours and pictures as the controls' properties hold them: a colour is a
// Windows colour value (0x00BBGGRR, or a system colour with the top bit set),
// a picture remembers which kind of file it came from, since only plain
// bitmaps take a caption and a grey copy.
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clGray = 0x808080;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clNone = 0x1FFFFFFF;
// System colours: resolved through the application's palette when drawn.
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);
constexpr TColor clBtnShadow = static_cast<TColor>(0xFF000010);
constexpr TColor clBtnHighlight = static_cast<TColor>(0xFF000014);
constexpr TColor clHighlight = static_cast<TColor>(0xFF00000D);

// The RGB colour of a colour value (system colours from the palette).
QColor ToQColor(TColor color);
// The colour value of an RGB colour.
TColor FromQColor(const QColor& color);

// A copy of image in which every pixel of colour key is see-through.
QImage WithTransparentColor(const QImage& image, QRgb key);

// A picture property: the image and the kind of file it was read from.
class TPicture {
 public:
  enum class Kind { None, Bitmap, Jpeg, Png, Other };

  TPicture() = default;
  // A plain bitmap made in code.
  static TPicture FromBitmap(const QImage& image);

  // Reads a picture file; false (and the picture unchanged) when it can't.
  bool LoadFromFile(const QString& path);
  void Assign(const TPicture& other) { *this = other; }
  void Clear() { *this = TPicture(); }

  bool Empty() const { return image_.isNull(); }
  bool IsBitmap() const { return kind_ == Kind::Bitmap && !image_.isNull(); }
  Kind kind() const { return kind_; }
  const QImage& Image() const { return image_; }
  QImage& Image() { return image_; }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }

 private:
  QImage image_;
  Kind kind_ = Kind::None;
};

// The picture control the picture buttons and panels are built on: it shows
// Picture, optionally stretched or centred, and reports clicks.
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* owner = nullptr);

  // The picture shown at this moment.
  const TPicture& Picture() const { return picture_; }
  void SetPicture(const TPicture& picture);

  bool AutoSize = false;
  bool Stretch = false;
  bool Center = false;
  bool Transparent = false;

  std::function<void(QWidget* sender)> OnClick;
  std::function<void(QWidget* sender, Qt::MouseButton, Qt::KeyboardModifiers, QPoint)> OnMouseDown;
  std::function<void(QWidget* sender, Qt::MouseButton, Qt::KeyboardModifiers, QPoint)> OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  TPicture picture_;
};
