#pragma once
// A one-line progress strip drawn as a colour ramp from white, with an
// optional percentage text. Its state is set in code; the timed message box
// uses it as its count-down strip.
#include <QString>
#include <QWidget>
#include <cstdint>

#include "components/QyGraphics.h"

class TShapeProgress : public QWidget {
  Q_OBJECT
 public:
  explicit TShapeProgress(QWidget* owner = nullptr);

  int Position() const { return position_; }
  void SetPosition(int value);
  int Max() const { return max_; }
  void SetMax(int value);  // 0 is stored as 1

  // Filled share of the strip: the position wraps at Max + 1.
  double Fraction() const;
  // The filled width in pixels for the current width.
  int FilledWidth() const;
  // "%d%%" of the fraction, rounded.
  QString PercentText() const;
  // The ramp's colour in pixel column c.
  QColor RampColor(int c) const;

  // 0 left, 1 right, 2 centre, anything else top-left without centring.
  std::uint8_t PercentAlign = 0;
  bool ShowPercent = false;
  TColor BackColor = clWhite;
  // How far each channel falls from 255 at the right end of the ramp.
  std::uint8_t FadeRed = 255;
  std::uint8_t FadeGreen = 255;
  std::uint8_t FadeBlue = 0;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int position_ = 0;
  int max_ = 100;
};
