/*
 * Places, animates and hides the toast. ShowToast stops any motion still running, settles the work
 * area and size, then starts either the slide-up timer or the opacity animation. When the display
 * time ends or the close button is clicked, the toast leaves the way it came, and both ways end in
 * Hidden, which posts the message set by SetInfo. offset_ is the height risen above the bottom
 * edge and is shared by both slide timers. SetInfo has to come before ShowToast, since compact_
 * decides the layout.
 */
#include "libs/notewnd/CToastDlg.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimerEvent>

#include "compat/messages.h"
#include "compat/qt/qtsink.h"
#include "libs/notewnd/CColorStatic.h"

namespace notewnd {

namespace {

constexpr int kFadeInMs = 50;
constexpr int kFadeOutMs = 100;
constexpr int kIconControlSide = 16;
constexpr int kSinkBelow = 200;  // where a sunk toast waits, below the work area
const QColor kFrame(130, 130, 130);

// Right and bottom are exclusive here, one more than QRect::right() and bottom(): x 0 and width
// 100 give 100, not 99.
Box BoxOf(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

QFont DialogFont() {
  QFont f(QStringLiteral("宋体"));
  f.setPointSize(9);
  return f;
}

}  // namespace

CToastDlg::CToastDlg(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      timers_(this),
      owner_(owner),
      monitorWindow_(owner) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFont(DialogFont());
  setMouseTracking(true);
  captionBar_ = OwnBitmap(135);
  closeButton_ = OwnBitmap(1320);
  message_ = new CColorStatic(this, Qt::black);
  icon_ = new CColorStatic(this);
  icon_->resize(kIconControlSide, kIconControlSide);
  icon_->SetIcon(OwnIcon(TMWND_ICON_INFO));
  captionLabel_ = new CColorStatic(this, Qt::white);
  QFont bold = font();
  bold.setPixelSize(12);
  bold.setBold(true);
  captionLabel_->setFont(bold);
  caption_ = QStringLiteral("提示框");
  titleIcon_ = OwnIcon(TMWND_ICON_INFO_TITLE);
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    const Box w = BoxOf(s->availableGeometry());
    // This area, a pixel larger on each side, remains in use when CurrentWorkArea finds no screen.
    work_ = {w.left - 1, w.top - 1, w.right + 1, w.bottom + 1};
  }
  resize(width_, height_);
  handle_ = compat::CreateQtSink(this, {});
}

CToastDlg::~CToastDlg() = default;

// The button is drawn from row 1, so the caption is one row higher than its picture.
int CToastDlg::CaptionHeight() const { return closeButton_.height() + 1; }

const NoteIcon& CToastDlg::BodyIcon() const { return icon_->Icon(); }

void CToastDlg::SetCaptionAndIcon(const NoteIcon& icon, const QString& caption) {
  caption_ = caption;
  // Reads the mode of the last SetInfo; changing the mode later does not move an icon already set.
  if (compact_)
    titleIcon_ = icon;
  else
    icon_->SetIcon(icon);
}

void CToastDlg::SetInfo(bool compact, HWND notifyWnd, UINT notifyMsg) {
  compact_ = compact;
  notifyWnd_ = notifyWnd;
  notifyMsg_ = notifyMsg;
}

int CToastDlg::Resize(int x, int y, int width, int height) {
  fixedX_ = x;
  fixedY_ = y;
  width_ = width;
  // The height passed in is that of the area below the caption: 100 with a button 20 high makes a
  // window of 121. Only a compact toast keeps this size, as ShowToast computes its own otherwise.
  // The fixed position counts only when fading.
  height_ = height + CaptionHeight();
  resize(std::max(width_, 1), std::max(height_, 1));
  return CaptionHeight();
}

void CToastDlg::SetMonitorWindow(QWidget* window) { monitorWindow_ = window; }

Box CToastDlg::CurrentWorkArea() const {
  // Once the monitored window is destroyed the QPointer is null and the primary screen takes over.
  QScreen* screen = monitorWindow_ ? monitorWindow_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return work_;
  return ToastWorkArea(BoxOf(screen->availableGeometry()));
}

// The message measured in its own font at the width of its control, so that
// a long line that wraps gets the rows it needs instead of being cut off.
int CToastDlg::MessageHeight() const {
  // Must match the width resizeEvent gives message_, or the text would be measured with other line
  // breaks than it is drawn with. The added blank below likewise matches the one CColorStatic
  // draws.
  const int width = kToastWidth - kIconControlSide - 40;
  const QFontMetrics fm(message_->font());
  return fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text_ + QLatin1Char(' ')).height();
}

void CToastDlg::StopMotion() {
  timers_.Kill(kTimerSlideUp);
  timers_.Kill(kTimerSlideDown);
  timers_.Kill(kTimerDisplay);
  // Stopping an animation midway emits no finished signal, so an interrupted fade out does not
  // reach Hidden.
  if (fade_) fade_->stop();
}

