#include "libs/notewnd/CMessageStrip.h"

#include <QMouseEvent>
#include <QPainter>

#include "libs/notewnd/NoteGeometry.h"

namespace notewnd {

CMessageStrip::CMessageStrip(QWidget* parent, const NoteIcon& icon)
    : CLayeredWnd(parent, Qt::Widget), parent_(parent) {
  icon_ = icon;
  hide();
  setGeometry(0, 0, parent->width(), kStripHeight);
}

void CMessageStrip::ShowStrip(const QString& text, int displayMs) {
  text_ = text;
  displayMs_ = displayMs;
  timers_.Kill(kTimerShow);
  update();
  parentWidth_ = parent_ ? parent_->width() : 0;
  timers_.Set(kTimerShow, kShowDelayMs);
  timers_.Set(kTimerFollow, kFollowMs);
}

void CMessageStrip::Close() {
  StopFade();
  timers_.KillAll();
  hide();
  closed_ = true;
}

void CMessageStrip::Tick(int id) {
  if (closed_) return;
  switch (id) {
    case kTimerShow:
      timers_.Kill(kTimerShow);
      timers_.Kill(kTimerHide);
      StopFade();
      SetAlpha(0);
      show();
      raise();
      timers_.Set(kTimerHide, displayMs_);
      timers_.Set(kTimerFade, kFadeMs);
      break;
    case kTimerHide:
      Close();
      break;
    case kTimerFade:
      FadeTick(255);
      break;
    case kTimerFollow:
      if (parent_ && parent_->width() != parentWidth_) {
        parentWidth_ = parent_->width();
        setGeometry(0, 0, parentWidth_, height());
        update();
      }
      break;
    default:
      break;
  }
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

void CMessageStrip::mousePressEvent(QMouseEvent* e) {
  if (!closeRect_.contains(e->position().toPoint())) return;
  SetCloseState(kClosePressed);
  repaint();
  Close();
}

void CMessageStrip::mouseMoveEvent(QMouseEvent* e) {
  SetCloseState(closeRect_.contains(e->position().toPoint()) ? kCloseHot : kCloseNormal);
}

void CMessageStrip::leaveEvent(QEvent*) { SetCloseState(kCloseNormal); }

}  // namespace notewnd
