#include "libs/notewnd/CMessageBubble.h"

#include <QMouseEvent>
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
    : CLayeredWnd(parent, Qt::Widget), parent_(parent) {
  icon_ = icon;
  hide();
  resize(0, 0);
}

void CMessageBubble::ShowBubble(const QString& text, int displayMs) {
  text_ = text;
  displayMs_ = displayMs;
  timers_.Kill(kTimerShow);
  update();
  if (!parent_) return;
  parentWidth_ = parent_->width();
  const QSize t = TextSize(font_, text_);
  setGeometry((parent_->width() - t.width()) / 2, BubbleTop(parent_->height(), t.height()),
              parent_->width(), kBubbleWindowHeight);
  timers_.Set(kTimerShow, kShowDelayMs);
  timers_.Set(kTimerFollow, kFollowMs);
}

void CMessageBubble::Close() {
  StopFade();
  timers_.KillAll();
  hide();
  closed_ = true;
}

void CMessageBubble::FollowParent() {
  if (!parent_ || parent_->width() == parentWidth_) return;
  parentWidth_ = parent_->width();
  move(BubbleLeft(parentWidth_, body_.width), BubbleTop(parent_->height(), height()));
}

void CMessageBubble::Tick(int id) {
  if (closed_) return;
  switch (id) {
    case kTimerShow: {
      timers_.Kill(kTimerShow);
      timers_.Kill(kTimerHide);
      StopFade();
      const QSize t = TextSize(font_, text_);
      body_ = BubbleSize(t.width(), t.height(), icon_.Width(), icon_.Height());
      QPainterPath round;
      round.addRoundedRect(QRectF(0, 0, body_.width, body_.height + 8), 2, 2);
      setMask(QRegion(round.toFillPolygon().toPolygon()));
      // The close button sits at the body's right edge: the window reaches
      // across the parent, but only the body is ever seen or clicked.
      PlaceCloseButton(QPoint(body_.width - 17, 4));
      parentWidth_ = -1;
      FollowParent();
      SetAlpha(0);
      show();
      raise();
      timers_.Set(kTimerHide, displayMs_);
      timers_.Set(kTimerFade, kFadeMs);
      break;
    }
    case kTimerHide:
      Close();
      break;
    case kTimerFade:
      FadeTick(255);
      break;
    case kTimerFollow:
      FollowParent();
      break;
    default:
      break;
  }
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
  if (CloseButtonState() != kCloseNormal) DrawCloseButton(p);
}

void CMessageBubble::mousePressEvent(QMouseEvent* e) {
  if (!closeRect_.contains(e->position().toPoint())) return;
  SetCloseState(kClosePressed);
  repaint();
  Close();
}

void CMessageBubble::mouseMoveEvent(QMouseEvent* e) {
  SetCloseState(closeRect_.contains(e->position().toPoint()) ? kCloseHot : kCloseNormal);
}

void CMessageBubble::leaveEvent(QEvent*) { SetCloseState(kCloseNormal); }

}  // namespace notewnd
