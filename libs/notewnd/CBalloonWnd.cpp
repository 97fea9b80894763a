/*
 * Shows a text in a tip cut out by a window mask and puts it away on timeout or click. ShowBalloon
 * only stores the request and starts the delay; the show tick computes the shape, shows the window
 * at alpha 0 and starts the display and fade timers. Layout leaves its result in shape_, which
 * mask, outline and painting read, so it runs before show. Timer, close button and clicks
 * elsewhere all end in HideBalloon, after which the balloon can be shown again.
 */
#include "libs/notewnd/CBalloonWnd.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace notewnd {

namespace {

const QColor kBalloonFrame(113, 186, 240);

QPainterPath RoundBody(const Box& b) {
  QPainterPath path;
  // The constants are whole corner widths and heights, while addRoundedRect takes radii, hence the
  // halves.
  path.addRoundedRect(QRectF(b.left, b.top, b.Width(), b.Height()), kBalloonCornerW / 2.0,
                      kBalloonCornerH / 2.0);
  return path;
}

QPolygon TailPolygon(const BalloonShape& s) {
  return QPolygon({QPoint(s.tail[0].x, s.tail[0].y), QPoint(s.tail[1].x, s.tail[1].y),
                   QPoint(s.tail[2].x, s.tail[2].y)});
}

// Answers the x of the screen's right edge, which BalloonLayout compares with a screen position: a
// screen starting at 100 and 1920 wide gives 2020. Without a screen it is 0.
int PrimaryScreenWidth() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().x() + s->geometry().width() : 0;
}

}  // namespace

CBalloonWnd::CBalloonWnd(QWidget* owner)
    : CLayeredWnd(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::WindowDoesNotAcceptFocus) {
  resize(1, 1);
}

CBalloonWnd::~CBalloonWnd() { WatchClicks(false); }

void CBalloonWnd::ShowBalloon(const QString& text, const QPoint* point, const NoteIcon& icon,
                              bool tailUp, int displayMs) {
  icon_ = icon;
  tailUp_ = tailUp;
  displayMs_ = displayMs;
  // The pointer is read now and not at the show tick, so moving the mouse during the delay does
  // not shift the balloon.
  point_ = point ? *point : QCursor::pos();
  text_ = text;
  timers_.Kill(kTimerShow);
  // Keeps the old display time from hiding a balloon still on screen before the show tick lays it
  // out anew.
  timers_.Kill(kTimerHide);
  update();
  timers_.Set(kTimerShow, kShowDelayMs);
}

void CBalloonWnd::Layout() {
  // Flags 0 leave word wrap off, so the width follows the longest line; line breaks in the text
  // still start new rows.
  const QRect measured = QFontMetrics(font_).boundingRect(QRect(), 0, text_);
  shape_ = BalloonLayout(measured.width(), measured.height(), icon_.Width(), icon_.Height(), tailUp_,
                         {point_.x(), point_.y()}, PrimaryScreenWidth());
  setGeometry(shape_.window.left, shape_.window.top, shape_.window.Width(), shape_.window.Height());
  const QPainterPath body = RoundBody(shape_.body);
  setMask(QRegion(body.toFillPolygon().toPolygon()) + QRegion(TailPolygon(shape_)));
  PlaceCloseButton(QPoint(shape_.close.x, shape_.close.y));
}

QPainterPath CBalloonWnd::Outline() const {
  QPainterPath tail;
  tail.addPolygon(QPolygonF(TailPolygon(shape_)));
  tail.closeSubpath();
  // Uniting the two paths removes the seam where the tail meets the body, so the frame is one
  // line.
  return RoundBody(shape_.body).united(tail);
}

void CBalloonWnd::Tick(int id) {
  switch (id) {
    case kTimerShow:
      timers_.Kill(kTimerShow);
      timers_.Kill(kTimerHide);
      StopFade();
      Layout();
      SetAlpha(0);
      show();
      WatchClicks(true);
      timers_.Set(kTimerHide, displayMs_);
      timers_.Set(kTimerFade, 100);
      break;
    case kTimerHide:
      HideBalloon();
      break;
    case kTimerFade:
      FadeTick(kFullAlpha);
      break;
    default:
      break;
  }
}

void CBalloonWnd::HideBalloon() {
  StopFade();
  timers_.Kill(kTimerHide);
  timers_.Kill(kTimerFade);
  hide();
  SetCloseState(kCloseNormal);
  WatchClicks(false);
}

// The program's clicks reach the balloon through an application-wide event
// filter instead of a mouse grab, which would hold the whole desktop's mouse
// for the display time.
void CBalloonWnd::WatchClicks(bool on) {
  // Keeps installing and removing paired; qApp is null when no application object exists.
  if (on == watching_ || !qApp) return;
  watching_ = on;
  if (on)
    qApp->installEventFilter(this);
  else
    qApp->removeEventFilter(this);
}

bool CBalloonWnd::eventFilter(QObject* watched, QEvent* e) {
  if (watching_ && e->type() == QEvent::MouseButtonRelease) {
    // Qt may also deliver the release to a window object that is not a widget; the cast drops it,
    // and only widgets count.
    auto* widget = qobject_cast<QWidget*>(watched);
    // The balloon's own clicks go to its handlers (the close button).
    if (widget && widget->window() != this) HideBalloon();
  }
  // The click is only observed and still reaches the widget it was meant for.
  return false;
}

void CBalloonWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int h = height();
  p.fillRect(rect(), palette().toolTipBase());
  for (int y = 0; y < h; ++y) {
    const Rgb c = BodyRowColour(y, h);
    p.setPen(QColor(c.r, c.g, c.b));
    p.drawLine(0, y, width() - 1, y);
  }
  p.setPen(QPen(kBalloonFrame, 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(Outline().translated(0.5, 0.5));
  p.setFont(font_);
  p.setPen(Qt::black);
  const Box& t = shape_.text;
  p.drawText(QRect(t.left, t.top, t.Width(), t.Height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             text_);
  if (icon_) p.drawPixmap(shape_.icon.x, shape_.icon.y, icon_.pixmap);
  DrawCloseButton(p);
}

void CBalloonWnd::mousePressEvent(QMouseEvent* e) {
  if (closeRect_.contains(e->position().toPoint())) {
    SetCloseState(kClosePressed);
    repaint();
    HideBalloon();
  }
}

void CBalloonWnd::mouseReleaseEvent(QMouseEvent*) {
  // A click on the body hides the balloon too. After a press on the close button watching_ is
  // already false, so its release does nothing.
  if (watching_) HideBalloon();
}

void CBalloonWnd::mouseMoveEvent(QMouseEvent* e) {
  SetCloseState(closeRect_.contains(e->position().toPoint()) ? kCloseHot : kCloseNormal);
}

}  // namespace notewnd