void CToastDlg::ShowToast(const QString& text, bool withCaption, const QString& caption,
                          const NoteIcon& icon, bool slide, int displayMs) {
  text_ = text;
  displayMs_ = displayMs;
  slide_ = slide;
  if (withCaption) SetCaptionAndIcon(icon, caption);
  StopMotion();
  work_ = CurrentWorkArea();
  if (compact_) {
    message_->hide();
    icon_->hide();
  } else {
    width_ = kToastWidth;
    height_ = kToastHeight;
    message_->show();
    icon_->show();
    message_->SetText(text_);
    height_ = ToastHeight(CaptionHeight(), MessageHeight());
  }
  // An earlier fade out leaves the opacity at 0, and a slide does not touch it, so it is restored
  // here.
  setWindowOpacity(1.0);
  if (slide_) {
    offset_ = 0;
    const Pt at = ToastSlidePos(work_, width_, offset_);
    setGeometry(at.x, at.y, width_, height_);
    timers_.Set(kTimerSlideUp, kTickMs);
  } else {
    const Pt at = ToastFadePos(work_, width_, height_, fixedX_, fixedY_);
    setGeometry(at.x, at.y, width_, height_);
    if (!fade_) {
      fade_ = new QPropertyAnimation(this, "windowOpacity", this);
    }
    // Drops the connection to Hidden made by an earlier fade out; otherwise the end of this fade
    // in would hide the toast.
    fade_->disconnect(this);
    fade_->setDuration(kFadeInMs);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->start();
    // The display time runs from the start of the fade in, whereas a sliding toast starts it only
    // on arrival. With 0 no timer is set and the toast stays until closed.
    if (displayMs_ > 0) timers_.Set(kTimerDisplay, displayMs_);
  }
  if (owner_) owner_->window()->raise();
  show();
  captionLabel_->SetText(caption_);
  update();
}

void CToastDlg::Tick(int id) {
  switch (id) {
    case kTimerSlideUp: {
      bool up = false;
      offset_ = SlideUpTick(offset_, height_, up);
      const Pt at = ToastSlidePos(work_, width_, offset_);
      setGeometry(at.x, at.y, width_, height_);
      if (up) {
        timers_.Kill(kTimerSlideUp);
        if (displayMs_ > 0) timers_.Set(kTimerDisplay, displayMs_);
      }
      break;
    }
    case kTimerDisplay:
      timers_.Kill(kTimerDisplay);
      if (slide_)
        timers_.Set(kTimerSlideDown, kTickMs);
      else
        FadeOut();
      break;
    case kTimerSlideDown: {
      bool gone = false;
      offset_ = SlideDownTick(offset_, gone);
      Pt at = ToastSlidePos(work_, width_, offset_);
      // The close button may be clicked while the toast still rises; with both timers running,
      // offset_ would be pulled both ways.
      timers_.Kill(kTimerSlideUp);
      if (gone) {
        at.y = work_.bottom + kSinkBelow;
        // Further ticks would also count as gone and call Hidden again, so the timer stops here.
        timers_.Kill(kTimerSlideDown);
      }
      move(at.x, at.y);
      if (gone) Hidden();
      break;
    }
    default:
      break;
  }
}

// Runs the end of the display time early. This also works for a toast with no display time, whose
// timer was never set.
void CToastDlg::CloseClicked() { Tick(kTimerDisplay); }

void CToastDlg::FadeOut() {
  if (!fade_) fade_ = new QPropertyAnimation(this, "windowOpacity", this);
  fade_->stop();
  fade_->disconnect(this);
  fade_->setDuration(kFadeOutMs);
  // Starting from the current opacity avoids a jump to full when the toast is closed during its
  // fade in.
  fade_->setStartValue(windowOpacity());
  fade_->setEndValue(0.0);
  // The disconnect above leaves this as the one connection; without it Hidden would run once for
  // each earlier fade out.
  connect(fade_, &QPropertyAnimation::finished, this, [this] { Hidden(); });
  fade_->start();
}

void CToastDlg::Hidden() {
  hide();
  if (notifyWnd_ != nullptr) PostMessage(notifyWnd_, notifyMsg_, 0, 0);
}

void CToastDlg::timerEvent(QTimerEvent* e) {
  if (const int id = timers_.IdOf(e->timerId())) Tick(id);
}

void CToastDlg::resizeEvent(QResizeEvent*) {
  const int cap = CaptionHeight();
  const int iconW = icon_->width();
  icon_->move(14, cap + 12);
  message_->setGeometry(iconW + 26, cap + 16, width() - iconW - 40, height() - cap - 20);
  captionLabel_->setGeometry(20, 4, std::max(width() - 20 - closeButton_.width() - 4, 0), cap - 4);
  closeRect_ = QRect(width() - closeButton_.width() - 1, 1, closeButton_.width(), closeButton_.height());
}

void CToastDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int cap = CaptionHeight();
  // The picture is stretched to fill the bar up to the close button.
  p.drawPixmap(QRect(0, 1, width() - closeButton_.width(), cap), captionBar_);
  p.drawPixmap(closeRect_.topLeft(), closeButton_);
  if (titleIcon_) p.drawPixmap(QRect(2, 2, 16, 16), titleIcon_.pixmap);
  // Gradient and frame belong to the body, which a compact toast does not paint.
  if (compact_) return;
  for (int y = cap; y < height(); ++y) {
    const Rgb c = BodyRowColour(y, height());
    p.setPen(QColor(c.r, c.g, c.b));
    p.drawLine(0, y, width() - 1, y);
  }
  p.setPen(kFrame);
  p.setBrush(Qt::NoBrush);
  p.drawRect(0, 0, width() - 1, height() - 1);
}

void CToastDlg::mouseMoveEvent(QMouseEvent* e) {
  setCursor(closeRect_.contains(e->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CToastDlg::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && closeRect_.contains(e->position().toPoint())) CloseClicked();
}

}  // namespace notewnd
