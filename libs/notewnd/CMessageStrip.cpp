/*
 * Paints a one-line message band and keeps it as wide as its parent. Delay, fade and closing come
 * from the base class, while the fit and the painting are done here. A new width passes through
 * resizeEvent, which moves the close button's rectangle, so drawing and clicks agree on its place.
 */
#include "libs/notewnd/CMessageStrip.h"

#include <QPainter>

#include "libs/notewnd/NoteGeometry.h"

namespace notewnd {

CMessageStrip::CMessageStrip(QWidget* parent, const NoteIcon& icon)
    : CAttachedWnd(parent, icon, kFollowMs, kFadeMs) {
  // The parent must exist, as its width is read at once.
  setGeometry(0, 0, parent->width(), kStripHeight);
}

void CMessageStrip::ShowStrip(const QString& text, int displayMs) {
  SetMessage(text, displayMs);
  ShowSoon();
}

void CMessageStrip::FitToParent(int parentWidth) {
  setGeometry(0, 0, parentWidth, height());
  update();
}

void CMessageStrip::resizeEvent(QResizeEvent*) { PlaceCloseButton(QPoint(width() - 17, 4)); }

void CMessageStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(Alpha() / 255.0);
  p.fillRect(0, 0, width(), height() - 1, QColor(252, 252, 210));
  p.fillRect(0, height() - 2, width(), 2, QColor(250, 250, 240));
  p.setFont(font_);
  p.setPen(Qt::black);
  const int left = StripTextLeft(icon_.Width());
  p.drawText(QRect(left, 4, std::max(width() - left, 0), height() - 4),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text_);
  if (icon_) p.drawPixmap(4, 2, icon_.pixmap);
  DrawCloseButton(p);
}

}  // namespace notewnd
