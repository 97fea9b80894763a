/*
 * Gives derived windows their numbered timers, a fade counted in ticks and a close button with
 * hover states. Qt timer events are turned into calls of Tick, where a derived class handles its
 * stages and calls FadeTick for the fade.
 */
#include "libs/notewnd/CLayeredWnd.h"

#include <QPainter>
#include <QTimerEvent>

#include "libs/notewnd/NoteGeometry.h"

namespace notewnd {

CLayeredWnd::CLayeredWnd(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), timers_(this) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Without tracking, move events arrive only while a button is held, and the close button would
  // not light up under the pointer.
  setMouseTracking(true);
  font_ = QFont(QStringLiteral("宋体"));
  font_.setPixelSize(12);
  closeNormal_ = OwnBitmap(6007);
  closeHot_ = OwnBitmap(6011);
  SetAlpha(0);
}

void CLayeredWnd::timerEvent(QTimerEvent* e) {
  if (const int id = timers_.IdOf(e->timerId())) Tick(id);
}

void CLayeredWnd::FadeTick(int full) {
  ++fadeCounter_;
  if (fadeCounter_ < kFadeTicks) {
    SetAlpha(FadeAlpha(fadeCounter_, full));
    return;
  }
  // The last tick also resets the counter, so the next fade starts from its first step.
  timers_.Kill(kTimerFade);
  fadeCounter_ = 0;
  SetAlpha(full);
}

// A window of its own fades as a whole; a child window paints its opacity.
void CLayeredWnd::SetAlpha(int alpha) {
  alpha_ = alpha;
  if (isWindow())
    setWindowOpacity(alpha / 255.0);
  else
    update();
}

void CLayeredWnd::SetCloseState(CloseState state) {
  if (state == closeState_) return;
  closeState_ = state;
  update(closeRect_);
}

void CLayeredWnd::StopFade() {
  timers_.Kill(kTimerFade);
  fadeCounter_ = 0;
}

void CLayeredWnd::PlaceCloseButton(QPoint at) { closeRect_ = QRect(at, closeNormal_.size()); }

void CLayeredWnd::DrawCloseButton(QPainter& p) {
  // The pressed state has no picture of its own: it is the hot one moved a pixel right and down.
  p.drawPixmap(closeRect_.topLeft() + (closeState_ == kClosePressed ? QPoint(1, 1) : QPoint()),
               closeState_ == kCloseNormal ? closeNormal_ : closeHot_);
}

}  // namespace notewnd
