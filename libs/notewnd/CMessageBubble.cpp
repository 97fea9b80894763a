/*
 * Shows one line of text in a dark box that a mask cuts out of a wider child window. ShowBubble
 * sets a first geometry; the base class's show tick then calls Arrange, which computes body_, sets
 * the mask and centres the body. FitToParent and paintEvent work from body_, so Arrange must fill
 * it first.
 */
#include "libs/notewnd/CMessageBubble.h"

#include <QPainter>
#include <QPainterPath>

namespace notewnd {

namespace {

const QColor kBubbleFill(69, 69, 69);

QSize TextSize(const QFont& font, const QString& text) {
  return QFontMetrics(font).boundingRect(QRect(), Qt::TextSingleLine, text).size();
}

}  // namespace

CMessageBubble::CMessageBubble(QWidget* parent, const NoteIcon& icon)
    : CAttachedWnd(parent, icon, kFollowMs, kFadeMs) {
  resize(0, 0);
}

void CMessageBubble::ShowBubble(const QString& text, int displayMs) {
  SetMessage(text, displayMs);
  if (!parent_) return;
  const QSize t = TextSize(font_, text_);
  setGeometry((parent_->width() - t.width()) / 2, BubbleTop(parent_->height(), t.height()),
              parent_->width(), kBubbleWindowHeight);
  ShowSoon();
}

void CMessageBubble::Arrange() {
  const QSize t = TextSize(font_, text_);
  body_ = BubbleSize(t.width(), t.height(), icon_.Width(), icon_.Height());
  QPainterPath round;
  // The text box starts at 4 and is as high as the body, so the 8 extra pixels leave 4 above and 4
  // below.
  round.addRoundedRect(QRectF(0, 0, body_.width, body_.height + 8), 2, 2);
  setMask(QRegion(round.toFillPolygon().toPolygon()));
  // The close button sits at the body's right edge: the window reaches
  // across the parent, but only the body is ever seen or clicked.
  PlaceCloseButton(QPoint(body_.width - 17, 4));
  FollowParent(true);
}

void CMessageBubble::FitToParent(int parentWidth) {
  // The visible body is centred, not the window: a parent 400 wide and a body of 100 give x 150.
  // FollowParent has already checked parent_.
  move(BubbleLeft(parentWidth, body_.width), BubbleTop(parent_->height(), height()));
}

void CMessageBubble::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(Alpha() / 255.0);
  p.fillRect(rect(), kBubbleFill);
  p.setFont(font_);
  p.setPen(Qt::white);
  const int left = 4 + (icon_ ? icon_.Width() + 10 : 0);
  p.drawText(QRect(left, 4, std::max(body_.width - left, 0), body_.height),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
  if (icon_) p.drawPixmap(9, (body_.height - icon_.Height()) / 2 + 4, icon_.pixmap);
  // The button shows only while hot or pressed, though its rectangle takes clicks all the time.
  if (CloseButtonState() != kCloseNormal) DrawCloseButton(p);
}

}  // namespace notewnd
