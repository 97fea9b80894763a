/*
 * Paints a progress strip by turning a position into a wrapped fraction, the fraction into a pixel
 * width and each filled column into a ramp colour. The setters just store a value and ask for a
 * repaint.
 */
#include "components/ProgressBar.h"

#include <QPainter>

#include "compat/datetime.h"

TShapeProgress::TShapeProgress(QWidget* owner) : QWidget(owner) {}

void TShapeProgress::SetPosition(int value) {
  position_ = value;
  update();
}

void TShapeProgress::SetMax(int value) {
  // Fraction divides by this value, so zero must not be stored.
  max_ = value == 0 ? 1 : value;
  update();
}

double TShapeProgress::Fraction() const {
  // max_ + 1 overflows only at INT_MAX, where the strip is never full anyway.
  const std::int64_t wrap = static_cast<std::int64_t>(max_) + 1;
  // With max_ at 100, position 100 gives 1.0, 101 wraps to 0 and 150 gives 0.49.
  return static_cast<double>(position_ % wrap) / max_;
}

int TShapeProgress::FilledWidth() const {
  return static_cast<int>(BankersRound(width() * Fraction()));
}

QString TShapeProgress::PercentText() const {
  return QStringLiteral("%1%").arg(BankersRound(Fraction() * 100));
}

QColor TShapeProgress::RampColor(int c) const {
  const int w = width();
  // Halfway along a 200 pixel strip, a fade of 200 turns 255 into 155.
  return QColor(255 - MulDiv(c, FadeRed, w), 255 - MulDiv(c, FadeGreen, w),
                255 - MulDiv(c, FadeBlue, w));
}

void TShapeProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(BackColor));
  const int n = std::min(FilledWidth(), width());
  for (int c = 0; c < n; ++c) p.fillRect(c, 0, 1, height(), RampColor(c));
  if (!ShowPercent) return;
  int flags = Qt::AlignLeft | Qt::AlignTop;
  switch (PercentAlign) {
    case 0: flags = Qt::AlignLeft | Qt::AlignVCenter; break;
    case 1: flags = Qt::AlignRight | Qt::AlignVCenter; break;
    case 2: flags = Qt::AlignHCenter | Qt::AlignVCenter; break;
  }
  p.drawText(rect(), flags | Qt::TextSingleLine, PercentText());
}
