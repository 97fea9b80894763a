/*
 * Runs the life of a child window laid over its parent: a message is stored, a short delay passes,
 * then the window is arranged, shown at alpha 0 and faded in until its display timer closes it.
 * Timer ticks drive these stages through Tick. A derived class calls SetMessage before ShowSoon
 * and supplies the layout and the fit to the parent's width.
 */
#include "libs/notewnd/CAttachedWnd.h"

#include <QMouseEvent>

namespace notewnd {

CAttachedWnd::CAttachedWnd(QWidget* parent, const NoteIcon& icon, int followMs, int fadeMs)
    : CLayeredWnd(parent, Qt::Widget), parent_(parent), followMs_(followMs), fadeMs_(fadeMs) {
  icon_ = icon;
  hide();
}

void CAttachedWnd::SetMessage(const QString& text, int displayMs) {
  text_ = text;
  displayMs_ = displayMs;
  timers_.Kill(kTimerShow);
  update();
}

void CAttachedWnd::ShowSoon() {
  parentWidth_ = parent_ ? parent_->width() : 0;
  timers_.Set(kTimerShow, kShowDelayMs);
  timers_.Set(kTimerFollow, followMs_);
}

void CAttachedWnd::Close() {
  StopFade();
  timers_.KillAll();
  hide();
  closed_ = true;
}

void CAttachedWnd::FollowParent(bool always) {
  if (!parent_ || (!always && parent_->width() == parentWidth_)) return;
  parentWidth_ = parent_->width();
  FitToParent(parentWidth_);
}

void CAttachedWnd::Tick(int id) {
  // closed_ is never set back, so after Close no tick can show the window again.
  if (closed_) return;
  switch (id) {
    case kTimerShow:
      timers_.Kill(kTimerShow);
      timers_.Kill(kTimerHide);
      StopFade();
      Arrange();
      SetAlpha(0);
      show();
      raise();
      timers_.Set(kTimerHide, displayMs_);
      timers_.Set(kTimerFade, fadeMs_);
      break;
    case kTimerHide:
      Close();
      break;
    case kTimerFade:
      FadeTick(255);
      break;
    case kTimerFollow:
      FollowParent(false);
      break;
    default:
      break;
  }
}

void CAttachedWnd::mousePressEvent(QMouseEvent* e) {
  if (!closeRect_.contains(e->position().toPoint())) return;
  SetCloseState(kClosePressed);
  // repaint draws the pressed button at once; an update would wait for the event loop, and by then
  // Close has hidden the window.
  repaint();
  Close();
}

void CAttachedWnd::mouseMoveEvent(QMouseEvent* e) {
  SetCloseState(closeRect_.contains(e->position().toPoint()) ? kCloseHot : kCloseNormal);
}

void CAttachedWnd::leaveEvent(QEvent*) { SetCloseState(kCloseNormal); }

}  // namespace notewnd
